#pragma once
// `zavel gallery`: what one card of the page shows, and the page itself. The command (gallery.cpp)
// draws the pictures; the page (gallery_page.cpp) is one HTML file with its style and script inline,
// linking the pictures by relative paths, so that it works offline straight from the file system.

#include <cstddef>
#include <string>
#include <vector>

// One animation's looping preview.
struct GalleryPreview {
  int set = 0;  // 0 to 3: the members "1.zva" to "4.zva"
  int animation = 0;
  std::string picture;  // path relative to the page
};

// One model file or Bundle found under the gallery's folder.
struct GalleryCard {
  std::string path;    // relative to the folder given, with '/' between its parts
  std::string folder;  // the part of path before the file name; empty for files at the top
  std::string name;    // the file name
  std::string error;   // one line when it could not be loaded or drawn; empty when it was
  size_t meshes = 0;
  size_t triangles = 0;
  size_t bones = 0;
  size_t textures = 0;
  size_t sets = 0;        // the animation sets the viewer offers
  size_t animations = 0;  // of those sets
  std::string thumbnail;  // path relative to the page; empty without one
  std::vector<GalleryPreview> previews;
  std::string page;  // the small page that opens the file in the web page, relative to the page; empty without one
};

// The whole index.html for the cards (in the order given; grouped by folder in order of first
// appearance). `source` names the folder they came from.
std::string galleryPage(const std::string& source, const std::vector<GalleryCard>& cards);
