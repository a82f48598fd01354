/*
 * Builds palette images in a TextureSet. Palettes and images are appended first, and addTexture
 * then pairs one of each by the indices those calls returned. Nothing is removed or reordered, so
 * earlier indices stay valid. Texels come from a callback, which can turn noise into a palette
 * index through shadeIndex; the noise keeps no state, so equal arguments give equal values.
 */
#include "sample/sample_textures.h"

#include <algorithm>
#include <cmath>

namespace sample {

namespace {

// Unsigned wraparound makes the mixing well defined, and dividing by 2^32 keeps the result at
// least 0 and below 1.
double hashUnit(uint32_t seed, int x, int y) {
  uint32_t h = seed * 0x27D4EB2Du ^ static_cast<uint32_t>(x) * 0x165667B1u ^ static_cast<uint32_t>(y) * 0x9E3779B1u;
  h ^= h >> 15;
  h *= 0x85EBCA77u;
  h ^= h >> 13;
  h *= 0xC2B2AE3Du;
  h ^= h >> 16;
  return h / 4294967296.0;
}

double smooth(double t) { return t * t * (3 - 2 * t); }

}  // namespace

uint8_t shadeIndex(int ramp, double shade) {
  const int s = std::clamp(static_cast<int>(std::lround(shade)), 0, 63);
  return static_cast<uint8_t>(ramp * 64 + s);
}

double noise(uint32_t seed, double x, double y, int cell, int period) {
  const int cells = std::max(1, period / cell);
  const double fx = x / cell, fy = y / cell;
  const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
  const double tx = smooth(fx - x0), ty = smooth(fy - y0);
  // Wrapping the grid corners makes the noise tile; adding cells before the second remainder
  // handles negatives. With cell 8 and period 64, x = -1 has left corner -1, which becomes 7. The
  // tile equals the period only when cell divides it.
  auto at = [&](int i, int j) { return hashUnit(seed, ((i % cells) + cells) % cells, ((j % cells) + cells) % cells); };
  const double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * tx;
  const double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * tx;
  return top + (bottom - top) * ty;
}

Rgb mix(Rgb a, Rgb b, double t) {
  Rgb out{};
  for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>(std::lround(a[i] + (b[i] - a[i]) * std::clamp(t, 0.0, 1.0)));
  return out;
}

int addPalette(TextureSet& set, const std::array<Ramp, 4>& ramps) {
  WriterPalette palette{};
  for (int r = 0; r < 4; ++r) {
    for (int s = 0; s < 64; ++s) {
      // Shade 40 is the ramp's own colour; below it darkens, above it lightens towards white.
      const double t = s / 63.0;
      for (int c = 0; c < 3; ++c) {
        const double base = ramps[r].colour[c];
        // For a base of 200, shade 0 gives 60, shade 40 gives 200 and shade 63 gives 233, as
        // lightening stops at 60% of the way to white.
        const double value = t < 0.635 ? base * (0.3 + 0.7 * t / 0.635) : base + (255 - base) * (t - 0.635) / 0.365 * 0.6;
        palette[4 * (r * 64 + s) + c] = static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
      }
      palette[4 * (r * 64 + s) + 3] = ramps[r].alpha;
    }
  }
  set.palettes.push_back(palette);
  return static_cast<int>(set.palettes.size()) - 1;
}

int addImage(TextureSet& set, int width, int height, const std::function<uint8_t(int x, int y)>& texel) {
  WriterImage image{static_cast<int16_t>(width), static_cast<int16_t>(height), {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.pixels.push_back(texel(x, y));
  }
  set.images.push_back(std::move(image));
  return static_cast<int>(set.images.size()) - 1;
}

int addTexture(TextureSet& set, int image, int palette) {
  const WriterImage& img = set.images[image];
  // Both indices are stored in 8 bits, so they must stay within 0..255.
  set.textures.push_back({static_cast<uint8_t>(image), static_cast<uint8_t>(palette), static_cast<uint16_t>(img.width),
                          static_cast<uint16_t>(img.height)});
  return static_cast<int>(set.textures.size()) - 1;
}

}  // namespace sample
