// The import's round trips on every sample Bundle, scripted edits coming back as exactly those
// edits, and the refusals of what the formats cannot hold, through the real `zavel import`.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "export/gltf_document.h"
#include "export/gltf_export.h"
#include "formats/anim/animation.h"
#include "formats/bundle/bundle.h"
#include "formats/bytes/units.h"
#include "formats/model/model_sections.h"
#include "import/gltf_import.h"
#include "output/png_encode.h"
#include "sample/sample.h"
#include "sample/sample_models.h"
#include "tests/model/skipped_fields.h"
#include "tests/zavel/zavel_program.h"

namespace {

// A GLB taken apart: its JSON and its one binary chunk, put back together with the exporter's own
// container writer.
struct Glb {
  nlohmann::json json;
  std::vector<uint8_t> bin;

  explicit Glb(const std::vector<uint8_t>& bytes) {
    uint32_t jsonLength = 0, binLength = 0;
    std::memcpy(&jsonLength, bytes.data() + 12, 4);
    json = nlohmann::json::parse(bytes.begin() + 20, bytes.begin() + 20 + jsonLength);
    std::memcpy(&binLength, bytes.data() + 20 + jsonLength, 4);
    const auto* bin0 = bytes.data() + 28 + jsonLength;
    bin.assign(bin0, bin0 + binLength);
  }
  std::vector<uint8_t> bytes() const {
    gltf::Document doc{json, bin};
    return gltf::assembleGlb(doc);
  }
  // Element i's floats of a float accessor (tightly packed, as the export writes them).
  float* floats(int accessor, size_t i) {
    const auto& a = json["accessors"][accessor];
    const auto& v = json["bufferViews"][a["bufferView"].get<int>()];
    const size_t n = a["type"] == "SCALAR" ? 1 : a["type"] == "VEC2" ? 2 : a["type"] == "VEC3" ? 3 : 4;
    return reinterpret_cast<float*>(bin.data() + v.value("byteOffset", 0) + a.value("byteOffset", 0)) + n * i;
  }
};

// A 32 x 32 image of 1024 colours, in steps of 8.
std::vector<uint8_t> gradient() {
  std::vector<uint8_t> rgba(32 * 32 * 4, 255);
  for (size_t i = 0; i < 32 * 32; ++i) {
    rgba[4 * i] = static_cast<uint8_t>(i % 32 * 8);
    rgba[4 * i + 1] = static_cast<uint8_t>(i / 32 * 8);
  }
  return rgba;
}

// Image `index` of the file becomes a PNG of these texels, 32 x 32 unless said otherwise.
void replaceImage(Glb& g, int index, const std::vector<uint8_t>& rgba, uint32_t width = 32, uint32_t height = 32) {
  std::vector<uint8_t> png;
  std::string error;
  ASSERT_TRUE(encodePng(rgba.data(), width, height, png, error)) << error;
  gltf::Document doc{g.json, g.bin};
  const int view = gltf::addView(doc, png, 0);
  g.json = doc.json;
  g.bin = doc.bin;
  g.json["images"][index]["bufferView"] = view;
}

struct Exported {
  sample::SampleGroup group;
  ImportBase base;
  std::vector<uint8_t> glb;
  Model model;
};

AnimSetMembers setsOf(const ImportedMembers& m) {
  AnimSetMembers sets{};
  for (size_t k = 0; k < 4; ++k) {
    if (m.sets[k]) sets[k] = *m.sets[k];
  }
  return sets;
}

// The export as `zavel export` makes it, stamped with the members it came from.
std::vector<uint8_t> exportMembers(const ImportedMembers& m, Model& model) {
  EXPECT_FALSE(loadModel(model, m.model.data(), m.model.size()).has_value());
  ExportOptions options;
  options.sources.push_back(stampMember("model.zvm", m.model));
  for (size_t k = 0; k < 4; ++k) {
    if (m.sets[k]) options.sources.push_back(stampMember(std::to_string(k + 1) + ".zva", *m.sets[k]));
  }
  std::vector<uint8_t> glb;
  ExportReport report;
  exportGltf(model, setsOf(m), options, glb, report);
  return glb;
}

Exported exportSample(size_t index) {
  Exported e;
  std::string error;
  EXPECT_TRUE(sample::makeSampleGroup(index, e.group, error)) << error;
  e.base.name = "base.zvb";
  e.base.members.model = e.group.members[0];
  for (size_t k = 0; k < 4; ++k) {
    if (!e.group.members[k + 1].empty()) e.base.members.sets[k] = e.group.members[k + 1];
  }
  e.glb = exportMembers(e.base.members, e.model);
  return e;
}

// The viewer's posed corners of every triangle, mesh by mesh (meshes without triangles left
// out), the triangles in the export's order: by texture in order of first use, then file order.
std::vector<std::vector<std::array<Vec3d, 3>>> posedTriangles(const Model& model, const TickPose& pose) {
  std::vector<std::vector<std::array<Vec3d, 3>>> out;
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const Mesh& mesh = model.meshes[m];
    if (mesh.triangles.empty()) continue;
    std::vector<uint32_t> firstUse;
    for (const Triangle& t : mesh.triangles) {
      const bool textured = t.textureIndex < model.textures.size() && model.textures[t.textureIndex].width > 0 &&
                            model.textures[t.textureIndex].height > 0;
      const uint32_t key = textured ? t.textureIndex : UINT32_MAX;
      if (std::find(firstUse.begin(), firstUse.end(), key) == firstUse.end()) firstUse.push_back(key);
    }
    auto& list = out.emplace_back();
    for (uint32_t key : firstUse) {
      for (const Triangle& t : mesh.triangles) {
        const bool textured = t.textureIndex < model.textures.size() && model.textures[t.textureIndex].width > 0 &&
                              model.textures[t.textureIndex].height > 0;
        if ((textured ? t.textureIndex : UINT32_MAX) != key) continue;
        list.push_back({pose.positions[m][t.vertex[0]], pose.positions[m][t.vertex[1]], pose.positions[m][t.vertex[2]]});
      }
    }
  }
  return out;
}

// The largest distance from a corner of one model's triangle to the nearest corner of the other's
// matching triangle, over every tick of animation a of set s (or the bind pose, s -1).
double largestDistance(const Model& a, const AnimSetMembers& setsA, const Model& b, const AnimSetMembers& setsB, int s, int animation) {
  std::vector<std::vector<std::vector<std::array<Vec3d, 3>>>> ticksA, ticksB;
  const ClipChoice ca{s < 0 ? std::span<const uint8_t>() : setsA[static_cast<size_t>(s)], animation};
  const ClipChoice cb{s < 0 ? std::span<const uint8_t>() : setsB[static_cast<size_t>(s)], animation};
  sampleClip(a, ca, false, [&](const TickPose& p) { ticksA.push_back(posedTriangles(a, p)); });
  sampleClip(b, cb, false, [&](const TickPose& p) { ticksB.push_back(posedTriangles(b, p)); });
  EXPECT_EQ(ticksA.size(), ticksB.size());
  double worst = 0;
  for (size_t t = 0; t < std::min(ticksA.size(), ticksB.size()); ++t) {
    EXPECT_EQ(ticksA[t].size(), ticksB[t].size());
    for (size_t m = 0; m < std::min(ticksA[t].size(), ticksB[t].size()); ++m) {
      EXPECT_EQ(ticksA[t][m].size(), ticksB[t][m].size()) << "mesh " << m;
      for (size_t i = 0; i < std::min(ticksA[t][m].size(), ticksB[t][m].size()); ++i) {
        for (const Vec3d& p : ticksA[t][m][i]) {
          double nearest = INFINITY;
          for (const Vec3d& q : ticksB[t][m][i]) {
            nearest = std::min(nearest, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
          }
          worst = std::max(worst, nearest);
        }
      }
    }
  }
  return worst;
}

class SampleImportTest : public ::testing::TestWithParam<size_t> {};

// An unedited export with --base gives the base back; without it, the model poses as the original
// at every tick of every clip (within a unit, the rounding of the file's integers), and importing
// the import's export changes nothing.
TEST_P(SampleImportTest, RoundTrips) {
  Exported e = exportSample(GetParam());
  const ImportResult withBase = importGltf(e.glb, "", {}, &e.base);
  ASSERT_EQ(withBase.error, "");
  EXPECT_TRUE(withBase.members == e.base.members);

  const ImportResult plain = importGltf(e.glb, "", {});
  ASSERT_EQ(plain.error, "");
  Model imported;
  const std::vector<uint8_t> again = exportMembers(plain.members, imported);
  const AnimSetMembers originalSets = setsOf(e.base.members), importedSets = setsOf(plain.members);
  EXPECT_LE(largestDistance(e.model, originalSets, imported, importedSets, -1, 0), 1.0);
  for (int s = 0; s < 4; ++s) {
    int count = 0, importedCount = 0;
    std::string why;
    if (!offeredSet(e.model, originalSets[static_cast<size_t>(s)], s, count, why)) continue;
    ASSERT_TRUE(offeredSet(imported, importedSets[static_cast<size_t>(s)], s, importedCount, why)) << why;
    ASSERT_EQ(importedCount, count);
    for (int a = 0; a < count; ++a) {
      EXPECT_LE(largestDistance(e.model, originalSets, imported, importedSets, s, a), 1.0) << "set " << s << " animation " << a;
    }
  }
  const ImportResult second = importGltf(again, "", {});
  ASSERT_EQ(second.error, "");
  EXPECT_TRUE(second.members == plain.members);
}

INSTANTIATE_TEST_SUITE_P(Bundles, SampleImportTest, ::testing::Range<size_t>(0, sample::sampleGroupCount()));

// The first sample with animations, and its export taken apart.
struct Editable {
  Exported e;
  Glb glb;
  explicit Editable(size_t index = 0) : e(exportSample(index)), glb(e.glb) {}
};

// The rotation keys of bone 1 in the first sample's longest clip turned on about the bone's own X
// axis, ten whole turns over the clip: past the 16-bit accumulator, which holds about eight. With
// --base and without, the imported set plays the glTF's rotation at every tick (the export of the
// import has it, within one code of the file's angle unit), and the import settles: its own export
// imports as itself, with no note of rounds run out.
TEST(ImportRoundTripTest, ABoneSpinningTenTurnsInAClip) {
  Editable x;
  const auto rotationKeys = [](Glb& g, const std::string& clipName) -> std::pair<int, size_t> {
    for (const auto& clip : g.json["animations"]) {
      if (clip["name"] != clipName) continue;
      for (const auto& channel : clip["channels"]) {
        const auto& target = channel["target"];
        if (target["path"] != "rotation" || g.json["nodes"][target["node"].get<int>()]["name"] != "bone 1") continue;
        const int output = clip["samplers"][channel["sampler"].get<int>()]["output"].get<int>();
        return {output, g.json["accessors"][output]["count"].get<size_t>()};
      }
    }
    return {-1, 0};
  };
  std::string clipName;
  size_t most = 0;
  for (const auto& clip : x.glb.json["animations"]) {
    const auto [output, keys] = rotationKeys(x.glb, clip["name"]);
    if (output >= 0 && keys > most) {
      most = keys;
      clipName = clip["name"];
    }
  }
  // Under half a turn a tick, so that the turns are the ones the keys mean.
  ASSERT_GE(most, 30u);
  const auto [output, keys] = rotationKeys(x.glb, clipName);
  std::vector<std::array<double, 4>> wanted;
  for (size_t k = 0; k < keys; ++k) {
    float* q = x.glb.floats(output, k);
    const double half = 10 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(keys - 1);
    const double s = std::sin(half), c = std::cos(half);
    // q times the turn about X, (x, y, z, w).
    const std::array<double, 4> turned = {q[3] * s + q[0] * c, q[1] * c + q[2] * s, q[2] * c - q[1] * s, q[3] * c - q[0] * s};
    for (size_t i = 0; i < 4; ++i) q[i] = static_cast<float>(turned[i]);
    wanted.push_back(turned);
  }
  const std::vector<uint8_t> spinning = x.glb.bytes();
  for (const ImportBase* base : std::vector<const ImportBase*>{nullptr, &x.e.base}) {
    SCOPED_TRACE(base ? "with --base" : "without --base");
    const ImportResult r = importGltf(spinning, "", {}, base);
    ASSERT_EQ(r.error, "");
    for (const std::string& note : r.notes) EXPECT_EQ(note.find("not settled"), std::string::npos) << note;
    Model model;
    Glb played(exportMembers(r.members, model));
    const auto [playedOutput, playedKeys] = rotationKeys(played, clipName);
    ASSERT_EQ(playedKeys, keys);
    for (size_t k = 0; k < keys; ++k) {
      const float* q = played.floats(playedOutput, k);
      double dot = 0;
      for (size_t i = 0; i < 4; ++i) dot += q[i] * wanted[k][i];
      EXPECT_LE(2 * std::acos(std::min(1.0, std::fabs(dot))), kChannelRotationUnit) << "tick " << k;
    }
    if (base == nullptr) {
      const ImportResult again = importGltf(played.bytes(), "", {});
      ASSERT_EQ(again.error, "");
      EXPECT_TRUE(again.members == r.members);
    }
  }
}

// A vertex moved and a key changed come back as exactly those: the moved vertex at its place, the
// key's bone at its tick; with --base the members nothing touched stay the base's bytes.
TEST(ImportEditTest, MovedVertexAndChangedKey) {
  Editable x;
  ASSERT_TRUE(x.glb.json.contains("animations"));
  // Mesh 0's first glTF vertex goes 0.01 m (100 units) along glTF's X, the model's X too.
  auto& prim = x.glb.json["meshes"][0]["primitives"][0];
  const uint32_t vertex = prim["extras"]["vertices"][0].get<uint32_t>();
  const int meshNumber = x.glb.json["meshes"][0]["extras"]["mesh"].get<int>();
  const int positions = prim["attributes"]["POSITION"].get<int>();
  // Every glTF vertex standing for that mesh vertex moves alike.
  for (size_t i = 0; i < prim["extras"]["vertices"].size(); ++i) {
    if (prim["extras"]["vertices"][i].get<uint32_t>() == vertex) x.glb.floats(positions, i)[0] += 0.01f;
  }
  // The first clip's translation of bone 0 at key 5 goes 200 units along the model's X.
  auto& clip = x.glb.json["animations"][0];
  const int set = clip["extras"]["set"].get<int>(), animation = clip["extras"]["animation"].get<int>();
  const auto& channel = clip["channels"][0];
  ASSERT_EQ(channel["target"]["path"], "translation");
  const int output = clip["samplers"][channel["sampler"].get<int>()]["output"].get<int>();
  const float before = x.glb.floats(output, 5)[0];
  x.glb.floats(output, 5)[0] += 200.0f;

  const ImportResult r = importGltf(x.glb.bytes(), "", {}, &x.e.base);
  ASSERT_EQ(r.error, "");
  EXPECT_FALSE(r.fromBase[0]);
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(r.fromBase[k + 1], static_cast<int>(k) != set) << "set " << k;
  // The edited set is the base's with the changed animation appended and its entry turned to it:
  // every other byte the base's.
  const std::vector<uint8_t>& baseSet = *x.e.base.members.sets[static_cast<size_t>(set)];
  const std::vector<uint8_t>& editedSet = *r.members.sets[static_cast<size_t>(set)];
  AnimationSet parsed;
  ASSERT_FALSE(readAnimationSet(baseSet, "base", parsed));
  const size_t entryWord = parsed.entryTableOffset + 16 * static_cast<size_t>(animation) + 12;
  ASSERT_GT(editedSet.size(), baseSet.size()) << ::testing::PrintToString(r.notes);
  std::vector<size_t> differing;
  for (size_t i = 0; i < baseSet.size(); ++i) {
    if (editedSet[i] != baseSet[i]) differing.push_back(i);
  }
  ASSERT_FALSE(differing.empty());
  EXPECT_GE(differing.front(), entryWord);
  EXPECT_LT(differing.back(), entryWord + 4);
  EXPECT_TRUE(std::find(r.notes.begin(), r.notes.end(),
                        std::to_string(set + 1) + ".zva: patched into the base, 1 animation changed") != r.notes.end());

  Model original, imported;
  ASSERT_FALSE(loadModel(original, x.e.base.members.model.data(), x.e.base.members.model.size()));
  ASSERT_FALSE(loadModel(imported, r.members.model.data(), r.members.model.size()));
  // At rest, the moved vertex is 100 units along X from where it was; every other corner stays.
  std::vector<std::vector<Vec3d>> restA, restB;
  sampleClip(original, {}, false, [&](const TickPose& p) { for (auto& m : p.positions) restA.emplace_back(m.begin(), m.end()); });
  sampleClip(imported, {}, false, [&](const TickPose& p) { for (auto& m : p.positions) restB.emplace_back(m.begin(), m.end()); });
  const Vec3d was = restA[static_cast<size_t>(meshNumber)][vertex];
  int moved = 0;
  for (const Vec3d& p : restB[0]) {
    if (std::hypot(p[0] - was[0] - 100.0, p[1] - was[1], p[2] - was[2]) < 1.0) ++moved;
  }
  EXPECT_EQ(moved, 1);
  // The changed key: bone 0's local translation at tick 5 alone differs, by 200 units.
  std::vector<float> xs, ys;
  sampleClip(original, {setsOf(x.e.base.members)[static_cast<size_t>(set)], animation}, false,
             [&](const TickPose& p) { xs.push_back(p.bones[0].t[0]); });
  sampleClip(imported, {setsOf(r.members)[static_cast<size_t>(set)], animation}, false,
             [&](const TickPose& p) { ys.push_back(p.bones[0].t[0]); });
  ASSERT_EQ(xs.size(), ys.size());
  for (size_t t = 0; t < xs.size(); ++t) EXPECT_NEAR(ys[t] - xs[t], t == 5 ? 200.0 : 0.0, 0.5) << "tick " << t;
  EXPECT_FLOAT_EQ(xs[5], before);
}

// Every mesh's triangles as corners (vertex, normal, u, v), each started at its least corner so
// that the winding stays, sorted.
std::vector<std::vector<std::array<std::tuple<uint32_t, uint32_t, double, double>, 3>>> triangleSets(const Model& m) {
  std::vector<std::vector<std::array<std::tuple<uint32_t, uint32_t, double, double>, 3>>> out;
  for (const Mesh& mesh : m.meshes) {
    auto& list = out.emplace_back();
    for (const Triangle& t : mesh.triangles) {
      std::array<std::tuple<uint32_t, uint32_t, double, double>, 3> c;
      for (int k = 0; k < 3; ++k) c[k] = {t.vertex[k], t.normal[k], t.u[k], t.v[k]};
      std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
      list.push_back(c);
    }
    std::sort(list.begin(), list.end());
  }
  return out;
}

// --strips holds exactly the triangles the lists hold, in strip packets only.
TEST(ImportOptionsTest, StripsHoldTheListsTriangles) {
  Editable x;
  ImportOptions strips;
  strips.strips = true;
  const ImportResult lists = importGltf(x.e.glb, "", {}), stripped = importGltf(x.e.glb, "", strips);
  ASSERT_EQ(lists.error, "");
  ASSERT_EQ(stripped.error, "");
  Model a, b;
  ASSERT_FALSE(loadModel(a, lists.members.model.data(), lists.members.model.size()));
  ASSERT_FALSE(loadModel(b, stripped.members.model.data(), stripped.members.model.size()));
  EXPECT_EQ(triangleSets(a), triangleSets(b));
  for (const Mesh& mesh : b.meshes) {
    for (const PrimitiveGroup& g : mesh.groups) EXPECT_EQ(g.flags & 3, 3u);
  }
}

// --quantize takes an image of 1024 colours to 256, each texel near its colour.
TEST(ImportOptionsTest, QuantizeReducesColours) {
  Editable x;
  replaceImage(x.glb, 0, gradient());
  ImportOptions quantize;
  quantize.quantize = true;
  const ImportResult r = importGltf(x.glb.bytes(), "", quantize);
  ASSERT_EQ(r.error, "");
  Model m;
  ASSERT_FALSE(loadModel(m, r.members.model.data(), r.members.model.size()));
  const std::vector<uint8_t> want = gradient();
  const Texture& t = m.textures.at(0);
  ASSERT_EQ(t.pixels.size(), want.size());
  int worst = 0;
  for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(int{t.pixels[i]} - int{want[i]}));
  EXPECT_LE(worst, 16);
}

// The centroid of every triangle corner at each tick of a clip, where the viewer poses them.
std::vector<Vec3d> cornerCentroids(const Model& model, std::span<const uint8_t> set, int animation) {
  std::vector<Vec3d> out;
  sampleClip(model, {set, animation}, false, [&](const TickPose& p) {
    Vec3d sum{0, 0, 0};
    double n = 0;
    for (size_t m = 0; m < model.meshes.size(); ++m) {
      for (const Triangle& t : model.meshes[m].triangles) {
        for (uint32_t v : t.vertex) {
          for (int k = 0; k < 3; ++k) sum[k] += p.positions[m][v][k];
          ++n;
        }
      }
    }
    out.push_back({sum[0] / n, sum[1] / n, sum[2] / n});
  });
  return out;
}

// The members as a Bundle file's bytes.
std::vector<uint8_t> bundleOf(const ImportedMembers& m) {
  const auto member = [](const std::vector<uint8_t>& bytes) { return BundleMember{bytes.data(), static_cast<uint32_t>(bytes.size())}; };
  const auto set = [&](size_t k) { return m.sets[k] ? member(*m.sets[k]) : BundleMember{}; };
  const PackedBundle packed = packBundle({member(m.model), set(0), set(1), set(2), set(3)});
  EXPECT_EQ(packed.problem, "");
  return packed.bytes;
}

// Blender as a real client: it opens an export, moves a vertex and raises a key of bone 0's
// translation, and saves glTF; the import shows the vertex moved and the whole model shifted at
// that tick alone.
class ImportBlenderTest : public ZavelProgramTest {};

TEST_F(ImportBlenderTest, EditComesBack) {
  if (test_support::runShell("command -v blender").status != 0) GTEST_SKIP() << "blender is not installed";
  Editable x;
  const std::string in = file("in.glb", x.e.glb);
  const std::string out = (std::filesystem::path(in).parent_path() / "out.glb").string();
  // Blender's Python finds Debian's numpy only outside pyenv.
  const std::string command =
      "env -u PYENV_VERSION -u PYENV_ROOT -u PYENV_SHELL PATH=/usr/bin:/bin PYTHONPATH=/usr/lib/python3/dist-packages "
      "blender -b --factory-startup --python '" BLENDER_SCRIPT "' -- '" + in + "' '" + out + "' 'mesh 0' 0 'generic 0' 5";
  const Outcome edit = test_support::runShell(command);
  ASSERT_EQ(edit.status, 0) << edit.out << edit.err;
  const std::vector<uint8_t> bytes = test_support::readBytes(out);
  const ImportResult r = importGltf(bytes, "", {});
  ASSERT_EQ(r.error, "");
  Model imported;
  ASSERT_FALSE(loadModel(imported, r.members.model.data(), r.members.model.size()));
  // Blender's vertex 0 of mesh 0 is the export's first glTF vertex: mesh vertex `vertex`.
  const uint32_t vertex = x.glb.json["meshes"][0]["primitives"][0]["extras"]["vertices"][0].get<uint32_t>();
  Vec3d was{};
  sampleClip(x.e.model, {}, false, [&](const TickPose& p) { was = p.positions[0][vertex]; });
  int atNewPlace = 0;
  sampleClip(imported, {}, false, [&](const TickPose& p) {
    for (const Vec3d& q : p.positions[0]) atNewPlace += std::hypot(q[0] - was[0] - 100.0, q[1] - was[1], q[2] - was[2]) < 1.0;
  });
  EXPECT_GE(atNewPlace, 1);
  const std::vector<Vec3d> before = cornerCentroids(x.e.model, setsOf(x.e.base.members)[0], 0);
  const std::vector<Vec3d> after = cornerCentroids(imported, setsOf(r.members)[0], 0);
  ASSERT_EQ(before.size(), after.size());
  // The moved vertex shifts every tick's centroid alike; beyond that, tick 5 moves by the key's 200
  // units and the others by no more than Blender's own resampling of the clip (a few units where
  // a bone turns fast).
  ASSERT_GT(before.size(), 5u);
  const Vec3d vertexShare = {after[0][0] - before[0][0], after[0][1] - before[0][1], after[0][2] - before[0][2]};
  for (size_t t = 0; t < before.size(); ++t) {
    const double shift = std::hypot(after[t][0] - before[t][0] - vertexShare[0], after[t][1] - before[t][1] - vertexShare[1],
                                     after[t][2] - before[t][2] - vertexShare[2]);
    if (t == 5) EXPECT_GT(shift, 100.0) << "tick " << t;
    else EXPECT_LT(shift, 5.0) << "tick " << t;
  }
}

// Blender saving an export straight back, as a modder's add-on drives it: bones come back with a
// joint of their own for each placing node, primitives split and reordered, images and clips in
// other orders, rest rotations and normals with Blender's noise. Without a base the import finds
// the same triangles, texels and images as in the export itself for every sample, and for the
// Bundles below (whose noise rounds away) the same bones, vertices and skins; with --base every
// member is the base's, byte for byte. (Normals are not compared without a base: Blender hands
// some back turned.)
TEST_F(ImportBlenderTest, UneditedResaveImportsAsTheBase) {
  if (test_support::runShell("command -v blender").status != 0) GTEST_SKIP() << "blender is not installed";
  std::vector<Exported> samples(sample::sampleGroupCount());
  std::vector<std::string> saved;
  std::string pairs;
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = exportSample(i);
    const std::string in = file("in" + std::to_string(i) + ".glb", samples[i].glb);
    saved.push_back(in + ".back.glb");
    pairs += " '" + in + "' '" + saved.back() + "'";
  }
  const std::string command =
      "env -u PYENV_VERSION -u PYENV_ROOT -u PYENV_SHELL PATH=/usr/bin:/bin PYTHONPATH=/usr/lib/python3/dist-packages "
      "blender -b --factory-startup --python '" BLENDER_RESAVE_SCRIPT "' --" + pairs;
  const Outcome resave = test_support::runShell(command);
  ASSERT_EQ(resave.status, 0) << resave.out << resave.err;
  const std::set<std::pair<std::string, int>> whole = {{"obj", 0}, {"pc", 1}};
  for (size_t i = 0; i < samples.size(); ++i) {
    const Exported& e = samples[i];
    const std::string bundle = e.group.plan.directory + "/" + std::to_string(e.group.plan.number);
    SCOPED_TRACE(bundle);
    const std::vector<uint8_t> bytes = test_support::readBytes(saved[i]);
    const ImportResult withBase = importGltf(bytes, "", {}, &e.base);
    ASSERT_EQ(withBase.error, "");
    EXPECT_TRUE(withBase.members == e.base.members) << "with --base, a member is not the base's";
    const ImportResult r = importGltf(bytes, "", {});
    ASSERT_EQ(r.error, "");
    // What the export imports as without Blender: the model Blender's file must give.
    const ImportResult direct = importGltf(e.glb, "", {});
    ASSERT_EQ(direct.error, "");
    Model back, was;
    ASSERT_FALSE(loadModel(back, r.members.model.data(), r.members.model.size()));
    ASSERT_FALSE(loadModel(was, direct.members.model.data(), direct.members.model.size()));
    ASSERT_EQ(back.meshes.size(), was.meshes.size());
    for (size_t m = 0; m < was.meshes.size(); ++m) {
      ASSERT_EQ(back.meshes[m].triangles.size(), was.meshes[m].triangles.size()) << "mesh " << m;
      for (size_t t = 0; t < was.meshes[m].triangles.size(); ++t) {
        const Triangle &a = back.meshes[m].triangles[t], &b = was.meshes[m].triangles[t];
        EXPECT_EQ(std::tie(a.textureIndex, a.vertex, a.u, a.v), std::tie(b.textureIndex, b.vertex, b.u, b.v)) << "mesh " << m << " triangle " << t;
      }
    }
    ASSERT_EQ(back.images.size(), was.images.size());
    for (size_t k = 0; k < was.images.size(); ++k) EXPECT_EQ(back.images[k].pixels, was.images[k].pixels) << "image " << k;
    if (!whole.contains({e.group.plan.directory, e.group.plan.number})) continue;
    ASSERT_EQ(back.bones.size(), was.bones.size());
    for (size_t b = 0; b < was.bones.size(); ++b) {
      const Bone &a = back.bones[b], &o = was.bones[b];
      EXPECT_EQ(std::tie(a.parent, a.rotation, a.translation, a.scale), std::tie(o.parent, o.rotation, o.translation, o.scale)) << "bone " << b;
    }
    for (size_t m = 0; m < was.meshes.size(); ++m) {
      EXPECT_EQ(back.meshes[m].vertices, was.meshes[m].vertices) << "mesh " << m;
      const auto &a = back.meshes[m].vertexSkins.influences, &o = was.meshes[m].vertexSkins.influences;
      ASSERT_EQ(a.size(), o.size()) << "mesh " << m;
      for (size_t k = 0; k < o.size(); ++k) {
        EXPECT_EQ(std::tie(a[k].offsetX, a[k].offsetY, a[k].offsetZ, a[k].boneIndex, a[k].weight),
                  std::tie(o[k].offsetX, o[k].offsetY, o[k].offsetZ, o[k].boneIndex, o[k].weight)) << "mesh " << m << " influence " << k;
      }
    }
  }
}

// Blender's defaults (no add-on, no settings changed) save a bone for each of a bone's two nodes
// and none of the export's records, at 24 frames a second. `zavel import --base` refuses that in
// one line naming the frame rate; at 25 frames a second, in one line naming the bone counts, and
// takes it with --new-skeleton.
TEST_F(ImportBlenderTest, DefaultSettingsSaveIsRefusedByItsBoneCounts) {
  if (test_support::runShell("command -v blender").status != 0) GTEST_SKIP() << "blender is not installed";
  Editable x;
  const std::string in = file("in.glb", x.e.glb);
  const std::string base = file("base.zvb", bundleOf(x.e.base.members));
  const std::string defaults = in + ".back.glb", saved = in + ".25.glb";
  const std::string command =
      "env -u PYENV_VERSION -u PYENV_ROOT -u PYENV_SHELL PATH=/usr/bin:/bin PYTHONPATH=/usr/lib/python3/dist-packages "
      "blender -b --factory-startup --python '" BLENDER_DEFAULT_SCRIPT "' -- '" + in + "' '" + defaults + "' default '" + in + "' '" +
      saved + "' 25";
  const Outcome save = test_support::runShell(command);
  ASSERT_EQ(save.status, 0) << save.out << save.err;
  const std::string out = in + ".zvb";
  const Outcome rate = run("import '" + defaults + "' '" + out + "' --base '" + base + "'");
  EXPECT_EQ(rate.status, 1);
  EXPECT_EQ(std::count(rate.err.begin(), rate.err.end(), '\n'), 1) << rate.err;
  EXPECT_NE(rate.err.find("most likely saved at 24 frames a second; set Blender's Output Properties > Frame Rate to 25"), std::string::npos)
      << rate.err;
  EXPECT_FALSE(std::filesystem::exists(out));
  const size_t bones = x.e.model.bones.size();
  const std::string counts = std::to_string(2 * bones) + " bones where the base has " + std::to_string(bones);
  const Outcome refused = run("import '" + saved + "' '" + out + "' --base '" + base + "'");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
  EXPECT_NE(refused.err.find("model.zvm: " + counts + ", most likely a glTF saved by Blender"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(out));
  const Outcome kept = run("import '" + saved + "' '" + out + "' --base '" + base + "' --new-skeleton");
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_NE(kept.err.find("model.zvm: " + counts + ": the edit's bones kept (--new-skeleton)"), std::string::npos) << kept.err;
  EXPECT_TRUE(std::filesystem::exists(out));
}

// The README's Blender settings but one left at Blender's default, each saved in one Blender run:
// its 24 frames a second, and its Bone Dir (Temperance), which turns the bones to point at their
// children. `zavel import --base` refuses each in one line naming the setting, and writes nothing.
// Without a base the turned bones are taken in, and the model at rest is the one the glTF shows:
// every corner within the rounding of the turned rest rotations (a few units) of the original's.
TEST_F(ImportBlenderTest, OneSettingAtBlendersDefaultIsRefusedByName) {
  if (test_support::runShell("command -v blender").status != 0) GTEST_SKIP() << "blender is not installed";
  Editable x;
  const std::string in = file("in.glb", x.e.glb);
  const std::string base = file("base.zvb", bundleOf(x.e.base.members));
  struct Case {
    const char* fps;
    const char* boneDir;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"24", "BLENDER", "most likely saved at 24 frames a second; set Blender's Output Properties > Frame Rate to 25"},
      {"25", "TEMPERANCE", "most likely a glTF that Blender imported with Bone Dir at its default (Temperance)"},
  };
  std::string args;
  for (const Case& c : cases) args += " '" + in + "' '" + in + "." + c.fps + c.boneDir + ".glb' " + c.fps + " " + c.boneDir;
  const std::string command =
      "env -u PYENV_VERSION -u PYENV_ROOT -u PYENV_SHELL PATH=/usr/bin:/bin PYTHONPATH=/usr/lib/python3/dist-packages "
      "blender -b --factory-startup --python '" BLENDER_SETTINGS_SCRIPT "' --" + args;
  const Outcome save = test_support::runShell(command);
  ASSERT_EQ(save.status, 0) << save.out << save.err;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boneDir);
    const std::string saved = in + "." + c.fps + c.boneDir + ".glb";
    const std::string out = saved + ".zvb";
    const Outcome refused = run("import '" + saved + "' '" + out + "' --base '" + base + "'");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    if (std::string(c.boneDir) != "TEMPERANCE") continue;
    const ImportResult r = importGltf(test_support::readBytes(saved), "", {});
    ASSERT_EQ(r.error, "");
    Model imported;
    ASSERT_FALSE(loadModel(imported, r.members.model.data(), r.members.model.size()));
    EXPECT_LE(largestDistance(x.e.model, {}, imported, {}, -1, 0), 4.0);
  }
}

// A script's edits of the export (a vertex moved, texels repainted with colours of their palette,
// a key changed, a triangle added) come back through the real programs as exactly those edits:
// `zavel compare` names each once and nothing else, with --base and without.
class ImportCompareTest : public ZavelProgramTest {};

TEST_F(ImportCompareTest, ScriptedEditsAreNamedAndNothingElse) {
  Editable x;
  ASSERT_TRUE(x.glb.json.contains("animations"));
  auto& prim = x.glb.json["meshes"][0]["primitives"][0];
  const int meshNumber = x.glb.json["meshes"][0]["extras"]["mesh"].get<int>();
  // The vertex: every glTF vertex standing for mesh vertex `vertex` goes 100 units along X.
  const uint32_t vertex = prim["extras"]["vertices"][0].get<uint32_t>();
  const int positions = prim["attributes"]["POSITION"].get<int>();
  for (size_t i = 0; i < prim["extras"]["vertices"].size(); ++i) {
    if (prim["extras"]["vertices"][i].get<uint32_t>() == vertex) x.glb.floats(positions, i)[0] += 0.01f;
  }
  // The triangle: three corners of the primitive at three different places, none the moved vertex.
  const int indices = prim["indices"].get<int>();
  auto& indexAccessor = x.glb.json["accessors"][indices];
  ASSERT_EQ(indexAccessor["componentType"], 5123);
  const size_t count = indexAccessor["count"].get<size_t>();
  const auto& indexView = x.glb.json["bufferViews"][indexAccessor["bufferView"].get<int>()];
  const auto* index = reinterpret_cast<const uint16_t*>(x.glb.bin.data() + indexView.value("byteOffset", 0) +
                                                        indexAccessor.value("byteOffset", 0));
  std::vector<uint16_t> grown(index, index + count);
  std::vector<uint16_t> added;
  for (size_t k = count; k-- > 0 && added.size() < 3;) {
    const uint16_t i = grown[k];
    if (prim["extras"]["vertices"][i].get<uint32_t>() == vertex) continue;
    const float* p = x.glb.floats(positions, i);
    const bool apart = std::all_of(added.begin(), added.end(), [&](uint16_t j) {
      const float* q = x.glb.floats(positions, j);
      return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]) > 0.001f;
    });
    if (apart) added.push_back(i);
  }
  ASSERT_EQ(added.size(), 3u);
  grown.insert(grown.end(), added.begin(), added.end());
  {
    gltf::Document doc{x.glb.json, x.glb.bin};
    const int view = gltf::addView(doc, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(grown.data()),
                                                             reinterpret_cast<const uint8_t*>(grown.data() + grown.size())), 34963);
    x.glb.json = doc.json;
    x.glb.bin = doc.bin;
    x.glb.json["accessors"][indices]["bufferView"] = view;
    x.glb.json["accessors"][indices].erase("byteOffset");
    x.glb.json["accessors"][indices]["count"] = grown.size();
  }
  // The texels: three texels of texture 1 take the colour of a texel elsewhere in it.
  const Texture& texture = x.e.model.textures.at(1);
  std::vector<uint8_t> rgba = texture.pixels;
  size_t other = 0;
  while (other < rgba.size() / 4 && std::equal(rgba.begin(), rgba.begin() + 4, rgba.begin() + 4 * other)) ++other;
  ASSERT_LT(other, rgba.size() / 4);
  size_t repainted = 0;
  for (size_t i = 0; i < 3; ++i) {
    repainted += !std::equal(rgba.begin() + 4 * i, rgba.begin() + 4 * i + 4, rgba.begin() + 4 * other);
    std::copy_n(texture.pixels.begin() + 4 * other, 4, rgba.begin() + 4 * i);
  }
  {
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(encodePng(rgba.data(), texture.width, texture.height, png, error)) << error;
    gltf::Document doc{x.glb.json, x.glb.bin};
    const int view = gltf::addView(doc, png, 0);
    x.glb.json = doc.json;
    x.glb.bin = doc.bin;
    x.glb.json["images"][1]["bufferView"] = view;
  }
  // The key: the first clip's translation of its first bone at key 5, 200 units along X.
  auto& clip = x.glb.json["animations"][0];
  const int set = clip["extras"]["set"].get<int>(), animation = clip["extras"]["animation"].get<int>();
  const auto& channel = clip["channels"][0];
  ASSERT_EQ(channel["target"]["path"], "translation");
  x.glb.floats(clip["samplers"][channel["sampler"].get<int>()]["output"].get<int>(), 5)[0] += 200.0f;

  const std::string original = file("original.zvb", bundleOf(x.e.base.members));
  const std::string edited = file("edited.glb", x.glb.bytes());
  for (const std::string& with : std::vector<std::string>{"", " --base '" + original + "'"}) {
    SCOPED_TRACE(with.empty() ? "without --base" : "with --base");
    const std::string out = original + (with.empty() ? ".plain.zvb" : ".based.zvb");
    const Outcome imported = run("import '" + edited + "' '" + out + "'" + with);
    ASSERT_EQ(imported.status, 0) << imported.err;
    const Outcome compared = run("compare --json '" + original + "' '" + out + "'");
    ASSERT_EQ(compared.status, 1) << compared.out << compared.err;
    const nlohmann::json report = nlohmann::json::parse(compared.out);
    std::multiset<std::string> kinds;
    for (const auto& d : report["differences"]) {
      kinds.insert(d["kind"].get<std::string>());
      const std::string& kind = d["kind"].get_ref<const std::string&>();
      if (kind == "vertex") {
        EXPECT_EQ(d["mesh"], meshNumber);
        EXPECT_EQ(d["vertex"], vertex);
        EXPECT_NEAR(d["distance"].get<double>(), 100.0, 1.0);
      } else if (kind == "triangle") {
        EXPECT_EQ(d["side"], "B");
        EXPECT_EQ(d["mesh"], meshNumber);
      } else if (kind == "texels") {
        EXPECT_EQ(d["a"], 1);
        EXPECT_EQ(d["texels"].size(), repainted);
      } else if (kind == "animation") {
        EXPECT_EQ(d["set"], set);
        EXPECT_EQ(d["animation"], animation);
        EXPECT_EQ(d["channel"], "translation");
        EXPECT_EQ(d["ticks"], nlohmann::json::array({5}));
        EXPECT_NEAR(d["by"].get<double>(), 200.0, 1.0);
      }
    }
    EXPECT_EQ(kinds, (std::multiset<std::string>{"animation", "texels", "triangle", "vertex"})) << compared.out;
  }
}

// Without --base, every sample's import agrees with the original for `zavel compare`: the same
// triangles at rest, texels, bones and pose at every tick, within its tolerances.
TEST_F(ImportCompareTest, ImportsWithoutBaseAgreeWithTheOriginal) {
  for (size_t i = 0; i < sample::sampleGroupCount(); ++i) {
    const Exported e = exportSample(i);
    SCOPED_TRACE(e.group.plan.directory + "/" + std::to_string(e.group.plan.number));
    const ImportResult r = importGltf(e.glb, "", {});
    ASSERT_EQ(r.error, "");
    const std::string original = file("original.zvb", bundleOf(e.base.members));
    const std::string imported = file("imported.zvb", bundleOf(r.members));
    const Outcome compared = run("compare '" + original + "' '" + imported + "'");
    EXPECT_EQ(compared.status, 0) << compared.out << compared.err;
  }
}

// The sample maker's sword as a base: its hilt bound by default (no skin entry names its vertices),
// its blade in wide skin blocks, its cloth in packed ones, strips with back-references, and every
// field the reader passes over filled.
struct SwordBase {
  ModelDescription description;
  ImportBase base;
  Model model;
  std::vector<uint8_t> glb;
};

std::vector<uint8_t> swordFile(const ModelDescription& d) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(writeModel(d, bytes, error)) << error;
  fillSkippedFields(bytes);
  return bytes;
}

SwordBase swordBase() {
  SwordBase s;
  const sample::SampleModel made = sample::makeWeapon(sample::Look{}, {false, false, false, false});
  sample::ModelCounts counts;
  std::string error;
  EXPECT_TRUE(sample::describeModel(made.build, s.description, counts, error)) << error;
  s.base.name = "sword.zvm";
  s.base.members.model = swordFile(s.description);
  s.glb = exportMembers(s.base.members, s.model);
  return s;
}

// Every glTF vertex standing for vertex `vertex` of model mesh `mesh` moves `by` metres along X.
void moveVertex(Glb& g, int mesh, uint32_t vertex, float by) {
  for (auto& m : g.json["meshes"]) {
    if (m["extras"]["mesh"] != mesh) continue;
    for (auto& p : m["primitives"]) {
      const int positions = p["attributes"]["POSITION"].get<int>();
      for (size_t i = 0; i < p["extras"]["vertices"].size(); ++i) {
        if (p["extras"]["vertices"][i] == vertex) g.floats(positions, i)[0] += by;
      }
    }
  }
}

// The description's stored values of one vertex set to the influences a model gives it: its skin
// records on their bones, or its stored point when no skin entry names it.
void takeVertex(ModelDescription& d, const Model& from, uint16_t mesh, uint16_t vertex) {
  bool named = false;
  for (WriterSkinEntry& entry : d.vertexSkins) {
    if (entry.mesh != mesh) continue;
    for (auto* section : {&entry.rigid, &entry.first, &entry.added}) {
      for (WriterSkinRecord& record : *section) {
        if (record.index != vertex) continue;
        named = true;
        for (const Influence& i : from.meshes[mesh].vertexSkins.influencesOf(vertex)) {
          if (i.boneIndex != entry.bone) continue;
          record.x = static_cast<int16_t>(i.offsetX);
          record.y = static_cast<int16_t>(i.offsetY);
          record.z = static_cast<int16_t>(i.offsetZ);
        }
      }
    }
  }
  if (!named) {
    const Influence& i = from.meshes[mesh].vertexSkins.influencesOf(vertex)[0];
    d.meshes[mesh].vertices[vertex] = {static_cast<int16_t>(i.offsetX), static_cast<int16_t>(i.offsetY), static_cast<int16_t>(i.offsetZ)};
  }
}

class ImportPatchTest : public ZavelProgramTest {};

struct PatchCase {
  const char* name;
  // Edits the glTF and the description of the file meant; a moved vertex goes to `moved`, its
  // values being the import's to find.
  std::function<void(const SwordBase&, Glb&, ModelDescription&, std::vector<std::pair<uint16_t, uint16_t>>&)> edit;
  const char* kind;  // the one difference `zavel compare` names
};

// An edit that keeps the base's structure comes back as the base's bytes with the edited values
// in place: the file differs from the base in exactly the bytes the writer gives those values in
// the base's layout, keeping its packed skin blocks, back-references and filled skipped fields,
// and `zavel compare` names the edit alone.
TEST_F(ImportPatchTest, EditsArePatchedIntoTheBase) {
  const SwordBase sword = swordBase();
  const std::vector<PatchCase> cases = {
      {"a vertex no skin entry names",
       [](const SwordBase&, Glb& g, ModelDescription&, std::vector<std::pair<uint16_t, uint16_t>>& moved) {
         moveVertex(g, 0, 5, 0.01f);
         moved.push_back({0, 5});
       },
       "vertex"},
      {"a vertex of one influence in a packed skin block",
       [](const SwordBase& s, Glb& g, ModelDescription&, std::vector<std::pair<uint16_t, uint16_t>>& moved) {
         const SkinTable& skins = s.model.meshes[2].vertexSkins;
         uint16_t v = 0;
         while (v + 1u < skins.size() && skins[v].influenceCount != 1) ++v;
         ASSERT_EQ(skins[v].influenceCount, 1);
         moveVertex(g, 2, v, 0.01f);
         moved.push_back({2, v});
       },
       "vertex"},
      {"a texel to another colour of its palette",
       [](const SwordBase& s, Glb& g, ModelDescription& want, std::vector<std::pair<uint16_t, uint16_t>>&) {
         const Texture& texture = s.model.textures[2];
         const std::array<uint8_t, 1024> colours = texelsOfPalette(s.model.palettes[texture.paletteIndex]);
         const uint8_t was = s.model.images[texture.imageIndex].pixels[0];
         // The first entry holding a colour other than the texel's.
         uint8_t entry = 0;
         while (std::equal(colours.begin() + 4 * entry, colours.begin() + 4 * entry + 4, colours.begin() + 4 * was)) ++entry;
         std::vector<uint8_t> rgba = texture.pixels;
         std::copy_n(colours.begin() + 4 * entry, 4, rgba.begin());
         for (size_t k = 0; k < g.json["images"].size(); ++k) {
           if (g.json["images"][k]["extras"]["texture"] == 2) replaceImage(g, static_cast<int>(k), rgba, texture.width, texture.height);
         }
         want.images[texture.imageIndex].pixels[0] = entry;
       },
       "texels"},
      {"the root's rest translation",
       [](const SwordBase&, Glb& g, ModelDescription& want, std::vector<std::pair<uint16_t, uint16_t>>&) {
         // Moving the root moves every bone's rest alike, so no skin offset changes. The bones'
         // nodes lie under the model's node, which scales model units to metres.
         auto& root = g.json["nodes"][1];
         if (!root.contains("translation")) root["translation"] = {0.0, 0.0, 0.0};
         root["translation"][0] = root["translation"][0].get<double>() + 100.0;
         want.bones[0].translation[0] = static_cast<int16_t>(want.bones[0].translation[0] + 100);
       },
       "bone"},
  };
  const std::string basePath = file("sword.zvm", sword.base.members.model);
  for (const PatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    Glb g(sword.glb);
    ModelDescription want = sword.description;
    std::vector<std::pair<uint16_t, uint16_t>> moved;
    c.edit(sword, g, want, moved);
    const ImportResult r = importGltf(g.bytes(), "", {}, &sword.base);
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.modelPatched);
    EXPECT_FALSE(r.fromBase[0]);
    // The last note is the patch's (one before it may count values taken from the base).
    ASSERT_FALSE(r.notes.empty());
    EXPECT_EQ(r.notes.back().rfind("model.zvm: patched into the base, ", 0), 0u) << r.notes.back();
    Model patched;
    ASSERT_FALSE(loadModel(patched, r.members.model.data(), r.members.model.size()));
    for (const auto& [mesh, vertex] : moved) takeVertex(want, patched, mesh, vertex);
    EXPECT_TRUE(r.members.model == swordFile(want));

    const std::string out = file("patched.zvm", r.members.model);
    const Outcome compared = run("compare --json '" + basePath + "' '" + out + "'");
    const nlohmann::json differences = nlohmann::json::parse(compared.out)["differences"];
    ASSERT_EQ(differences.size(), 1u) << differences.dump();
    EXPECT_EQ(differences[0]["kind"], c.kind);
    if (!moved.empty()) {
      EXPECT_NEAR(differences[0]["distance"].get<double>(), 100.0, 1.0);
    }
  }
  // The command writes the same file and says so in one line.
  Glb g(sword.glb);
  moveVertex(g, 0, 5, 0.01f);
  const ImportResult r = importGltf(g.bytes(), "", {}, &sword.base);
  ASSERT_FALSE(r.notes.empty());
  const std::string in = file("edited.glb", g.bytes());
  const std::string out = (std::filesystem::path(in).parent_path() / "out.zvm").string();
  const Outcome o = run("import '" + in + "' '" + out + "' --base '" + basePath + "'");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("zavel import: " + in + ": " + r.notes.back() + "\n"), std::string::npos) << o.err;
  EXPECT_EQ(r.notes.back(), "model.zvm: patched into the base, 2 values changed");
  EXPECT_TRUE(test_support::readBytes(out) == r.members.model);
}

// A structural change (a triangle added) has no place in the base's bytes: the model is written
// anew, as without the base, and a note says why.
TEST_F(ImportPatchTest, AnAddedTriangleIsWrittenAnew) {
  const SwordBase sword = swordBase();
  Glb g(sword.glb);
  auto& primitive = g.json["meshes"][0]["primitives"][0];
  auto& indices = g.json["accessors"][primitive["indices"].get<int>()];
  const size_t count = indices["count"].get<size_t>();
  const size_t size = indices["componentType"] == 5125 ? 4 : 2;
  const auto& view = g.json["bufferViews"][indices["bufferView"].get<int>()];
  const uint8_t* first = g.bin.data() + view.value("byteOffset", 0) + indices.value("byteOffset", 0);
  // The first triangle once more, at the end.
  std::vector<uint8_t> grown(first, first + count * size);
  grown.insert(grown.end(), first, first + 3 * size);
  gltf::Document doc{g.json, g.bin};
  const int added = gltf::addView(doc, grown, 0);
  g.json = doc.json;
  g.bin = doc.bin;
  auto& accessor = g.json["accessors"][g.json["meshes"][0]["primitives"][0]["indices"].get<int>()];
  accessor["bufferView"] = added;
  accessor["byteOffset"] = 0;
  accessor["count"] = count + 3;

  const ImportResult r = importGltf(g.bytes(), "", {}, &sword.base);
  ASSERT_EQ(r.error, "");
  EXPECT_FALSE(r.modelPatched);
  EXPECT_FALSE(r.fromBase[0]);
  const ImportResult plain = importGltf(g.bytes(), "", {});
  EXPECT_TRUE(r.members.model == plain.members.model);
  ASSERT_FALSE(r.notes.empty());
  const size_t triangles = sword.model.meshes[0].triangles.size();
  EXPECT_EQ(r.notes.back(), "model.zvm: written anew, not patched into the base: mesh 0 triangles: " + std::to_string(triangles) +
                            " in the base, " + std::to_string(triangles + 1) + " in the edit");
}

// The export with every record it writes taken out, as an editor that keeps no extras hands it
// back: the extras everywhere and the vertex numbers' second texel set.
void dropRecords(Glb& g) {
  g.json["asset"].erase("extras");
  for (const char* kind : {"nodes", "meshes", "images", "animations"}) {
    if (!g.json.contains(kind)) continue;
    for (auto& element : g.json[kind]) element.erase("extras");
  }
  for (auto& mesh : g.json["meshes"]) {
    for (auto& primitive : mesh["primitives"]) {
      primitive.erase("extras");
      primitive["attributes"].erase("TEXCOORD_1");
    }
  }
}

// A bone added as an editor adds one: a joint with no records under bone `bone`'s node, bound
// where that bone is.
void addBone(Glb& g, int bone) {
  auto& skin = g.json["skins"][0];
  const int inner = 2 + 2 * bone;  // the model's node, then each bone's placing node and its own
  const auto& joints = skin["joints"];
  const auto joint = static_cast<size_t>(std::find(joints.begin(), joints.end(), inner) - joints.begin());
  ASSERT_LT(joint, joints.size());
  const size_t count = joints.size();
  const float* matrices = g.floats(skin["inverseBindMatrices"].get<int>(), 0);
  std::vector<float> grown(matrices, matrices + 16 * count);
  grown.insert(grown.end(), matrices + 16 * joint, matrices + 16 * joint + 16);
  gltf::Document doc{g.json, g.bin};
  const int view = gltf::addView(doc, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(grown.data()),
                                                           reinterpret_cast<const uint8_t*>(grown.data() + grown.size())), 0);
  g.json = doc.json;
  g.bin = doc.bin;
  g.json["accessors"].push_back({{"bufferView", view}, {"componentType", 5126}, {"count", count + 1}, {"type", "MAT4"}});
  const size_t added = g.json["nodes"].size();
  g.json["nodes"].push_back({{"name", "added"}});
  g.json["nodes"][inner]["children"].push_back(added);
  g.json["skins"][0]["joints"].push_back(added);
  g.json["skins"][0]["inverseBindMatrices"] = g.json["accessors"].size() - 1;
}

// Bone `bone`'s placing node moved from under its parent's node to under bone `to`'s.
void reparentBone(Glb& g, int bone, int from, int to) {
  const int outer = 1 + 2 * bone;
  auto& was = g.json["nodes"][2 + 2 * from]["children"];
  was.erase(std::find(was.begin(), was.end(), outer));
  g.json["nodes"][2 + 2 * to]["children"].push_back(outer);
}

// With --base: a glTF that cannot have come from the base, and an edit whose bones are not the
// base's, are refused in one line and nothing is written.
class ImportBaseTest : public ZavelProgramTest {};

// An edit whose bones differ from the base's in number or parents (an editor's save that made a
// bone of every node) is refused with the difference and the likely cause; --new-skeleton keeps
// the edit's bones and says so.
TEST_F(ImportBaseTest, ADifferentSkeletonIsRefusedUnlessAsked) {
  Editable x;
  const std::vector<Bone>& bones = x.e.model.bones;
  // A bone that is no bone's parent and whose own parent is not the root.
  int leaf = static_cast<int>(bones.size()) - 1;
  const auto isParent = [&](int b) {
    for (size_t c = 1; c < bones.size(); ++c) {
      if (static_cast<int>(bones[c].parent) == b) return true;
    }
    return false;
  };
  while (leaf > 0 && (isParent(leaf) || bones[static_cast<size_t>(leaf)].parent == 0)) --leaf;
  ASSERT_GT(leaf, 0);
  const int parent = static_cast<int>(bones[static_cast<size_t>(leaf)].parent);
  struct Case {
    const char* name;
    std::function<void(Glb&)> edit;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"a bone added", [&](Glb& g) { addBone(g, leaf); },
       std::to_string(bones.size() + 1) + " bones where the base has " + std::to_string(bones.size())},
      {"a parent changed", [&](Glb& g) { reparentBone(g, leaf, parent, 0); },
       "bone " + std::to_string(leaf) + "'s parent is bone 0 where the base's is bone " + std::to_string(parent)},
  };
  const std::string base = file("base.zvb", bundleOf(x.e.base.members));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Glb g = x.glb;
    c.edit(g);
    const std::string in = file("in.glb", g.bytes());
    const std::string out = (std::filesystem::path(in).parent_path() / "out.zvb").string();
    const Outcome refused = run("import '" + in + "' '" + out + "' --base '" + base + "'");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "zavel import: " + in + ": model.zvm: " + c.says + ", most likely a glTF saved by Blender with its"
              " default glTF export settings, which leave out the bones' numbers: export with Include > Custom Properties on,"
              " or through the zavel add-on; --new-skeleton keeps the edit's bones\n");
    EXPECT_FALSE(std::filesystem::exists(out));
    const Outcome kept = run("import '" + in + "' '" + out + "' --base '" + base + "' --new-skeleton");
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(kept.err.find("zavel import: " + in + ": model.zvm: " + c.says + ": the edit's bones kept (--new-skeleton)\n"),
              std::string::npos) << kept.err;
    EXPECT_TRUE(std::filesystem::exists(out));
    std::filesystem::remove(out);
  }
}

// A glTF that kept none of the export's records is still checked against the base, by its
// triangles at rest: the right base is taken, another folder's Bundle is refused with the line an
// exported glTF gets.
TEST_F(ImportBaseTest, AGlTFWithoutRecordsIsCheckedByItsTriangles) {
  Editable x;
  size_t other = 0;
  Exported o;
  do {
    o = exportSample(++other);
  } while (o.group.plan.directory == x.e.group.plan.directory);
  Glb bare = x.glb;
  dropRecords(bare);
  const std::string right = file("right.zvb", bundleOf(x.e.base.members));
  const std::string wrong = file("wrong.zvb", bundleOf(o.base.members));
  struct Case {
    const char* name;
    std::vector<uint8_t> glb;
    const std::string& base;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"exported, the right base", x.e.glb, right, true},
      {"exported, another folder's", x.e.glb, wrong, false},
      {"without records, the right base", bare.bytes(), right, true},
      {"without records, another folder's", bare.bytes(), wrong, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = file("in.glb", c.glb);
    const std::string out = (std::filesystem::path(in).parent_path() / "out.zvb").string();
    const Outcome r = run("import '" + in + "' '" + out + "' --base '" + c.base + "'");
    if (c.taken) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(std::filesystem::exists(out));
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "zavel import: " + in + ": " + c.base + ": its model.zvm is not the one the glTF was exported from\n");
      EXPECT_FALSE(std::filesystem::exists(out));
    }
    std::filesystem::remove(out);
  }
}

// What the formats cannot hold: status 1, one line naming the element and the limit, no file.
class ImportRefusalTest : public ZavelProgramTest {};

// Eight image headers fit before the first image's pixels (two of them in its block's lead-in):
// the most the import takes.
TEST_F(ImportRefusalTest, EightImagesFit) {
  Editable x;
  Glb g = x.glb;
  // Copies of image 0, each drawn by a primitive of its own (an image nothing draws does not stay).
  while (g.json["images"].size() < 8) {
    const size_t k = g.json["images"].size();
    nlohmann::json image = g.json["images"][0];
    image["name"] = "copy " + std::to_string(k);
    if (image.contains("extras")) image["extras"]["texture"] = k;
    g.json["images"].push_back(image);
    g.json["textures"].push_back({{"source", k}});
    nlohmann::json material = g.json["materials"][0];
    material["name"] = "copy " + std::to_string(k);
    material["pbrMetallicRoughness"]["baseColorTexture"]["index"] = k;
    g.json["materials"].push_back(material);
  }
  size_t material = 0;
  for (auto& mesh : g.json["meshes"]) {
    for (auto& primitive : mesh["primitives"]) primitive["material"] = material++ % 8;
  }
  ASSERT_GE(material, 8u);
  const ImportResult r = importGltf(g.bytes(), "", {});
  ASSERT_EQ(r.error, "");
  Model model;
  ASSERT_FALSE(loadModel(model, r.members.model.data(), r.members.model.size()));
  ASSERT_EQ(model.images.size(), 8u);
  const size_t had = x.glb.json["images"].size();
  for (size_t k = had; k < 8; ++k) EXPECT_EQ(model.images[k].pixels, model.images[0].pixels) << "image " << k;
}

// The first clip's key times, each through `to` (key number, time).
void retimeFirstClip(Glb& g, const std::function<float(size_t, float)>& to) {
  std::set<int> inputs;
  for (const auto& sampler : g.json["animations"][0]["samplers"]) inputs.insert(sampler["input"].get<int>());
  for (int input : inputs) {
    auto& accessor = g.json["accessors"][input];
    const size_t count = accessor["count"].get<size_t>();
    for (size_t k = 0; k < count; ++k) *g.floats(input, k) = to(k, *g.floats(input, k));
    accessor["max"] = {*g.floats(input, count - 1)};
  }
}

// Keys between the ticks at no steady frame rate are the clip's own timing: sampled at every
// tick, and a note says so.
TEST_F(ImportRefusalTest, KeysAtNoSteadyRateAreSampledWithANote) {
  Editable x;
  Glb g = x.glb;
  const size_t keys = g.json["accessors"][g.json["animations"][0]["samplers"][0]["input"].get<int>()]["count"].get<size_t>();
  retimeFirstClip(g, [&](size_t k, float t) { return k == 0 || k + 1 == keys ? t : t + 0.012f; });
  const ImportResult r = importGltf(g.bytes(), "", {});
  ASSERT_EQ(r.error, "");
  const std::string note = "keys between the viewer's 40 ms ticks, at no steady frame rate: sampled at every tick";
  EXPECT_EQ(std::count_if(r.notes.begin(), r.notes.end(), [&](const std::string& n) { return n.find(note) != std::string::npos; }), 1);
}

TEST_F(ImportRefusalTest, RefusesWhatTheFormatsCannotHold) {
  using Edit = std::function<void(Glb&)>;
  auto outerNode = [](Glb& g, int bone) -> nlohmann::json& { return g.json["nodes"][1 + 2 * bone]; };
  struct Case {
    const char* name;
    Edit edit;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"points", [](Glb& g) { g.json["meshes"][0]["primitives"][0]["mode"] = 0; }, "primitive 0: points"},
      {"lines", [](Glb& g) { g.json["meshes"][0]["primitives"][0]["mode"] = 1; }, "primitive 0: lines"},
      {"morph targets",
       [](Glb& g) {
         auto& p = g.json["meshes"][0]["primitives"][0];
         p["targets"] = nlohmann::json::array({{{"POSITION", p["attributes"]["POSITION"]}}});
       },
       "morph targets"},
      {"513 bones",
       [](Glb& g) {
         nlohmann::json joints = nlohmann::json::array();
         for (int i = 0; i < 513; ++i) {
           joints.push_back(g.json["nodes"].size());
           g.json["nodes"].push_back({{"name", "j"}});
         }
         g.json["skins"][0]["joints"] = joints;
       },
       "513 joints, past the file's 512 bones"},
      {"two roots",
       [](Glb& g) {
         g.json["skins"][0]["joints"].push_back(g.json["nodes"].size());
         g.json["nodes"].push_back({{"name", "second root"}});
       },
       "are both roots"},
      {"negative scale", [&](Glb& g) { outerNode(g, 1)["scale"] = {-1.0, 1.0, 1.0}; }, "bone 1 rest: a negative scale"},
      {"scale of 16", [&](Glb& g) { outerNode(g, 1)["scale"] = {16.0, 1.0, 1.0}; }, "past the file's largest (under 16)"},
      {"shear",
       [&](Glb& g) {
         auto& n = outerNode(g, 1);
         const auto t = n["translation"];
         n.erase("translation");
         n.erase("scale");
         n["matrix"] = {1.0, 0.0, 0.0, 0.0, 0.5, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, t[0], t[1], t[2], 1.0};
       },
       "a shear"},
      {"coordinates past 16 bits",
       [](Glb& g) {
         const int positions = g.json["meshes"][0]["primitives"][0]["attributes"]["POSITION"].get<int>();
         g.floats(positions, 0)[0] += 10.0f;  // 100000 units out
       },
       "does not fit the file's 16-bit range"},
      {"colours past 256", [](Glb& g) { replaceImage(g, 0, gradient()); },
       "image 0: more than 256 colours, past the palette's 256"},
      {"257 images",
       [](Glb& g) {
         while (g.json["images"].size() < 257) g.json["images"].push_back(g.json["images"][0]);
       },
       "images: 257, past the 8 whose headers fit before the first image's pixels"},
      {"nine images",
       [](Glb& g) {
         while (g.json["images"].size() < 9) g.json["images"].push_back(g.json["images"][0]);
       },
       "images: 9, past the 8 whose headers fit before the first image's pixels"},
      {"key change past the largest step",
       [](Glb& g) {
         auto& clip = g.json["animations"][0];
         const int output = clip["samplers"][clip["channels"][0]["sampler"].get<int>()]["output"].get<int>();
         g.floats(output, 3)[0] += 90000.0f;  // 9000 steps of 10 units in one tick
       },
       "past the format's largest step (8191)"},
      {"keys at 24 frames a second",
       [](Glb& g) { retimeFirstClip(g, [](size_t, float t) { return t * 25.0f / 24.0f; }); },
       "keys at 24 a second, not on the viewer's 25 ticks a second: most likely saved at 24 frames a second; set Blender's"
       " Output Properties > Frame Rate to 25"},
      {"an accessor off its buffer", [](Glb& g) { g.json["accessors"][0]["bufferView"] = 9999; }, "accessor 0 has no buffer view"},
      {"meshes drawn through a skin that is not there",
       [](Glb& g) {
         g.json["skins"].push_back(g.json["skins"][0]);
         for (auto& node : g.json["nodes"]) {
           if (node.contains("skin")) node["skin"] = 99;
         }
       },
       "skin 99 is not there"},
  };
  Editable x;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Glb g = x.glb;
    c.edit(g);
    const std::string in = file("in.glb", g.bytes());
    const std::string out = (std::filesystem::path(in).parent_path() / "out.zvb").string();
    const Outcome o = run("import '" + in + "' '" + out + "'");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// A .gltf's buffers and images are read from its folder only, each file by a plain relative name
// that stays in it (through links too), never from the working folder, and a buffer's file only
// when it holds the bytes the glTF says: anything else is refused by name before it is read.
TEST_F(ImportRefusalTest, SeparateFilesAreReadFromTheGltfsFolderOnly) {
  Editable x;
  namespace fs = std::filesystem;
  fs::create_directories(dir_ / "inner" / "sub");
  file("outside.bin", x.glb.bin);  // the working folder's, and the parent folder's
  file("inner/sub/a b+.bin", x.glb.bin);
  file("inner/big.bin", std::vector<uint8_t>(x.glb.bin.size() + 1000, 0));
  fs::create_symlink("../outside.bin", dir_ / "inner" / "link.bin");
  const uint64_t length = x.glb.bin.size();
  const std::string outside = (dir_ / "outside.bin").string();
  struct Case {
    const char* name;
    nlohmann::json buffer;  // the .gltf's one buffer
    std::string says;       // "" for an import that succeeds
  };
  const std::vector<Case> cases = {
      {"in a folder below, percent-encoded", {{"uri", "sub/a%20b%2B.bin"}, {"byteLength", length}}, ""},
      {"a ../ buffer", {{"uri", "../outside.bin"}, {"byteLength", length}},
       "buffer 0: \"../outside.bin\" is outside the glTF's folder; only files in the glTF's folder (or below it) "
       "are read"},
      {"a ../ buffer, percent-encoded", {{"uri", "sub/%2E%2E/%2e%2E/outside.bin"}, {"byteLength", length}},
       "buffer 0: \"sub/%2E%2E/%2e%2E/outside.bin\" is outside the glTF's folder"},
      {"an absolute buffer path", {{"uri", outside}, {"byteLength", length}},
       "buffer 0: \"" + outside + "\" is an absolute path"},
      {"a link out of the folder", {{"uri", "link.bin"}, {"byteLength", length}},
       "buffer 0: \"link.bin\" leads outside the glTF's folder (to " + outside + ")"},
      {"a URL", {{"uri", "file:///outside.bin"}, {"byteLength", length}},
       "buffer 0: \"file:///outside.bin\" is not a plain relative file name"},
      {"only in the working folder", {{"uri", "outside.bin"}, {"byteLength", length}},
       "buffer 0: \"outside.bin\" cannot be read in the glTF's folder: No such file or directory"},
      {"a buffer file bigger than the glTF says", {{"uri", "big.bin"}, {"byteLength", length}},
       "buffer 0: \"big.bin\" holds " + std::to_string(length + 1000) + " bytes where the glTF says " +
           std::to_string(length) + " (its byteLength); it is not read"},
  };
  const std::string in = (dir_ / "inner" / "in.gltf").string(), out = (dir_ / "inner" / "out.zvb").string();
  auto import = [&](const nlohmann::json& json) {
    const std::string text = json.dump();
    test_support::writeBytes(in, {text.begin(), text.end()});
    return test_support::runShell("'" ZAVEL_PROGRAM "' import inner/in.gltf inner/out.zvb", dir_);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json json = x.glb.json;
    json["buffers"] = nlohmann::json::array({c.buffer});
    const Outcome o = import(json);
    if (c.says.empty()) {
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_TRUE(fs::exists(out));
      fs::remove(out);
      continue;
    }
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("zavel import: inner/in.gltf: " + c.says, 0), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_FALSE(fs::exists(out));
  }
  // An image: the same, its file is never read.
  nlohmann::json json = x.glb.json;
  json["buffers"] = nlohmann::json::array({{{"uri", "sub/a%20b%2B.bin"}, {"byteLength", length}}});
  json["images"][0] = {{"uri", outside}};
  const Outcome o = import(json);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "zavel import: inner/in.gltf: image 0: \"" + outside +
                       "\" is an absolute path; only files in the glTF's folder (or below it) are read\n");
  EXPECT_FALSE(fs::exists(out));
}

// What the import does not use is not read, so it may be anything: a mesh no node draws, a skin no
// mesh is drawn through, texel positions where no texture draws, influences where no skin does,
// clips where there are no joints to move.
TEST(ImportSceneTest, WhatNothingUsesIsNotRead) {
  using Edit = std::function<void(Glb&)>;
  const auto firstPrimitive = [](Glb& g) -> nlohmann::json& { return g.json["meshes"][0]["primitives"][0]; };
  const Edit noSkin = [](Glb& g) {
    g.json.erase("skins");
    for (auto& node : g.json["nodes"]) node.erase("skin");
  };
  struct Case {
    const char* name;
    Edit setUp;   // applied to both files
    Edit broken;  // what nothing uses, broken in one of them
  };
  const std::vector<Case> cases = {
      {"a mesh no node draws", {},
       [](Glb& g) { g.json["meshes"].push_back({{"primitives", {{{"attributes", {{"POSITION", 9999}}}}}}}); }},
      {"a skin no mesh is drawn through", {},
       [](Glb& g) { g.json["skins"].push_back({{"joints", {9999}}, {"inverseBindMatrices", 9999}}); }},
      {"texel positions where no texture draws", [&](Glb& g) { firstPrimitive(g).erase("material"); },
       [&](Glb& g) { firstPrimitive(g)["attributes"]["TEXCOORD_0"] = 9999; }},
      {"influences where no skin draws", noSkin, [&](Glb& g) { firstPrimitive(g)["attributes"]["JOINTS_0"] = 9999; }},
      {"clips without joints to move", noSkin, [](Glb& g) { g.json["animations"][0]["samplers"][0]["output"] = 9999; }},
  };
  Editable x;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Glb g = x.glb;
    if (c.setUp) c.setUp(g);
    const ImportResult whole = importGltf(g.bytes(), "", {});
    ASSERT_EQ(whole.error, "");
    c.broken(g);
    const ImportResult r = importGltf(g.bytes(), "", {});
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.members == whole.members);
    EXPECT_EQ(r.notes, whole.notes);
  }
}

}  // namespace
