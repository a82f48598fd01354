#pragma once
// PNG encoding of 8-bit RGB or RGBA pixels (libpng's simplified writer, which reports errors as
// values rather than by a long jump).

#include <cstdint>
#include <string>
#include <vector>

// Encodes width x height pixels, rows from the first, as an 8-bit PNG: RGBA, 4 bytes each (straight
// alpha, kept as given), or with alpha false RGB, 3 bytes each. False with a message when libpng
// refuses (zero size).
bool encodePng(const uint8_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>& out,
               std::string& error, bool alpha = true);
