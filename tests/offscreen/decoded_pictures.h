#pragma once
// The pictures zavel writes, read back with the libraries' own decoders (libpng's simplified reader,
// libwebp's animation decoder), never with the encoders that wrote them, and measured.

#include <png.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct Picture {
  int width = 0;
  int height = 0;
  bool hasAlpha = false;        // as the file stores it
  std::vector<uint8_t> pixels;  // RGBA, rows top-down
  const uint8_t* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
};

struct Animation {
  int width = 0;
  int height = 0;
  uint32_t loopCount = 1;  // 0: for ever
  std::vector<Picture> frames;
  std::vector<int> timestamps;  // of each frame's end, in milliseconds
};

inline std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Empty (width 0) when the file is missing or not a PNG libpng reads.
inline Picture readPng(const std::string& path) {
  Picture picture;
  const std::vector<uint8_t> bytes = fileBytes(path);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (bytes.empty() || !png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return picture;
  picture.hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.pixels = std::move(pixels);
  return picture;
}

// Every frame as shown (composed over the earlier ones); empty when not an animated WebP.
inline Animation readWebp(const std::string& path) {
  Animation animation;
  const std::vector<uint8_t> bytes = fileBytes(path);
  WebPAnimDecoderOptions options;
  if (bytes.empty() || !WebPAnimDecoderOptionsInit(&options)) return animation;
  options.color_mode = MODE_RGBA;
  const WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (decoder == nullptr) return animation;
  WebPAnimInfo info;
  if (WebPAnimDecoderGetInfo(decoder, &info)) {
    animation.width = static_cast<int>(info.canvas_width);
    animation.height = static_cast<int>(info.canvas_height);
    animation.loopCount = info.loop_count;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
      uint8_t* rgba = nullptr;
      int timestamp = 0;
      if (!WebPAnimDecoderGetNext(decoder, &rgba, &timestamp)) break;
      Picture frame;
      frame.width = animation.width;
      frame.height = animation.height;
      frame.hasAlpha = true;
      frame.pixels.assign(rgba, rgba + static_cast<size_t>(frame.width) * frame.height * 4);
      animation.frames.push_back(std::move(frame));
      animation.timestamps.push_back(timestamp);
    }
  }
  WebPAnimDecoderDelete(decoder);
  return animation;
}

// Whether a pixel shows something: not transparent (with a transparent background), or else not of
// the background colour (by more than a few steps in a channel).
inline bool drawnAt(const Picture& picture, int x, int y, const uint8_t background[3],
                    bool transparentBackground) {
  const uint8_t* p = picture.at(x, y);
  if (transparentBackground) return p[3] != 0;
  return std::abs(p[0] - background[0]) > 3 || std::abs(p[1] - background[1]) > 3 ||
         std::abs(p[2] - background[2]) > 3;
}

// The share of the picture's pixels that show something.
inline double modelShare(const Picture& picture, const uint8_t background[3], bool transparentBackground) {
  if (picture.width == 0) return 0.0;
  size_t count = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x)
      count += drawnAt(picture, x, y, background, transparentBackground);
  }
  return static_cast<double>(count) / (static_cast<double>(picture.width) * picture.height);
}

// How far what is drawn spans the picture: the larger of its box's width and height as a share of
// the picture's.
inline double modelSpan(const Picture& picture, const uint8_t background[3], bool transparentBackground) {
  int left = picture.width, right = -1, top = picture.height, bottom = -1;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (!drawnAt(picture, x, y, background, transparentBackground)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return 0.0;
  return std::max(static_cast<double>(right - left + 1) / picture.width,
                  static_cast<double>(bottom - top + 1) / picture.height);
}

// Pixels of exactly this colour.
inline size_t pixelsOf(const Picture& picture, uint8_t r, uint8_t g, uint8_t b) {
  size_t count = 0;
  for (size_t i = 0; i + 3 < picture.pixels.size(); i += 4) {
    if (picture.pixels[i] == r && picture.pixels[i + 1] == g && picture.pixels[i + 2] == b) ++count;
  }
  return count;
}
