// zavel built without the viewer's libraries (ZAVEL_GUI off) has no draw passes to make pictures with.

#include <cstdio>

#include "programs/zavel/pictures.h"

namespace {

int unavailable(const char* command) {
  std::fprintf(
      stderr, "zavel %s: this zavel was built without pictures (ZAVEL_GUI off: no Qt, libQGLViewer or EGL)\n",
      command);
  return 1;
}

}  // namespace

int renderCommand(int, char**) { return unavailable("render"); }
int thumbnailCommand(int, char**) { return unavailable("thumbnail"); }
int galleryCommand(int, char**) { return unavailable("gallery"); }
