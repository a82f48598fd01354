/*
 * Turns pixels read back from a framebuffer into whole picture files held in byte vectors. Both
 * encoders empty the output first, compare a picture's byte count with its sides before its memory
 * reaches a library, and report failure as false with one line of text. PNG takes a single call to
 * the encoder of output/png_encode.h; WebP feeds the frames in order to one libwebp encoder and
 * assembles the file at the end.
 */
#include "offscreen/image_files.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>

#include "output/png_encode.h"

namespace {

// The WebP encoder's trade of speed for size: 0 is the fastest, 6 the smallest; previews are many.
constexpr int kWebpMethod = 2;
constexpr float kWebpQuality = 80.0f;

}  // namespace

bool encodePng(const RgbaImage& image, bool keepAlpha, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  // The sides are widened before they are multiplied, so the product cannot overflow int. A
  // negative side gives a meaningless count, but the sign tests below reject it before the count
  // is used.
  const size_t pixelCount = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() != pixelCount * 4) {
    error = "PNG: no picture to encode";
    return false;
  }
  if (keepAlpha) {
    return encodePng(image.pixels.data(), static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height),
                     out, error);
  }
  // Packs the pixels to three bytes each: pixel 1 moves from bytes 4 to 6 to bytes 3 to 5, and
  // byte 7, its alpha, is left behind.
  std::vector<uint8_t> rgb(pixelCount * 3);
  for (size_t i = 0; i < pixelCount; ++i) {
    for (size_t c = 0; c < 3; ++c) rgb[3 * i + c] = image.pixels[4 * i + c];
  }
  return encodePng(rgb.data(), static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), out, error,
                   false);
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
  // The encoder takes start times, not durations: at 40 ms a frame, three frames start at 0, 40
  // and 80, and the closing call passes 120.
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
    // Set before the import, which then fills the ARGB plane instead of YUVA.
    picture.use_argb = 1;
    picture.width = width;
    picture.height = height;
    const bool added = WebPPictureImportRGBA(&picture, frame.pixels.data(), width * 4) &&
                       WebPAnimEncoderAdd(encoder.get(), &picture, timestamp, &config);
    const WebPEncodingError code = picture.error_code;
    WebPPictureFree(&picture);
    if (!added) {
      // After a failed import the encoder has not seen the frame and may have no message, so the
      // picture's numeric code stands in.
      const char* why = WebPAnimEncoderGetError(encoder.get());
      error = std::string("WebP: cannot add a frame (") +
              (why != nullptr && *why ? why : std::to_string(code)) + ")";
      return false;
    }
    timestamp += frameMilliseconds;
  }
  WebPData data;
  WebPDataInit(&data);
  // A null frame marks the end, and its timestamp gives the last frame its duration.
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
