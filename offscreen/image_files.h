#pragma once
// The picture files of the offscreen renderer: PNG through libpng and animated WebP through
// libwebp's animation encoder, both made in memory so that they are written whole or not at all.

#include <cstdint>
#include <string>
#include <vector>

#include "offscreen/gl_context.h"

// A PNG of the image: 8-bit RGBA when alpha is kept, else 8-bit RGB (the alpha bytes dropped).
// False with a message naming the library's complaint.
bool encodePng(const RgbaImage& image, bool keepAlpha, std::vector<uint8_t>& out, std::string& error);

// An animated WebP that loops for ever, showing each frame for frameMilliseconds. All frames have
// the size of the first; their alpha is kept. Lossy at a quality that keeps the model's edges.
bool encodeAnimatedWebp(const std::vector<RgbaImage>& frames, int frameMilliseconds,
                        std::vector<uint8_t>& out, std::string& error);
