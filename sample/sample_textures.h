#pragma once
// Palette images for the sample, drawn procedurally. A palette holds four ramps of 64 shades
// (index = ramp * 64 + shade), so an image picks a material with the ramp and lights it with the
// shade, and a second palette recolours the same image.

#include <array>
#include <cstdint>
#include <functional>

#include "sample/sample_build.h"

namespace sample {

using Rgb = std::array<uint8_t, 3>;

struct Ramp {
  Rgb colour{128, 128, 128};
  uint8_t alpha = 128;  // 0..128, 128 = opaque
};

// Index of a ramp's shade, shade clamped to 0..63.
uint8_t shadeIndex(int ramp, double shade);
// Value noise in 0..1 over a grid of `cell` texels, tiling every `period` texels.
double noise(uint32_t seed, double x, double y, int cell, int period);

int addPalette(TextureSet& set, const std::array<Ramp, 4>& ramps);
int addImage(TextureSet& set, int width, int height, const std::function<uint8_t(int x, int y)>& texel);
int addTexture(TextureSet& set, int image, int palette);

Rgb mix(Rgb a, Rgb b, double t);

}  // namespace sample
