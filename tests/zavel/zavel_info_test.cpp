// `zavel info` run as a program on files made by the writers: exit status, the one-line
// error, the summary and the exact JSON keys.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/zavel/zavel_program.h"

#include "formats/bundle/bundle.h"
#include "tests/model/model_fixtures.h"
#include "formats/bytes/value_readers.h"

namespace {

namespace fs = std::filesystem;

using ZavelInfo = ZavelProgramTest;

// Returns the names at one level of an object; nested objects need a call of their own. Compared
// with a literal set, it makes a test fail on an extra key as well as on a missing one.
std::set<std::string> keys(const nlohmann::json& object) {
  std::set<std::string> out;
  for (const auto& item : object.items()) out.insert(item.key());
  return out;
}

// Checks a failed run: status 1, nothing on standard output (so no half-written JSON either), and
// one line on standard error that contains `part`. An empty `part` is found in any text, so such a
// call checks the shape alone.
void expectOneLineError(const Outcome& r, const std::string& part) {
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty());
  // This has to stop the helper. With empty text, find() gives npos and size() - 1 wraps round to
  // the same value, so the next check would pass.
  ASSERT_FALSE(r.err.empty());
  // The first newline must also be the last character: for "abc\n" both sides are 3. Text without
  // a newline gives npos and fails.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // exactly one line
  EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
}

TEST_F(ZavelInfo, UsageErrors) {
  // A real model, so that the cases naming it can fail over their arguments and not over a file
  // that can't be read.
  const std::string model = file("m.zvm", writeOrDie(richModel()));
  const struct {
    std::string args;
    int status;
  } cases[] = {
      {"", 2},
      {"frob", 2},
      {"info", 2},
      {"info --json", 2},
      {"info --pose '" + model + "'", 2},
      {"info '" + model + "' '" + model + "'", 2},
      {"info notes.txt", 2},
      {"info " + (dir_ / "dir.zvb" / "noextension").string(), 2},  // the "." is in the directory
      {"--help", 0},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    // The usage text is looked for on standard error, and just for the rejected calls; --help is
    // checked by its status alone.
    if (c.status == 2) {
      EXPECT_NE(r.err.find("usage: zavel info"), std::string::npos);
    }
  }
}

TEST_F(ZavelInfo, MissingFile) {
  expectOneLineError(run("info " + (dir_ / "absent.zvm").string()), "absent.zvm");
}

TEST_F(ZavelInfo, SummaryOfAModel) {
  // The extension is in mixed case on purpose: it must still be taken as a model file.
  const Outcome r = run("info '" + file("rich.ZvM", writeOrDie(richModel())) + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  // The totals span both meshes: mesh 0 has 10 of the 11 triangles, which leaves 1 for the other.
  // An image without pixels, 0 x 5, still gets its line.
  for (const char* line : {"model file", "meshes: 2, bones: 3, triangles: 11", "mesh 0: 6 vertices, 4 normals, 3 groups, 10 triangles",
                           "palettes: 2", "image 1: 0 x 5", "texture 2: 2 x 2, image 0, palette 1", "floats 2"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

TEST_F(ZavelInfo, JsonKeysAndValues) {
  const nlohmann::json j = json(file("rich.zvm", writeOrDie(richModel())));
  // A model on its own still has the "animationSets" key, so the top level has the same keys
  // whether or not there are sets.
  EXPECT_EQ(keys(j), (std::set<std::string>{"kind", "model", "animationSets"}));
  EXPECT_EQ(j["kind"], "model");
  const nlohmann::json& m = j["model"];
  EXPECT_EQ(keys(m), (std::set<std::string>{"header", "meshCount", "skinEntryCount", "boneCount", "triangleTotal",
                                            "bones", "meshes", "paletteCount", "imageCount", "textureCount",
                                            "palettes", "images", "textures", "aux"}));
  EXPECT_EQ(m["header"].size(), 26u);
  EXPECT_EQ(m["header"][0], 0xDEADBEEFu);
  EXPECT_EQ(m["triangleTotal"], 11);
  EXPECT_EQ(keys(m["bones"][1]), (std::set<std::string>{"parent", "rotation", "translation", "scale"}));
  // The text is compared because the float nearest 3.14, widened to double, would print as
  // 3.1400001049041748.
  EXPECT_EQ(m["bones"][1]["rotation"].dump(), "[3.14,0.0,-1.57]");  // floats in their shortest form
  EXPECT_EQ(m["bones"][1]["scale"].dump(), "[0.5,1.0,15.999756]");

  const nlohmann::json& mesh = m["meshes"][0];
  EXPECT_EQ(keys(mesh), (std::set<std::string>{"defaultBone", "vertexCount", "normalCount", "groups", "vertices",
                                               "normals", "vertexSkins", "normalSkins", "triangles"}));
  // dump() writes an object's keys in alphabetical order, whatever order they were added in, so a
  // literal can be compared as it stands.
  EXPECT_EQ(mesh["groups"][0].dump(), R"({"count":2,"flags":18,"textureIndex":1})");
  EXPECT_EQ(mesh["vertices"][5].dump(), "[-100.0,-200.0,300.0]");
  EXPECT_EQ(mesh["vertexSkins"][1].size(), 3u);
  EXPECT_EQ(keys(mesh["vertexSkins"][1][0]), (std::set<std::string>{"bone", "offset", "weight"}));
  // 128 of 255 on a scale of 10000 is about 5019.61. The comparison is exact, so the weight must
  // keep the precision of a double; rounded to a float's shortest form it would differ.
  EXPECT_EQ(mesh["vertexSkins"][1][2]["weight"], 128 * 10000.0 / 255);
  EXPECT_TRUE(mesh["vertexSkins"][5][0]["weight"].is_null());  // default binding
  EXPECT_EQ(mesh["triangles"][0].dump(),
            R"({"name":0,"normal":[2,1,0],"textureIndex":1,"u":[16.0,-3.0,1.5],"v":[17.0,0.0625,2.25],"vertex":[2,1,0]})");

  const WriterPalette palette = rampPalette(3);
  // A palette is reported as the CRC-32 of its 1024 bytes, not as colours. The inner crc32 call
  // with Z_NULL gives zlib's starting value.
  EXPECT_EQ(m["palettes"][1], crc32(crc32(0, Z_NULL, 0), palette.data(), 1024));
  EXPECT_EQ(keys(m["images"][0]), (std::set<std::string>{"width", "height", "pixelsCrc32"}));
  // The CRC-32 of zero bytes is 0, so an empty image has a number here and not null.
  EXPECT_EQ(m["images"][1]["pixelsCrc32"], 0);  // no pixels
  EXPECT_EQ(keys(m["textures"][0]), (std::set<std::string>{"imageIndex", "paletteIndex", "width", "height", "rgbaCrc32"}));

  const nlohmann::json& aux = m["aux"];
  EXPECT_EQ(keys(aux), (std::set<std::string>{"entries", "header", "shorts", "wordsA", "wordsB", "wordsC", "floats"}));
  EXPECT_EQ(aux["entries"][0].dump(), "[1,2,3,4,5,6,7,8,65535]");
  // Shorts are signed, so -32768 stays negative, while the words below are unsigned and 0xFFFFFFFF
  // must come out as 4294967295.
  EXPECT_EQ(aux["shorts"].dump(), "[-1,2,-32768]");
  EXPECT_TRUE(aux["wordsB"].is_null());
  EXPECT_EQ(aux["wordsA"].dump(), "[1,4294967295]");
  EXPECT_EQ(aux["floats"].dump(), "[1.5,-0.1]");
}

TEST_F(ZavelInfo, AbsentAuxiliaryTablesAreNull) {
  // An empty description leaves out each table, and those must read null rather than []. The
  // header isn't optional: it stays an array of six zeros.
  const nlohmann::json aux = json(file("empty.zvm", writeOrDie(ModelDescription{})))["model"]["aux"];
  EXPECT_EQ(aux.dump(),
            R"({"entries":null,"floats":null,"header":[0,0,0,0,0,0],"shorts":null,"wordsA":null,"wordsB":null,"wordsC":null})");
}

TEST_F(ZavelInfo, BundleMembersInStreamOrder) {
  const auto model = writeOrDie(richModel());
  const std::vector<uint8_t> set(700, 0);  // a valid set without animations
  const std::string path = (dir_ / "b.zvb").string();
  std::array<BundleMember, 5> members{};
  members[0] = {model.data(), static_cast<uint32_t>(model.size())};
  // Slot 3 is stored as "3.zva" but read as "set 2", since slot 0 is the model and the sets count
  // from 0 after it. The slots left at their defaults are the absent members.
  members[3] = {set.data(), static_cast<uint32_t>(set.size())};
  ASSERT_EQ(writeBundle(path, members).message, "");
  const nlohmann::json j = json(path);
  EXPECT_EQ(j["kind"], "bundle");
  EXPECT_EQ(keys(j), (std::set<std::string>{"kind", "members", "membersEnd", "model", "animationSets"}));
  const std::string modelSize = std::to_string(model.size());
  // Each member is a 512-byte header followed by its data, padded to a multiple of 512. A model of
  // 1000 bytes would fill 1024, which puts the next header at 512 + 1024 = 1536.
  const std::string setHeader = std::to_string(512 + (model.size() + 511) / 512 * 512);
  // The set's own header takes 512 bytes, and its 700 bytes are padded to 1024.
  const std::string end = std::to_string(std::stoul(setHeader) + 512 + 1024);
  EXPECT_EQ(j["members"].dump(), R"([{"headerOffset":0,"heldSize":)" + modelSize +
                                     R"(,"ignored":null,"name":"model.zvm","readAs":"model","size":)" + modelSize +
                                     R"(},{"headerOffset":)" + setHeader +
                                     R"(,"heldSize":700,"ignored":null,"name":"3.zva","readAs":"set 2","size":700}])");
  // Three members are absent: three zero blocks end the stream, and the listing stops at the first.
  EXPECT_EQ(j["membersEnd"].dump(), R"({"offset":)" + end + R"(,"reason":"endOfArchive"})");
  // A model must give the same JSON from inside a Bundle as from a file of its own.
  EXPECT_EQ(j["model"], json(file("same.zvm", model))["model"]);

  const Outcome text = run("info '" + path + "'");
  EXPECT_NE(text.out.find("  3.zva  700 bytes  read: set 2\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  end-of-archive block at 0x"), std::string::npos) << text.out;
}

// A Bundle made by the system's tar holds what our writer never writes: a foreign member, a name
// in capitals and a name twice. Every member is listed as `tar -tvR` lists it (its block number
// is its header offset / 512), and each is marked as the Bundle reader takes it.
TEST_F(ZavelInfo, BundleMembersAsTarListsThem) {
  file("model.zvm", writeOrDie(richModel()));
  file("notes.txt", std::vector<uint8_t>(11, 'n'));
  file("1.zva", std::vector<uint8_t>(700, 0));  // a valid set without animations
  // This needs a file system that tells letter case apart; otherwise it would overwrite the 1.zva
  // just made.
  file("1.ZVA", std::vector<uint8_t>(20, 0));
  shell("tar --format=v7 -cf b.tar model.zvm notes.txt 1.zva 1.ZVA");
  // The same name with another size is appended as a second member. The sizes, 700 and 30, later
  // show which of the two was read. Compression comes last because tar can't append to a
  // compressed archive.
  file("1.zva", std::vector<uint8_t>(30, 0));
  shell("tar --format=v7 -rf b.tar 1.zva && gzip -9 -c b.tar > b.zvb");

  // "block N: -rw-r--r-- 0/0 SIZE DATE TIME NAME", and "block N: ** Block of NULs **" at the end.
  struct Listed {
    std::string name;
    uint64_t size;
    uint64_t offset;
  };
  std::vector<Listed> tar;
  uint64_t endBlock = 0;
  std::istringstream lines(shell("tar -tvRzf b.zvb"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string block, number, mode, owner, date, time, name;
    uint64_t size = 0;
    words >> block >> number >> mode;
    // The word read is like "3:"; stoull stops at the colon and gives 3.
    const uint64_t at = std::stoull(number);
    // The closing line has "**" where a member has its mode. It gives the end offset and must not
    // be counted as a member.
    if (mode == "**") {
      endBlock = at;
      continue;
    }
    words >> owner >> size >> date >> time >> name;
    tar.push_back({name, size, at * 512});
  }
  // The loop below indexes `marks` by position, so a different number of members has to stop the
  // test here.
  ASSERT_EQ(tar.size(), 5u);

  const std::string path = (dir_ / "b.zvb").string();
  const nlohmann::json j = json("'" + path + "'");
  const nlohmann::json& members = j["members"];
  ASSERT_EQ(members.size(), tar.size()) << members.dump();
  const struct {
    const char* readAs;
    const char* ignored;
  } marks[] = {{"model", nullptr}, {nullptr, "foreign name"}, {"set 0", nullptr}, {nullptr, "other letter case"},
               {nullptr, "later duplicate"}};
  // A null pointer must become a JSON null explicitly, because building a JSON string from it
  // would be undefined.
  auto orNull = [](const char* text) { return text ? nlohmann::json(text) : nlohmann::json(nullptr); };
  std::string expected = "members:\n";
  for (size_t i = 0; i < tar.size(); ++i) {
    SCOPED_TRACE(tar[i].name);
    EXPECT_EQ(members[i]["name"], tar[i].name);
    EXPECT_EQ(members[i]["size"], tar[i].size);
    EXPECT_EQ(members[i]["heldSize"], tar[i].size);
    EXPECT_EQ(members[i]["headerOffset"], tar[i].offset);
    EXPECT_EQ(members[i]["readAs"], orNull(marks[i].readAs));
    EXPECT_EQ(members[i]["ignored"], orNull(marks[i].ignored));
    // The lines are gathered into one string and searched for as a block, so their order is
    // checked too, and that nothing stands between them or before the end-of-archive line.
    expected += "  " + tar[i].name + "  " + std::to_string(tar[i].size) + " bytes  " +
                (marks[i].readAs ? std::string("read: ") + marks[i].readAs : std::string("ignored: ") + marks[i].ignored) +
                "\n";
  }
  EXPECT_EQ(j["membersEnd"]["reason"], "endOfArchive");
  EXPECT_EQ(j["membersEnd"]["offset"], endBlock * 512);
  // The set read is the first 1.zva, of 700 bytes.
  EXPECT_EQ(j["animationSets"][0]["member"], "1.zva");
  EXPECT_EQ(j["animationSets"][0]["size"], 700);

  const Outcome text = run("info '" + path + "'");
  EXPECT_EQ(text.status, 0) << text.err;
  std::ostringstream end;
  end << "  end-of-archive block at 0x" << std::hex << endBlock * 512 << "\n";
  EXPECT_NE(text.out.find(expected + end.str()), std::string::npos) << text.out;
}

TEST_F(ZavelInfo, BundleWithoutModel) {
  const std::vector<uint8_t> set(10, 1);
  const std::string path = (dir_ / "nomodel.zvb").string();
  std::array<BundleMember, 5> members{};
  members[1] = {set.data(), static_cast<uint32_t>(set.size())};
  ASSERT_EQ(writeBundle(path, members).message, "");
  expectOneLineError(run("info '" + path + "'"), "no \"model.zvm\"");
}

TEST_F(ZavelInfo, BundleModelErrorNamesTheMember) {
  auto model = writeOrDie(richModel());
  // Only the model is cut; the Bundle around it is written whole. The error therefore comes from
  // reading the member, and must name both the Bundle and the member.
  model.resize(model.size() / 2);
  const std::string path = (dir_ / "cut.zvb").string();
  std::array<BundleMember, 5> members{};
  members[0] = {model.data(), static_cast<uint32_t>(model.size())};
  ASSERT_EQ(writeBundle(path, members).message, "");
  expectOneLineError(run("info --json '" + path + "'"), "cut.zvb: model.zvm: ");
}

// A Bundle cut short, as `head -c` cuts it, is said to be cut before anything about its model.
TEST_F(ZavelInfo, CutBundleSaysItIsCutFirst) {
  const std::vector<uint8_t> model = writeOrDie(richModel());
  const std::string whole = (dir_ / "whole.zvb").string();
  std::array<BundleMember, 5> members{};
  members[0] = {model.data(), static_cast<uint32_t>(model.size())};
  ASSERT_EQ(writeBundle(whole, members).message, "");
  const std::vector<uint8_t> bytes = test_support::readBytes(whole);
  // The first cut, at 5 bytes, falls inside the 10-byte gzip header; the others are fractions of
  // the compressed size.
  for (const size_t at : {size_t{5}, bytes.size() / 10, bytes.size() / 3, bytes.size() / 2, bytes.size() * 4 / 5}) {
    SCOPED_TRACE(at);
    const std::string path = file("cut.zvb", {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at)});
    for (const char* mode : {"", "--json "}) {
      const Outcome r = run(std::string("info ") + mode + "'" + path + "'");
      expectOneLineError(r, "");
      // rfind with position 0 tries the start of the text alone, so this is a check of the prefix.
      EXPECT_EQ(r.err.rfind("zavel info: " + path + ": the file is cut: ", 0), 0u) << r.err;
    }
  }
}

TEST_F(ZavelInfo, AnimationSetKind) {
  const nlohmann::json j = json(file("set.ZVA", std::vector<uint8_t>(16, 0)));
  EXPECT_EQ(j["kind"], "animation");
}

TEST_F(ZavelInfo, CorruptFilesExitWithOneLine) {
  const auto clean = writeOrDie(richModel());
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  for (size_t size : {size_t{0}, size_t{50}, size_t{104}, size_t{200}, clean.size() / 3, clean.size() / 2,
                      clean.size() - 20}) {
    cases.emplace_back("truncated to " + std::to_string(size), std::vector<uint8_t>(clean.begin(), clean.begin() + size));
  }
  auto offset = clean;
  offset[16] = offset[17] = offset[18] = offset[19] = 0xFF;  // mesh section past the end
  cases.emplace_back("mesh section offset", offset);
  auto count = clean;
  uint32_t textures = 0;
  // The word at offset 24 says where the texture section starts, and the image count lies 12 bytes
  // into it. The assertion keeps a failed read from sending the writes below to the wrong place.
  ASSERT_TRUE(readU32(ByteSpan(clean), 24, textures));
  count[textures + 12] = count[textures + 13] = count[textures + 14] = count[textures + 15] = 0xFF;
  cases.emplace_back("image count", count);
  auto chain = writeOrDie([] {
    ModelDescription d;
    WriterMesh mesh;
    mesh.vertices.assign(2, {0, 0, 0});
    mesh.normals.assign(2, {0, 0, 1});
    WriterGroup group;
    // The writer accepts this group, so it is up to the reader to reject the file.
    group.corners = {corner(0, 0), {0x8000, 0, 0, 0}, corner(1, 1)};
    mesh.groups = {group};
    d.meshes = {mesh};
    return d;
  }());
  cases.emplace_back("endless chain", chain);
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::string path = file("bad.zvm", bytes);
    for (const char* mode : {"", "--json "}) expectOneLineError(run(std::string("info ") + mode + "'" + path + "'"), "bad.zvm: ");
    // Beyond the file's name, the message for each of these cases must say where in the data
    // reading failed, even for the empty file.
    EXPECT_NE(run("info '" + path + "'").err.find(" at offset 0x"), std::string::npos);
  }
}

}  // namespace
