// Golden bytes: a strip packet and skin blocks as the writer lays them out, so an accidental
// change of the writer shows even when the reader changes with it.

#include <gtest/gtest.h>

#include "tests/model/model_fixtures.h"
#include "formats/bytes/value_readers.h"

namespace {

std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, uint64_t pos, size_t n) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.begin() + static_cast<std::ptrdiff_t>(pos + n)};
}

uint32_t word(const std::vector<uint8_t>& bytes, uint64_t pos) {
  uint32_t v = 0;
  EXPECT_TRUE(readU32(ByteSpan(bytes), pos, v));
  return v;
}

ModelDescription oneMesh() {
  ModelDescription d;
  WriterMesh mesh;
  mesh.vertices.assign(300, {0, 0, 0});
  mesh.normals.assign(300, {0, 0, 1});
  d.meshes = {mesh};
  return d;
}

TEST(ModelGolden, StripPacket) {
  ModelDescription d = oneMesh();
  WriterGroup group;
  group.flags = 3;
  group.packets = {WriterPacket{{{corner(1, 2, 1.0, -0.5), corner(3, 4), corner(5, 6)},
                                 {corner(7, 8), corner(9, 10), corner(11, 12), corner(13, 14)}},
                                0}};
  d.meshes[0].groups = {group};
  const auto bytes = writeOrDie(d);
  const uint64_t section = word(bytes, 16);
  const uint64_t groups = section + word(bytes, section + 72 + 16);
  const uint64_t data = section + word(bytes, groups + 8);
  const std::vector<uint8_t> expected = {
      4, 0, 2, 0, 3, 4, 0, 0,                   // 4 units, 2 strips of 3 and 4 corners, filler to 8
      1, 0, 2, 0, 0x10, 0, 0x08, 0x80,          // vertex 1, normal 2, u 1.0, v -0.5
      3, 0, 4, 0, 0, 0, 0, 0, 5, 0, 6, 0, 0, 0, 0, 0,
      7, 0, 8, 0, 0, 0, 0, 0, 9, 0, 10, 0, 0, 0, 0, 0, 11, 0, 12, 0, 0, 0, 0, 0, 13, 0, 14, 0, 0, 0, 0, 0};
  EXPECT_EQ(slice(bytes, data, expected.size()), expected);
}

TEST(ModelGolden, SkinBlocks) {
  ModelDescription d = oneMesh();
  d.vertexSkins = {WriterSkinEntry{9, 0, false, {{1, 2, 3, 5, 0}}, {{-1, 0, 0, 0x102, 255}}, {}, 0xFFFF},
                   WriterSkinEntry{9, 0, true, {}, {{1, 2, 3, 4, 6000}}, {}, 0}};
  d.normalSkins = {WriterSkinEntry{9, 0, true, {}, {{1, 2, 3, 4, 6000}}, {}, 0}, WriterSkinEntry{}};
  const auto bytes = writeOrDie(d);
  const uint64_t section = word(bytes, 16);
  const uint64_t vertexTable = section + word(bytes, section + 20);
  const uint64_t normalTable = section + word(bytes, section + 36);
  const std::vector<uint8_t> packed = {
      1, 0, 0, 0, 1, 0, 2, 0, 3, 0, 5, 0,             // rigid: 1 record, filler; x y z, index 5
      1, 0, 1, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 2,    // run of 1, high byte 1: x -1, weight 255, low byte 2
      0xFF, 0xFF, 0, 0,                               // end of the first influences
      0xFF, 0xFF, 0, 0};                              // no added influences
  const std::vector<uint8_t> wideVertex = {0, 0, 0, 0, 1, 0, 1, 0, 2, 0, 3, 0, 4, 0, 0x70, 0x17, 0, 0};
  const std::vector<uint8_t> wideNormal = {0, 0, 0, 0, 1, 0, 1, 0, 2, 0, 3, 0, 0x70, 0x17, 4, 0, 0, 0};
  EXPECT_EQ(slice(bytes, vertexTable, 8), (std::vector<uint8_t>{9, 0, 0, 0, 0, 0, 0, 0}));  // bone, mesh, -, packed
  EXPECT_EQ(slice(bytes, section + word(bytes, vertexTable + 8), packed.size()), packed);
  EXPECT_EQ(slice(bytes, section + word(bytes, vertexTable + 12 + 8), wideVertex.size()), wideVertex);
  EXPECT_EQ(slice(bytes, section + word(bytes, normalTable + 8), wideNormal.size()), wideNormal);
  EXPECT_EQ(bytes[vertexTable + 12 + 6], 1);  // the wide flag
}

}  // namespace
