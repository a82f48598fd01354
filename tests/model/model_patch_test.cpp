// An edited model patched into the bytes of its base: each edit lands in the base's own layout in
// exactly the bytes the writer would give it there, everything else (back-references, packed
// skin blocks, fields the reader passes over, the auxiliary tables) stays; what has no place in
// the base does not fit.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formats/model/model_patch.h"
#include "formats/model/model_sections.h"
#include "tests/model/model_fixtures.h"
#include "tests/model/skipped_fields.h"

namespace {

// The rich model with one more entry in each skin table; the vertex one sets vertex 0 of mesh 0
// again, so what the first entry gave that vertex is never read.
ModelDescription baseModel() {
  ModelDescription d = richModel();
  d.vertexSkins.push_back({0, 0, true, {{5, 6, 7, 0, 0}}, {}, {}, 0xFFFF});
  d.normalSkins.push_back({0, 1, false, {}, {}, {}, 0});
  return d;
}

std::vector<uint8_t> baseFile(const ModelDescription& d) {
  std::vector<uint8_t> bytes = writeOrDie(d);
  fillSkippedFields(bytes);
  return bytes;
}

uint8_t storedAlpha(uint8_t alpha) {
  uint32_t a = 0;
  while (a < 128 && a * 255 / 128 != alpha) ++a;
  return static_cast<uint8_t>(a);
}

// What the description reads as, laid out as another tool might: every triangle in a list group
// (every other one started at its second corner), corners without back-references, each texture
// with an image and a palette of its own, no auxiliary tables, the header's unread words 0.
// change may alter the reads first.
std::vector<uint8_t> otherLayout(const ModelDescription& d, const std::function<void(Model&)>& change = {}) {
  Model model = loadOrDie(writeOrDie(d));
  if (change) change(model);
  ModelDescription out;
  out.bones = d.bones;
  out.vertexSkins = d.vertexSkins;
  out.normalSkins = d.normalSkins;
  const auto point = [](const Vec3d& p) {
    return WriterPoint{static_cast<int16_t>(p[0]), static_cast<int16_t>(p[1]), static_cast<int16_t>(p[2])};
  };
  for (const Mesh& mesh : model.meshes) {
    WriterMesh& written = out.meshes.emplace_back();
    written.defaultBone = static_cast<uint16_t>(mesh.defaultBone);
    for (const Vec3d& p : mesh.vertices) written.vertices.push_back(point(p));
    for (const Vec3d& p : mesh.normals) written.normals.push_back(point(p));
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
      const Triangle& triangle = mesh.triangles[t];
      if (written.groups.empty() || written.groups.back().textureIndex != triangle.textureIndex) {
        written.groups.push_back({2, static_cast<uint8_t>(triangle.textureIndex), {}, {}, 0, 0});
      }
      // A list's stored corners a, b, c are slots 2, 1, 0.
      for (int s = 2; s >= 0; --s) {
        const size_t k = (static_cast<size_t>(s) + t % 2) % 3;
        written.groups.back().corners.push_back(corner(static_cast<uint16_t>(triangle.vertex[k]),
                                                       static_cast<uint16_t>(triangle.normal[k]), triangle.u[k], triangle.v[k]));
      }
    }
  }
  for (const Texture& texture : model.textures) {
    WriterImage image{static_cast<int16_t>(texture.width), static_cast<int16_t>(texture.height), {}};
    WriterPalette palette{};
    std::map<std::array<uint8_t, 4>, uint8_t> entries;
    for (size_t l = 0; l < texture.pixels.size(); l += 4) {
      const std::array<uint8_t, 4> colour = {texture.pixels[l], texture.pixels[l + 1], texture.pixels[l + 2], texture.pixels[l + 3]};
      const auto [it, added] = entries.try_emplace(colour, static_cast<uint8_t>(entries.size()));
      if (added) {
        for (int c = 0; c < 3; ++c) palette[4 * it->second + c] = colour[c];
        palette[4 * it->second + 3] = storedAlpha(colour[3]);
      }
      image.pixels.push_back(it->second);
    }
    const auto slot = static_cast<uint8_t>(out.textures.size());
    out.images.push_back(image);
    out.palettes.push_back(palette);
    out.textures.push_back({slot, slot, static_cast<uint16_t>(texture.width), static_cast<uint16_t>(texture.height)});
  }
  return writeOrDie(out);
}

// The byte ranges where two files of one size differ, for messages.
std::string differingRanges(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  std::string ranges;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    size_t end = i;
    while (end < a.size() && a[end] != b[end]) ++end;
    ranges += " [" + std::to_string(i) + ", " + std::to_string(end) + ")";
    i = end;
  }
  return ranges.empty() ? " none" : ranges;
}

struct FitCase {
  const char* name;
  std::function<void(ModelDescription&)> edit;
  uint64_t values;     // fields the patch changes
  bool stays = false;  // the edit touches nothing the reader reads: the base comes back
};

// Each edit comes back as the base's own bytes with the edit written by the writer in the base's
// layout: the result differs from the base in exactly the bytes of the edited fields.
TEST(ModelPatchTest, EditsLandInTheBasesLayout) {
  const std::vector<uint8_t> base = baseFile(baseModel());
  // The skipped fields hold what the writer never writes, and the file reads as the writer's.
  const std::vector<uint8_t> written = writeOrDie(baseModel());
  ASSERT_NE(base, written);
  EXPECT_TRUE(patchModel(written, base).fits());
  EXPECT_EQ(patchModel(written, base).changedValues, 0u);
  const std::vector<FitCase> cases = {
      {"no edit", [](ModelDescription&) {}, 0},
      {"a point no skin entry names", [](ModelDescription& d) { d.meshes[0].vertices[4][1] = 7; }, 1},
      {"a point the skin tables name (the pose pass does not read it)",
       [](ModelDescription& d) { d.meshes[0].vertices[1] = {50, 60, 70}; }, 0, true},
      {"an offset in a wide record", [](ModelDescription& d) { d.vertexSkins[0].first[0].x = 9; }, 1},
      {"the offset of the record a later set leaves", [](ModelDescription& d) { d.vertexSkins[2].rigid[0].x = 15; }, 1},
      {"an offset a later set discards", [](ModelDescription& d) { d.vertexSkins[0].rigid[0].x = 99; }, 0, true},
      {"a packed weight", [](ModelDescription& d) { d.vertexSkins[1].first[1].weight = 200; }, 1},
      {"a packed offset", [](ModelDescription& d) { d.vertexSkins[1].added[0].z = -3; }, 1},
      {"a normal's offset", [](ModelDescription& d) { d.normalSkins[0].rigid[0].z = 4000; }, 1},
      {"a list corner's u", [](ModelDescription& d) { d.meshes[0].groups[0].corners[0].u = texelsToFixed4(2.5); }, 1},
      {"a strip corner two triangles share",
       [](ModelDescription& d) { d.meshes[0].groups[2].packets[0].strips[1][1].v = texelsToFixed4(3.0); }, 1},
      {"a bone's rest rotation", [](ModelDescription& d) { d.bones[2].rotation[1] = 4600; }, 1},
      {"a texel to a colour of its palette", [](ModelDescription& d) { d.images[0].pixels[5] = 77; }, 1},
      {"a texel both textures of its image read", [](ModelDescription& d) { d.images[0].pixels[3] = 77; }, 1},
      {"a texel to a colour new to its palette",
       [](ModelDescription& d) {
         // Entry 0 of palette 1 is the first that no texel of its textures reads.
         d.palettes[1][0] = 1;
         d.palettes[1][1] = 2;
         d.palettes[1][2] = 3;
         d.palettes[1][3] = 100;
         d.images[2].pixels[0] = 0;
       },
       2},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModelDescription edited = baseModel();
    c.edit(edited);
    const ModelPatch patch = patchModel(base, otherLayout(edited));
    ASSERT_TRUE(patch.fits()) << patch.misfit;
    const std::vector<uint8_t> want = c.stays ? base : baseFile(edited);
    EXPECT_EQ(patch.bytes, want) << "differs from the writer's at" << differingRanges(patch.bytes, want)
                                 << "; from the base at" << differingRanges(patch.bytes, base);
    EXPECT_EQ(patch.changedValues, c.values);
  }
}

// A reference stands for the base in the edit's terms: what the edit and the reference agree on
// stays the base's, even where both read otherwise than the base.
TEST(ModelPatchTest, TheReferenceSaysWhatTheEditChanged) {
  const std::vector<uint8_t> base = baseFile(baseModel());
  ModelDescription before = baseModel();
  before.meshes[0].vertices[4][0] = 3;
  before.bones[1].translation[0] = 11;
  before.meshes[0].groups[0].corners[1].u = texelsToFixed4(-2.5);
  ModelDescription after = before;
  after.bones[2].rotation[1] = 4600;
  const ModelPatch patch = patchModel(base, otherLayout(after), otherLayout(before));
  ASSERT_TRUE(patch.fits()) << patch.misfit;
  ModelDescription want = baseModel();
  want.bones[2].rotation[1] = 4600;
  EXPECT_EQ(patch.bytes, baseFile(want)) << differingRanges(patch.bytes, baseFile(want));
  EXPECT_EQ(patch.changedValues, 1u);
}

struct MisfitCase {
  const char* name;
  std::function<void(ModelDescription&)> edit;
  std::function<void(Model&)> change;  // on the edit's reads
  const char* says;
};

// What has no place in the base's bytes gives a line saying why, and no bytes.
TEST(ModelPatchTest, WhatHasNoPlaceDoesNotFit) {
  const std::vector<uint8_t> base = baseFile(baseModel());
  // Mesh 0's triangles: 0 and 1 from the list, 2 to 9 from the strips; triangle 3 is corners 0, 1,
  // 2 of packet 0's second strip and triangle 4 corners 1, 2, 3, turned; triangle 8 starts on the
  // corner whose u and v words the next corner's normal chain reads.
  const auto keep = [](ModelDescription&) {};
  const std::vector<MisfitCase> cases = {
      {"an added triangle", keep, [](Model& m) { m.meshes[0].triangles.push_back(m.meshes[0].triangles[0]); },
       "mesh 0 triangles: 10 in the base, 11 in the edit"},
      {"another vertex of a triangle", keep, [](Model& m) { m.meshes[1].triangles[0].vertex[0] = 1; },
       "mesh 1 triangle 0: no triangle of the edit has its corners"},
      {"another bone on a record", [](ModelDescription& d) { d.vertexSkins[2].bone = 1; }, {},
       "mesh 0 vertex 0: on bones 1 in the edit, 0 in the base"},
      {"another parent", [](ModelDescription& d) { d.bones[2].parent = 0; }, {}, "bone 2: another parent in the edit"},
      {"a weight the packed form cannot hold",
       [](ModelDescription& d) {
         // The packed entry's records in the wide form, the weight of 128 / 255 rounded to 5020.
         d.vertexSkins[1] = {1, 0, true, {}, {}, {{7, 8, 9, 2, 10000}, {1, 1, 1, 1, 5020}, {2, 2, 2, 2, 0}}, 0xFFFF};
       },
       {}, "mesh 0 vertex 1: weight 5020 is no byte x 10000 / 255"},
      {"a strip corner one of its triangles changes", keep, [](Model& m) { m.meshes[0].triangles[3].v[1] = 3.0; },
       "mesh 0 triangle 4: a corner it shares with another triangle would take two texel positions"},
      {"a corner whose bytes a normal chain reads", keep, [](Model& m) { m.meshes[0].triangles[8].u[0] = 32.0; },
       "mesh 0 triangle 9 would read otherwise: the base's tables share bytes the edit changes"},
      {"a texel of an image another texture reads unchanged", keep,
       [](Model& m) {
         const std::array<uint8_t, 1024> colours = texelsOfPalette(m.palettes[0]);
         std::copy_n(colours.begin() + 4 * 77, 4, m.textures[0].pixels.begin() + 4 * 3);
       },
       "texture 2 would read otherwise"},
      {"a texture of another size", keep,
       [](Model& m) {
         m.textures[1].width = 1;
         m.textures[1].height = 9;
       },
       "texture 1: 1 x 9 in the edit, 3 x 3 in the base"},
  };
  for (const MisfitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModelDescription edited = baseModel();
    c.edit(edited);
    const ModelPatch patch = patchModel(base, otherLayout(edited, c.change));
    EXPECT_FALSE(patch.fits());
    EXPECT_TRUE(patch.bytes.empty());
    EXPECT_NE(patch.misfit.find(c.says), std::string::npos) << patch.misfit;
  }
  const std::vector<uint8_t> cut(base.begin(), base.begin() + 50);
  EXPECT_NE(patchModel(base, cut).misfit.find("the edit: header"), std::string::npos);
  EXPECT_NE(patchModel(cut, base).misfit.find("the base: header"), std::string::npos);
}

}  // namespace
