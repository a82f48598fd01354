#pragma once
// PNG encoding of RGBA texels (libpng's simplified writer).

#include <cstdint>
#include <string>
#include <vector>

// Encodes width x height RGBA texels, 4 bytes each, rows from the first, as an 8-bit RGBA PNG
// (straight alpha, kept as given). False with a message when libpng refuses (zero size).
bool encodePng(const uint8_t* rgba, uint32_t width, uint32_t height, std::vector<uint8_t>& out,
               std::string& error);
