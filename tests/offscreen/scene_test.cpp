// Scenes drawn into an offscreen context, for real, with no display: each scene's textures are
// its own, whatever was drawn into the context before it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/model/model_writer.h"
#include "offscreen/pictures.h"
#include "output/output_file.h"

namespace {

// A square of two triangles facing the viewer, textured all over with one opaque colour.
ModelDescription squareOf(std::array<uint8_t, 3> colour) {
  ModelDescription d;
  WriterPalette palette{};
  palette[4] = colour[0];
  palette[5] = colour[1];
  palette[6] = colour[2];
  palette[7] = 128;
  d.palettes.push_back(palette);
  d.images.push_back(WriterImage{4, 4, std::vector<uint8_t>(16, 1)});  // every texel palette entry 1
  d.textures.push_back(WriterTexture{0, 0, 4, 4});
  d.bones.push_back(WriterBone{});
  WriterMesh mesh;
  mesh.vertices = {{-4000, -4000, 0}, {4000, -4000, 0}, {-4000, 4000, 0}, {4000, 4000, 0}};
  mesh.normals = {{0, 0, -4096}};  // toward the camera once the model is turned about X
  const auto corner = [](uint16_t vertex, double u, double v) {
    return WriterCorner{vertex, 0, texelsToFixed4(u), texelsToFixed4(v)};
  };
  // Each triangle counter-clockwise in the model's X-Y plane, stored last corner first.
  mesh.groups.resize(1);
  mesh.groups[0].corners = {corner(2, 0.5, 3.5), corner(1, 3.5, 0.5), corner(0, 0.5, 0.5),
                            corner(1, 3.5, 0.5), corner(2, 0.5, 3.5), corner(3, 3.5, 3.5)};
  d.meshes.push_back(mesh);
  return d;
}

struct Shares {
  size_t reddish = 0;
  size_t bluish = 0;
};

Shares sharesOf(const RgbaImage& image) {
  Shares shares;
  for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    const int r = image.pixels[i], b = image.pixels[i + 2];
    if (image.pixels[i + 3] == 0) continue;  // the transparent background
    if (r > b + 60) ++shares.reddish;
    if (b > r + 60) ++shares.bluish;
  }
  return shares;
}

class OffscreenScene : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& path : paths_) std::remove(path.c_str());
  }

  std::string writeModelFile(const char* name, const ModelDescription& description) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(writeModel(description, bytes, error)) << error;
    const std::string path = ::testing::TempDir() + "offscreen-" + std::to_string(getpid()) + "-" + name;
    EXPECT_FALSE(writeOutputFile(path, bytes).failed());
    paths_.push_back(path);
    return path;
  }

  std::vector<std::string> paths_;
};

TEST_F(OffscreenScene, EachModelDrawnIntoOneContextShowsItsOwnTextures) {
  const std::string red = writeModelFile("red.zvm", squareOf({220, 30, 30}));
  const std::string blue = writeModelFile("blue.zvm", squareOf({30, 30, 220}));
  std::string error;
  OffscreenContext context;
  ASSERT_TRUE(context.create(error)) << error;
  const StillOptions options = thumbnailOptions(64);
  struct Case {
    const std::string& path;
    bool red;
  } cases[] = {{red, true}, {blue, false}, {red, true}};
  // One after the other into the same context, none released before the next is drawn.
  std::vector<Scene> scenes(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].path);
    ASSERT_TRUE(openScene(cases[i].path, scenes[i], error)) << error;
    RgbaImage image;
    ASSERT_TRUE(renderStill(context, scenes[i], options, image, error)) << error;
    const Shares shares = sharesOf(image);
    // The square fills most of the square picture.
    EXPECT_GT(cases[i].red ? shares.reddish : shares.bluish, 64u * 64u / 3);
    EXPECT_EQ(cases[i].red ? shares.bluish : shares.reddish, 0u);
  }
  for (Scene& scene : scenes) releaseSceneTextures(scene);
}

}  // namespace
