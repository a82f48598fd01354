// Models and animation sets for the export tests, built with the project's writers, each covering
// corners of the format: lists and strips with back-references, both skin forms, fifty influences,
// animations that drive fewer (or more) bones than the model has, no bones, a bone of scale 0,
// translucent and shared textures, a texture of no size and a texture number that names no texture.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/model/rich_model.h"
#include "formats/anim/anim_writer.h"
#include "formats/model/model_writer.h"

struct ExportFixture {
  std::string name;
  std::vector<uint8_t> model;
  std::array<std::vector<uint8_t>, 4> sets;  // "1.zva" .. "4.zva"; empty = absent
};

// A keyed channel that shows these values at steps 1, 2, ...
inline ChannelDesc keyedValues(const std::vector<int>& values) {
  std::vector<int> deltas;
  int last = 0;
  for (int v : values) {
    deltas.push_back(v - last);
    last = v;
  }
  ChannelDesc c;
  c.kind = zva::ChannelKind::Keyed;
  c.codes = *encodeDeltas(deltas);
  return c;
}

// An animation of `bones` bones and `frames` frames whose scales are 1 and whose other channels
// are Zero unless `keyed` sets them (channel number -> values per step).
inline AnimationDesc animation(uint16_t frames, uint16_t bones, const std::vector<std::pair<uint32_t, std::vector<int>>>& keyed) {
  AnimationDesc a;
  a.frameCount = frames;
  a.boneCount = bones;
  a.channels.resize(zva::kChannelsPerBone * bones);
  for (uint32_t k = 0; k < a.channels.size(); ++k) {
    if (k % zva::kChannelsPerBone >= zva::kScaleX) a.channels[k].kind = zva::ChannelKind::One;
  }
  for (const auto& [channel, values] : keyed) a.channels[channel] = keyedValues(values);
  return a;
}

inline std::vector<uint8_t> modelBytes(const ModelDescription& d) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!writeModel(d, bytes, error)) throw std::runtime_error(error);
  return bytes;
}

// The rich test model (lists, strips, back-references, both skin forms, three bones with rest
// rotations and scales, vertex 1 named twice by bone 2 and once by bone 1 so its weights sum to
// 1.5, shared and translucent textures) with a set whose first animation drives two of its three
// bones and whose second names five, and a battle set too small to be offered.
inline ExportFixture richFixture() {
  ExportFixture f{"rich", modelBytes(richModel()), {}};
  AnimationSetDesc set;
  set.animations.push_back(animation(5, 2, {{zva::kRotationZ, {0, 200, 400, 600, 800}},
                                            {9 + zva::kTranslationX, {0, 3, 6, 3, 0}},
                                            {9 + zva::kScaleY, {4096, 4500, 5000, 4500, 4096}}}));
  set.animations.push_back(animation(4, 5, {{zva::kRotationX, {100, -300, 500, 0}},
                                            {9 + zva::kRotationY, {1024, 900, 800, 700}},
                                            {18 + zva::kRotationZ, {-2048, 2047, 0, 4000}},
                                            {18 + zva::kTranslationY, {-5, 5, -5, 5}}}));
  f.sets[0] = writeAnimationSet(set);
  f.sets[1] = std::vector<uint8_t>(10, 0);
  return f;
}

// Fifty bones in a row along X, one mesh of two list triangles whose four vertices follow all
// fifty with equal weights (wide form: one first-influence entry, 49 added ones) and agree on
// one bind position; an animation turns every bone.
inline ExportFixture fiftyInfluences() {
  ModelDescription d;
  constexpr int kBones = 50;
  for (int b = 0; b < kBones; ++b) {
    WriterBone bone;
    bone.parent = 0;
    bone.translation = {static_cast<int16_t>(b == 0 ? 0 : 10 * b), 0, 0};
    d.bones.push_back(bone);
  }
  WriterMesh mesh;
  const std::vector<WriterPoint> points = {{0, 0, 0}, {300, 0, 0}, {0, 200, 0}, {300, 200, 50}};
  mesh.vertices = points;
  mesh.normals = {{0, 0, -4096}, {0, 4096, 0}};
  WriterGroup list;
  list.textureIndex = 0;  // the model has no textures: untextured
  list.corners = {corner(0, 0), corner(1, 0), corner(2, 1), corner(1, 0), corner(3, 1), corner(2, 1)};
  mesh.groups = {list};
  d.meshes = {mesh};
  for (int b = 0; b < kBones; ++b) {
    WriterSkinEntry v{static_cast<uint16_t>(b), 0, true, {}, {}, {}, 0xFFFF};
    WriterSkinEntry n = v;
    for (uint16_t j = 0; j < points.size(); ++j) {
      const int16_t x = static_cast<int16_t>(points[j][0] - (b == 0 ? 0 : 10 * b));
      const WriterSkinRecord record{x, points[j][1], points[j][2], j, 200};
      (b == 0 ? v.first : v.added).push_back(record);
    }
    for (uint16_t j = 0; j < 2; ++j) {
      const WriterSkinRecord record{mesh.normals[j][0], mesh.normals[j][1], mesh.normals[j][2], j, 200};
      (b == 0 ? n.first : n.added).push_back(record);
    }
    d.vertexSkins.push_back(v);
    d.normalSkins.push_back(n);
  }
  std::vector<std::pair<uint32_t, std::vector<int>>> keyed;
  for (uint32_t b = 1; b < kBones; ++b) {
    const int speed = static_cast<int>(b % 7) * 20 - 60;
    keyed.push_back({9 * b + zva::kRotationZ, {0, speed, 2 * speed, 3 * speed, 4 * speed, 5 * speed}});
    keyed.push_back({9 * b + zva::kTranslationX, {static_cast<int>(b), static_cast<int>(b), static_cast<int>(b),
                                                  static_cast<int>(b), static_cast<int>(b), static_cast<int>(b)}});
  }
  AnimationSetDesc set;
  set.animations.push_back(animation(6, kBones, keyed));
  return {"fifty_influences", modelBytes(d), {writeAnimationSet(set), {}, {}, {}}};
}

// No bones: the viewer draws every vertex at the origin. Strips, one texture, and a set whose
// animations have nothing to move.
inline ExportFixture noBones() {
  ModelDescription d;
  WriterMesh mesh;
  mesh.vertices = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {100, 100, 0}, {50, 150, 20}};
  mesh.normals = {{0, 0, 4096}};
  WriterGroup strips;
  strips.flags = 3;
  WriterPacket packet;
  packet.strips = {{corner(0, 0, 0, 0), corner(1, 0, 8, 0), corner(2, 0, 0, 8), corner(3, 0, 8, 8), corner(4, 0, 4, 12)}};
  strips.packets = {packet};
  mesh.groups = {strips};
  d.meshes = {mesh};
  d.vertexSkins = {};
  d.normalSkins = {};
  d.palettes = {rampPalette(7)};
  d.images = {patternImage(8, 16, 3)};
  d.textures = {{0, 0, 8, 16}};
  AnimationSetDesc set;
  set.animations.push_back(animation(3, 2, {{zva::kRotationZ, {10, 20, 30}}}));
  return {"no_bones", modelBytes(d), {writeAnimationSet(set), {}, {}, {}}};
}

// Two bones; triangles of texture 0 (opaque), 1 (the same image under a translucent palette),
// 2 (no texels: width 0) and 9 (no such texture); packed skins with two influences; a strip whose
// corners refer back; a normal of no direction; two sets, the second with animations of one frame
// and of none.
inline ExportFixture textureCorners() {
  ModelDescription d;
  WriterBone root, arm;
  arm.parent = 0;
  arm.translation = {0, -100, 0};
  d.bones = {root, arm};
  WriterMesh mesh;
  mesh.defaultBone = 0;
  mesh.vertices = {{0, 0, 0}, {60, 0, 0}, {0, -60, 0}, {60, -60, 0}, {0, -120, 0}, {60, -120, 0}};
  mesh.normals = {{0, 0, -4096}, {0, 0, 0}};  // the second has no direction
  WriterGroup opaque;
  opaque.textureIndex = 0;
  opaque.corners = {corner(0, 0, 0, 0), corner(1, 0, 16, 0), corner(2, 0, 0, 16)};
  WriterGroup translucent;
  translucent.textureIndex = 1;
  translucent.corners = {corner(1, 0, 16, 0), corner(3, 1, 16, 16), corner(2, 0, 0, 16)};
  WriterGroup empty;
  empty.textureIndex = 2;
  empty.corners = {corner(2, 0), corner(3, 0), corner(4, 0)};
  WriterGroup missing;
  missing.flags = 3;
  missing.textureIndex = 9;
  WriterPacket packet;
  packet.strips = {{corner(3, 0, 1, 1), corner(4, 0, 2, 2), {vertexBackReference(2), normalBackReference(2), 0, 0},
                    corner(5, 0, 3, 3)}};
  missing.packets = {packet};
  WriterGroup opaqueAgain = opaque;  // texture 0 again after the others: the same primitive
  opaqueAgain.corners = {corner(3, 0, 16, 16), corner(5, 0, 16, 32), corner(4, 0, 0, 32)};
  mesh.groups = {opaque, translucent, empty, missing, opaqueAgain};
  d.meshes = {mesh};
  // Packed form: vertices 2 and 3 split 128 / 127 between the bones, 4 and 5 rigid on the arm.
  WriterSkinEntry rootV{0, 0, false, {{0, 0, 0, 0, 0}, {60, 0, 0, 1, 0}}, {{0, -60, 0, 2, 128}, {60, -60, 0, 3, 128}}, {}, 0};
  WriterSkinEntry armV{1, 0, false, {{0, -20, 0, 4, 0}, {60, -20, 0, 5, 0}}, {}, {{0, 40, 0, 2, 127}, {60, 40, 0, 3, 127}}, 0xFFFF};
  WriterSkinEntry rootN{0, 0, false, {{0, 0, -4096, 0, 0}}, {}, {}, 0};
  WriterSkinEntry armN{1, 0, false, {}, {}, {}, 0xFFFF};
  d.vertexSkins = {rootV, armV};
  d.normalSkins = {rootN, armN};
  WriterPalette solid = rampPalette(1);
  WriterPalette glassy = rampPalette(2);
  for (int i = 0; i < 256; ++i) {
    solid[4 * i + 3] = 128;
    glassy[4 * i + 3] = static_cast<uint8_t>(i % 3 == 0 ? 64 : 128);
  }
  d.palettes = {solid, glassy};
  d.images = {patternImage(16, 32, 5)};
  d.textures = {{0, 0, 16, 32}, {0, 1, 16, 32}, {0, 0, 0, 32}};
  AnimationSetDesc generic, battle;
  generic.animations.push_back(animation(7, 2, {{9 + zva::kRotationZ, {0, 100, 200, 300, 200, 100, 0}},
                                                {zva::kTranslationY, {0, -1, -2, -3, -2, -1, 0}}}));
  battle.animations.push_back(animation(1, 2, {{9 + zva::kRotationX, {512}}}));
  battle.animations.push_back(animation(0, 1, {}));
  return {"textures", modelBytes(d), {writeAnimationSet(generic), writeAnimationSet(battle), {}, {}}};
}

// A bone of scale 0 at rest, whose rest matrix has no inverse, and an animation that grows it.
inline ExportFixture zeroScale() {
  ModelDescription d;
  WriterBone root, arm;
  arm.parent = 0;
  arm.translation = {0, -100, 0};
  arm.scale = {0, 0, 0};
  d.bones = {root, arm};
  WriterMesh mesh;
  mesh.vertices = {{0, 0, 0}, {60, 0, 0}, {0, -60, 0}};
  mesh.normals = {{0, 0, -4096}};
  WriterGroup list;
  list.corners = {corner(0, 0), corner(1, 0), corner(2, 0)};
  mesh.groups = {list};
  d.meshes = {mesh};
  d.vertexSkins = {WriterSkinEntry{1, 0, true, {{0, 40, 0, 2, 0}}, {}, {}, 0xFFFF}};
  d.normalSkins = {WriterSkinEntry{1, 0, true, {}, {}, {}, 0xFFFF}};
  AnimationSetDesc set;
  set.animations.push_back(animation(3, 2, {{9 + zva::kTranslationY, {-10, -10, -10}},
                                            {9 + zva::kScaleX, {0, 2048, 4096}},
                                            {9 + zva::kScaleY, {0, 2048, 4096}},
                                            {9 + zva::kScaleZ, {0, 2048, 4096}}}));
  return {"zero_scale", modelBytes(d), {writeAnimationSet(set), {}, {}, {}}};
}
