// Model descriptions shared by the tests, the fuzz seeds and the benchmarks; no test framework.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/model/model_writer.h"

inline WriterCorner corner(uint16_t vertex, uint16_t normal, double u = 0.0, double v = 0.0) {
  return WriterCorner{vertex, normal, texelsToFixed4(u), texelsToFixed4(v)};
}

// A palette whose display entry i is (i, 255 - i, i / 2, alpha), alpha from i's low bits.
inline WriterPalette rampPalette(uint8_t tint) {
  WriterPalette palette{};
  for (uint32_t i = 0; i < 256; ++i) {
    palette[4 * i + 0] = static_cast<uint8_t>(i);
    palette[4 * i + 1] = static_cast<uint8_t>(255 - i);
    palette[4 * i + 2] = static_cast<uint8_t>(i / 2 + tint);
    palette[4 * i + 3] = static_cast<uint8_t>(i % 129);
  }
  return palette;
}

inline WriterImage patternImage(int16_t width, int16_t height, uint8_t seed) {
  WriterImage image{width, height, {}};
  for (int i = 0; i < width * height; ++i) image.pixels.push_back(static_cast<uint8_t>(i * 7 + seed));
  return image;
}

// A small model touching every table: two meshes with lists, strips and ignored group kinds,
// back-references, both skin forms, three bones, two palettes, three images, three textures and
// every auxiliary table.
inline ModelDescription richModel() {
  ModelDescription d;
  d.header[0] = 0xDEADBEEF;  // words the reader passes over
  d.header[25] = 7;

  WriterMesh mesh0;
  mesh0.defaultBone = 1;
  mesh0.vertices = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {100, 100, 0}, {0, 0, 100}, {-100, -200, 300}};
  mesh0.normals = {{0, 0, 4096}, {0, 4096, 0}, {4096, 0, 0}, {-4096, 0, 0}};
  WriterGroup list;
  list.flags = 2 | 0x10;  // other flag bits are not read
  list.textureIndex = 1;
  list.corners = {corner(0, 0, 1.5, 2.25), corner(1, 1, -3.0, 0.0625), corner(2, 2, 16.0, 17.0),
                  corner(3, 3), corner(4, 0), corner(5, 1),
                  corner(0, 0)};  // the seventh corner is never read
  WriterGroup ignored;
  ignored.flags = 0;
  ignored.rawCount = 0xFFFFFFFF;
  ignored.rawDataOffset = 0xFFFFFFF0;
  WriterGroup strips;
  strips.flags = 3;
  strips.textureIndex = 2;
  WriterPacket packetA;
  packetA.strips = {{corner(0, 0), corner(1, 1), corner(2, 2)},
                    {corner(3, 3), corner(4, 0), corner(5, 1), corner(0, 2)}};
  WriterPacket packetB;
  packetB.sizeUnits = 12;  // larger than needed: the next packet starts 192 bytes on
  packetB.strips = {{corner(1, 1), corner(2, 2), corner(3, 3), corner(4, 0), corner(5, 1)}, {corner(0, 0), corner(1, 1)}};
  // Back-references: c1's vertex is c0's; c2's vertex chains through c1 to c0 and its normal is
  // c0's; c3's normal chain goes on from 3 bytes into c2 and lands on the high byte of c0's u and
  // the low byte of its v, which read 1.
  WriterPacket packetC;
  packetC.strips = {{corner(2, 3, 16.0, 0.0), {vertexBackReference(1), 1, 0, 0},
                     {vertexBackReference(1), normalBackReference(2), 0, 0}, {4, normalBackReference(1), 0, 0}}};
  strips.packets = {packetA, packetB, packetC};
  mesh0.groups = {list, ignored, strips};

  WriterMesh mesh1;
  mesh1.defaultBone = 0;
  mesh1.vertices = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  mesh1.normals = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
  WriterGroup kind1;
  kind1.flags = 1;
  kind1.rawCount = 5;
  WriterGroup list1;
  list1.corners = {corner(0, 0), corner(1, 1), corner(2, 2)};
  mesh1.groups = {kind1, list1};
  d.meshes = {mesh0, mesh1};

  // Vertex table: a wide entry then a packed one. Normal table: the same shapes.
  WriterSkinEntry wideV{2, 0, true, {{10, 20, 30, 0, 0}}, {{1, 2, 3, 1, 6000}}, {{4, 5, 6, 1, 4000}}, 0xFFFF};
  WriterSkinEntry packedV{1, 0, false, {}, {{7, 8, 9, 2, 255}, {1, 1, 1, 1, 128}}, {{2, 2, 2, 2, 0}}, 0};
  WriterSkinEntry wideN{2, 0, true, {{0, 0, 4096, 0, 0}}, {{0, 4096, 0, 1, 5000}}, {{4096, 0, 0, 1, 5000}}, 0xFFFF};
  WriterSkinEntry packedN{0, 1, false, {}, {{0, 0, 1, 0, 255}}, {{0, 1, 0, 0, 51}}, 0xFFFF};
  d.vertexSkins = {wideV, packedV};
  d.normalSkins = {wideN, packedN};

  d.bones = {{0xFFFF, {0, 0, 0}, {0, 0, 0}, {4096, 4096, 4096}},
             {0, {18000, 0, -9000}, {10, -20, 30}, {2048, 4096, 65535}},
             {1, {9000, 4500, 0}, {0, 50, 0}, {4096, 4096, 4096}}};

  d.palettes = {rampPalette(0), rampPalette(3)};
  d.images = {patternImage(8, 4, 1), patternImage(0, 5, 2), patternImage(3, 3, 9)};
  d.textures = {{0, 0, 8, 4}, {2, 1, 3, 3}, {0, 1, 2, 2}};

  d.aux.entries = std::vector<std::array<uint32_t, 9>>{{1, 2, 3, 4, 5, 6, 7, 8, 65535}, {255, 0, 0, 0, 0, 0, 0, 0, 1}};
  d.aux.block = WriterAuxBlock{{11, 12, 13, 0, 15, 16}, {-1, 2, -32768}};
  d.aux.wordsA = std::vector<uint32_t>{1, 0xFFFFFFFF};
  d.header[16] = 0xFFFFFFF0;  // list B is absent: its offset is never looked at
  d.aux.wordsC = std::vector<uint32_t>{42};
  d.aux.floats = std::vector<float>{1.5f, -0.1f};
  d.aux.floatExtraBytes = 2;
  return d;
}
