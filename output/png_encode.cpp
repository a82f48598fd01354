#include "output/png_encode.h"

#include <png.h>

#include <cstring>

bool encodePng(const uint8_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>& out,
               std::string& error, bool alpha) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  // 8-bit sRGB: libpng stores the alpha as it is, no premultiplying.
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // Room for the largest PNG these pixels can make, so that one call encodes them.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  out.resize(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, nullptr)) {
    error = std::string("PNG encoding failed: ") + image.message;
    png_image_free(&image);
    return false;
  }
  out.resize(size);
  return true;
}
