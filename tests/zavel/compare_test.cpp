// `zavel compare` on pairs of files made with the project's writers: each edit is named by itself
// and nothing else, and what only looks different (strips against lists, group order, a model
// file against a Bundle without sets) agrees.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/bundle/bundle.h"
#include "tests/export/export_fixtures.h"
#include "tests/zavel/zavel_program.h"

namespace {

// A model and its first two sets, as a case edits them.
struct Variant {
  ModelDescription model;
  std::vector<int> rotation = {0, 100, 200, 300, 200, 100};  // bone 1 about Z, per step, in set 0
  bool battleSet = true;
};

// The strip 0 1 2 3 4 5 down a ladder of six vertices, its corners' texel positions by vertex.
WriterCorner ladderCorner(uint16_t vertex) { return corner(vertex, 0, (vertex % 2) * 16.0, (vertex / 2) * 10.0); }

// Two bones, the arm holding the lower two vertices; one texture; the ladder as one strip.
Variant base() {
  Variant v;
  ModelDescription& d = v.model;
  WriterBone root, arm;
  arm.parent = 0;
  arm.translation = {0, -1000, 0};
  d.bones = {root, arm};
  WriterMesh mesh;
  mesh.vertices = {{0, 0, 0}, {600, 0, 0}, {0, -600, 0}, {600, -600, 0}, {0, -1200, 0}, {600, -1200, 0}};
  mesh.normals = {{0, 0, -4096}};
  WriterGroup strip;
  strip.flags = 3;
  WriterPacket packet;
  packet.strips.emplace_back();
  for (uint16_t i = 0; i < 6; ++i) packet.strips[0].push_back(ladderCorner(i));
  strip.packets = {packet};
  mesh.groups = {strip};
  d.meshes = {mesh};
  WriterSkinEntry onRoot{0, 0, true, {}, {}, {}, 0xFFFF}, onArm{1, 0, true, {}, {}, {}, 0xFFFF};
  for (uint16_t i = 0; i < 6; ++i) {
    const WriterPoint& p = mesh.vertices[i];
    if (i < 4) {
      onRoot.rigid.push_back({p[0], p[1], p[2], i, 0});
    } else {
      onArm.rigid.push_back({p[0], static_cast<int16_t>(p[1] + 1000), p[2], i, 0});
    }
  }
  d.vertexSkins = {onRoot, onArm};
  d.normalSkins = {WriterSkinEntry{0, 0, true, {{0, 0, -4096, 0, 0}}, {}, {}, 0xFFFF},
                   WriterSkinEntry{1, 0, true, {}, {}, {}, 0xFFFF}};
  d.palettes = {rampPalette(3)};
  d.images = {patternImage(16, 32, 5)};
  d.textures = {{0, 0, 16, 32}};
  return v;
}

// The same triangles as lists in two groups, the later triangles first. A list's stored corners
// a, b, c are the triangle c, b, a; strip triangle t is corners t, t+1, t+2, every odd one turned.
void asLists(Variant& v) {
  const std::vector<std::array<uint16_t, 3>> triangles = {{0, 1, 2}, {3, 2, 1}, {2, 3, 4}, {5, 4, 3}};
  WriterGroup first, second;
  for (size_t t = 0; t < triangles.size(); ++t) {
    WriterGroup& group = t < 2 ? second : first;
    for (int c = 2; c >= 0; --c) group.corners.push_back(ladderCorner(triangles[t][c]));
  }
  v.model.meshes[0].groups = {first, second};
}

std::vector<uint8_t> modelOf(const Variant& v) { return modelBytes(v.model); }

std::array<std::vector<uint8_t>, 2> setsOf(const Variant& v) {
  AnimationSetDesc generic, battle;
  generic.animations.push_back(animation(6, 2, {{9 + zva::kRotationZ, v.rotation},
                                                {zva::kTranslationY, {0, -1, -2, -3, -2, -1}}}));
  battle.animations.push_back(animation(3, 2, {{9 + zva::kRotationX, {512, 0, 512}}}));
  return {writeAnimationSet(generic), v.battleSet ? writeAnimationSet(battle) : std::vector<uint8_t>{}};
}

class CompareTest : public ZavelProgramTest {
 protected:
  std::string bundle(const std::string& name, const Variant& v, bool withSets = true) const {
    const std::string path = (dir_ / name).string();
    const std::vector<uint8_t> model = modelOf(v);
    const auto sets = setsOf(v);
    std::array<BundleMember, 5> members{};
    members[0] = {model.data(), static_cast<uint32_t>(model.size())};
    for (int k = 0; k < 2 && withSets; ++k) {
      if (!sets[k].empty()) members[k + 1] = {sets[k].data(), static_cast<uint32_t>(sets[k].size())};
    }
    EXPECT_EQ(writeBundle(path, members).message, "");
    return path;
  }
};

TEST_F(CompareTest, NamesEachEditAndNothingElse) {
  struct Case {
    const char* title;
    std::function<void(Variant&)> edit;
    std::vector<std::string> named;  // one line each, in order; none: the files agree
  };
  const Case cases[] = {
      {"identical", [](Variant&) {}, {}},
      {"strips against lists in another group order", asLists, {}},
      {"one vertex moved, with its skin",
       [](Variant& v) {
         v.model.meshes[0].vertices[5][2] = 40;
         v.model.vertexSkins[1].rigid[1].z = 40;
       },
       {"vertex 5 of mesh 0 moved by 40 units"}},
      {"one triangle added",
       [](Variant& v) {
         v.model.meshes[0].vertices.push_back({1200, 0, 0});
         WriterGroup extra;
         extra.corners = {corner(3, 0), corner(6, 0), corner(1, 0)};
         v.model.meshes[0].groups.push_back(extra);
       },
       {"triangle 4 of mesh 0 only in B"}},
      {"one corner's texture coordinates changed",
       [](Variant& v) { v.model.meshes[0].groups[0].packets[0].strips[0][5] = corner(5, 0, 4.5, 20.0); },
       {"texture coordinates of vertex 5 of mesh 0 in triangle 3: (16, 20) in A, (4.5, 20) in B"}},
      {"one texel changed", [](Variant& v) { v.model.images[0].pixels[2 * 16 + 3] ^= 0x40; },
       {"texture 0 (texture 0 in B): 1 texel differs at (3, 2)"}},
      {"one key changed", [](Variant& v) { v.rotation[3] = 700; },
       {"bone 1 rotation at tick 3 of set 0 animation 0"}},
      {"a rest translation changed", [](Variant& v) { v.model.bones[1].translation[0] = 30; },
       {"bone 1 rest translation differs by 30 units"}},
      {"a set missing on one side", [](Variant& v) { v.battleSet = false; },
       {"set 1 (2.zva) is offered only in A"}},
  };
  const std::string a = bundle("a.zvb", base());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Variant edited = base();
    c.edit(edited);
    const std::string b = bundle("b.zvb", edited);
    const Outcome text = run("compare '" + a + "' '" + b + "'");
    EXPECT_EQ(text.status, c.named.empty() ? 0 : 1) << text.out << text.err;
    EXPECT_EQ(text.err, "");
    const Outcome json = run("compare --json '" + a + "' '" + b + "'");
    EXPECT_EQ(json.status, text.status);
    const nlohmann::json report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["agree"], c.named.empty());
    ASSERT_EQ(report["differences"].size(), c.named.size()) << report.dump(1);
    for (size_t i = 0; i < c.named.size(); ++i) {
      EXPECT_NE(report["differences"][i]["text"].get<std::string>().find(c.named[i]), std::string::npos)
          << report["differences"][i].dump();
      EXPECT_NE(text.out.find(c.named[i]), std::string::npos) << text.out;
    }
  }
}

TEST_F(CompareTest, ModelFileAgainstBundleAndUnreadableInput) {
  const std::string model = file("a.zvm", modelOf(base()));
  const std::string bare = bundle("bare.zvb", base(), false);
  const Outcome agree = run("compare '" + model + "' '" + bare + "'");
  EXPECT_EQ(agree.status, 0) << agree.out;
  EXPECT_NE(agree.out.find("agree"), std::string::npos);

  const std::string damaged = file("damaged.zvb", std::vector<uint8_t>(64, 0x5A));
  const Outcome unreadable = run("compare '" + model + "' '" + damaged + "'");
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_NE(unreadable.err.find("damaged.zvb"), std::string::npos) << unreadable.err;
  EXPECT_EQ(unreadable.out, "");

  for (const std::string& args : {"'" + model + "'", "'" + model + "' notes.txt", "--frobnicate '" + model + "' '" + bare + "'"}) {
    EXPECT_EQ(run("compare " + args).status, 2) << args;
  }
}

}  // namespace
