#include "import/texture_import.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include <libimagequant.h>

#include "formats/model/model_format.h"
#include "import/refusal.h"

namespace mf = model_format;

namespace {

// One texture image turned into palette indices and a palette.
struct Indexed {
  WriterImage image;
  WriterPalette palette{};
};

// The palette's alphas, 0..128, shown as a * 255 / 128 (128 and up as 255): the alpha shown
// nearest a, and the one at or above it.
uint32_t nearestAlpha(uint8_t a) { return (uint32_t{a} * 128 + 127) / 255; }
uint32_t alphaAtOrAbove(uint8_t a) { return (uint32_t{a} * 128 + 254) / 255; }
uint8_t shownAlpha(uint32_t a) { return static_cast<uint8_t>(std::min<uint32_t>(a * 255 / 128, 255)); }

// More than 256 colours, or alphas the palette cannot hold, through libimagequant: alphas to the
// nearest the palette holds, then at most 256 colours.
Indexed quantizeImage(const std::vector<uint8_t>& rgba, int width, int height, const std::string& what) {
  std::vector<uint8_t> snapped(rgba);
  for (size_t i = 3; i < snapped.size(); i += 4) snapped[i] = shownAlpha(nearestAlpha(snapped[i]));
  Indexed out;
  out.image.width = static_cast<int16_t>(width);
  out.image.height = static_cast<int16_t>(height);
  out.image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  liq_attr* attr = liq_attr_create();
  liq_image* image = attr ? liq_image_create_rgba(attr, snapped.data(), width, height, 0) : nullptr;
  liq_result* result = nullptr;
  const bool ok = image && liq_set_max_colors(attr, 256) == LIQ_OK && liq_image_quantize(image, attr, &result) == LIQ_OK &&
                  liq_write_remapped_image(result, image, out.image.pixels.data(), out.image.pixels.size()) == LIQ_OK;
  if (ok) {
    const liq_palette* palette = liq_get_palette(result);
    for (unsigned i = 0; i < palette->count && i < 256; ++i) {
      const liq_color& c = palette->entries[i];
      uint8_t* entry = out.palette.data() + 4 * i;
      entry[0] = c.r;
      entry[1] = c.g;
      entry[2] = c.b;
      entry[3] = static_cast<uint8_t>(nearestAlpha(c.a));
    }
  }
  if (result) liq_result_destroy(result);
  if (image) liq_image_destroy(image);
  if (attr) liq_attr_destroy(attr);
  if (!ok) refuse(what + ": libimagequant could not reduce its colours");
  return out;
}

Indexed indexImage(const SceneImage& image, size_t number, bool quantize) {
  const std::string what = "image " + std::to_string(number);
  const auto width = static_cast<int>(image.width), height = static_cast<int>(image.height);
  const size_t count = static_cast<size_t>(image.width) * image.height;
  Indexed out;
  out.image.width = static_cast<int16_t>(width);
  out.image.height = static_cast<int16_t>(height);
  out.image.pixels.resize(count);
  // At most 256 colours: an open-addressed table of 1024 slots finds each in a probe or two,
  // where a tree costs a dozen steps for every texel.
  std::array<uint32_t, 1024> slotKey{};
  std::array<int16_t, 1024> slotIndex;
  slotIndex.fill(-1);
  size_t colourCount = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* c = image.rgba.data() + 4 * i;
    const uint32_t a = alphaAtOrAbove(c[3]);
    if (shownAlpha(a) != c[3]) {
      if (quantize) return quantizeImage(image.rgba, width, height, what);
      refuse(what + ": alpha " + std::to_string(c[3]) + " at texel " + std::to_string(i) + " is none of the 129 the palette can hold");
    }
    const uint32_t key = uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16 | a << 24;
    size_t slot = (key * 2654435761u) >> 22;
    while (slotIndex[slot] >= 0 && slotKey[slot] != key) slot = (slot + 1) & 1023;
    if (slotIndex[slot] < 0) {
      if (colourCount == 256) {
        if (quantize) return quantizeImage(image.rgba, width, height, what);
        refuse(what + ": more than 256 colours, past the palette's 256 (--quantize reduces them)");
      }
      slotKey[slot] = key;
      slotIndex[slot] = static_cast<int16_t>(colourCount++);
      uint8_t* entry = out.palette.data() + 4 * slotIndex[slot];
      entry[0] = c[0];
      entry[1] = c[1];
      entry[2] = c[2];
      entry[3] = static_cast<uint8_t>(a);
    }
    out.image.pixels[i] = static_cast<uint8_t>(slotIndex[slot]);
  }
  return out;
}

// Numbers 0 to n - 1, one per element, as the order to keep; the element order itself when they
// are missing, repeated or out of range.
std::vector<size_t> recordedOrder(size_t n, const std::function<std::optional<int64_t>(size_t)>& numberOf) {
  std::vector<size_t> order(n);
  std::vector<bool> taken(n, false);
  for (size_t i = 0; i < n; ++i) {
    const std::optional<int64_t> number = numberOf(i);
    if (!number || *number < 0 || static_cast<size_t>(*number) >= n || taken[static_cast<size_t>(*number)]) {
      for (size_t k = 0; k < n; ++k) order[k] = k;
      return order;
    }
    taken[static_cast<size_t>(*number)] = true;
    order[static_cast<size_t>(*number)] = i;
  }
  return order;
}

}  // namespace

ImportedTextures importTextures(const ImportScene& s, bool quantize) {
  // The image headers lie one after another from the end of the last palette, where the first
  // image's pixel block starts: six headers fit before it and two more in its lead-in, which no
  // reader reads; a ninth would lie on the first image's pixels. (The import gives every image a
  // palette, so the headers start on the grid, 96 bytes before the first block.)
  constexpr size_t kMostImages = (96 + mf::kBlockLeadIn) / mf::kImageHeaderSize;
  if (s.images.size() > kMostImages) {
    refuse("images: " + std::to_string(s.images.size()) + ", past the " + std::to_string(kMostImages) +
           " whose headers fit before the first image's pixels");
  }
  if (s.textureImages.size() > 255) refuse("textures: " + std::to_string(s.textureImages.size()) + ", past the 255 a group can name");
  const std::vector<size_t> imageOrder = recordedOrder(s.images.size(), [&](size_t i) -> std::optional<int64_t> {
    const SceneImage& image = s.images[i];
    if (image.recordedTexture) return image.recordedTexture;
    // Editors that drop extras keep names: the export names each image "texture N".
    unsigned k = 0;
    char tail = 0;
    if (std::sscanf(image.name.c_str(), "texture %u%c", &k, &tail) == 1) return k;
    return std::nullopt;
  });
  ImportedTextures out;
  std::vector<size_t> imageSlot(s.images.size());
  for (size_t k = 0; k < imageOrder.size(); ++k) {
    const size_t i = imageOrder[k];
    imageSlot[i] = k;
    Indexed x = indexImage(s.images[i], i, quantize);
    out.images.push_back(std::move(x.image));
    out.palettes.push_back(x.palette);
  }
  // Textures follow their images when each has an image of its own.
  const std::vector<size_t> textureOrder = recordedOrder(s.textureImages.size(), [&](size_t t) {
    return std::optional<int64_t>(static_cast<int64_t>(imageSlot[static_cast<size_t>(s.textureImages[t])]));
  });
  out.fileTexture.resize(s.textureImages.size());
  for (size_t k = 0; k < textureOrder.size(); ++k) {
    const size_t t = textureOrder[k];
    out.fileTexture[t] = k;
    const size_t slot = imageSlot[static_cast<size_t>(s.textureImages[t])];
    const SceneImage& image = s.images[static_cast<size_t>(s.textureImages[t])];
    out.textures.push_back({static_cast<uint8_t>(slot), static_cast<uint8_t>(slot), static_cast<uint16_t>(image.width),
                            static_cast<uint16_t>(image.height)});
  }
  return out;
}
