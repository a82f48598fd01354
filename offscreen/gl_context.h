#pragma once
// An OpenGL context with no window and no display server: EGL on Mesa's surfaceless platform, drawing
// into a framebuffer object of its own. The draw passes' gl* calls go through the system's libGL,
// whose dispatch (GLVND) follows the context current on the calling thread, an EGL one as well as a
// window's GLX one, so the viewer's draw code runs here unchanged. Mesa's software rasterizer
// (llvmpipe) does the drawing, as it does for the viewer under a virtual display.
//
// libEGL is loaded when the first context is made, so a machine without it gets a message naming
// it instead of a program that does not start. One context per thread; several threads may each
// have their own.

#include <cstdint>
#include <string>
#include <vector>

// Pixels read back: rows top-down, four bytes (R, G, B, A) per pixel.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// The largest side of a framebuffer asked for; Mesa's own limit is higher.
inline constexpr int kMaxFramebufferSide = 8192;

class OffscreenContext {
 public:
  OffscreenContext() = default;
  // Deletes the framebuffer and the context, which must be current on this thread if made.
  ~OffscreenContext();
  OffscreenContext(const OffscreenContext&) = delete;
  OffscreenContext& operator=(const OffscreenContext&) = delete;

  // Makes a desktop OpenGL context (compatibility profile: the draw passes are OpenGL 1.x) and makes
  // it current on the calling thread. False with one line naming what is missing, e.g.
  // "no usable OpenGL: libEGL.so.1 cannot be loaded (...)".
  bool create(std::string& error);

  // Makes and binds a framebuffer of width x height pixels (RGBA colour with 8 bits a channel, 24-bit
  // depth, 8-bit stencil, as the viewer's window has) and sets the viewport to it. The framebuffer of
  // an earlier call goes. Sides from 1 to kMaxFramebufferSide.
  bool setSize(int width, int height, std::string& error);

  // The framebuffer's colour, after everything drawn so far has finished.
  RgbaImage readPixels() const;

 private:
  void releaseFramebuffer();

  void* context_ = nullptr;  // EGLContext
  uint32_t framebuffer_ = 0;
  uint32_t colourBuffer_ = 0;
  uint32_t depthBuffer_ = 0;
  int width_ = 0;
  int height_ = 0;
};
