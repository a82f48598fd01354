// Writer to reader round trips: the rich fixture field by field, then tables of the edge cases.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/model/model_fixtures.h"
#include "formats/model/model_format.h"
#include "formats/model/model_sections.h"
#include "formats/bytes/value_readers.h"

namespace {

// One row of the triangle table below. The vertex and normal indices are in slot order as the
// reader leaves them, after lists have been reversed and back-references followed. The name is the
// triangle's running number across the whole model.
struct ExpectedTriangle {
  uint32_t name;
  uint32_t textureIndex;
  std::array<uint32_t, 3> vertex;
  std::array<uint32_t, 3> normal;
};

TEST(ModelRoundTrip, HeaderCountsAndFlags) {
  const auto bytes = writeOrDie(richModel());
  Model model;
  model.palettes.resize(9);  // what the model held before goes
  // The result of loadModel converts to true when there is an error, so success is the false case.
  // The assertion stops the test before it looks at a model that did not load.
  ASSERT_FALSE(loadModel(model, bytes.data(), bytes.size()));
  EXPECT_EQ(model.header[0], 0xDEADBEEFu);
  EXPECT_EQ(model.header[25], 7u);
  EXPECT_EQ(model.meshCount, 2u);
  EXPECT_EQ(model.skinEntryCount, 2u);
  EXPECT_EQ(model.boneCount, 3u);
  EXPECT_EQ(getMeshCount(model), 2u);
  EXPECT_EQ(getBoneCount(model), 3u);
  // Mesh 0 gives 10: two from the list, then 1 + 2, 3 + 0 and 2 from the three strip packets. Mesh
  // 1 adds one more.
  EXPECT_EQ(getTriangleTotal(model), 11);
  EXPECT_EQ(model.palettes.size(), model.paletteCount);
}

TEST(ModelRoundTrip, GroupsAndTriangles) {
  const Model model = loadOrDie(writeOrDie(richModel()));
  const Mesh& mesh = model.meshes[0];
  ASSERT_EQ(mesh.groupCount, 3u);
  EXPECT_EQ(mesh.groups[0].count, 2u);  // 7 corners: 2 triangles, the seventh corner unread
  EXPECT_EQ(mesh.groups[1].count, 0xFFFFFFFFu);  // kind 0: kept as stored, no items
  EXPECT_TRUE(mesh.groups[1].listTriangles.empty() && mesh.groups[1].stripPackets.empty());
  ASSERT_EQ(mesh.groups[2].stripPackets.size(), 3u);
  // The strip of two corners keeps its place in the lengths although it yields no triangle.
  EXPECT_EQ(mesh.groups[2].stripPackets[1].stripLengths, (std::vector<uint32_t>{5, 2}));

  // Rows follow the stored order of groups, packets and strips. In a strip every second triangle
  // is turned round to keep the winding: corners 3, 4, 5, 0 give (3 4 5) and then (0 5 4). In the
  // last packet the corners resolve to vertices 2, 2, 2, 4 and normals 3, 1, 3, 1, so its second
  // triangle has vertices (4 2 2) and normals (1 3 1).
  const ExpectedTriangle expected[] = {
      {0, 1, {2, 1, 0}, {2, 1, 0}},  // list: stored a, b, c fill slots c, b, a
      {1, 1, {5, 4, 3}, {1, 0, 3}},
      {2, 2, {0, 1, 2}, {0, 1, 2}},  // strip of 3
      {3, 2, {3, 4, 5}, {3, 0, 1}},  // strip of 4: (c0 c1 c2), (c3 c2 c1)
      {4, 2, {0, 5, 4}, {2, 1, 0}},
      {5, 2, {1, 2, 3}, {1, 2, 3}},  // strip of 5: (c0 c1 c2), (c3 c2 c1), (c2 c3 c4)
      {6, 2, {4, 3, 2}, {0, 3, 2}},
      {7, 2, {3, 4, 5}, {3, 0, 1}},  // the strip of 2 corners yields nothing
      {8, 2, {2, 2, 2}, {3, 1, 3}},  // back-references
      {9, 2, {4, 2, 2}, {1, 3, 1}},
  };
  // This has to be an assertion that stops the test, since the loop below indexes the triangles by
  // the length of the expected table.
  ASSERT_EQ(mesh.triangleCount, std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const Triangle& t = mesh.triangles[i];
    EXPECT_EQ(t.name, expected[i].name);
    EXPECT_EQ(t.textureIndex, expected[i].textureIndex);
    EXPECT_EQ(t.vertex, expected[i].vertex);
    EXPECT_EQ(t.normal, expected[i].normal);
  }
  // u and v travel with their corner, in texels.
  EXPECT_EQ(mesh.triangles[0].u, (std::array<double, 3>{16.0, -3.0, 1.5}));
  // The slots are reversed here as well, so the third stored corner's 17.0 comes first. The 0.0625
  // is 1/16 of a texel and must come back exactly.
  EXPECT_EQ(mesh.triangles[0].v, (std::array<double, 3>{17.0, 0.0625, 2.25}));
  // Names run on across meshes.
  ASSERT_EQ(model.meshes[1].triangleCount, 1u);
  // Mesh 0 used names 0 to 9, so the numbering must not start again at 0 for this mesh.
  EXPECT_EQ(model.meshes[1].triangles[0].name, 10u);
  EXPECT_EQ(model.meshes[1].triangles[0].vertex, (std::array<uint32_t, 3>{2, 1, 0}));
}

// One expected influence, with its weight on the reader's scale, where 10000 is the full weight.
struct ExpectedInfluence {
  int32_t bone;
  double x, y, z, weight;
};

// Compares record j with the expected influences, order included. A wrong count ends only this
// helper, not the test that called it, so later records are still checked.
void expectSkin(const SkinTable& table, size_t j, const std::vector<ExpectedInfluence>& influences,
                int defaultBound = 0) {
  const SkinRecord& record = table[j];
  // The loop below indexes the held influences by the expected length, so the counts must agree
  // before it runs.
  ASSERT_EQ(record.influenceCount, static_cast<int32_t>(influences.size()));
  EXPECT_EQ(record.defaultBound, defaultBound);
  const std::span<const Influence> held = table.influencesOf(j);
  for (size_t i = 0; i < influences.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(held[i].boneIndex, influences[i].bone);
    EXPECT_EQ(held[i].offsetX, influences[i].x);
    EXPECT_EQ(held[i].offsetY, influences[i].y);
    EXPECT_EQ(held[i].offsetZ, influences[i].z);
    // The weight of a default-bound record is not compared, and the 0 that callers put in those
    // rows is only a filler.
    if (!defaultBound) {
      EXPECT_EQ(held[i].weight, influences[i].weight);
    }
  }
}

TEST(ModelRoundTrip, SkinRecordsOfBothFormsAndDefaults) {
  const Model model = loadOrDie(writeOrDie(richModel()));
  const Mesh& m0 = model.meshes[0];
  const Mesh& m1 = model.meshes[1];
  // wide: rigid sets, first sets, added appends; packed vertex runs append
  expectSkin(m0.vertexSkins, 0, {{2, 10, 20, 30, 10000}});
  // Vertex 1 is touched by both entries. The wide one sets 6000 and appends 4000, both for bone 2,
  // and then the packed one appends for bone 1. Packed weights are bytes where 255 stands for
  // 10000, so 128 becomes about 5019.6. The weights of a record are not brought to a common sum.
  expectSkin(m0.vertexSkins, 1, {{2, 1, 2, 3, 6000}, {2, 4, 5, 6, 4000}, {1, 1, 1, 1, 128 * 10000.0 / 255}});
  // An influence with weight 0 is still stored and counted.
  expectSkin(m0.vertexSkins, 2, {{1, 7, 8, 9, 10000}, {1, 2, 2, 2, 0}});
  // No skin entry names vertex 5, so it falls to mesh 0's default bone, which is 1.
  expectSkin(m0.vertexSkins, 5, {{1, -100, -200, 300, 0}}, 1);  // default bone at its position
  expectSkin(m0.normalSkins, 0, {{2, 0, 0, 4096, 10000}});
  expectSkin(m0.normalSkins, 1, {{2, 0, 4096, 0, 5000}, {2, 4096, 0, 0, 5000}});
  // Normals that no entry names get the same treatment, with the normal itself as the offset.
  expectSkin(m0.normalSkins, 3, {{1, -4096, 0, 0, 0}}, 1);
  // packed normal runs: first sets, added appends
  expectSkin(m1.normalSkins, 0, {{0, 0, 0, 1, 10000}, {0, 0, 1, 0, 2000}});
  expectSkin(m1.vertexSkins, 2, {{0, 7, 8, 9, 0}}, 1);
  EXPECT_EQ(m0.vertices[5], (Vec3d{-100, -200, 300}));
  EXPECT_EQ(m0.normals[0], (Vec3d{0, 0, 4096}));
}

TEST(ModelRoundTrip, Bones) {
  const Model model = loadOrDie(writeOrDie(richModel()));
  ASSERT_EQ(model.bones.size(), 3u);
  EXPECT_EQ(model.bones[0].parent, 0xFFFFu);  // the root's parent is never read, so any value loads
  const Bone& b = model.bones[1];
  EXPECT_EQ(b.parent, 0u);
  // A stored 18000 becomes 3.14f and -9000 becomes -1.57f. The comparison is exact, so the
  // conversion has to keep using 3.14, and a closer value of pi would fail here.
  EXPECT_EQ(b.rotation, (std::array<float, 3>{3.14f, 0.0f, -1.57f}));
  EXPECT_EQ(b.translation, (std::array<float, 3>{10.0f, -20.0f, 30.0f}));
  // Scale is stored with 4096 as 1.0. The 65535 shows that the field is unsigned, since a signed
  // read would give a small negative scale.
  EXPECT_EQ(b.scale, (std::array<float, 3>{0.5f, 1.0f, 65535.0f / 4096.0f}));
  EXPECT_EQ(model.bones[2].rotation[0], 1.57f);
}

TEST(ModelRoundTrip, PalettesImagesAndTextures) {
  const Model model = loadOrDie(writeOrDie(richModel()));
  ASSERT_EQ(model.paletteCount, 2u);
  ASSERT_EQ(model.imageCount, 3u);
  ASSERT_EQ(model.textureCount, 3u);
  const WriterPalette expected = rampPalette(3);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), model.palettes[1].begin()));  // back in display order
  EXPECT_EQ(model.images[0].pixels, patternImage(8, 4, 1).pixels);
  EXPECT_TRUE(model.images[1].pixels.empty());  // width 0: no pixels
  // The height is kept as stored even though a width of 0 leaves no pixels.
  EXPECT_EQ(model.images[1].height, 5);
  EXPECT_EQ(model.images[2].pixels, patternImage(3, 3, 9).pixels);

  const Texture& t = model.textures[1];
  EXPECT_EQ(t.imageIndex, 2u);
  EXPECT_EQ(t.paletteIndex, 1u);
  ASSERT_EQ(t.pixels.size(), 3u * 3u * 4u);
  // Each texel is looked up by hand: the image pixel k picks a palette entry, whose channels
  // become the texel's four bytes. Only alpha is rescaled, from 0..128 to 0..255 with the fraction
  // dropped.
  for (size_t l = 0; l < 9; ++l) {
    const uint8_t k = model.images[2].pixels[l];
    EXPECT_EQ(t.pixels[4 * l + 0], expected[4 * k + 0]);
    EXPECT_EQ(t.pixels[4 * l + 2], expected[4 * k + 2]);
    EXPECT_EQ(t.pixels[4 * l + 3], expected[4 * k + 3] * 255 / 128);
  }
  // A 2 x 2 texture of an 8 x 4 image: only its own 4 texels are filled, in the image's order.
  EXPECT_EQ(model.textures[2].pixels.size(), 16u);
  // Byte 12 is the red of the texture's fourth texel. It comes from image pixel 3, still in the
  // image's first row, and not from pixel 9, which lies at column 1 of row 1. Pixels are taken in
  // one run, without stepping by the image's width.
  EXPECT_EQ(model.textures[2].pixels[12], expected[4 * model.images[0].pixels[3]]);
}

TEST(ModelRoundTrip, AuxiliaryTables) {
  const Model model = loadOrDie(writeOrDie(richModel()));
  ASSERT_TRUE(model.auxEntries);
  ASSERT_EQ(model.auxEntries->size(), 2u);
  EXPECT_EQ((*model.auxEntries)[0].values, (std::array<uint32_t, 9>{1, 2, 3, 4, 5, 6, 7, 8, 65535}));
  EXPECT_EQ((*model.auxEntries)[1].values[0], 255u);
  // The fixture left the fourth word at 0. It reads back as 3, the number of shorts in the block.
  EXPECT_EQ(model.auxHeader, (std::array<uint32_t, 6>{11, 12, 13, 3, 15, 16}));
  EXPECT_EQ(model.auxShorts, (std::vector<int16_t>{-1, 2, -32768}));
  EXPECT_EQ(model.auxWordsA, (std::vector<uint32_t>{1, 0xFFFFFFFF}));
  // The fixture gives list B an offset far outside the file, so the load also shows that the
  // offset of an absent table is not followed.
  EXPECT_FALSE(model.auxWordsB);
  EXPECT_EQ(model.auxWordsC, (std::vector<uint32_t>{42}));
  // Two floats of 4 bytes plus the 2 extra bytes. The header keeps the byte count, not the number
  // of floats.
  EXPECT_EQ(model.header[23], 10u);  // 10 bytes: 2 floats, the last 2 bytes unread
  EXPECT_EQ(model.auxFloats, (std::vector<float>{1.5f, -0.1f}));
}

TEST(ModelRoundTrip, AbsentAuxiliaryTablesAreNull) {
  ModelDescription d = richModel();
  d.aux = WriterAux{};
  // These offsets point far past the end of the file, so following any of them would make the load
  // fail.
  for (uint32_t word : {8u, 12u, 14u, 16u, 18u, 22u}) d.header[word] = 0xFFFFFFF0;  // never looked at
  const Model model = loadOrDie(writeOrDie(d));
  EXPECT_FALSE(model.auxEntries || model.auxShorts || model.auxWordsA || model.auxWordsB || model.auxWordsC ||
               model.auxFloats);
  // The block's header is a plain array with no absent state, so it stays all zero when the block
  // is missing.
  EXPECT_EQ(model.auxHeader, (std::array<uint32_t, 6>{}));
}

TEST(ModelRoundTrip, PresentButEmptyAuxiliaryLists) {
  ModelDescription d;
  d.aux.block = WriterAuxBlock{{1, 2, 3, 0, 5, 6}, {}};
  d.aux.floats = std::vector<float>{1.0f};
  d.aux.floatExtraBytes = 2;  // 6 bytes: one float
  Model model = loadOrDie(writeOrDie(d));
  // A block with no shorts gives an empty list, which is different from the null that marks an
  // absent block. The same difference is checked for floats below.
  ASSERT_TRUE(model.auxShorts);
  EXPECT_TRUE(model.auxShorts->empty());
  EXPECT_EQ(model.auxFloats, (std::vector<float>{1.0f}));

  d.aux.floats = std::vector<float>{};
  // A byte count that is not zero makes the table present, even when 3 / 4 leaves no whole float.
  d.aux.floatExtraBytes = 3;  // 3 bytes: present, no float
  model = loadOrDie(writeOrDie(d));
  ASSERT_TRUE(model.auxFloats);
  EXPECT_TRUE(model.auxFloats->empty());
}

TEST(ModelRoundTrip, EmptyModelAndNullData) {
  const Model empty = loadOrDie(writeOrDie(ModelDescription{}));
  EXPECT_EQ(empty.meshCount + empty.boneCount + empty.textureCount + empty.paletteCount + empty.imageCount, 0u);
  EXPECT_EQ(getTriangleTotal(empty), 0);

  Model model;
  // The stale count is there to show that a load clears the model first, even when there is no
  // data.
  model.meshCount = 3;
  EXPECT_FALSE(loadModel(model, nullptr, 12345));  // nothing to read, and nothing is read
  EXPECT_EQ(model.meshCount, 0u);
  EXPECT_TRUE(model.meshes.empty());
}

// --- Tables of edge cases -------------------------------------------------------------------

TEST(ModelEdgeCases, StripLengths) {
  struct Case {
    std::vector<uint32_t> lengths;
    uint32_t triangles;
  };
  // A strip of n corners gives n - 2 triangles, and none when n is below 3. Each strip counts by
  // itself: {3, 4, 5} gives 1 + 2 + 3 = 6, while {2, 3} gives 0 + 1, so corners do not carry over
  // from one strip to the next.
  const Case cases[] = {{{3}, 1}, {{4}, 2}, {{5}, 3}, {{0}, 0}, {{1}, 0}, {{2}, 0}, {{3, 4, 5}, 6}, {{2, 3}, 1}, {{}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lengths.size());
    ModelDescription d;
    WriterMesh mesh;
    // The corner indices run from 0 up to the strip's length, so there must be more vertices than
    // the longest strip has corners.
    mesh.vertices.assign(8, {1, 2, 3});
    mesh.normals.assign(8, {0, 0, 1});
    WriterGroup group;
    group.flags = 3;
    WriterPacket packet;
    for (uint32_t length : c.lengths) {
      std::vector<WriterCorner> strip;
      for (uint32_t k = 0; k < length; ++k) strip.push_back(corner(static_cast<uint16_t>(k), 0));
      packet.strips.push_back(strip);
    }
    group.packets = {packet};
    mesh.groups = {group};
    d.meshes = {mesh};
    const Model model = loadOrDie(writeOrDie(d));
    EXPECT_EQ(model.meshes[0].triangleCount, c.triangles);
    // The count and the stored triangles are checked apart, because a reader could count a
    // triangle and not store it.
    EXPECT_EQ(model.meshes[0].triangles.size(), c.triangles);
  }
}

TEST(ModelEdgeCases, SecondStripCornersFollowWithoutGap) {
  // Strips of 3 and 4 corners: the second strip's corners begin 24 bytes after the first's.
  ModelDescription d;
  WriterMesh mesh;
  mesh.vertices.assign(8, {0, 0, 0});
  mesh.normals.assign(8, {0, 0, 1});
  WriterGroup group;
  group.flags = 3;
  group.packets = {WriterPacket{{{corner(0, 0), corner(1, 0), corner(2, 0)},
                                 {corner(3, 0), corner(4, 0), corner(5, 0), corner(6, 0)}},
                                0}};
  mesh.groups = {group};
  d.meshes = {mesh};
  const auto bytes = writeOrDie(d);
  const Model model = loadOrDie(bytes);
  // The group's data offset counts from the mesh section, whose own offset is header word 4, so
  // both are needed to reach a place in the file.
  const uint64_t data = model.header[4] + model.meshes[0].groups[0].dataOffset;
  // header 4 bytes + 2 length bytes, filled to 8; the first strip's corners at 8, the second's at 32
  uint16_t vertex = 0;
  ASSERT_TRUE(readU16(ByteSpan(bytes), data + 8, vertex));
  EXPECT_EQ(vertex, 0);
  // A corner takes 8 bytes, so three of them end at 8 + 24 = 32. The raw bytes are read here so
  // that a writer and a reader sharing the same wrong gap cannot hide it.
  ASSERT_TRUE(readU16(ByteSpan(bytes), data + 32, vertex));
  EXPECT_EQ(vertex, 3);
  EXPECT_EQ(model.meshes[0].groups[0].stripPackets[0].strips[1][0].vertex, 3u);
}

TEST(ModelEdgeCases, ListCornerCounts) {
  // The triangle count is corners / 3 rounded down, so one or two left over at the end are
  // dropped: 7 corners give 2 triangles.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {2, 0}, {3, 1}, {5, 1}, {6, 2}, {7, 2}};
  for (const auto& [corners, triangles] : cases) {
    SCOPED_TRACE(corners);
    ModelDescription d;
    WriterMesh mesh;
    mesh.vertices.assign(3, {0, 0, 0});
    mesh.normals.assign(3, {0, 0, 1});
    WriterGroup group;
    // The remainder keeps every index within the three vertices, whatever the number of corners.
    for (uint32_t k = 0; k < corners; ++k) group.corners.push_back(corner(static_cast<uint16_t>(k % 3), 0));
    mesh.groups = {group};
    d.meshes = {mesh};
    const Model model = loadOrDie(writeOrDie(d));
    // For a list, the loaded group's count is in triangles, not in corners.
    EXPECT_EQ(model.meshes[0].groups[0].count, triangles);
    EXPECT_EQ(model.meshes[0].triangleCount, triangles);
  }
}

TEST(ModelEdgeCases, PackedFirstInfluencesInTwoEntries) {
  // Vertex table: both entries' first influences append (two influences); normal table: the
  // later entry's set wins (one influence). Both run terminators end a section.
  for (uint16_t runEnd : {uint16_t{0}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(runEnd);
    ModelDescription d;
    WriterMesh mesh;
    mesh.vertices.assign(1, {5, 5, 5});
    mesh.normals.assign(1, {0, 0, 1});
    d.meshes = {mesh};
    WriterSkinEntry a{3, 0, false, {}, {{1, 0, 0, 0, 255}}, {}, runEnd};
    WriterSkinEntry b{4, 0, false, {}, {{2, 0, 0, 0, 128}}, {}, runEnd};
    d.vertexSkins = {a, b};
    // Both tables get the same entries, so the different results below come only from how the two
    // tables are read.
    d.normalSkins = {a, b};
    const Model model = loadOrDie(writeOrDie(d));
    expectSkin(model.meshes[0].vertexSkins, 0, {{3, 1, 0, 0, 10000}, {4, 2, 0, 0, 128 * 10000.0 / 255}});
    expectSkin(model.meshes[0].normalSkins, 0, {{4, 2, 0, 0, 128 * 10000.0 / 255}});
  }
}

TEST(ModelEdgeCases, SetDiscardsEarlierInfluences) {
  ModelDescription d;
  WriterMesh mesh;
  mesh.vertices.assign(1, {5, 5, 5});
  mesh.normals.assign(1, {0, 0, 1});
  d.meshes = {mesh};
  WriterSkinEntry first{1, 0, true, {}, {{1, 1, 1, 0, 3000}}, {{2, 2, 2, 0, 7000}}, 0};
  WriterSkinEntry rigid{2, 0, true, {{9, 9, 9, 0, 0}}, {}, {}, 0};
  d.vertexSkins = {first, rigid};
  // The same two entries in the other order. For vertices the rigid set comes last and drops both
  // earlier influences. For normals the rigid one comes first, is dropped by the next entry's set,
  // and the append then follows it.
  d.normalSkins = {rigid, first};
  const Model model = loadOrDie(writeOrDie(d));
  expectSkin(model.meshes[0].vertexSkins, 0, {{2, 9, 9, 9, 10000}});
  expectSkin(model.meshes[0].normalSkins, 0, {{1, 1, 1, 1, 3000}, {1, 2, 2, 2, 7000}});
}

// Entries that set the same records over and over: the influences they drop are let go while
// the table is read, and each record still ends with its last set and the appends after it, in
// table order.
TEST(ModelEdgeCases, RecordsSetOverAndOverKeepTheirLastInfluences) {
  constexpr uint16_t kRecords = 10, kSets = 1000;
  // The entries hold 15003 influences in all: 1000 * 10 sets, 1000 * 5 appends, one from the early
  // entry and two from the late one. Only 18 of them are left at the end.
  ModelDescription d;
  WriterMesh mesh;
  mesh.vertices.assign(kRecords + 1, {5, 5, 5});
  mesh.normals.assign(1, {0, 0, 1});
  d.meshes = {mesh};
  // Record 10 is only ever appended to: by the first entry and by the last.
  WriterSkinEntry early{1, 0, true, {}, {}, {{7, 0, 0, kRecords, 100}}, 0};
  d.vertexSkins.push_back(early);
  for (uint16_t k = 0; k < kSets; ++k) {
    // Bones go round twice through 0 to 499, while the x offset k keeps growing. The offset can
    // therefore tell set 999 from set 499, which uses the same bone.
    WriterSkinEntry entry{static_cast<uint16_t>(k % 500), 0, true, {}, {}, {}, 0};
    for (uint16_t j = 0; j < kRecords; ++j) {
      entry.rigid.push_back({static_cast<int16_t>(k), static_cast<int16_t>(j), 0, j, 0});
      // Only even records get an append after each set. The next entry's set must drop it along
      // with the set before it.
      if (j % 2 == 0) entry.added.push_back({static_cast<int16_t>(-k), static_cast<int16_t>(j), 1, j, 300});
    }
    d.vertexSkins.push_back(entry);
  }
  // Runs after the last set, so its influences are added to what is there: record 3 ends with two
  // and record 10 with the early and the late one.
  WriterSkinEntry late{2, 0, true, {}, {}, {{8, 0, 0, kRecords, 200}, {9, 0, 0, 3, 400}}, 0};
  d.vertexSkins.push_back(late);
  // One entry count serves both skin tables, so the normal table is filled up with empty entries
  // to the same length.
  d.normalSkins.assign(d.vertexSkins.size(), WriterSkinEntry{});
  const Model model = loadOrDie(writeOrDie(d));
  const SkinTable& skins = model.meshes[0].vertexSkins;
  const double last = kSets - 1;  // the last set, by bone 499
  expectSkin(skins, 0, {{499, last, 0, 0, 10000}, {499, -last, 0, 1, 300}});
  expectSkin(skins, 1, {{499, last, 1, 0, 10000}});
  expectSkin(skins, 3, {{499, last, 3, 0, 10000}, {2, 9, 0, 0, 400}});
  expectSkin(skins, kRecords, {{1, 7, 0, 0, 100}, {2, 8, 0, 0, 200}});
  // The influences lie record after record, with nothing between them.
  EXPECT_EQ(skins.influences.size(), 5u * 2 + 4 * 1 + 2 + 2);
  // Each record begins where the one before it ends. Record 0 holds two influences, so record 1
  // starts two places after it. A gap would mean that dropped influences were left lying between
  // the records.
  for (size_t j = 1; j < skins.size(); ++j) {
    EXPECT_EQ(skins[j].first, skins[j - 1].first + static_cast<uint32_t>(skins[j - 1].influenceCount)) << j;
  }
}

TEST(ModelEdgeCases, FiftyInfluencesFitAndPackedRunsSplitByHighByte) {
  ModelDescription d;
  WriterMesh mesh;
  mesh.vertices.assign(300, {0, 0, 0});
  mesh.normals.assign(1, {0, 0, 1});
  d.meshes = {mesh};
  WriterSkinEntry entry{7, 0, false, {}, {}, {}, 0xFFFF};
  // All fifty are appended to vertex 299 with no set between them, so they keep their order and
  // influence 49 has x offset 49.
  for (int i = 0; i < 50; ++i) entry.added.push_back({static_cast<int16_t>(i), 0, 0, 299, 255});
  entry.first.push_back({1, 1, 1, 5, 255});     // high byte 0
  entry.first.push_back({2, 2, 2, 260, 255});   // high byte 1: a second run
  d.vertexSkins = {entry};
  d.normalSkins = {WriterSkinEntry{}};
  const Model model = loadOrDie(writeOrDie(d));
  const SkinTable& skins = model.meshes[0].vertexSkins;
  EXPECT_EQ(skins[299].influenceCount, 50);
  EXPECT_EQ(skins.influencesOf(299)[49].offsetX, 49.0);
  // Vertex 260 is 0x0104. If the high byte of its run were lost, this influence would land on
  // vertex 4.
  EXPECT_EQ(skins.influencesOf(260)[0].offsetX, 2.0);
  EXPECT_EQ(skins.influencesOf(5)[0].offsetX, 1.0);
}

TEST(ModelEdgeCases, AlphaScaling) {
  // 128 -> 255, 127 -> 253, 64 -> 127, 1 -> 1, 0 -> 0; above 128 clamps to 255.
  const std::pair<uint8_t, uint8_t> cases[] = {{128, 255}, {127, 253}, {64, 127}, {1, 1},
                                               {0, 0},     {129, 255}, {130, 255}, {255, 255}};
  ModelDescription d;
  WriterPalette palette{};
  // A single row with one pixel per case, where pixel i selects palette entry i. Texel i then
  // shows case i's alpha.
  WriterImage image{static_cast<int16_t>(std::size(cases)), 1, {}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    palette[4 * i + 3] = cases[i].first;
    image.pixels.push_back(static_cast<uint8_t>(i));
  }
  d.palettes = {palette};
  d.images = {image};
  d.textures = {{0, 0, static_cast<uint16_t>(std::size(cases)), 1}};
  const Model model = loadOrDie(writeOrDie(d));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The value is alpha * 255 / 128 with the fraction dropped: 64 gives 127.5, stored as 127. For
    // 129 the result is 256, which would wrap to 0 in a byte, so the clamp has to come before the
    // value is narrowed.
    EXPECT_EQ(model.textures[0].pixels[4 * i + 3], cases[i].second) << int(cases[i].first);
  }
}

TEST(ModelEdgeCases, PaletteOrderExchangesBits3And4) {
  // 8 is binary 01000 and swaps with 16, 10000. In 24 both bits are set and in 7 neither, so those
  // stay in place. 40 is 101000 and takes from 110000, which is 48.
  const std::pair<uint32_t, uint32_t> cases[] = {{8, 16}, {16, 8}, {24, 24}, {40, 48}, {0, 0}, {7, 7}, {255, 255}};
  uint8_t stored[1024];
  // Every stored entry carries its own position as its value, so a shown entry tells which one it
  // was copied from.
  for (uint32_t j = 0; j < 256; ++j) {
    for (uint32_t c = 0; c < 4; ++c) stored[4 * j + c] = static_cast<uint8_t>(j);
  }
  uint8_t shown[1024];
  copyPalette(stored, shown);
  for (const auto& [display, from] : cases) EXPECT_EQ(shown[4 * display], from) << display;
}

TEST(ModelEdgeCases, TextureLargerThanItsImage) {
  ModelDescription d;
  d.palettes = {rampPalette(0)};
  d.images = {patternImage(2, 2, 200)};
  d.textures = {{0, 0, 4, 4}};
  const Model model = loadOrDie(writeOrDie(d));
  const auto& pixels = model.textures[0].pixels;
  // The size follows the texture, 4 * 4 texels of 4 bytes, and not the 2 x 2 image. The image's
  // four pixels fill the first 16 bytes and the rest stays zero.
  ASSERT_EQ(pixels.size(), 64u);
  EXPECT_EQ(pixels[0], 200);                                          // image texel 0
  EXPECT_TRUE(std::all_of(pixels.begin() + 16, pixels.end(), [](uint8_t b) { return b == 0; }));  // past the image
}

// The layout of the texture section, checked against fixed positions rather than the reader.
TEST(ModelLayout, PaletteAndImageBlocksOnTheGrid) {
  struct Case {
    size_t palettes;
    size_t images;
  };
  // The cases cover two palettes, where the step from one to the next matters, no palette at all,
  // and eight images behind one palette, which still fit where the nine of the next test do not.
  for (const Case c : {Case{2, 1}, Case{0, 2}, Case{1, 8}}) {
    SCOPED_TRACE(c.palettes * 100 + c.images);
    ModelDescription d;
    for (size_t p = 0; p < c.palettes; ++p) d.palettes.push_back(rampPalette(static_cast<uint8_t>(p)));
    for (size_t i = 0; i < c.images; ++i) d.images.push_back(patternImage(static_cast<int16_t>(4 + i), 3, 5));
    const auto bytes = writeOrDie(d);
    const ByteSpan file(bytes);
    uint32_t t = 0;
    ASSERT_TRUE(readU32(file, 24, t));
    const uint64_t b0 = alignToBlock(t + 36 + 8 * c.palettes);
    EXPECT_EQ(b0 % 128, 96u);
    if (c.palettes == 2) {
      uint8_t red = 0;
      // Palettes lie 1152 bytes apart, nine grid steps of 128, with their colours 32 bytes into
      // each block: 1152 + 32 = 1184. Red in the ramp is the display index and does not depend on
      // the tint, so 8 is expected in either palette.
      ASSERT_TRUE(readU8(file, b0 + 1184 + 4 * 16, red));  // stored entry 16 of palette 1 holds display entry 8
      EXPECT_EQ(red, 8);
    }
    // With palettes, the image headers follow straight after the last palette's 1024 colour bytes.
    // For one palette that is b0 + 32 + 1024 = b0 + 1056, the same as b0 + 1152 - 96. With none,
    // they begin at b0 itself.
    const uint64_t headers = c.palettes == 0 ? b0 : b0 + 1152 * c.palettes - 96;
    int16_t width = 0;
    ASSERT_TRUE(readS16(file, headers + 8, width));
    EXPECT_EQ(width, 4);
    // Grid positions leave 96 when divided by 128, so 32 bytes more puts the pixels on a multiple
    // of 128.
    const uint64_t firstPixels = alignToBlock(headers) + 32;
    EXPECT_EQ(firstPixels % 128, 0u);
    uint8_t pixel = 0;
    ASSERT_TRUE(readU8(file, firstPixels + 1, pixel));
    EXPECT_EQ(pixel, 12);  // patternImage: i * 7 + seed
    const Model model = loadOrDie(bytes);
    // Widths grow from 4 by one for each image, so the last is 4 + images - 1.
    EXPECT_EQ(model.images.back().width, static_cast<int16_t>(3 + c.images));
  }
}

TEST(ModelLayout, WriterRefusesOverlappingImageHeaders) {
  // With one palette, nine headers reach the first image's pixel data.
  ModelDescription d;
  d.palettes = {rampPalette(0)};
  // Behind one palette the headers start on a multiple of 128, and the first pixels come 128 bytes
  // later. That distance is all the room the headers have, whatever the size of the images.
  for (int i = 0; i < 9; ++i) d.images.push_back(patternImage(16, 16, 1));
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(writeModel(d, bytes, error));
  EXPECT_NE(error.find("offset"), std::string::npos);
}

TEST(ModelLayout, BundleMemberOffsetsCountFromTheMember) {
  // The grid and the offsets count from the model's first byte, wherever it lies in memory.
  const auto bytes = writeOrDie(richModel());
  // Three bytes in front put the model at a different alignment from that of the buffer's start.
  std::vector<uint8_t> shifted(bytes.size() + 3);
  std::copy(bytes.begin(), bytes.end(), shifted.begin() + 3);
  Model model;
  // If the reader rounded memory addresses and not offsets from the model's start, the palette and
  // image blocks would be looked for in the wrong place. The size passed is the model's own,
  // without the three bytes in front.
  ASSERT_FALSE(loadModel(model, shifted.data() + 3, bytes.size()));
  EXPECT_EQ(model.textures[1].pixels, loadOrDie(bytes).textures[1].pixels);
}

}  // namespace
