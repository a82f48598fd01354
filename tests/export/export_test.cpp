// `zavel export` run as a program on generated corner models and on every Bundle of the sample:
// the Khronos validator finds nothing to say, tinygltf and assimp read the files back with the
// counts `zavel info` gives, the tests' own glTF evaluator (tests/export/gltf_eval.h) puts every
// corner at every key where `zavel info --json --pose` puts its vertex at the same tick, the
// report's figures are what that evaluation measures, and the PNGs decode (with libpng's reader)
// to the texels the viewer uploads.

#include <gtest/gtest.h>
#include <png.h>
#include <tiny_gltf.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>

#include "formats/bundle/bundle.h"
#include "sample/sample.h"
#include "tests/export/export_fixtures.h"
#include "tests/export/gltf_eval.h"
#include "tests/support/test_support.h"
#include "tests/zavel/zavel_program.h"
#include "formats/anim/animation.h"
#include "pose/pose.h"

namespace {

namespace fs = std::filesystem;
using gltfeval::Glb;
using gltfeval::Vec;

// Model units that make one metre in a file exported without --scale. measure() divides by it, so
// a viewer coordinate of 5000 is expected at 0.5 in the file.
constexpr double kDefaultUnitsPerMetre = 10000;
// Indexed by set number. A clip is called after its set and its animation index, so animation 3 of
// set 1 must appear as "battle 3" both in the file and in the report.
constexpr std::array<const char*, 4> kSetNames = {"generic", "battle", "water generic", "water battle"};
// Slots 1 and 2 trade places, which reverses the order around the triangle. The sign flips of y
// and z in measure() amount to a half turn about x and leave the winding alone, so this swap is
// what changes it.
constexpr std::array<int, 3> kGltfCornerSlot = {0, 2, 1};  // glTF corner c is the viewer's slot

// Runs a shell command, returning its exit status and standard output with standard error.
int runShell(const std::string& command, std::string* output = nullptr) {
  // Standard error is folded into the output so that a failing check can print what the tool
  // complained about.
  const test_support::CommandRun result = test_support::runShell(command + " 2>&1");
  if (output != nullptr) *output = result.out;
  return result.status;
}

// Holds for exactly the text "true"; an unset variable or a value such as "1" counts as a local
// run, where missing tools lead to a skip instead of a failure.
bool inCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// Looks for the package's file on disk and does not start node, so a missing node shows up later
// as a failing validate().
bool validatorPresent() { return fs::exists(fs::path(GLTF_VALIDATOR_MODULES) / "gltf-validator" / "package.json"); }
// Relies on `command -v`, which exits with 0 when the shell can find the program. It starts a
// shell on each call.
bool assimpPresent() { return runShell("command -v assimp") == 0; }

using test_support::readBytes;

// The RGBA texels of a PNG, decoded by libpng's own reader.
std::vector<uint8_t> decodePng(std::span<const uint8_t> bytes, uint32_t& width, uint32_t& height) {
  // libpng's simplified reader wants the structure zeroed and its version set before the first
  // call, otherwise it refuses the image.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // A PNG that cannot be read gives an empty vector and leaves width and height as the caller set
  // them. Callers start them at 0, so the size comparison fails as well as the checksum.
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  // Chosen between the begin and finish calls, this makes libpng convert whatever the PNG stores
  // to four 8-bit channels. PNG_IMAGE_SIZE depends on the format, so the buffer has to be sized
  // after this line.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  // No background colour, rows packed without gaps (stride 0) and no colour map, which gives the
  // tight RGBA layout that the checksum and the alpha scan count on.
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
  width = image.width;
  height = image.height;
  return rgba;
}

// The checksum runs over decoded texels, not PNG bytes, so it can be held against `rgbaCrc32` of
// `zavel info` however the PNG was compressed.
uint32_t crc(const std::vector<uint8_t>& bytes) {
  return static_cast<uint32_t>(crc32(crc32(0, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

// The viewer's vertex positions per mesh at one moment.
using MeshPoints = std::vector<std::vector<Vec>>;

// Meshes without vertices keep their place as empty entries, so the outer index stays the model's
// mesh number, which is what measure() looks up.
MeshPoints pointsOf(const nlohmann::json& info) {
  MeshPoints out;
  for (const auto& mesh : info.at("model").at("meshes")) {
    std::vector<Vec> points;
    for (const auto& p : mesh.at("vertices")) points.push_back({p[0], p[1], p[2]});
    out.push_back(std::move(points));
  }
  return out;
}

// The viewer's run in this process, as `zavel info --pose` plays it: the construction's pose pass,
// the selection with the counter at 1, then ticks of a step and a pose pass each. Later ticks of
// the same animation go on from the last run instead of starting again.
struct InProcessViewer {
  // Kept for the viewer's whole life because a restart loads the model from these bytes again.
  // checkExport() fills this struct by position, so the members up to `posed` must stay in this
  // order.
  std::vector<uint8_t> modelBytes;
  std::array<std::vector<uint8_t>, 4> sets;
  Model model;
  std::unique_ptr<AnimationState> state;
  std::unique_ptr<PoseTables> tables;
  PosedModel posed;
  // No caller asks for set -2, so the first pose() call always starts a run. Set -1 stands for the
  // bind pose, with no animation selected.
  int set = -2, animation = 0, ticks = 0;

  // Brings the run to the wanted tick and returns the posed vertices. It continues from the last
  // call where it can, which makes walking through the keys of a clip in rising order cheap.
  MeshPoints pose(int wantSet, int wantAnimation, int wantTicks) {
    // A run cannot go backwards, so another set, another animation or a smaller tick starts
    // afresh. For a clip of 10 keys the calls are 10, 1, 2 ... 9: the second call restarts, the
    // rest add one tick each.
    if (wantSet != set || wantAnimation != animation || wantTicks < ticks) {
      model = Model{};
      // A true result means the load failed. EXPECT is used because ASSERT returns without a
      // value, which this function cannot do.
      EXPECT_FALSE(loadModel(model, modelBytes.data(), modelBytes.size()));
      // Fresh state and tables keep anything the previous animation left behind out of the new
      // run, as in a newly started program.
      state = std::make_unique<AnimationState>();
      tables = std::make_unique<PoseTables>();
      posed = {};
      computePose(*tables, posed, model, *state);
      // The bind pose skips the selection, and with it an index of -1 into `sets`.
      if (wantSet >= 0) {
        selectAnimation(*state, sets[wantSet], model, wantAnimation);
        state->frameCounter = 1;
      }
      set = wantSet;
      animation = wantAnimation;
      ticks = 0;
    }
    // The member itself is the loop counter, so it ends at wantTicks and the next call resumes
    // from there. With wantTicks equal to `ticks` nothing is stepped and the same pose is returned
    // again.
    for (; ticks < wantTicks; ++ticks) {
      stepAnimation(*state);
      computePose(*tables, posed, model, *state);
    }
    MeshPoints out;
    for (const PosedMesh& mesh : posed.meshes) {
      std::vector<Vec> points;
      for (const Vec3d& v : mesh.vertices) points.push_back({v[0], v[1], v[2]});
      out.push_back(std::move(points));
    }
    return out;
  }
};

// What `zavel info --json` says the export must hold.
struct Expected {
  // The position in this list is the glTF mesh number. If model mesh 1 has no triangles, the list
  // is {0, 2} and glTF mesh 1 stands for model mesh 2.
  std::vector<int> meshes;                 // model meshes with triangles, in order
  std::vector<std::vector<int>> textures;  // per exported mesh: texture number per primitive (-1 untextured)
  uint32_t joints = 0;
  struct Clip {
    std::string name;
    int set = 0, animation = 0;
    // Number of keys each sampler of the clip must have, at least 1 even for an animation of no
    // frames.
    uint32_t keys = 0;
  };
  std::vector<Clip> clips;
  uint32_t images = 0;
};

// A texture counts when its index lies within the list and neither side is 0. The range test comes
// first because a triangle may carry a negative or too large index; such triangles are treated as
// untextured.
bool usable(const nlohmann::json& model, int64_t texture) {
  const auto& textures = model.at("textures");
  return texture >= 0 && texture < static_cast<int64_t>(textures.size()) && textures[texture]["width"] > 0 &&
         textures[texture]["height"] > 0;
}

// Works out what the file must contain from the viewer's data alone, without looking at the
// export. onlySet mirrors the --set option, and -1 takes all sets.
Expected expectedFrom(const nlohmann::json& info, int onlySet = -1) {
  Expected e;
  const nlohmann::json& model = info.at("model");
  for (size_t m = 0; m < model["meshes"].size(); ++m) {
    const auto& triangles = model["meshes"][m]["triangles"];
    if (triangles.empty()) continue;
    e.meshes.push_back(static_cast<int>(m));
    // One primitive is expected per texture in order of first use, which is why this is a searched
    // list and not a sorted set. Triangles with textures 2, none, 2, 0 give {2, -1, 0}, so three
    // primitives.
    std::vector<int> order;
    for (const auto& t : triangles) {
      const int key = usable(model, t["textureIndex"]) ? t["textureIndex"].get<int>() : -1;
      if (std::find(order.begin(), order.end(), key) == order.end()) order.push_back(key);
    }
    e.textures.push_back(order);
  }
  e.joints = model["boneCount"];
  // Counted over the model's texture list, so a usable texture that no triangle refers to is still
  // expected as an image.
  for (size_t t = 0; t < model["textures"].size(); ++t) e.images += usable(model, static_cast<int64_t>(t)) ? 1 : 0;
  // Without bones there is nothing for a channel to move, so no clips are expected even when the
  // input has animation sets.
  if (e.joints == 0) return e;
  for (const auto& set : info.value("animationSets", nlohmann::json::array())) {
    // A set entry without "animations" adds no clips, and neither does a set other than the one
    // asked for.
    if (!set.contains("animations") || (onlySet >= 0 && set["set"] != onlySet)) continue;
    for (size_t a = 0; a < set["animations"].size(); ++a) {
      const int frames = set["animations"][a]["frameCount"];
      e.clips.push_back({std::string(kSetNames[set["set"].get<int>()]) + " " + std::to_string(a), set["set"],
                         static_cast<int>(a), static_cast<uint32_t>(std::max(frames, 1))});
    }
  }
  return e;
}

// Fixture on top of the program runner. checkExport() is the centre: it packs a fixture, runs the
// exporter, derives the expectations from `zavel info`, then hands the parsed file to the other
// checks. The tests read further details from lastReport_ afterwards.
class ExportTest : public ZavelProgramTest {
 protected:
  fs::path bundle(const ExportFixture& f) const {
    const fs::path path = dir_ / (f.name + ".zvb");
    // Member 0 is the model and member k + 1 holds set k, so set 1 is the member "2.zva". An empty
    // set keeps its entry at null and size 0. The entries point into the fixture's own vectors,
    // which outlive the write.
    std::array<BundleMember, 5> members{};
    members[0] = {f.model.data(), static_cast<uint32_t>(f.model.size())};
    for (int k = 0; k < 4; ++k) {
      if (!f.sets[k].empty()) members[k + 1] = {f.sets[k].data(), static_cast<uint32_t>(f.sets[k].size())};
    }
    // An empty message stands for success; comparing the text makes a failure print its reason.
    EXPECT_EQ(writeBundle(path.string(), members).message, "");
    return path;
  }

  // NODE_PATH lets the script find the validator in the configured modules folder. The paths are
  // put in single quotes, so they must not contain that character themselves.
  void validate(const fs::path& glb) const {
    std::string report;
    const int status = runShell("NODE_PATH='" + std::string(GLTF_VALIDATOR_MODULES) + "' node '" + VALIDATOR_SCRIPT +
                                 "' '" + glb.string() + "'",
                             &report);
    EXPECT_EQ(status, 0) << "the validator reports errors or warnings:\n" << report;
  }

  // Counts as tinygltf and assimp read them.
  void independentReaders(const fs::path& glb, const Expected& e) const {
    tinygltf::TinyGLTF loader;
    tinygltf::Model m;
    std::string error, warning;
    ASSERT_TRUE(loader.LoadBinaryFromFile(&m, &error, &warning, glb.string())) << error;
    EXPECT_EQ(m.meshes.size(), e.meshes.size());
    // The size check above does not stop the test, so the loop is bounded by both lists to stay in
    // range when they differ.
    for (size_t i = 0; i < m.meshes.size() && i < e.textures.size(); ++i) {
      EXPECT_EQ(m.meshes[i].primitives.size(), e.textures[i].size()) << "mesh " << i;
    }
    EXPECT_EQ(m.skins.empty() ? 0u : m.skins[0].joints.size(), e.joints);
    // ASSERT because the loop below indexes the file's animations by the expected clip number. It
    // ends this function only; checkExport() goes on with its other checks.
    ASSERT_EQ(m.animations.size(), e.clips.size());
    for (size_t c = 0; c < e.clips.size(); ++c) {
      EXPECT_EQ(m.animations[c].name, e.clips[c].name);
      // Each sampler is counted, not just the first, so a single channel with a missing key is
      // noticed.
      for (const auto& sampler : m.animations[c].samplers) {
        EXPECT_EQ(m.accessors[sampler.input].count, e.clips[c].keys) << e.clips[c].name;
      }
    }
    EXPECT_EQ(m.images.size(), e.images);

    if (!assimpPresent() && !inCi()) return;  // skipped outside CI, failed in it
    EXPECT_TRUE(assimpPresent()) << "assimp is missing; scripts/install-deps.sh installs it";
    std::string text;
    ASSERT_EQ(runShell("assimp info '" + glb.string() + "'", &text), 0) << text;
    // Takes the number after the first occurrence of the label; strtol skips the blanks in
    // between. An absent label gives -1, which no expected count can equal.
    auto count = [&](const std::string& label) {
      const size_t at = text.find(label);
      return at == std::string::npos ? -1L : std::strtol(text.c_str() + at + label.size(), nullptr, 10);
    };
    EXPECT_EQ(count("Animations:"), static_cast<long>(e.clips.size()));
    EXPECT_EQ(count("Textures (embed.):"), static_cast<long>(e.images));
  }

  // Materials and texture coordinates: each textured primitive's image decodes to the texels of
  // its texture, BLEND exactly when some texel is translucent; untextured primitives have neither
  // texture nor coordinates.
  void checkMaterials(const Glb& glb, const nlohmann::json& info, const Expected& e) const {
    const nlohmann::json& model = info.at("model");
    for (size_t i = 0; i < e.meshes.size(); ++i) {
      const auto& primitives = glb.json["meshes"][i]["primitives"];
      for (size_t p = 0; p < primitives.size(); ++p) {
        // Primitive p is matched to entry p of the expected list, so this also checks that the
        // exporter groups triangles by texture in order of first use.
        const int texture = e.textures[i][p];
        const auto& material = glb.json["materials"][primitives[p]["material"].get<int>()];
        const auto& pbr = material["pbrMetallicRoughness"];
        if (texture < 0) {
          EXPECT_FALSE(pbr.contains("baseColorTexture"));
          // Set 0 is only there for set 1, the vertex numbers, to follow without a gap: all zero.
          const std::vector<double> texels = gltfeval::readAccessor(glb, primitives[p]["attributes"]["TEXCOORD_0"]);
          EXPECT_TRUE(std::all_of(texels.begin(), texels.end(), [](double f) { return f == 0.0; }));
          continue;
        }
        const int image = glb.json["textures"][pbr["baseColorTexture"]["index"].get<int>()]["source"];
        const auto& view = glb.json["bufferViews"][glb.json["images"][image]["bufferView"].get<int>()];
        // byteOffset is optional in glTF and means 0 when absent, hence value() with a default,
        // while byteLength is required.
        const std::span<const uint8_t> png(glb.bin.data() + view.value("byteOffset", 0), view["byteLength"].get<size_t>());
        uint32_t width = 0, height = 0;
        const std::vector<uint8_t> rgba = decodePng(png, width, height);
        const auto& t = model["textures"][texture];
        EXPECT_EQ(width, t["width"]);
        EXPECT_EQ(height, t["height"]);
        EXPECT_EQ(crc(rgba), t["rgbaCrc32"]) << "texture " << texture << " decodes to other texels";
        bool translucent = false;
        // Alpha is the fourth byte of each texel, at 3, 7, 11 and so on. One texel at 254 is
        // enough to make the texture translucent.
        for (size_t a = 3; a < rgba.size(); a += 4) translucent |= rgba[a] != 255;
        // glTF treats a missing alphaMode as OPAQUE, so a material that leaves it out is compared
        // as if it had said so.
        EXPECT_EQ(material.value("alphaMode", "OPAQUE"), translucent ? "BLEND" : "OPAQUE");
      }
    }
  }

  // Every joint is moved in every clip, keys stay in one quaternion hemisphere, and the keys are
  // the ticks.
  void checkClips(const Glb& glb, const Expected& e, const std::string& interpolation) const {
    // Joint node numbers from the skin; the set stays empty for a model without bones, and the
    // channel check at the end then has nothing to ask for.
    std::set<int> joints;
    if (glb.json.contains("skins")) {
      for (int j : glb.json["skins"][0]["joints"]) joints.insert(j);
    }
    for (size_t c = 0; c < e.clips.size(); ++c) {
      const auto& anim = glb.json["animations"][c];
      std::set<int> moved;
      for (const auto& ch : anim["channels"]) {
        moved.insert(ch["target"]["node"].get<int>());
        const auto& sampler = anim["samplers"][ch["sampler"].get<int>()];
        EXPECT_EQ(sampler["interpolation"], interpolation);
        const std::vector<double> times = gltfeval::readAccessor(glb, sampler["input"]);
        // Exact equality works because the time is worked out in double and rounded to float once.
        // Key 25 must be 1.0 second. A product computed in float could differ in the last bit.
        for (size_t k = 0; k < times.size(); ++k) EXPECT_EQ(times[k], static_cast<float>(static_cast<double>(k) * 0.04));
        if (ch["target"]["path"] != "rotation") continue;
        const std::vector<double> q = gltfeval::readAccessor(glb, sampler["output"]);
        for (size_t k = 4; k < q.size(); k += 4) {
          // The dot product with the key before must not be negative. A quaternion and its
          // negation are the same rotation, so (0,0,0,1) followed by (0,0,0,-1) would look right
          // at both keys and still fails here.
          EXPECT_GE(q[k] * q[k - 4] + q[k + 1] * q[k - 3] + q[k + 2] * q[k - 2] + q[k + 3] * q[k - 1], 0)
              << e.clips[c].name << " key " << k / 4 << " flips hemisphere";
        }
      }
      // A channel of any path counts as movement. A joint left without one would keep its rest
      // transform in this clip, whatever the viewer does with the bone.
      for (int j : joints) EXPECT_TRUE(moved.count(j)) << e.clips[c].name << ": joint node " << j << " has no channel";
    }
  }

  struct Measure {
    double max = 0;
    // Keyed by the model's mesh number, not the glTF one, so the pairs match those in the report's
    // "vertices" list.
    std::map<std::pair<int, int>, double> perVertex;  // (mesh, vertex) -> largest distance
  };

  // Which model vertex each glTF corner stands for: per exported mesh, its node, its model mesh
  // and per primitive the glTF vertex and model vertex of every corner, triangle after triangle.
  struct Layout {
    struct Mesh {
      int node = -1;
      int model = 0;
      std::vector<std::vector<std::pair<size_t, int>>> corners;
    };
    std::vector<Mesh> meshes;
  };

  // Builds the layout from the viewer's triangles, grouped by texture in order of first use, and
  // checks the texture coordinates on the way: u / width, v / height as the viewer sends them.
  Layout layout(const Glb& glb, const nlohmann::json& info, const Expected& e) const {
    Layout out;
    const auto& allNodes = glb.json["nodes"];
    for (size_t i = 0; i < e.meshes.size(); ++i) {
      Layout::Mesh mesh;
      mesh.model = e.meshes[i];
      for (size_t n = 0; n < allNodes.size(); ++n) {
        // Nodes without a mesh, such as joints, read as -1 and never match. If none matches, node
        // stays -1 and the check below fails.
        if (allNodes[n].value("mesh", -1) == static_cast<int>(i)) mesh.node = static_cast<int>(n);
      }
      EXPECT_GE(mesh.node, 0);
      const auto& triangles = info["model"]["meshes"][mesh.model]["triangles"];
      const auto& primitives = glb.json["meshes"][i]["primitives"];
      for (size_t p = 0; p < primitives.size(); ++p) {
        const std::vector<double> indices = gltfeval::readAccessor(glb, primitives[p]["indices"]);
        const std::vector<double> uv = e.textures[i][p] >= 0
                                           ? gltfeval::readAccessor(glb, primitives[p]["attributes"]["TEXCOORD_0"])
                                           : std::vector<double>{};
        std::vector<std::pair<size_t, int>> corners;
        for (const auto& t : triangles) {
          const int texture = usable(info["model"], t["textureIndex"]) ? t["textureIndex"].get<int>() : -1;
          if (texture != e.textures[i][p]) continue;
          // The number of corners gathered so far is also the position in the index list: the
          // fifth corner reads indices[4]. The second condition keeps that read inside the list.
          for (int c = 0; c < 3 && corners.size() < indices.size(); ++c) {
            const size_t v = static_cast<size_t>(indices[corners.size()]);
            const int slot = kGltfCornerSlot[c];
            // Pairs the glTF vertex with the model vertex it must coincide with. Several glTF
            // vertices may stand for one model vertex, since texture coordinates can differ from
            // corner to corner.
            corners.emplace_back(v, t["vertex"][slot].get<int>());
            if (uv.empty()) continue;
            const auto& tex = info["model"]["textures"][texture];
            // The quotient is formed in double and rounded to float once, so it can be compared
            // exactly. A u of 32 on a texture 64 wide must be 0.5. Each glTF vertex has two
            // numbers, at 2v and 2v + 1.
            EXPECT_EQ(uv.at(2 * v), static_cast<float>(t["u"][slot].get<double>() / tex["width"].get<double>()));
            EXPECT_EQ(uv.at(2 * v + 1), static_cast<float>(t["v"][slot].get<double>() / tex["height"].get<double>()));
          }
        }
        EXPECT_EQ(corners.size(), indices.size()) << "primitive " << p << " of mesh " << i << " holds other triangles";
        mesh.corners.push_back(std::move(corners));
      }
      out.meshes.push_back(std::move(mesh));
    }
    return out;
  }

  // Distances (model units) between the file's corners, evaluated in this pose, and the viewer's.
  void measure(const Glb& glb, const Layout& layout, std::vector<gltfeval::NodeState> nodes, int animation, size_t key,
               const MeshPoints& viewer, double unitsPerMetre, Measure& out) const {
    // With animation -1 the nodes stay at rest and `key` is not used.
    if (animation >= 0) {
      // The first sampler's times serve for the whole clip, because checkClips() holds each
      // sampler to the same times.
      const auto& sampler = glb.json["animations"][animation]["samplers"][0];
      animate(glb, animation, gltfeval::readAccessor(glb, sampler["input"]).at(key), nodes);
    }
    const std::vector<gltfeval::Mat> global = gltfeval::globals(glb, nodes);
    for (const Layout::Mesh& mesh : layout.meshes) {
      const auto positions = gltfeval::meshPositions(glb, mesh.node, global);
      for (size_t p = 0; p < mesh.corners.size(); ++p) {
        for (const auto& [v, vertex] : mesh.corners[p]) {
          const Vec& q = viewer.at(mesh.model).at(vertex);
          // Turns viewer coordinates into the file's metres and axes. At 10000 units a metre,
          // (10000, 20000, -5000) is expected at (1, -2, 0.5).
          const Vec expected = {q[0] / unitsPerMetre, -q[1] / unitsPerMetre, -q[2] / unitsPerMetre};
          const Vec& got = positions[p].at(v);
          // The difference is scaled back to model units, the unit of the report's figures. An
          // error of 0.0001 metre at 10000 units a metre counts as 1.
          const double d = std::hypot(got[0] - expected[0], got[1] - expected[1], got[2] - expected[2]) * unitsPerMetre;
          out.max = std::max(out.max, d);
          // The entry is created at 0 on first sight, so a vertex that matches perfectly is
          // recorded too. checkExport() relies on that when it looks up the vertices the report
          // lists.
          double& worst = out.perVertex[{mesh.model, vertex}];
          worst = std::max(worst, d);
        }
      }
    }
  }

  // The whole check of one export. `programKey` decides which ticks of a clip are posed by the
  // real `zavel info --pose` (the others by the same run in this process).
  void checkExport(const ExportFixture& f, const std::string& options = "", int onlySet = -1,
                   double unitsPerMetre = kDefaultUnitsPerMetre, const std::string& interpolation = "LINEAR",
                   const std::function<bool(const Expected::Clip& clip, uint32_t key)>& programKey = nullptr) {
    const fs::path input = bundle(f);
    const fs::path output = dir_ / (f.name + ".glb");
    const Outcome r = run("export --json " + options + " '" + input.string() + "' '" + output.string() + "'");
    // A failed ASSERT leaves checkExport() but not the test that called it, and lastReport_ then
    // still holds the report of an earlier export.
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json report = nlohmann::json::parse(r.out);
    // The bind pose's run also says all that `zavel info --json` says.
    const nlohmann::json info = json("--pose -1 0 0 '" + input.string() + "'");
    const Expected e = expectedFrom(info, onlySet);
    const Glb glb = gltfeval::parseGlb(readBytes(output));

    // The validator and assimp are checked when present; in CI their absence fails the test.
    if (validatorPresent() || inCi()) {
      SCOPED_TRACE("validator");
      EXPECT_TRUE(validatorPresent()) << "gltf-validator is missing; scripts/install-deps.sh installs it";
      validate(output);
    }
    {
      SCOPED_TRACE("independent readers");
      independentReaders(output, e);
    }
    checkMaterials(glb, info, e);
    checkClips(glb, e, interpolation);

    InProcessViewer viewer{f.model, f.sets, {}, nullptr, nullptr, {}};
    // Poses either in this process alone or in both places. In the second case the two must be
    // equal to the last bit, and the program's points are the ones used.
    auto viewerAt = [&](int set, int animation, uint32_t ticks, bool program) {
      if (!program) return viewer.pose(set, animation, static_cast<int>(ticks));
      const MeshPoints fromProgram = pointsOf(json("--pose " + std::to_string(set) + " " + std::to_string(animation) +
                                                   " " + std::to_string(ticks) + " '" + input.string() + "'"));
      EXPECT_EQ(fromProgram, viewer.pose(set, animation, static_cast<int>(ticks)))
          << "this process poses as zavel info does";
      return fromProgram;
    };

    const double size = report["modelSize"];
    // A distance counts as exact up to a ten-thousandth of the model's size: 2 units for a size of
    // 20000. A model of size 0 gets an absolute bound instead of a bound of 0. The report's own
    // figures are held to a bound a thousand times tighter.
    const double tolerance = 1e-4 * (size > 0 ? size : 1.0);
    // The vertices the report admits it could not carry exactly, used below to split the measured
    // ones into listed and unlisted.
    std::set<std::pair<int, int>> listed;
    for (const auto& v : report["vertices"]) listed.insert({v["mesh"].get<int>(), v["vertex"].get<int>()});
    Measure all;
    bool exact = true;
    // Checks one clip's figures against the report and folds them into the totals for the whole
    // file. The ASSERT inside leaves just this lambda, so a missing clip does not stop the others
    // from being compared.
    auto compareClip = [&](const Measure& m, const std::string& name) {
      const nlohmann::json* clip = nullptr;
      for (const auto& c : report["clips"]) {
        if (c["name"] == name) clip = &c;
      }
      ASSERT_NE(clip, nullptr) << name << " is not in the report";
      EXPECT_NEAR((*clip)["maxDistance"].get<double>(), m.max, 1e-7 * (size > 0 ? size : 1.0)) << name;
      // The largest distance among the vertices the report does not list, showing how well the
      // rest of the model is carried when a few vertices are off.
      double exactVertices = 0;
      for (const auto& [vertex, d] : m.perVertex) {
        if (!listed.count(vertex)) exactVertices = std::max(exactVertices, d);
      }
      EXPECT_NEAR((*clip)["maxDistanceExactVertices"].get<double>(), exactVertices, 1e-7 * (size > 0 ? size : 1.0)) << name;
      // One clip beyond the tolerance makes the whole export inexact, and the bind pose counts as
      // a clip here.
      exact = exact && m.max <= tolerance;
      for (const auto& [vertex, d] : m.perVertex) {
        // Keeps the worst distance of each vertex over the bind pose and the clips, which is the
        // figure the report's vertex list has to give.
        double& worst = all.perVertex[vertex];
        worst = std::max(worst, d);
      }
    };

    const std::vector<gltfeval::NodeState> rest = gltfeval::restNodes(glb);
    const Layout corners = layout(glb, info, e);
    Measure bindPose;
    // The program's bind pose is already at hand in `info`, so the agreement with this process is
    // checked without a further run.
    EXPECT_EQ(pointsOf(info), viewer.pose(-1, 0, 0)) << "this process poses as zavel info does";
    measure(glb, corners, rest, -1, 0, pointsOf(info), unitsPerMetre, bindPose);
    compareClip(bindPose, "bind pose");
    for (size_t c = 0; c < e.clips.size(); ++c) {
      Measure clip;
      const uint32_t keys = e.clips[c].keys;
      // With 3 keys the viewer is asked for ticks 3, 1 and 2 in turn. Key 0 goes first and takes
      // the longest run; key 1 then makes the in-process viewer restart, and key 2 goes on from
      // there.
      for (uint32_t k = 0; k < keys; ++k) {
        const bool program = programKey ? programKey(e.clips[c], k) : true;
        // Key k is the animation k ticks after the selection. The viewer poses only on a tick, so
        // it first shows the selection's own step (key 0) at the restart, tick N.
        const uint32_t ticks = k == 0 ? keys : k;
        measure(glb, corners, rest, static_cast<int>(c), k, viewerAt(e.clips[c].set, e.clips[c].animation, ticks, program),
                unitsPerMetre, clip);
      }
      compareClip(clip, e.clips[c].name);
    }
    EXPECT_EQ(report["exact"].get<bool>(), exact);
    // The list is checked from both sides: a vertex not listed must stay within the tolerance in
    // every pose, and below, a listed one must have been measured and show the same worst
    // distance.
    for (const auto& [vertex, d] : all.perVertex) {
      if (!listed.count(vertex)) {
        EXPECT_LE(d, tolerance) << "mesh " << vertex.first << " vertex " << vertex.second << " is not listed as inexact";
      }
    }
    for (const auto& v : report["vertices"]) {
      const auto it = all.perVertex.find({v["mesh"].get<int>(), v["vertex"].get<int>()});
      ASSERT_NE(it, all.perVertex.end());
      EXPECT_NEAR(v["maxDistance"].get<double>(), it->second, 1e-7 * (size > 0 ? size : 1.0));
    }
    // Set last, once the comparisons are through, so that a test can look at details checkExport()
    // does not cover.
    lastReport_ = report;
  }

  nlohmann::json lastReport_;
};

// The generated corner models, each exported with its options.
struct CornerCase {
  const char* title;
  // A function rather than a ready fixture, so each model is built when its case comes up.
  ExportFixture (*make)();
  // Goes to the program as it stands. The next three fields tell the checks what these options
  // mean and must agree with them: "--scale 100" needs 100 units a metre, "--step" needs "STEP",
  // "--set 1" needs 1.
  const char* options;
  int onlySet;
  double unitsPerMetre;
  const char* interpolation;
  bool exact;
  // How many vertices the report must list as inexact. It goes with `exact`: the cases expected to
  // be exact list none.
  size_t listedVertices;
};

const CornerCase kCornerCases[] = {
    {"rich model", richFixture, "", -1, kDefaultUnitsPerMetre, "LINEAR", false, 1},
    {"rich model, step keys, 100 units a metre", richFixture, "--step --scale 100", -1, 100, "STEP", false, 1},
    {"fifty influences, four kept", fiftyInfluences, "", -1, kDefaultUnitsPerMetre, "LINEAR", false, 4},
    {"fifty influences, eight kept", fiftyInfluences, "--max-influences 8", -1, kDefaultUnitsPerMetre, "LINEAR", false, 4},
    {"no bones", noBones, "", -1, kDefaultUnitsPerMetre, "LINEAR", false, 4},  // vertex 0 is at the origin anyway
    {"texture corners", textureCorners, "", -1, kDefaultUnitsPerMetre, "LINEAR", true, 0},
    {"texture corners, battle set only", textureCorners, "--set 1", 1, kDefaultUnitsPerMetre, "LINEAR", true, 0},
    {"a bone of scale 0 at rest", zeroScale, "", -1, kDefaultUnitsPerMetre, "LINEAR", false, 1},
};

TEST_F(ExportTest, CornerModelsFollowTheViewerAtEveryKey) {
  for (const CornerCase& c : kCornerCases) {
    SCOPED_TRACE(c.title);
    checkExport(c.make(), c.options, c.onlySet, c.unitsPerMetre, c.interpolation);
    EXPECT_EQ(lastReport_["exact"], c.exact);
    EXPECT_EQ(lastReport_["vertices"].size(), c.listedVertices);
  }
}

TEST_F(ExportTest, ReportNamesWhatCannotBeCarried) {
  checkExport(fiftyInfluences(), "--max-influences 8");
  for (const auto& v : lastReport_["vertices"]) {
    EXPECT_EQ(v["influences"], 50);
    EXPECT_EQ(v["kept"], 8);
    // With 8 of 50 influences kept, the 42 dropped ones hold 0.84 of the weight, which means each
    // influence weighs the same in this model.
    EXPECT_NEAR(v["droppedWeight"].get<double>(), 42.0 / 50.0, 1e-6);
  }
  checkExport(richFixture());
  // Vertex 1 of mesh 0: bone 2 twice (one joint) and bone 1; the weights add up to 1.5.
  bool found = false;
  for (const auto& v : lastReport_["vertices"]) {
    if (v["mesh"] != 0 || v["vertex"] != 1) continue;
    found = true;
    // Influences count the model's entries, while kept counts joints: the two entries of bone 2
    // fall together into one, so 3 become 2 without a bone being lost.
    EXPECT_EQ(v["influences"], 3);
    EXPECT_EQ(v["kept"], 2);
    // 1 + 128/255 is about 1.502, more than the sum of 1 that glTF asks of skin weights, so the
    // report has to give the original sum.
    EXPECT_NEAR(v["weightSum"].get<double>(), 1.0 + 128.0 / 255.0, 1e-6);
  }
  EXPECT_TRUE(found);
  const std::string leftOut = lastReport_["leftOut"].dump();
  EXPECT_NE(leftOut.find("2.zva: 10 bytes"), std::string::npos) << leftOut;
  checkExport(noBones());
  EXPECT_NE(lastReport_["leftOut"].dump().find("no bones"), std::string::npos);
}

// The validator's verdict is worth something: a file with a wrong POSITION bound fails it.
TEST_F(ExportTest, ValidatorRejectsABrokenExport) {
  // Outside CI a missing validator skips the test; in CI the test goes on and fails at the
  // validator runs.
  if (!validatorPresent() && !inCi()) GTEST_SKIP() << "gltf-validator is missing";
  const std::string in = bundle(textureCorners()).string();
  const fs::path good = dir_ / "good.glb", bad = dir_ / "bad.glb";
  ASSERT_EQ(run("export '" + in + "' '" + good.string() + "'").status, 0);
  Glb glb = gltfeval::parseGlb(readBytes(good));
  const int position = glb.json["meshes"][0]["primitives"][0]["attributes"]["POSITION"];
  // Changes just the declared bound and leaves the vertex data alone, so the file still parses and
  // the mismatch is the thing to find.
  glb.json["accessors"][position]["max"][0] = 1e6;
  // Changing the number can change the length of the text, and GLB wants chunks in multiples of 4
  // bytes, with spaces as the padding of the JSON chunk.
  std::string text = glb.json.dump();
  while (text.size() % 4 != 0) text.push_back(' ');
  std::vector<uint8_t> bytes;
  // Writes the lowest byte first, as GLB prescribes, whatever the byte order of the machine.
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(0x46546C67);
  put(2);
  // The total length counts 12 bytes of file header and 8 for each of the two chunk headers, which
  // makes the 28. With 400 bytes of JSON and 1000 of data it is 1428.
  put(static_cast<uint32_t>(28 + text.size() + glb.bin.size()));
  put(static_cast<uint32_t>(text.size()));
  put(0x4E4F534A);
  bytes.insert(bytes.end(), text.begin(), text.end());
  put(static_cast<uint32_t>(glb.bin.size()));
  put(0x004E4942);
  bytes.insert(bytes.end(), glb.bin.begin(), glb.bin.end());
  file("bad.glb", bytes);
  std::string report;
  const std::string node = "NODE_PATH='" + std::string(GLTF_VALIDATOR_MODULES) + "' node '" + VALIDATOR_SCRIPT + "' ";
  // The untouched file has to pass first. Otherwise a validator that cannot start could be taken
  // for one that rejects the broken file.
  EXPECT_EQ(runShell(node + "'" + good.string() + "'"), 0);
  EXPECT_EQ(runShell(node + "'" + bad.string() + "'", &report), 1);
  // Looking for the particular code ties the failure to the changed bound and not to some slip in
  // rebuilding the file.
  EXPECT_NE(report.find("ACCESSOR_MAX_MISMATCH"), std::string::npos) << report;
}

// OUT.gltf is the GLB's document as JSON with its buffer and PNG images as files beside it: the
// validator passes it with its files, and tinygltf reads it to the GLB's content: the same
// document, accessor data and image bytes.
TEST_F(ExportTest, GltfFilesHoldWhatTheGlbHolds) {
  for (const ExportFixture& f : {richFixture(), textureCorners()}) {
    SCOPED_TRACE(f.name);
    const std::string in = bundle(f).string();
    const fs::path glbPath = dir_ / (f.name + ".glb");
    // A folder of its own, so that the directory listing further down holds nothing but what this
    // export wrote.
    const fs::path folder = dir_ / (f.name + "-gltf");
    const fs::path gltfPath = folder / (f.name + ".gltf");
    fs::create_directory(folder);
    ASSERT_EQ(run("export '" + in + "' '" + glbPath.string() + "'").status, 0);
    const Outcome r = run("export '" + in + "' '" + gltfPath.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    if (validatorPresent() || inCi()) {
      SCOPED_TRACE("validator");
      EXPECT_TRUE(validatorPresent()) << "gltf-validator is missing; scripts/install-deps.sh installs it";
      validate(gltfPath);
    }

    tinygltf::TinyGLTF loader;
    tinygltf::Model glb, gltf;
    std::string error, warning;
    ASSERT_TRUE(loader.LoadBinaryFromFile(&glb, &error, &warning, glbPath.string())) << error;
    ASSERT_TRUE(loader.LoadASCIIFromFile(&gltf, &error, &warning, gltfPath.string())) << error;
    ASSERT_EQ(gltf.buffers.size(), 1u);
    EXPECT_EQ(gltf.buffers[0].uri, f.name + ".bin");
    ASSERT_EQ(gltf.accessors.size(), glb.accessors.size());
    // Copies out an accessor's raw bytes by way of its own buffer view, so the two files may
    // number and place their views differently. Ten three-component float vectors come to 10 * 4 *
    // 3 = 120 bytes.
    auto bytesOf = [](const tinygltf::Model& m, const tinygltf::Accessor& a) {
      const tinygltf::BufferView& view = m.bufferViews.at(static_cast<size_t>(a.bufferView));
      const size_t size = a.count * static_cast<size_t>(tinygltf::GetComponentSizeInBytes(a.componentType) *
                                                        tinygltf::GetNumComponentsInType(a.type));
      // An accessor's offset counts from the start of its view, and the view's from the start of
      // the buffer, so both are added.
      const auto* start = m.buffers.at(static_cast<size_t>(view.buffer)).data.data() + view.byteOffset + a.byteOffset;
      return std::vector<uint8_t>(start, start + size);
    };
    for (size_t i = 0; i < glb.accessors.size(); ++i) {
      EXPECT_EQ(bytesOf(gltf, gltf.accessors[i]), bytesOf(glb, glb.accessors[i])) << "accessor " << i;
    }
    std::set<std::string> expectedFiles = {f.name + ".gltf", f.name + ".bin"};
    ASSERT_EQ(gltf.images.size(), glb.images.size());
    for (size_t i = 0; i < glb.images.size(); ++i) {
      // tinygltf leaves bufferView at -1 when an image has none, which shows that the image lies
      // in a file of its own, named by its uri.
      EXPECT_EQ(gltf.images[i].bufferView, -1);
      expectedFiles.insert(gltf.images[i].uri);
      const tinygltf::BufferView& view = glb.bufferViews.at(static_cast<size_t>(glb.images[i].bufferView));
      const auto* start = glb.buffers[0].data.data() + view.byteOffset;
      EXPECT_EQ(readBytes(folder / gltf.images[i].uri), std::vector<uint8_t>(start, start + view.byteLength)) << "image " << i;
      EXPECT_EQ(gltf.images[i].image, glb.images[i].image) << "image " << i << " decodes to other texels";
    }
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.insert(entry.path().filename().string());
    // Comparing whole sets catches a missing file as well as a leftover one, such as a temporary
    // file that was not removed.
    EXPECT_EQ(files, expectedFiles);

    // The document but for where its data lies.
    nlohmann::json fromGltf = nlohmann::json::parse(test_support::readText(gltfPath));
    nlohmann::json fromGlb = gltfeval::parseGlb(readBytes(glbPath)).json;
    // The parts that say where data lies differ between the two forms by design, and the data was
    // compared above. With them removed, the rest of the two documents must be equal.
    for (nlohmann::json* doc : {&fromGltf, &fromGlb}) {
      for (const char* key : {"buffers", "bufferViews", "images"}) doc->erase(key);
      for (nlohmann::json& accessor : (*doc)["accessors"]) accessor.erase("bufferView");
    }
    EXPECT_EQ(fromGltf, fromGlb);
  }

  // A name to percent-encode: the validator still finds every file.
  if (validatorPresent() || inCi()) {
    // In a URI a space is not allowed and '#' starts a fragment, so the reference to the .bin file
    // has to be written with %20 and %23 while the file itself keeps its plain name.
    const fs::path odd = dir_ / "odd" / "a model #1.gltf";
    fs::create_directory(odd.parent_path());
    ASSERT_EQ(run("export '" + bundle(textureCorners()).string() + "' '" + odd.string() + "'").status, 0);
    EXPECT_NE(test_support::readText(odd).find("a%20model%20%231.bin"), std::string::npos);
    validate(odd);
  }
}

// A folder run with --gltf: a .gltf with its files per input, in the same layout.
TEST_F(ExportTest, BatchWritesGltfFilesWhenAsked) {
  const fs::path in = dir_ / "dump";
  fs::create_directories(in / "pc");
  fs::copy_file(bundle(textureCorners()), in / "pc" / "0000.zvb");
  const fs::path out = dir_ / "gltf";
  const Outcome r = run("export --gltf '" + in.string() + "' '" + out.string() + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* made : {"pc/0000.gltf", "pc/0000.bin", "pc/0000-texture-0.png"}) EXPECT_TRUE(fs::exists(out / made)) << made;
  EXPECT_FALSE(fs::exists(out / "pc" / "0000.glb"));
  // The option is for folder runs. With a single input it is a usage error, even when the output
  // name already ends in .gltf.
  EXPECT_EQ(run("export --gltf '" + (in / "pc" / "0000.zvb").string() + "' '" + (dir_ / "x.gltf").string() + "'").status, 2);
}

TEST_F(ExportTest, DamagedInputFailsAndLeavesNoFile) {
  const std::vector<uint8_t> model = modelBytes(richModel());
  struct Case {
    const char* title;
    std::string name;
    std::vector<uint8_t> bytes;
    // Text the error must contain beside the input's file name, so that the user learns which file
    // failed and at what.
    const char* message;
  };
  const Case cases[] = {
      {"truncated model", "cut.zvm", std::vector<uint8_t>(model.begin(), model.begin() + model.size() / 2), "offset"},
      {"not gzip, not tar", "junk.zvb", std::vector<uint8_t>(100, 0x5A), "model.zvm"},
      {"empty model file", "empty.zvm", {}, "offset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string in = file(c.name, c.bytes);
    // The cases share one output path, and it is checked after each run, so a file left by one
    // case is reported under that case's title.
    const fs::path out = dir_ / "out.glb";
    const Outcome r = run("export '" + in + "' '" + out.string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.name), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
  // An output that cannot be written: status 1, nothing left in the folder but the input.
  const std::string in = bundle(textureCorners()).string();
  const Outcome r = run("export '" + in + "' '" + (dir_ / "missing" / "out.glb").string() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing/out.glb"), std::string::npos) << r.err;
  fs::create_directory(dir_ / "locked");
  // Read and execute without write lets the folder be entered and listed, but no file can be
  // created in it.
  fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const Outcome locked = run("export '" + in + "' '" + (dir_ / "locked" / "out.glb").string() + "'");
  if (::geteuid() != 0) {
    EXPECT_EQ(locked.status, 1);  // root writes anywhere
  }
  // Gives back the write permission, without which an ordinary user could not delete anything
  // inside the folder.
  fs::permissions(dir_ / "locked", fs::perms::owner_all);
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

TEST_F(ExportTest, UsageErrors) {
  const std::string in = bundle(textureCorners()).string();
  const std::string out = (dir_ / "x.glb").string();
  // Status 2 is for a command line that makes no sense, status 1 for a proper one whose input
  // cannot be exported.
  const struct {
    std::string args;
    int status;
  } cases[] = {
      {"", 2},
      {"'" + in + "'", 2},
      {"--max-influences 9 '" + in + "' '" + out + "'", 2},
      {"--max-influences 0 '" + in + "' '" + out + "'", 2},
      {"--set 4 '" + in + "' '" + out + "'", 2},
      {"--scale 0 '" + in + "' '" + out + "'", 2},
      {"--scale -3 '" + in + "' '" + out + "'", 2},
      {"--frobnicate '" + in + "' '" + out + "'", 2},
      {"'" + (dir_ / "model.txt").string() + "' '" + out + "'", 2},
      {"--set 3 '" + in + "' '" + out + "'", 1},  // the Bundle has no "4.zva"
      {"'" + (dir_ / "absent.zvb").string() + "' '" + out + "'", 1},
      {"'" + (dir_ / "nothing").string() + "' '" + (dir_ / "x").string() + "'", 1},  // a folder without a model
      {"'" + dir_.string() + "' '" + in + "'", 2},  // a file where the output folder goes
  };
  // Made before the loop so that its case meets an existing folder with no model in it and not an
  // absent path.
  fs::create_directories(dir_ / "nothing");
  for (const auto& c : cases) {
    const Outcome r = run("export " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.args;
    EXPECT_FALSE(fs::exists(dir_ / "x")) << c.args;
  }
  EXPECT_EQ(run("textures '" + in + "'").status, 2);
  EXPECT_EQ(run("textures --x '" + in + "' d").status, 2);
}

TEST_F(ExportTest, TexturesCommandWritesThePngsTheViewerUploads) {
  const std::string in = bundle(textureCorners()).string();
  const Outcome r = run("textures '" + in + "' '" + (dir_ / "pngs").string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json info = json("'" + in + "'");
  const auto& textures = info["model"]["textures"];
  // Files carry the texture's own number, so a texture with a side of 0 leaves a gap: if texture 1
  // is empty, the files are texture-0.png and texture-2.png.
  for (size_t t = 0; t < textures.size(); ++t) {
    const fs::path png = dir_ / "pngs" / ("texture-" + std::to_string(t) + ".png");
    if (textures[t]["width"] == 0 || textures[t]["height"] == 0) {
      EXPECT_FALSE(fs::exists(png));
      continue;
    }
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> bytes = readBytes(png);
    EXPECT_EQ(crc(decodePng(bytes, width, height)), textures[t]["rgbaCrc32"]) << png;
    EXPECT_EQ(width, textures[t]["width"]);
  }
}

TEST_F(ExportTest, BatchKeepsTheLayoutAndReportsEachFile) {
  const fs::path in = dir_ / "dump";
  for (const char* folder : {"pc", "mon", "obj"}) fs::create_directories(in / folder);
  const ExportFixture textures = textureCorners(), rich = richFixture();
  fs::copy_file(bundle(textures), in / "pc" / "0000.zvb");
  fs::copy_file(bundle(rich), in / "mon" / "0001.zvb");
  // Same stem as the Bundle beside it, so both would end up as 0000.glb. The bare model is
  // expected as 0000.zvm.glb instead. The temporary stream closes at the end of the statement,
  // before the program runs.
  std::ofstream(in / "pc" / "0000.zvm", std::ios::binary)
      .write(reinterpret_cast<const char*>(textures.model.data()), static_cast<std::streamsize>(textures.model.size()));
  std::ofstream(in / "obj" / "0002.zvb", std::ios::binary) << "not a bundle";
  std::ofstream(in / "obj" / "notes.txt") << "not a model";

  const fs::path out = dir_ / "glb";
  const Outcome r = run("export --json '" + in.string() + "' '" + out.string() + "'");
  // One broken file gives the whole run status 1, yet the good ones are still exported, as the
  // next lines check.
  EXPECT_EQ(r.status, 1) << r.err;
  for (const char* made : {"pc/0000.glb", "pc/0000.zvm.glb", "mon/0001.glb"}) EXPECT_TRUE(fs::exists(out / made)) << made;
  EXPECT_FALSE(fs::exists(out / "obj" / "0002.glb"));
  EXPECT_FALSE(fs::exists(out / "obj" / "notes.glb"));
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no progress line when standard error is not a terminal";
  // Two Bundles, one bare model and the broken Bundle; notes.txt is not counted, since it is
  // passed over and not treated as a failure.
  EXPECT_NE(r.err.find("4 files"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 exported exactly, 1 exported with approximations, 1 failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("obj/0002.zvb"), std::string::npos) << r.err;
  const nlohmann::json summary = nlohmann::json::parse(r.out);
  EXPECT_EQ(summary["failed"], 1);
  std::map<std::string, std::string> status;
  // Paths are taken relative to the input folder, so the checks below need not know where the
  // test's folder lies.
  for (const auto& f : summary["files"]) status[fs::path(f["input"].get<std::string>()).lexically_relative(in).string()] = f["status"];
  EXPECT_EQ(status["pc/0000.zvb"], "exact");
  EXPECT_EQ(status["pc/0000.zvm"], "exact");
  EXPECT_EQ(status["mon/0001.zvb"], "approximate");
  EXPECT_EQ(status["obj/0002.zvb"], "failed");

  // A file without the set asked for is left out, counted as such and named, never exported; the
  // status is that of the same command on that file alone.
  fs::remove(in / "obj" / "0002.zvb");
  const fs::path setOut = dir_ / "set3";
  const Outcome withSet = run("export --set 3 '" + in.string() + "' '" + setOut.string() + "'");
  EXPECT_EQ(withSet.status, 1) << withSet.err;
  EXPECT_EQ(run("export --set 3 '" + (in / "pc" / "0000.zvb").string() + "' '" + (dir_ / "one.glb").string() + "'").status, 1);
  EXPECT_NE(withSet.out.find("left out: no set 3"), std::string::npos) << withSet.out;
  EXPECT_NE(withSet.err.find((in / "pc" / "0000.zvb").string() + ": left out: no set 3\n"), std::string::npos) << withSet.err;
  EXPECT_FALSE(fs::exists(setOut / "pc" / "0000.glb"));
  EXPECT_FALSE(fs::exists(dir_ / "one.glb"));

  // A clean folder: status 0, the summary on standard output.
  const Outcome clean = run("export '" + in.string() + "' '" + out.string() + "'");
  // The rich model is still in the folder and exports with approximations, so this also shows that
  // approximations do not raise the status.
  EXPECT_EQ(clean.status, 0) << clean.err;
  // rfind with position 0 can match only at the start, so a result of 0 means the output begins
  // with this text.
  EXPECT_EQ(clean.out.rfind("zavel export: 3 files under " + in.string() + ": ", 0), 0u) << clean.out;
  EXPECT_EQ(clean.err, "");

  // On a terminal (script(1) gives it one) a progress line counts the files.
  if (runShell("command -v script") == 0) {
    std::string text;
    const std::string command = std::string("'") + ZAVEL_PROGRAM + "' export '" + in.string() + "' '" + out.string() + "'";
    // The -e option of script passes on the command's own exit status, -q drops its banner, and
    // /dev/null takes the recording. The command sits in double quotes with its paths in single
    // quotes inside.
    EXPECT_EQ(runShell("script -qec \"" + command + "\" /dev/null", &text), 0) << text;
    EXPECT_NE(text.find("[3/3]"), std::string::npos) << text;
    EXPECT_NE(text.find('\r'), std::string::npos) << text;
  }
}

// Every Bundle of the sample: every key of every clip through this process's viewer run; the
// bind pose and the last key (the most ticks) of the first clip also through the real
// `zavel info --pose`, which must agree with this process to the last bit.
class SampleExportTest : public ExportTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(SampleExportTest, FollowsTheViewer) {
  sample::SampleGroup group;
  std::string error;
  ASSERT_TRUE(sample::makeSampleGroup(GetParam(), group, error)) << error;
  // Member 0 of a sample group is the model and the four after it are the sets, the same order
  // that bundle() writes.
  ExportFixture f{group.plan.directory + "-" + std::to_string(group.plan.number), group.members[0], {}};
  for (int k = 0; k < 4; ++k) f.sets[k] = group.members[k + 1];
  checkExport(f, "", -1, kDefaultUnitsPerMetre, "LINEAR",
              [](const Expected::Clip& clip, uint32_t key) {
                // Picks one key in the whole Bundle: for a first clip of 30 keys it is key 29.
                // Starting the program for each key, as the corner models do, would cost a process
                // per key.
                return clip.set == 0 && clip.animation == 0 && key + 1 == clip.keys;
              });
  // Unlike the corner models, the sample must come out exact; the full report is printed when it
  // does not.
  EXPECT_TRUE(lastReport_["exact"].get<bool>()) << lastReport_.dump(1);
}

// The range stops before the count, so each group index becomes a test of its own and can fail
// without hiding the others.
INSTANTIATE_TEST_SUITE_P(Bundles, SampleExportTest, ::testing::Range<size_t>(0, sample::sampleGroupCount()));

}  // namespace
