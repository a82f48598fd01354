#include "offscreen/image_files.h"

#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <csetjmp>
#include <memory>

namespace {

// The WebP encoder's trade of speed for size: 0 is the fastest, 6 the smallest; previews are many.
constexpr int kWebpMethod = 2;
constexpr float kWebpQuality = 80.0f;

struct PngSink {
  std::vector<uint8_t>* out;
  std::string message;
};

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->out->insert(sink->out->end(), data, data + length);
}

void pngFlush(png_structp) {}

void pngError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  sink->message = message;
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

}  // namespace

bool encodePng(const RgbaImage& image, bool keepAlpha, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  const size_t pixelCount = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() != pixelCount * 4) {
    error = "PNG: no picture to encode";
    return false;
  }
  // The rows libpng reads, made before setjmp so that no object needing a destructor is skipped by
  // the long jump.
  const size_t channels = keepAlpha ? 4 : 3;
  std::vector<uint8_t> packed;
  if (!keepAlpha) {
    packed.resize(pixelCount * 3);
    for (size_t i = 0; i < pixelCount; ++i) {
      for (size_t c = 0; c < 3; ++c) packed[3 * i + c] = image.pixels[4 * i + c];
    }
  }
  const uint8_t* source = keepAlpha ? image.pixels.data() : packed.data();
  std::vector<png_bytep> rows(static_cast<size_t>(image.height));
  for (size_t y = 0; y < rows.size(); ++y) {
    rows[y] = const_cast<png_bytep>(source + y * static_cast<size_t>(image.width) * channels);
  }
  PngSink sink{&out, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, pngError, pngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "PNG: out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    error = "PNG: " + sink.message;
    out.clear();
    return false;
  }
  png_set_write_fn(png, &sink, pngWrite, pngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               keepAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool encodeAnimatedWebp(const std::vector<RgbaImage>& frames, int frameMilliseconds,
                        std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  if (frames.empty() || frames[0].width <= 0 || frames[0].height <= 0) {
    error = "WebP: no frames to encode";
    return false;
  }
  const int width = frames[0].width;
  const int height = frames[0].height;
  WebPAnimEncoderOptions options;
  WebPConfig config;
  if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config)) {
    error = "WebP: the library's version does not match its headers";
    return false;
  }
  options.anim_params.loop_count = 0;  // for ever
  config.quality = kWebpQuality;
  config.method = kWebpMethod;
  std::unique_ptr<WebPAnimEncoder, void (*)(WebPAnimEncoder*)> encoder(
      WebPAnimEncoderNew(width, height, &options), WebPAnimEncoderDelete);
  if (encoder == nullptr) {
    error = "WebP: cannot start an animation of " + std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  int timestamp = 0;
  for (const RgbaImage& frame : frames) {
    if (frame.width != width || frame.height != height ||
        frame.pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
      error = "WebP: frames of different sizes";
      return false;
    }
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) {
      error = "WebP: the library's version does not match its headers";
      return false;
    }
    picture.use_argb = 1;
    picture.width = width;
    picture.height = height;
    const bool added = WebPPictureImportRGBA(&picture, frame.pixels.data(), width * 4) &&
                       WebPAnimEncoderAdd(encoder.get(), &picture, timestamp, &config);
    const WebPEncodingError code = picture.error_code;
    WebPPictureFree(&picture);
    if (!added) {
      const char* why = WebPAnimEncoderGetError(encoder.get());
      error = std::string("WebP: cannot add a frame (") +
              (why != nullptr && *why ? why : std::to_string(code)) + ")";
      return false;
    }
    timestamp += frameMilliseconds;
  }
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr) ||
      !WebPAnimEncoderAssemble(encoder.get(), &data)) {
    const char* why = WebPAnimEncoderGetError(encoder.get());
    error = std::string("WebP: cannot assemble the animation (") + (why != nullptr ? why : "") + ")";
    WebPDataClear(&data);
    return false;
  }
  out.assign(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  return true;
}
