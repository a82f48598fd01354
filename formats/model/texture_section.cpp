// The texture section: palettes (stored in exchanged order), 8-bit images on the 128-byte grid,
// and RGBA textures expanded from an image and a palette.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "formats/bytes/portable.h"
#include "formats/bytes/value_readers.h"
#include "formats/model/model.h"
#include "formats/model/model_format.h"
#include "formats/model/model_sections.h"

namespace mf = model_format;

void copyPalette(const uint8_t* source, uint8_t* destination) {
  for (uint32_t i = 0; i < 256; ++i) std::memcpy(destination + 4 * i, source + 4 * mf::permutePaletteEntry(i), 4);
}

std::array<uint8_t, 1024> texelsOfPalette(const Palette& palette) {
  std::array<uint8_t, 1024> texels;
  for (uint32_t i = 0; i < 1024; i += 4) {
    texels[i] = palette[i];
    texels[i + 1] = palette[i + 1];
    texels[i + 2] = palette[i + 2];
    texels[i + 3] = static_cast<uint8_t>(std::min(palette[i + 3] * 255 / 128, 255));
  }
  return texels;
}

bool readTextureSection(LoadContext& ctx, Model& model) {
  const uint64_t section = model.header[mf::kWordTextureSection];
  // The header's last 16 bytes are never read.
  if (!ctx.need(section, mf::kImageCountAt + 4, "texture section header")) return false;
  readU32(ctx.file, section + mf::kTextureCountAt, model.textureCount);
  model.paletteCount = u16At(ctx.file, section + mf::kPaletteCountAt);
  readU32(ctx.file, section + mf::kImageCountAt, model.imageCount);
  const uint64_t entries = section + mf::kTextureHeaderSize;
  if (model.textureCount != 0 &&
      !ctx.need(entries, uint64_t{mf::kTextureEntrySize} * model.textureCount, "texture table")) {
    return false;
  }

  // Palettes: each block is a 32-byte lead-in and 1024 bytes of data, and the next block starts
  // 96 bytes after that data, so the data of every palette lies on the 128-byte grid.
  uint64_t block = alignToBlock(entries + uint64_t{mf::kTextureEntrySize} * model.textureCount +
                                mf::kPaletteSkipBase + uint64_t{mf::kPaletteSkipEach} * model.paletteCount);
  constexpr uint64_t kPaletteStride = mf::kBlockLeadIn + mf::kPaletteSize + mf::kPaletteGap;
  if (model.paletteCount != 0) {
    if (!ctx.need(block + mf::kBlockLeadIn, kPaletteStride * (model.paletteCount - 1) + mf::kPaletteSize,
                  "palettes")) {
      return false;
    }
    model.palettes.resize(model.paletteCount);
    for (uint32_t p = 0; p < model.paletteCount; ++p) {
      copyPalette(ctx.file.data() + block + mf::kBlockLeadIn, model.palettes[p].data());
      block += mf::kBlockLeadIn + mf::kPaletteSize;
      if (p + 1 < model.paletteCount) block += mf::kPaletteGap;
    }
  }

  // Images: the headers run on from the end of the palettes as one list, while every pixel block
  // starts on the grid; with many images the later headers lie in the first pixel blocks.
  if (model.imageCount != 0) {
    // The last 4 bytes of an image header are never read.
    if (!ctx.need(block, uint64_t{mf::kImageHeaderSize} * (model.imageCount - 1) + mf::kImageHeightAt + 2,
                  "image headers")) {
      return false;
    }
    model.images.resize(model.imageCount);
    uint64_t header = block;
    uint64_t pixels = block;
    for (uint32_t j = 0; j < model.imageCount; ++j, header += mf::kImageHeaderSize) {
      Image& image = model.images[j];
      image.width = static_cast<int16_t>(u16At(ctx.file, header + mf::kImageWidthAt));
      image.height = static_cast<int16_t>(u16At(ctx.file, header + mf::kImageHeightAt));
      pixels = alignToBlock(pixels) + mf::kBlockLeadIn;
      // A width or height that is not positive gives an image with no pixels.
      if (image.width <= 0 || image.height <= 0) continue;
      const uint64_t size = uint64_t(image.width) * uint64_t(image.height);
      if (!ctx.need(pixels, size, "image " + std::to_string(j) + " pixels")) return false;
      image.pixels.assign(ctx.file.begin() + static_cast<std::ptrdiff_t>(pixels),
                          ctx.file.begin() + static_cast<std::ptrdiff_t>(pixels + size));
      pixels += size;
    }
  }

  if (model.textureCount == 0) return true;
  model.textures.resize(model.textureCount);
  for (uint32_t t = 0; t < model.textureCount; ++t) {
    const uint64_t at = entries + uint64_t{mf::kTextureEntrySize} * t;
    const std::string where = "texture " + std::to_string(t);
    Texture& texture = model.textures[t];
    texture.imageIndex = u8At(ctx.file, at + mf::kTextureImageAt);
    texture.paletteIndex = u8At(ctx.file, at + mf::kTexturePaletteAt);
    texture.width = u16At(ctx.file, at + mf::kTextureWidthAt);
    texture.height = u16At(ctx.file, at + mf::kTextureHeightAt);
    if (texture.imageIndex >= model.imageCount) {
      return ctx.fail(where,
                      "image " + std::to_string(texture.imageIndex) + " out of range (" +
                          std::to_string(model.imageCount) + " images)",
                      at + mf::kTextureImageAt);
    }
    if (texture.paletteIndex >= model.paletteCount) {
      return ctx.fail(where,
                      "palette " + std::to_string(texture.paletteIndex) + " out of range (" +
                          std::to_string(model.paletteCount) + " palettes)",
                      at + mf::kTexturePaletteAt);
    }
    const uint64_t texels = uint64_t{texture.width} * texture.height;
    if (!ctx.spend(ctx.textureByteBudget, 4 * texels, where, "texture bytes (64 MiB in all)", at + mf::kTextureWidthAt)) {
      return false;
    }
    // The image gives the texels in its own pixel order, never more than the texture holds;
    // texels past the image's pixels are zero. They go through a small buffer, so the texture's
    // bytes are written once, not cleared first.
    const Image& image = model.images[texture.imageIndex];
    // Within the budget just spent, so a size_t holds it.
    const size_t count = std::min(image.pixels.size(), toSize(texels));
    const std::array<uint8_t, 1024> texelOf = texelsOfPalette(model.palettes[texture.paletteIndex]);
    texture.pixels.reserve(toSize(4 * texels));
    std::array<uint8_t, 4096> piece;
    for (size_t l = 0; l < count;) {
      const size_t n = std::min<size_t>(count - l, piece.size() / 4);
      for (size_t i = 0; i < n; ++i) std::memcpy(&piece[4 * i], &texelOf[4 * image.pixels[l + i]], 4);
      texture.pixels.insert(texture.pixels.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(4 * n));
      l += n;
    }
    texture.pixels.resize(toSize(4 * texels));
  }
  return true;
}
