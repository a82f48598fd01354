/*
 * Makes an OpenGL context that needs no window, gives it a framebuffer to draw into and reads the
 * picture back. The EGL entry points and the display are shared by the whole process, while each
 * OffscreenContext has its own context and buffers. The order on a thread is create, which makes
 * the context current, then setSize, which leaves the framebuffer bound, then the drawing, then
 * readPixels. OpenGL calls name no context and act on the calling thread's current one, so making
 * another current in between would redirect them.
 */
#include "offscreen/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr const char* kNoOpenGl = "no usable OpenGL: ";

// The longest text for a 32-bit value is "0x" and 8 digits, 11 characters with the terminator, so
// 16 are enough.
std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

// The EGL entry points, and the framebuffer object functions that libGL's dispatch serves for
// whichever context is current. Loaded once for the process; the display is initialized once and
// never terminated, as terminating it would take every thread's context with it.
struct Egl {
  std::string error;  // why there is no display; empty when there is one
  EGLDisplay display = EGL_NO_DISPLAY;
  PFNEGLGETERRORPROC getError = nullptr;
  PFNEGLBINDAPIPROC bindApi = nullptr;
  PFNEGLCREATECONTEXTPROC createContext = nullptr;
  PFNEGLDESTROYCONTEXTPROC destroyContext = nullptr;
  PFNEGLMAKECURRENTPROC makeCurrent = nullptr;
  PFNEGLRELEASETHREADPROC releaseThread = nullptr;
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
  PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
  PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
};

// Function is deduced from the pointer passed in, which gives dlsym's untyped address the right
// signature. The error is written only on failure, so a chain of these calls keeps the message of
// the one that stopped it.
template <typename Function>
bool loadSymbol(void* library, const char* name, Function& function, std::string& error) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (function == nullptr) error = std::string(kNoOpenGl) + "libEGL.so.1 lacks " + name;
  return function != nullptr;
}

template <typename Function>
bool loadGlFunction(PFNEGLGETPROCADDRESSPROC getProcAddress, const char* name, Function& function,
                    std::string& error) {
  function = reinterpret_cast<Function>(getProcAddress(name));
  if (function == nullptr) error = std::string(kNoOpenGl) + "OpenGL has no " + name;
  return function != nullptr;
}

// Matches whole names in a space-separated list. A plain strstr would also accept a longer name
// that merely contains this one, so a hit counts only with the list's start or a space before it
// and a space or the end after it; otherwise the search goes on one character further. A null
// list, as a failed query returns, has no extensions.
bool hasExtension(const char* list, const char* name) {
  if (list == nullptr) return false;
  const size_t length = std::strlen(name);
  for (const char* p = std::strstr(list, name); p != nullptr; p = std::strstr(p + 1, name)) {
    if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0')) return true;
  }
  return false;
}

// Each step needs the one before: the library, its functions, the client extensions, the display,
// its initialization, the display's extensions, and then the OpenGL functions. The first failure
// writes egl.error and returns with egl.display still unset.
void loadEgl(Egl& egl) {
  // The handle is not closed after a successful load, because the function pointers kept in egl
  // lead into the library.
  void* library = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    egl.error = std::string(kNoOpenGl) + "libEGL.so.1 cannot be loaded (" +
                (reason ? reason : "unknown reason") + "; Debian packages libegl1 and libegl-mesa0)";
    return;
  }
  PFNEGLGETPROCADDRESSPROC getProcAddress = nullptr;
  PFNEGLQUERYSTRINGPROC queryString = nullptr;
  PFNEGLINITIALIZEPROC initialize = nullptr;
  std::string& e = egl.error;
  if (!loadSymbol(library, "eglGetProcAddress", getProcAddress, e) ||
      !loadSymbol(library, "eglQueryString", queryString, e) ||
      !loadSymbol(library, "eglInitialize", initialize, e) ||
      !loadSymbol(library, "eglGetError", egl.getError, e) ||
      !loadSymbol(library, "eglBindAPI", egl.bindApi, e) ||
      !loadSymbol(library, "eglCreateContext", egl.createContext, e) ||
      !loadSymbol(library, "eglDestroyContext", egl.destroyContext, e) ||
      !loadSymbol(library, "eglMakeCurrent", egl.makeCurrent, e) ||
      !loadSymbol(library, "eglReleaseThread", egl.releaseThread, e)) {
    return;
  }
  // Asked without a display, this query lists what EGL itself offers. It has to come first, as it
  // tells whether a surfaceless display can be requested at all.
  if (!hasExtension(queryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless")) {
    e = std::string(kNoOpenGl) + "EGL offers no Mesa surfaceless platform (Debian package libegl-mesa0)";
    return;
  }
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(getProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay display = getPlatformDisplay == nullptr
                           ? EGL_NO_DISPLAY
                           : getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) {
    e = std::string(kNoOpenGl) + "EGL has no display on Mesa's surfaceless platform (EGL error " +
        hex(static_cast<unsigned>(egl.getError())) + "; Debian package libegl-mesa0)";
    return;
  }
  EGLint major = 0, minor = 0;
  if (initialize(display, &major, &minor) == EGL_FALSE) {
    e = std::string(kNoOpenGl) + "EGL cannot initialize Mesa's surfaceless display (EGL error " +
        hex(static_cast<unsigned>(egl.getError())) + "; Debian packages libegl-mesa0 and libgl1-mesa-dri)";
    return;
  }
  // A display's own extensions can be queried only once it is initialized.
  const char* extensions = queryString(display, EGL_EXTENSIONS);
  // The first lets a context be current with no surface to draw on, the second lets it be created
  // without choosing a config. create relies on both.
  for (const char* needed : {"EGL_KHR_surfaceless_context", "EGL_KHR_no_config_context"}) {
    if (!hasExtension(extensions, needed)) {
      e = std::string(kNoOpenGl) + "EGL lacks " + needed;
      return;
    }
  }
  if (!loadGlFunction(getProcAddress, "glGenFramebuffers", egl.genFramebuffers, e) ||
      !loadGlFunction(getProcAddress, "glDeleteFramebuffers", egl.deleteFramebuffers, e) ||
      !loadGlFunction(getProcAddress, "glBindFramebuffer", egl.bindFramebuffer, e) ||
      !loadGlFunction(getProcAddress, "glGenRenderbuffers", egl.genRenderbuffers, e) ||
      !loadGlFunction(getProcAddress, "glDeleteRenderbuffers", egl.deleteRenderbuffers, e) ||
      !loadGlFunction(getProcAddress, "glBindRenderbuffer", egl.bindRenderbuffer, e) ||
      !loadGlFunction(getProcAddress, "glRenderbufferStorage", egl.renderbufferStorage, e) ||
      !loadGlFunction(getProcAddress, "glFramebufferRenderbuffer", egl.framebufferRenderbuffer, e) ||
      !loadGlFunction(getProcAddress, "glCheckFramebufferStatus", egl.checkFramebufferStatus, e)) {
    return;
  }
  // Set last, so a display other than EGL_NO_DISPLAY means that every pointer in egl is loaded.
  // create tests only this.
  egl.display = display;
}

// Threads that arrive during the first load wait for it to finish. A failed load is not tried
// again: later calls see the same error.
const Egl& egl() {
  static Egl instance;
  static std::once_flag loaded;
  std::call_once(loaded, [] { loadEgl(instance); });
  return instance;
}

}  // namespace

// The order matters. The buffers are deleted while their context is still current, and the context
// is released before it is destroyed, since EGL puts off destroying one that is current. Releasing
// the thread last drops EGL's remaining per-thread state. Without a context there is nothing to
// undo.
OffscreenContext::~OffscreenContext() {
  if (context_ == nullptr) return;
  releaseFramebuffer();
  const Egl& e = egl();
  e.makeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  e.destroyContext(e.display, static_cast<EGLContext>(context_));
  e.releaseThread();
}

bool OffscreenContext::create(std::string& error) {
  const Egl& e = egl();
  if (e.display == EGL_NO_DISPLAY) {
    error = e.error;
    return false;
  }
  // The bound API is the calling thread's.
  if (e.bindApi(EGL_OPENGL_API) == EGL_FALSE) {
    error = std::string(kNoOpenGl) + "EGL offers no desktop OpenGL (EGL error " +
            hex(static_cast<unsigned>(e.getError())) + ")";
    return false;
  }
  // The context is for the API bound just above; without that binding EGL would default to OpenGL
  // ES.
  EGLContext context = e.createContext(e.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
  if (context == EGL_NO_CONTEXT) {
    error = std::string(kNoOpenGl) + "EGL cannot make an OpenGL context (EGL error " +
            hex(static_cast<unsigned>(e.getError())) + ")";
    return false;
  }
  if (e.makeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_FALSE) {
    error = std::string(kNoOpenGl) + "EGL cannot make its OpenGL context current (EGL error " +
            hex(static_cast<unsigned>(e.getError())) + ")";
    // context_ is not set yet, so the destructor would not destroy this context.
    e.destroyContext(e.display, context);
    return false;
  }
  context_ = context;
  return true;
}

// Needs the context current. Names of 0 mean nothing was made, so this also cleans up after a
// setSize that failed halfway, and calling it twice does no harm.
void OffscreenContext::releaseFramebuffer() {
  const Egl& e = egl();
  if (framebuffer_ != 0) {
    e.bindFramebuffer(GL_FRAMEBUFFER, 0);
    e.deleteFramebuffers(1, &framebuffer_);
  }
  if (colourBuffer_ != 0) e.deleteRenderbuffers(1, &colourBuffer_);
  if (depthBuffer_ != 0) e.deleteRenderbuffers(1, &depthBuffer_);
  framebuffer_ = colourBuffer_ = depthBuffer_ = 0;
  width_ = height_ = 0;
}

// On success the new framebuffer is bound and the viewport covers it. A size out of range leaves
// the current framebuffer alone, but once the old one is released a failure leaves none.
bool OffscreenContext::setSize(int width, int height, std::string& error) {
  if (context_ == nullptr) {
    error = "no OpenGL context";
    return false;
  }
  if (width < 1 || height < 1 || width > kMaxFramebufferSide || height > kMaxFramebufferSide) {
    error = "picture size " + std::to_string(width) + "x" + std::to_string(height) + " out of range (1 to " +
            std::to_string(kMaxFramebufferSide) + " a side)";
    return false;
  }
  // An unchanged size keeps the framebuffer with its contents, binding and viewport untouched.
  if (width == width_ && height == height_) return true;
  releaseFramebuffer();
  const Egl& e = egl();
  e.genFramebuffers(1, &framebuffer_);
  e.bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  e.genRenderbuffers(1, &colourBuffer_);
  e.bindRenderbuffer(GL_RENDERBUFFER, colourBuffer_);
  e.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  e.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colourBuffer_);
  e.genRenderbuffers(1, &depthBuffer_);
  e.bindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
  // Depth and stencil share one packed buffer, which the next call attaches to both points at
  // once.
  e.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
  e.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
  const GLenum status = e.checkFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    error = "OpenGL cannot make a framebuffer of " + std::to_string(width) + "x" + std::to_string(height) +
            " (status " + hex(status) + ")";
    // This also zeroes width_ and height_, so a later call with the same size tries again and does
    // not return early as unchanged.
    releaseFramebuffer();
    return false;
  }
  width_ = width;
  height_ = height;
  // The viewport does not follow a framebuffer's size by itself.
  glViewport(0, 0, width, height);
  return true;
}

// Reads the framebuffer that is bound, so it belongs after a successful setSize; before one the
// size is 0 by 0 and the image is empty.
RgbaImage OffscreenContext::readPixels() const {
  RgbaImage image;
  image.width = width_;
  image.height = height_;
  const size_t rowBytes = static_cast<size_t>(width_) * 4;
  std::vector<uint8_t> bottomUp(rowBytes * static_cast<size_t>(height_));
  // Rows must be packed without padding to match rowBytes. Under an alignment of 8, a row 3 pixels
  // wide would take 16 bytes, not 12, and overrun the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  image.pixels.resize(bottomUp.size());
  // OpenGL returns the bottom row first and the image wants the top row first. With a height of 3,
  // row 0 is copied from row 2, row 1 from row 1 and row 2 from row 0.
  for (int y = 0; y < height_; ++y) {
    std::memcpy(image.pixels.data() + rowBytes * static_cast<size_t>(y),
                bottomUp.data() + rowBytes * static_cast<size_t>(height_ - 1 - y), rowBytes);
  }
  return image;
}
