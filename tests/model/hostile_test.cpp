// Hostile files made from the writer's output: truncations, huge counts, offsets past the end,
// indices one past their table, back-reference chains that never end. Each must give a clean
// error naming the table and the offset, never a crash (also under the sanitizers).

#include <gtest/gtest.h>

#include <functional>

#include "tests/model/model_fixtures.h"
#include "formats/bytes/value_readers.h"

namespace {

// Damages well-formed model files byte by byte and checks how the loader reacts. The writer turns
// a description into bytes, Spots follows the offsets stored in them to find the tables, and put16
// and put32 overwrite single fields there. Most table-driven tests hand such patches to runCases,
// which gives each case a fresh copy and compares the text from loadError with a fragment of the
// expected message. Some cases expect a successful load instead, to pin the exact limit between
// accepted and rejected values. The positions are tied to the file layout and to the contents of
// the rich model, so a change to either means changing the numbers here.
uint32_t u32(const std::vector<uint8_t>& b, uint64_t pos) {
  uint32_t v = 0;
  EXPECT_TRUE(readU32(ByteSpan(b), pos, v));
  return v;
}
// Stores the low 16 bits of v, low byte first, and ignores the rest. A position outside the file
// makes at() throw, so a wrong position stops the test instead of corrupting memory.
void put16(std::vector<uint8_t>& b, uint64_t pos, uint32_t v) {
  b.at(pos) = static_cast<uint8_t>(v);
  b.at(pos + 1) = static_cast<uint8_t>(v >> 8);
}
// Low half first: 0x12345678 becomes 78 56 34 12. The first put16 gets the whole value and relies
// on put16 dropping its upper half.
void put32(std::vector<uint8_t>& b, uint64_t pos, uint32_t v) {
  put16(b, pos, v);
  put16(b, pos + 2, v >> 16);
}

// Positions of the rich model's tables, found through the file's own offsets.
struct Spots {
  // section has to stay the first member: members are initialised in declaration order, and the
  // four table positions after it are computed from it.
  uint64_t section, meshTable, vertexSkins, normalSkins, bones, textures;
  // The header words at bytes 16 and 24 count from the start of the file, while the offsets inside
  // the mesh section count from the section itself. That is why textures is taken as read and the
  // others add section.
  explicit Spots(const std::vector<uint8_t>& b)
      : section(u32(b, 16)),
        meshTable(section + u32(b, section + 16)),
        vertexSkins(section + u32(b, section + 20)),
        normalSkins(section + u32(b, section + 36)),
        bones(section + u32(b, section + 28)),
        textures(u32(b, 24)) {}
  // Entries are 40 bytes apart. The patches below use these fields of an entry: default bone at 0,
  // vertex count at 4, group count at 6, vertex offset at 8, group table offset at 16 and normal
  // count at 22.
  uint64_t mesh(uint32_t m) const { return meshTable + 40 * m; }
  // Reads the group table offset from b at the time of the call, so after a patch to that offset
  // it follows the patched value. A 12-byte entry has its corner or packet count at 4 and its data
  // offset at 8.
  uint64_t groupEntry(const std::vector<uint8_t>& b, uint32_t m, uint32_t g) const {
    return section + u32(b, mesh(m) + 16) + 12 * g;
  }
  uint64_t groupData(const std::vector<uint8_t>& b, uint32_t m, uint32_t g) const {
    return section + u32(b, groupEntry(b, m, g) + 8);
  }
};

// Gives the formatted error, or an empty string when the file loads, so callers can test both
// outcomes on one string.
std::string loadError(const std::vector<uint8_t>& bytes) {
  Model model;
  const auto error = loadCopy(model, bytes, bytes.size());
  if (!error) return "";
  EXPECT_EQ(model.meshCount, 0u);  // a failed load leaves no half-built model
  return formatLoadError("bad.zvm", *error);
}

TEST(ModelHostile, TruncatedAtEveryLength) {
  const auto bytes = writeOrDie(richModel());
  // The last 2 bytes are the float list's unread remainder; every shorter file must fail.
  const size_t needed = bytes.size() - 2;
  // The upper bound is inclusive so that the complete file is tried too. With the two spare bytes,
  // exactly three sizes must load: needed, needed + 1 and needed + 2.
  for (size_t size = 0; size <= bytes.size(); ++size) {
    Model model;
    const auto error = loadCopy(model, bytes, size);
    if (size < needed) {
      // ASSERT rather than EXPECT, because the next line dereferences the error.
      ASSERT_TRUE(error) << size;
      EXPECT_NE(formatLoadError("m.zvm", *error).find(" at offset 0x"), std::string::npos);
    } else {
      EXPECT_FALSE(error) << size;
    }
  }
}

TEST(ModelHostile, TruncatedInsideEachSectionNamesIt) {
  const auto bytes = writeOrDie(richModel());
  const Spots s(bytes);
  // Each size ends inside the named table, often one byte short of a boundary: 39 of the 40 bytes
  // of the section header, or 59 of the 60 bytes of three 20-byte bones. Others stop just inside a
  // second entry, such as 13 bytes into 12-byte skin entries. Everything behind the cut is gone as
  // well, so a case also depends on the loader reaching this table before any later one.
  const struct {
    uint64_t size;
    const char* table;
  } cases[] = {
      {103, "header"},
      {s.section + 39, "mesh section header"},
      {s.meshTable + 41, "mesh table"},
      {s.section + u32(bytes, s.mesh(0) + 8) + 7, "mesh 0 vertices"},
      {s.groupData(bytes, 0, 2) + 3, "mesh 0 group 2 packet 0"},
      {s.vertexSkins + 13, "vertex skin table"},
      {s.bones + 59, "bone table"},
      {s.textures + 15, "texture section header"},
      {u32(bytes, 8 * 4) + 17, "auxiliary entry table"},
      {u32(bytes, 12 * 4) + 13, "auxiliary block list"},
      {u32(bytes, 18 * 4) + 3, "auxiliary word list C"},
      {u32(bytes, 22 * 4) + 7, "auxiliary float list"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.size));
    const std::string error = loadError(cut);
    // The file name before the table and the colon after it force a match on the whole table name,
    // so an error about a part of a mesh cannot pass for one about the mesh table.
    EXPECT_NE(error.find(std::string("bad.zvm: ") + c.table + ":"), std::string::npos) << c.table << " / " << error;
  }
}

using Patch = std::function<void(std::vector<uint8_t>&, const Spots&)>;

struct HostileCase {
  const char* name;
  Patch patch;
  const char* message;  // part of the expected error; empty = the file must still load
};

void runCases(const std::vector<HostileCase>& cases, const ModelDescription& description = richModel()) {
  const auto clean = writeOrDie(description);
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = clean;
    // Spots is built from the bytes before the patch runs, so a case that overwrites an offset
    // still has the original positions.
    c.patch(bytes, Spots(bytes));
    const std::string error = loadError(bytes);
    if (*c.message == 0) {
      EXPECT_EQ(error, "");
    } else {
      // Both checks apply to a rejected file: the message has to name the right place and also
      // carry an offset.
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
      EXPECT_NE(error.find(" at offset 0x"), std::string::npos) << error;
    }
  }
}

// The patch width follows the field: put16 for 16-bit counts, put32 for 32-bit ones, and a single
// byte for the strip count, which is byte 2 of a packet. Different limits answer: several counts
// fail as a table that runs past the end, the bone count hits the size of the pose tables, and
// corners, strip packets and texture bytes hit a limit of their own, reported as "more ...".
TEST(ModelHostile, CountsFlippedToAllOnes) {
  runCases({
      {"mesh count", [](auto& b, auto& s) { put16(b, s.section + 6, 0xFFFF); }, "mesh table: "},
      {"skin entry count", [](auto& b, auto& s) { put16(b, s.section + 8, 0xFFFF); }, "vertex skin table: "},
      {"bone count", [](auto& b, auto& s) { put16(b, s.section + 10, 0xFFFF); }, "more than the pose tables hold"},
      {"vertex count", [](auto& b, auto& s) { put16(b, s.mesh(0) + 4, 0xFFFF); }, "mesh 0 vertices: "},
      {"normal count", [](auto& b, auto& s) { put16(b, s.mesh(1) + 22, 0xFFFF); }, "mesh 1 normals: "},
      {"group count", [](auto& b, auto& s) { put16(b, s.mesh(0) + 6, 0xFFFF); }, "mesh 0 group table: "},
      {"list corner count", [](auto& b, auto& s) { put32(b, s.groupEntry(b, 0, 0) + 4, 0xFFFFFFFF); }, "mesh 0 group 0: more corners"},
      {"packet count", [](auto& b, auto& s) { put32(b, s.groupEntry(b, 0, 2) + 4, 0xFFFFFFFF); }, "mesh 0 group 2: more strip packets"},
      {"strip count", [](auto& b, auto& s) { b[s.groupData(b, 0, 2) + 2] = 0xFF; }, "mesh 0 group 2 packet 0"},
      {"rigid records", [](auto& b, auto& s) { put16(b, s.section + u32(b, s.vertexSkins + 8), 0xFFFF); }, "vertex skin entry 0 rigid section: "},
      {"texture count", [](auto& b, auto& s) { put32(b, s.textures + 4, 0xFFFFFFFF); }, "texture table: "},
      {"palette count", [](auto& b, auto& s) { put16(b, s.textures + 8, 0xFFFF); }, "palettes: "},
      {"image count", [](auto& b, auto& s) { put32(b, s.textures + 12, 0xFFFFFFFF); }, "image headers: "},
      {"aux entries", [](auto& b, auto&) { put32(b, 9 * 4, 0xFFFFFFFF); }, "auxiliary entry table: "},
      {"aux shorts", [](auto& b, auto&) { put16(b, u32(b, 12 * 4) + 6, 0xFFFF); }, "auxiliary block list: "},
      {"aux words A", [](auto& b, auto&) { put32(b, 15 * 4, 0xFFFFFFFF); }, "auxiliary word list A: "},
      {"aux words B", [](auto& b, auto&) { put32(b, 17 * 4, 0xFFFFFFFF); }, "auxiliary word list B: "},
      {"aux float bytes", [](auto& b, auto&) { put32(b, 23 * 4, 0xFFFFFFFF); }, "auxiliary float list: "},
      {"texture size", [](auto& b, auto& s) { put32(b, s.textures + 32 + 8, 0xFFFFFFFF); }, "texture 0: more texture bytes"},
  });
}

// The values near 0xFFFFFFFF also catch a position computed in 32 bits. Section plus 0xFFFFFFF0
// would wrap round to section - 16, which lies inside the file, and the wrong bytes would be read
// without an error. The mesh section case uses the file size itself, the first position past the
// last byte.
TEST(ModelHostile, OffsetsPastTheEnd) {
  runCases({
      {"mesh section", [](auto& b, auto&) { put32(b, 4 * 4, static_cast<uint32_t>(b.size())); }, "mesh section header: "},
      {"texture section", [](auto& b, auto&) { put32(b, 6 * 4, 0xFFFFFFFF); }, "texture section header: "},
      {"mesh table", [](auto& b, auto& s) { put32(b, s.section + 16, 0xFFFFFFFF); }, "mesh table: "},
      {"vertex array", [](auto& b, auto& s) { put32(b, s.mesh(0) + 8, 0xFFFFFFF0); }, "mesh 0 vertices: "},
      {"group table", [](auto& b, auto& s) { put32(b, s.mesh(1) + 16, 0x7FFFFFFF); }, "mesh 1 group table: "},
      {"group data", [](auto& b, auto& s) { put32(b, s.groupEntry(b, 0, 0) + 8, 0xFFFFFFF8); }, "mesh 0 group 0 triangle list: "},
      {"skin block", [](auto& b, auto& s) { put32(b, s.normalSkins + 12 + 8, 0xFFFFFFFF); }, "normal skin entry 1 rigid section: "},
      {"bone table", [](auto& b, auto& s) { put32(b, s.section + 28, 0xFFFFFFFF); }, "bone table: "},
      {"aux block", [](auto& b, auto&) { put32(b, 12 * 4, 0xFFFFFFFF); }, "auxiliary block: "},
      {"image pixels", [](auto& b, auto&) {
         // Image 2's height grows past the end of the file.
         const uint64_t t = u32(b, 24);
         // Computed from the rich model's contents, not read through a stored offset. Changing the
         // textures or palettes of that model moves the image headers, and this sum has to change
         // with them.
         const uint64_t headers = alignToBlock(t + 36 + 16 * 3 + 16) + 1152 * 2 - 96;
         // Image headers are 16 bytes apart, so 32 is image 2, and its height is the 16-bit field
         // at byte 10.
         put16(b, headers + 32 + 10, 0x7FFF);
       }, "image 2 pixels: "},
  });
}

// The bad index equals the count, the smallest value out of range: 6 of 6 vertices, 4 of 4
// normals. Bone numbers are held against the 512 pose table slots and not against the bone count,
// hence the pairs of 511 and 512. Index positions differ by record: a rigid one is at 4 (count and
// filler) + 6 (x, y, z); a wide normal one is at 2 (run count) + 8, as its weight comes first; a
// packed one has its low byte at 4 + 4 (run header) + 7.
TEST(ModelHostile, IndicesOnePastTheEnd) {
  runCases({
      {"skin entry mesh", [](auto& b, auto& s) { put16(b, s.vertexSkins + 2, 2); }, "vertex skin entry 0: mesh 2 out of range (2 meshes)"},
      {"rigid record vertex", [](auto& b, auto& s) { put16(b, s.section + u32(b, s.vertexSkins + 8) + 4 + 6, 6); }, "vertex 6 out of range (6 vertices)"},
      {"wide normal record", [](auto& b, auto& s) { put16(b, s.section + u32(b, s.normalSkins + 8) + 12 + 2 + 8, 4); }, "normal 4 out of range (4 normals)"},
      {"packed record", [](auto& b, auto& s) { b[s.section + u32(b, s.vertexSkins + 12 + 8) + 4 + 4 + 7] = 6; }, "vertex 6 out of range"},
      {"corner vertex", [](auto& b, auto& s) { put16(b, s.groupData(b, 0, 0), 6); }, "mesh 0 group 0: vertex 6 out of range (6 vertices)"},
      {"corner normal", [](auto& b, auto& s) { put16(b, s.groupData(b, 0, 0) + 10, 4); }, "mesh 0 group 0: normal 4 out of range (4 normals)"},
      {"texture image", [](auto& b, auto& s) { b[s.textures + 32 + 16 + 4] = 3; }, "texture 1: image 3 out of range (3 images)"},
      {"texture palette", [](auto& b, auto& s) { b[s.textures + 32 + 5] = 2; }, "texture 0: palette 2 out of range (2 palettes)"},
      {"skin bone 512", [](auto& b, auto& s) { put16(b, s.normalSkins, 512); }, "normal skin entry 0: bone 512 beyond the pose tables"},
      {"skin bone 511", [](auto& b, auto& s) { put16(b, s.normalSkins, 511); }, ""},
      {"default bone 512", [](auto& b, auto& s) { put16(b, s.mesh(1), 512); }, "mesh 1: default bone 512"},
      {"default bone 511", [](auto& b, auto& s) { put16(b, s.mesh(1), 511); }, ""},
      {"parent 512", [](auto& b, auto& s) { put16(b, s.bones + 40, 512); }, "bone 2: parent 512 beyond the pose tables"},
      {"parent 511, past boneCount", [](auto& b, auto& s) { put16(b, s.bones + 40, 511); }, ""},
      {"root parent 0xFFFF", [](auto& b, auto& s) { put16(b, s.bones, 0xFFFF); }, ""},
  });
}

// Tables moved to the end of the file and cut right after the last byte the reader reads of
// them: the bytes of a record that are never read may lie past the end.
TEST(ModelHostile, TablesMayEndAfterTheirLastReadByte) {
  // Returns where the tail starts, counted from the start of the file. Header words take that
  // value as it is; offsets inside the mesh section need s.section subtracted first.
  auto append = [](std::vector<uint8_t>& b, std::vector<uint8_t> tail) {
    const auto at = static_cast<uint32_t>(b.size());
    b.insert(b.end(), tail.begin(), tail.end());
    return at;
  };
  // An empty model whose section named by the header word at `word` is `size` zero bytes at the end.
  auto emptySectionAtEnd = [&](uint32_t word, size_t size) {
    auto b = writeOrDie(ModelDescription{});
    // append is an argument and so finishes before put32 writes. The growth of b does no harm,
    // since put32 holds a reference to the vector and not to its storage.
    put32(b, word, append(b, std::vector<uint8_t>(size, 0)));
    return b;
  };
  const struct {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    std::function<void(const Model&)> check;
  } cases[] = {
      {"mesh section header of 40 bytes (counts 0)", [&] { return emptySectionAtEnd(16, 40); },
       [](const Model& m) { EXPECT_EQ(m.meshCount, 0u); }},
      {"last mesh entry of 24 bytes",
       [&] {
         auto b = writeOrDie(richModel());
         const Spots s(b);
         // Copies entry 0 whole and 24 bytes of entry 1, up to the end of the normal count at
         // bytes 22 and 23. The copied offsets count from the section, not from the table, so they
         // still find the same arrays after the move.
         std::vector<uint8_t> table(b.begin() + static_cast<std::ptrdiff_t>(s.mesh(0)),
                                    b.begin() + static_cast<std::ptrdiff_t>(s.mesh(1) + 24));
         put32(b, s.section + 16, static_cast<uint32_t>(append(b, table) - s.section));
         return b;
       },
       [](const Model& m) {
         ASSERT_EQ(m.meshCount, 2u);
         EXPECT_EQ(m.meshes[1].normalCount, loadOrDie(writeOrDie(richModel())).meshes[1].normalCount);
         // Ten triangles from mesh 0 and one from mesh 1, so the moved entries still lead to their
         // groups.
         EXPECT_EQ(getTriangleTotal(m), 11);
       }},
      {"strip packet of 3 bytes without strips",
       [&] {
         auto b = writeOrDie(richModel());
         const Spots s(b);
         put32(b, s.groupEntry(b, 0, 2) + 4, 1);
         // The packet gives its size as 1 unit, which is 16 bytes (the 64-byte packet of the
         // golden test says 4), yet only 3 bytes exist. It must load because the strip count in
         // the third byte is 0 and nothing after it is needed.
         put32(b, s.groupEntry(b, 0, 2) + 8, static_cast<uint32_t>(append(b, {1, 0, 0}) - s.section));
         return b;
       },
       [](const Model& m) {
         ASSERT_EQ(m.meshes[0].groups[2].stripPackets.size(), 1u);
         EXPECT_EQ(m.meshes[0].groups[2].stripPackets[0].stripCount, 0u);
       }},
      {"texture section header of 16 bytes (counts 0)", [&] { return emptySectionAtEnd(24, 16); },
       [](const Model& m) { EXPECT_EQ(m.imageCount, 0u); }},
      {"last image header of 12 bytes (an image without pixels)",
       [&] {
         ModelDescription d;
         d.images = {WriterImage{0, 5, {}}};
         auto b = writeOrDie(d);
         // No textures or palettes: the header list starts at the first block position.
         const uint64_t headers = alignToBlock(u32(b, 24) + 32 + 4);
         // Makes sure that the resize below shortens the file. On a shorter one it would append
         // zeros and the case would prove nothing.
         EXPECT_GE(b.size(), headers + 16);
         // Keeps the header up to the end of the height at bytes 10 and 11, which the check then
         // reads back as 5.
         b.resize(headers + 12);
         return b;
       },
       [](const Model& m) {
         ASSERT_EQ(m.imageCount, 1u);
         EXPECT_EQ(m.images[0].height, 5);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = c.make();
    Model model;
    const auto error = loadCopy(model, bytes, bytes.size());
    // The streamed text is evaluated only when the expectation fails, so the error is dereferenced
    // only if there is one.
    EXPECT_FALSE(error) << formatLoadError("m.zvm", *error);
    // EXPECT_FALSE does not end the test, so a model that failed to load must be kept from the
    // check.
    if (!error) c.check(model);
  }
}

TEST(ModelHostile, IndicesKeptAsStored) {
  // Parents and default bones below 512 load as stored, even at or past boneCount.
  auto bytes = writeOrDie(richModel());
  const Spots s(bytes);
  // Bone 1 starts 20 bytes into the table, and its parent is the first field.
  put16(bytes, s.bones + 20, 400);
  put16(bytes, s.mesh(0), 300);
  const Model model = loadOrDie(bytes);
  EXPECT_EQ(model.bones[1].parent, 400u);
  // The default bone shows up in the influences of vertex 5, so the stored 300 must survive the
  // building of the skin and not just the reading of the mesh entry.
  EXPECT_EQ(model.meshes[0].vertexSkins.influencesOf(5)[0].boneIndex, 300);
}

// One mesh with a list of corners, for the chain cases.
ModelDescription chainModel(std::vector<WriterCorner> corners, size_t vertices = 4) {
  ModelDescription d;
  WriterMesh mesh;
  mesh.vertices.assign(vertices, {0, 0, 0});
  mesh.normals.assign(4, {0, 0, 1});
  WriterGroup group;
  group.corners = std::move(corners);
  mesh.groups = {group};
  d.meshes = {mesh};
  return d;
}

TEST(ModelHostile, BackReferenceChains) {
  // A word with the top bit set is a back-reference, and its low 15 bits are r. Vertex r = 0
  // points at itself and so never ends; 0xFFFF goes back 32767 words, or 65534 bytes. The 129
  // vertices make index 128 valid: its low byte 0x80 becomes the high byte of the word read at q -
  // 1. In the case that loads, that word is made of two zero bytes instead and gives normal 0.
  const struct {
    const char* name;
    std::vector<WriterCorner> corners;
    size_t vertices;
    const char* message;
  } cases[] = {
      {"vertex r = 0", {corner(0, 0), corner(1, 1), {0x8000, 0, 0, 0}}, 4, "endless vertex back-reference chain"},
      // The first normal step with r = 0 reads a new word at q - 1 (c0's last byte and c1's
      // first: 0x8000); the second r = 0 would read it forever.
      {"normal r = 0 once", {corner(0, 0), corner(128, 0), {0, 0x8000, 0, 0}}, 129, ""},
      {"normal r = 0, then r = 0", {corner(0, 0), {128, 0x8000, 0, 0}, corner(0, 0)}, 129, "endless normal back-reference chain"},
      {"vertex before the file", {{0xFFFF, 0, 0, 0}, corner(0, 0), corner(0, 0)}, 4, "vertex back-reference before the start"},
      {"normal before the file", {{0, 0xFFFF, 0, 0}, corner(0, 0), corner(0, 0)}, 4, "normal back-reference before the start"},
      // r = 1 steps back 2 bytes, onto the v word of the corner before.
      {"chain off the corners", {{0, 0, 0, 5}, {0x8001, 0, 0, 0}, corner(0, 0)}, 3, "vertex 5 out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = loadError(writeOrDie(chainModel(c.corners, c.vertices)));
    if (*c.message == 0) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
  }
}

TEST(ModelHostile, TooManyInfluences) {
  ModelDescription d;
  WriterMesh mesh;
  mesh.vertices.assign(1, {0, 0, 0});
  mesh.normals.assign(1, {0, 0, 1});
  d.meshes = {mesh};
  // This one influence and the 50 added below all name vertex 0, which brings that vertex to 51,
  // one above the limit. Bone 1 does not exist in this model, but it is below 512 and so raises no
  // error of its own.
  WriterSkinEntry entry{1, 0, true, {}, {{0, 0, 0, 0, 100}}, {}, 0};
  for (int i = 0; i < 50; ++i) entry.added.push_back({0, 0, 0, 0, 100});  // the 51st influence
  d.vertexSkins = {entry};
  d.normalSkins = {WriterSkinEntry{}};
  EXPECT_NE(loadError(writeOrDie(d)).find("vertex skin entry 0 added influences: more than 50 influences"),
            std::string::npos);
}

TEST(ModelHostile, RepeatedPacketsAreBounded) {
  // Packets of size 0 all lie on one spot; a huge packet count must not multiply the work.
  ModelDescription d = chainModel({});
  // Flags of 3 make the group hold strip packets, so the empty corner list from chainModel is not
  // what gets written.
  d.meshes[0].groups[0].flags = 3;
  d.meshes[0].groups[0].packets = {WriterPacket{{{corner(0, 0), corner(1, 1), corner(2, 2)}}, 0}};
  auto bytes = writeOrDie(d);
  const Spots s(bytes);
  // One byte is enough: the packet is 8 + 3 * 8 = 32 bytes, or 2 units, so the high byte of its
  // size is already 0.
  bytes[s.groupData(bytes, 0, 0)] = 0;                        // packet size 0
  // Unbounded, the same 32 bytes would be read as a million triangles with three million corners.
  put32(bytes, s.groupEntry(bytes, 0, 0) + 4, 1000000);       // a million packets
  // Matches only the start of the limit message, so it does not matter whether the corner or the
  // packet limit answers first.
  EXPECT_NE(loadError(bytes).find("more "), std::string::npos);
}

TEST(ModelHostile, SharedVertexArraysAreBounded) {
  // Many meshes pointing at one vertex array would make skin records far beyond the file size.
  ModelDescription d;
  WriterMesh mesh;
  mesh.vertices.assign(1000, {0, 0, 0});
  // Only mesh 0 is written with vertices. The other 19 are empty and get their count and offset
  // patched in below.
  for (int i = 0; i < 20; ++i) d.meshes.push_back(i == 0 ? mesh : WriterMesh{});
  auto bytes = writeOrDie(d);
  const Spots s(bytes);
  for (uint32_t m = 1; m < 20; ++m) {
    put16(bytes, s.mesh(m) + 4, 1000);
    // The offset counts from the section for every mesh, so copying the word unchanged shares the
    // array. The file then claims 20 * 1000 = 20000 vertices but stores 1000. Every array by
    // itself lies inside the file, so only a limit on the total can reject it.
    put32(bytes, s.mesh(m) + 8, u32(bytes, s.mesh(0) + 8));
  }
  EXPECT_NE(loadError(bytes).find("more vertices and normals than the file can hold"), std::string::npos);
}

}  // namespace
