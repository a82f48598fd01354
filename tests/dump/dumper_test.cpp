// Runs the real zaveldumper in a temporary directory on images made by the image builder, and
// checks its output with our Bundle reader and with the system's tar.
#include "formats/bundle/bundle.h"
#include "formats/bundle/bundle_format.h"
#include "sample/demo_image.h"
#include "formats/archive/image_builder.h"
#include "formats/archive/archive.h"
#include "formats/archive/archive_format.h"
#include "dump/dump.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test_support::readBytes;
using test_support::readText;
using test_support::ScratchFolder;
using test_support::writeBytes;
using RunResult = test_support::CommandRun;

// Runs the dumper in `dir` with the given argument text (already quoted). A non-zero
// `fileSizeLimitKiB` limits the size of the files it writes, with SIGXFSZ ignored, so a write
// past the limit fails with EFBIG as one on a full disk fails with ENOSPC. `environment` goes
// before the program (e.g. "ZAVEL_DUMP_WORKERS=2"); with `combined`, standard error goes where
// standard output goes, into `out`.
RunResult runDumper(const fs::path& dir, const std::string& arguments, uint64_t fileSizeLimitKiB = 0,
                    const std::string& environment = "", bool combined = false) {
  const std::string limit = fileSizeLimitKiB == 0 ? "" :
      "ulimit -f " + std::to_string(fileSizeLimitKiB) + "; trap '' XFSZ; ";
  return test_support::runShell("bash -c \"" + limit + "exec env " + environment + " '" ZAVELDUMPER_PATH "' " +
                                    arguments + "\"" + (combined ? " 2>&1" : ""),
                                dir);
}

// A shell command's standard output.
std::string shell(const std::string& command) { return test_support::runShell(command).out; }

// Content kinds: text-like, run-heavy and noise.
std::vector<uint8_t> text(uint32_t seed, size_t size) {
  static const char* words[] = {"bone ", "mesh ", "strip ", "frame ", "track ", "joint "};
  std::vector<uint8_t> out;
  for (uint32_t i = seed; out.size() < size; ++i) {
    for (const char* w = words[(i * 7) % 6]; *w != 0 && out.size() < size; ++w) out.push_back(static_cast<uint8_t>(*w));
  }
  return out;
}
std::vector<uint8_t> runs(uint32_t seed, size_t size) {
  std::vector<uint8_t> out;
  for (uint32_t i = 0; out.size() < size; ++i) out.insert(out.end(), std::min<size_t>(size - out.size(), 1 + (i * 37 + seed) % 700), static_cast<uint8_t>(i + seed));
  return out;
}
std::vector<uint8_t> noise(uint32_t seed, size_t size) {
  std::vector<uint8_t> out(size);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : out) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return out;
}

ImageEntry packed(const std::vector<uint8_t>& content, uint8_t type) { return packedEntry(content, type); }
ImageEntry plain(const std::vector<uint8_t>& content) { return plainEntry(content); }
ImageEntry empty() { return emptyEntry(); }

// Several folders: compressed and plain entries, empty entries and members, a folder of 12
// entries spilling into the next, an all-empty group, an empty folder, and a last folder
// spilling past the last entry.
std::array<std::vector<ImageEntry>, 6> mainFolders() {
  ImageEntry zeroSizePacked = packed({}, kPackType1);
  return {{
      {packed(text(1, 3000), 1), packed(runs(2, 5000), 2), plain(noise(3, 1024)), empty(), packed(text(4, 800), 0),
       plain(text(5, 2048)), empty(), zeroSizePacked, plain({}), packed(noise(6, 4096), 2),
       packed(text(7, 640), 1), plain(runs(8, 104))},
      {packed(text(9, 1600), 2), plain(noise(10, 80)), empty(), packed(runs(11, 70000), 1), plain(text(12, 16)),
       empty(), empty(), empty(), empty(), empty(),
       packed(text(13, 24), 1), empty(), empty(), empty(), empty()},
      {},
      {plain(noise(14, 3 * 2048)), plain(text(15, 8)), plain(runs(16, 4104)), plain(text(17, 2040)), plain(noise(18, 2056))},
      {packed(noise(19, 9000), 1), packed(noise(20, 9000), 2), packed(runs(21, 300000), 2), empty(), packed(text(22, 65536), 1)},
      {packed(text(23, 1000), 2), plain(text(24, 48)), packed(runs(25, 888), 1)},
  }};
}

struct Expected {
  std::map<std::string, std::array<std::optional<std::vector<uint8_t>>, 5>> bundles;  // "pc/0000.zvb"
  std::string out;
};

// What a run must produce: groups of five from each folder's first entry, members from the
// non-empty entries of non-zero size, two progress lines per compressed member.
Expected expectedRun(const ImageLayout& layout) {
  Expected expected;
  for (const DumpedFolder& dumped : kDumpedFolders) {
    int64_t first = layout.folderIndex[dumped.folder];
    int64_t count = layout.folderIndex[dumped.folder + 1] - first;
    for (int64_t g = 0; g < count; g += 5) {
      std::array<std::optional<std::vector<uint8_t>>, 5> members;
      bool any = false;
      for (int k = 0; k < 5; ++k) {
        size_t index = static_cast<size_t>(first + g + k);
        if (index >= layout.entries.size()) continue;
        const ImageEntry& entry = layout.entries[index];
        if (entry.kind == EntryKind::kPlain && !entry.bytes.empty()) {
          members[k] = entry.bytes;
        } else if (entry.kind == EntryKind::kPacked && entry.unpackedSize > 0) {
          std::vector<uint8_t> content;
          expected.out += "Unpack type " + std::to_string(entry.bytes[0]) + "\nUnpack done\n";
          members[k] = content;  // filled in by the caller from the source content
        }
        any = any || members[k].has_value();
      }
      if (!any) continue;
      char name[32];
      std::snprintf(name, sizeof name, "%s/%04d.zvb", dumped.directory, static_cast<int>(g / 5));
      expected.bundles[name] = members;
    }
  }
  return expected;
}

std::set<std::string> bundlesOnDisk(const fs::path& dir) {
  std::set<std::string> names;
  for (const DumpedFolder& dumped : kDumpedFolders) {
    if (!fs::is_directory(dir / dumped.directory)) continue;
    for (const auto& file : fs::directory_iterator(dir / dumped.directory)) {
      names.insert(std::string(dumped.directory) + "/" + file.path().filename().string());
    }
  }
  return names;
}

// The Bundles on disk in the order the dumper writes them: folder by folder, then by number.
std::vector<std::string> bundlesInWritingOrder(const fs::path& dir) {
  std::vector<std::string> names;
  for (const DumpedFolder& dumped : kDumpedFolders) {
    const std::string prefix = std::string(dumped.directory) + "/";
    for (const std::string& name : bundlesOnDisk(dir)) {
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
  }
  return names;
}

// Every name in the dump's folders that is not a finished Bundle (temporary files are hidden
// ".NAME.tmp-XXXXXX" names).
std::set<std::string> strayFiles(const fs::path& dir) {
  std::set<std::string> stray;
  for (const std::string& name : bundlesOnDisk(dir)) {
    if (name.find("/.") != std::string::npos || name.size() < 4 || name.substr(name.size() - 4) != ".zvb") {
      stray.insert(name);
    }
  }
  return stray;
}

// A finished Bundle: the system's gzip accepts it and our reader finds its model.
void expectCompleteBundle(const fs::path& path) {
  EXPECT_EQ(std::system(("gzip -t '" + path.string() + "' 2>/dev/null").c_str()), 0) << path;
  LoadedBundle bundle = loadBundle(path.string());
  EXPECT_EQ(bundle.error, "") << path;
  EXPECT_GT(bundleMemberSize(bundle.buffer.get(), "model.zvm", bundle.length), 0) << path;
}

void patchU32(std::vector<uint8_t>& image, uint64_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t fileTableWord(const std::vector<uint8_t>& image, uint32_t entry) {
  const uint8_t* p = &image[kFileTableOffset + 4 * entry];
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

class DumperRun : public testing::Test {
 protected:
  void SetUp() override {
    work = temp.path / "work";
    fs::create_directory(work);
  }
  ScratchFolder temp{"dumper"};
  fs::path work;
};

TEST_F(DumperRun, WritesEveryModelGroupAsABundle) {
  // Source contents by file-table entry, for the members of compressed entries.
  std::array<std::vector<ImageEntry>, 6> folders = mainFolders();
  ImageLayout layout = modelFolderLayout(folders);
  std::map<size_t, std::vector<uint8_t>> sources;
  {
    // Unpacked contents, in the same order as the layout's entries.
    std::vector<std::vector<uint8_t>> contents = {
        text(1, 3000), runs(2, 5000), {}, {}, text(4, 800), {}, {}, {}, {}, noise(6, 4096), text(7, 640), {},
        text(9, 1600), {}, {}, runs(11, 70000), {}, {}, {}, {}, {}, {}, text(13, 24), {}, {}, {}, {},
        {}, {}, {}, {}, {},
        noise(19, 9000), noise(20, 9000), runs(21, 300000), {}, text(22, 65536),
        text(23, 1000), {}, runs(25, 888)};
    ASSERT_EQ(contents.size() + 16, layout.entries.size());
    for (size_t i = 0; i < contents.size(); ++i) sources[i + 16] = contents[i];
  }
  ASSERT_TRUE(fs::exists(ZAVELDUMPER_PATH));
  std::string error;
  writeBytes(work / "image.bin", buildImage(layout, &error));
  ASSERT_EQ(error, "");

  RunResult run = runDumper(work, "image.bin");
  EXPECT_EQ(run.status, 0);
  // One line at the end says what the run did; mon's second group has no member.
  EXPECT_EQ(run.err, "zaveldumper: image.bin: done: 8 Bundles written, 1 group empty, 0 entries skipped, 0 cut\n");

  Expected expected = expectedRun(layout);
  // Compressed members hold their unpacked content.
  for (const DumpedFolder& dumped : kDumpedFolders) {
    int64_t first = layout.folderIndex[dumped.folder];
    for (auto& [name, members] : expected.bundles) {
      if (name.rfind(std::string(dumped.directory) + "/", 0) != 0) continue;
      int g = std::stoi(name.substr(name.find('/') + 1)) * 5;
      for (int k = 0; k < 5; ++k) {
        size_t index = static_cast<size_t>(first + g + k);
        if (members[k] && index < layout.entries.size() && layout.entries[index].kind == EntryKind::kPacked) {
          members[k] = sources[index];
        }
      }
    }
  }
  EXPECT_EQ(run.out, expected.out);

  // The shape the rules give for this image, spelled out.
  std::set<std::string> names;
  for (const auto& entry : expected.bundles) names.insert(entry.first);
  const std::set<std::string> spelledOut = {"pc/0000.zvb", "pc/0001.zvb", "pc/0002.zvb", "mon/0000.zvb",
                                            "mon/0002.zvb", "sum/0000.zvb", "wep/0000.zvb", "obj/0000.zvb"};
  EXPECT_EQ(names, spelledOut);
  EXPECT_EQ(bundlesOnDisk(work), spelledOut);
  for (const DumpedFolder& dumped : kDumpedFolders) EXPECT_TRUE(fs::is_directory(work / dumped.directory));

  for (const auto& [name, members] : expected.bundles) {
    SCOPED_TRACE(name);
    fs::path path = work / name;
    LoadedBundle bundle = loadBundle(path.string());
    ASSERT_EQ(bundle.error, "");
    std::string listing = shell("tar -tzvf '" + path.string() + "' 2>/dev/null");
    fs::path extracted = temp.path / ("x-" + name.substr(0, name.find('/')) + name.substr(name.find('/') + 1));
    fs::create_directories(extracted);
    shell("cd '" + extracted.string() + "' && tar -xzf '" + path.string() + "' 2>/dev/null");
    for (int k = 0; k < 5; ++k) {
      const char* member = kBundleMemberNames[k];
      const uint8_t* data = bundleMemberData(bundle.buffer.get(), member, bundle.length);
      if (!members[k]) {
        EXPECT_EQ(data, nullptr) << member;
        EXPECT_EQ(listing.find(member), std::string::npos) << member;
        continue;
      }
      const std::vector<uint8_t>& content = *members[k];
      ASSERT_NE(data, nullptr) << member;
      ASSERT_EQ(bundleMemberSize(bundle.buffer.get(), member, bundle.length), static_cast<int32_t>(content.size()));
      EXPECT_EQ(std::vector<uint8_t>(data, data + content.size()), content) << member;
      EXPECT_NE(listing.find(std::to_string(content.size()) + " "), std::string::npos) << listing;
      EXPECT_NE(listing.find(member), std::string::npos) << listing;
      EXPECT_EQ(readBytes(extracted / member), content) << member << " extracted by tar";
    }
  }
  // The third group of pc takes "2.zva" to "4.zva" from the first entries of mon.
  LoadedBundle spill = loadBundle((work / "pc/0002.zvb").string());
  const uint8_t* spilled = bundleMemberData(spill.buffer.get(), "2.zva", spill.length);
  ASSERT_NE(spilled, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(spilled, spilled + 1600), text(9, 1600));
}

TEST_F(DumperRun, ArgumentsAndUnopenableImages) {
  writeBytes(work / "image.bin", buildImage(modelFolderLayout(mainFolders())));
  fs::create_directory(work / "folder.img");
  const std::string usage =
      "zaveldumper: usage: zaveldumper [--output-dir DIR] ARCHIVE_IMAGE (zaveldumper --help tells more)\n";
  const struct {
    const char* arguments;
    std::string err;
  } cases[] = {
      {"", usage},
      {"image.bin image.bin", usage},
      {"--help image.bin", usage},
      {"missing.bin", "zaveldumper: missing.bin: cannot open: No such file or directory\n"},
      {"folder.img", "zaveldumper: folder.img: is a directory, not an archive image\n"},
      {"--output-dir image.bin", usage},
      {"--output-dir out image.bin image.bin", usage},
      {"--output-dir image.bin image.bin", "zaveldumper: image.bin: is a file, not a folder; a folder of files is written here\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    RunResult run = runDumper(work, c.arguments);
    EXPECT_EQ(run.status, 255);  // -1
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(bundlesOnDisk(work).empty());
    EXPECT_FALSE(fs::exists(work / "pc"));
  }
  // Only the exact words are options; "./--help" is an image path like any other.
  for (const char* option : {"--help", "--version"}) {
    RunResult run = runDumper(work, option);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind(std::string(option) == "--help" ? "usage: zaveldumper [--output-dir DIR] ARCHIVE_IMAGE\n"
                                                            : "zaveldumper ",
                            0),
              0u)
        << run.out;
    EXPECT_EQ(run.err, "");
  }
  RunResult dotted = runDumper(work, "./--help");
  EXPECT_EQ(dotted.status, 255);
  EXPECT_EQ(dotted.err, "zaveldumper: ./--help: cannot open: No such file or directory\n");
  EXPECT_FALSE(fs::exists(work / "pc"));
}

// --output-dir writes the same folders under DIR, made when missing, whatever the working directory.
TEST_F(DumperRun, OutputDirHoldsWhatTheWorkingDirectoryWould) {
  writeBytes(work / "image.bin", buildImage(modelFolderLayout(mainFolders())));
  const RunResult here = runDumper(work, "image.bin");
  ASSERT_EQ(here.status, 0) << here.err;
  const RunResult there = runDumper(work, "--output-dir 'new/dump' image.bin");
  EXPECT_EQ(there.status, 0) << there.err;
  EXPECT_EQ(there.out, here.out);
  EXPECT_EQ(there.err, here.err);
  const std::set<std::string> written = bundlesOnDisk(work);
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(bundlesOnDisk(work / "new/dump"), written);
  for (const std::string& name : written) EXPECT_EQ(readBytes(work / "new/dump" / name), readBytes(work / name)) << name;
}

TEST_F(DumperRun, UnknownPackingTypeEndsTheRun) {
  std::array<std::vector<ImageEntry>, 6> folders;
  folders[0] = {packed(text(1, 800), 1), empty(), empty(), empty(), empty()};
  ImageEntry bad{EntryKind::kPacked, {3, 8, 0, 0, 0, 0}, 8};
  folders[1] = {packed(text(2, 800), 2), bad, packed(text(3, 800), 1)};
  folders[2] = {packed(text(4, 800), 1)};
  writeBytes(work / "image.bin", buildImage(modelFolderLayout(folders)));
  RunResult run = runDumper(work, "image.bin");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "Unpack type 1\nUnpack done\n"
            "Unpack type 2\nUnpack done\n"
            "Bad unpack type in unpackData1Sub1!\n");
  EXPECT_EQ(bundlesOnDisk(work), std::set<std::string>{"pc/0000.zvb"});
  EXPECT_FALSE(fs::exists(work / "npc"));
  // Standard error says where the unknown type is, then what the run did.
  EXPECT_EQ(run.err,
            "zaveldumper: image.bin: folder 29 entry 1 (file-table entry 22): unknown packing type 3: the dump "
            "stops here\n"
            "zaveldumper: image.bin: stopped: 1 Bundle written, 0 groups empty, 0 entries skipped, 0 cut\n");
}

TEST_F(DumperRun, OverflowingAndTruncatedStreamsAreCut) {
  std::array<std::vector<ImageEntry>, 6> folders;
  ImageEntry tooSmall = packed(text(1, 4000), 1);
  tooSmall.unpackedSize = 1000;
  ImageEntry noEnd{EntryKind::kPacked, {1, 0, 0, 0, 0, 3, 'a', 'b', 'c', 125, 'x'}, 16};
  ImageEntry storedTooLong{EntryKind::kPacked, {0, 0xff, 0xff, 0, 0, 'a', 'b'}, 64};
  folders[0] = {tooSmall, noEnd, storedTooLong, plain(text(2, 8))};
  writeBytes(work / "image.bin", buildImage(modelFolderLayout(folders)));
  RunResult run = runDumper(work, "image.bin");
  EXPECT_EQ(run.status, 1) << "entries were cut";
  EXPECT_EQ(run.out, "Unpack type 1\nUnpack done\nUnpack type 1\nUnpack done\nUnpack type 0\nUnpack done\n");
  EXPECT_NE(run.err.find("folder 28 entry 0 (file-table entry 16): token stream writes past the unpacked size"),
            std::string::npos) << run.err;
  EXPECT_NE(run.err.find("folder 28 entry 1 (file-table entry 17): token stream runs past the packed bytes"),
            std::string::npos) << run.err;
  EXPECT_NE(run.err.find("folder 28 entry 2"), std::string::npos) << run.err;
  // The summary counts them and names the first.
  EXPECT_NE(run.err.find("zaveldumper: image.bin: done: 1 Bundle written, 0 groups empty, 0 entries skipped, 3 cut; "
                         "worst: folder 28 entry 0 (file-table entry 16): token stream writes past the unpacked size"),
            std::string::npos) << run.err;

  LoadedBundle bundle = loadBundle((work / "pc/0000.zvb").string());
  ASSERT_EQ(bundle.error, "");
  std::vector<uint8_t> prefix = text(1, 1000);
  const uint8_t* model = bundleMemberData(bundle.buffer.get(), "model.zvm", bundle.length);
  ASSERT_EQ(bundleMemberSize(bundle.buffer.get(), "model.zvm", bundle.length), 1000);
  EXPECT_EQ(std::vector<uint8_t>(model, model + 1000), prefix);
  const uint8_t* first = bundleMemberData(bundle.buffer.get(), "1.zva", bundle.length);
  ASSERT_EQ(bundleMemberSize(bundle.buffer.get(), "1.zva", bundle.length), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first), 3), "abc");
  // The stored entry is cut at its packed bytes: "ab" and the zero padding of its 8-byte unit.
  EXPECT_EQ(bundleMemberSize(bundle.buffer.get(), "2.zva", bundle.length), 3);
  EXPECT_EQ(bundleMemberSize(bundle.buffer.get(), "3.zva", bundle.length), 8);
}

TEST_F(DumperRun, DamagedImagesGiveMessagesNotCrashes) {
  const std::vector<uint8_t> good = buildImage(modelFolderLayout(mainFolders()));
  const uint32_t pcFirst = 16;
  struct DamageCase {
    const char* label;
    std::function<void(std::vector<uint8_t>&)> damage;
    int status;
    std::vector<std::string> messages;  // each must appear on standard error
    bool anyBundle;
  };
  // Any entry left out or cut makes the status 1.
  const DamageCase cases[] = {
      {"empty image", [](auto& image) { image.clear(); }, 1, {"too short"}, false},
      {"image ending inside the folder index",
       [](auto& image) { image.resize(kFolderIndexOffset + kFolderIndexBytes - 1); }, 1, {"too short"}, false},
      {"image cut in the middle of the entries", [](auto& image) {
         const size_t tables = kFolderIndexOffset + kFolderIndexBytes;
         image.resize(tables + (image.size() - tables) / 2);
       }, 1,
       {"lie outside the image"}, true},
      {"entry sector far past the end",
       [&](auto& image) { patchU32(image, kFileTableOffset + 4 * (pcFirst + 2), 0x3fffff); }, 1,
       {"folder 28 entry 1 (file-table entry 17)", "lie outside the image", "negative"}, true},
      {"unpacked size of 0xFFFFFF units",
       [&](auto& image) {
         uint64_t table = uint64_t{fileTableWord(image, kSizeTableEntry) & kEntrySectorMask} * kSectorSize;
         image[table + 3 * pcFirst] = image[table + 3 * pcFirst + 1] = image[table + 3 * pcFirst + 2] = 0xff;
       },
       1, {"cannot come from"}, true},
      {"unpacked-size table outside the image",
       [](auto& image) { patchU32(image, kFileTableOffset + 4 * kSizeTableEntry, 0x3ffff0); }, 1,
       {"unpacked-size table", "has no unpacked size"}, true},
      {"slack byte 0xFF cuts a packed entry",
       [&](auto& image) {
         uint32_t word = fileTableWord(image, pcFirst + 1);
         patchU32(image, kFileTableOffset + 4 * (pcFirst + 1), (word & 0x00ffffff) | 0xff000000);
       },
       1, {"folder 28 entry 1"}, true},
      {"folder start past the file table's useful part",
       [](auto& image) {
         image[kFolderIndexOffset + 2 * 29] = 0xff;
         image[kFolderIndexOffset + 2 * 29 + 1] = 0x7f;
       },
       1, {"is the last file-table entry"}, true},
      {"folder index value 0xFFFF starts a folder at entry 0",
       [](auto& image) {
         image[kFolderIndexOffset + 2 * 28] = 0xff;
         image[kFolderIndexOffset + 2 * 28 + 1] = 0xff;
       },
       0, {}, true},
      {"negative start of the folder holding the unpacked-size table",
       [](auto& image) {
         image[kFolderIndexOffset + 2 * 1] = 0x00;
         image[kFolderIndexOffset + 2 * 1 + 1] = 0x80;
       },
       1, {"unpacked-size table: entry -32753 lies outside the file table", "has no unpacked size"}, true},
      {"negative folder start",
       [](auto& image) {
         image[kFolderIndexOffset + 2 * 30] = 0x00;
         image[kFolderIndexOffset + 2 * 30 + 1] = 0x80;
         image[kFolderIndexOffset + 2 * 31] = 0x10;
         image[kFolderIndexOffset + 2 * 31 + 1] = 0x80;
       },
       1, {"lies outside the file table"}, true},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(work);
    fs::create_directory(work);
    std::vector<uint8_t> image = good;
    c.damage(image);
    writeBytes(work / "image.bin", image);
    RunResult run = runDumper(work, "image.bin");
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const std::string& message : c.messages) EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_EQ(!bundlesOnDisk(work).empty(), c.anyBundle);
    for (const std::string& name : bundlesOnDisk(work)) {
      EXPECT_NE(shell("tar -tzf '" + (work / name).string() + "' 2>/dev/null"), "") << name;
    }
  }
}

TEST_F(DumperRun, BundleThatCannotBeWrittenFailsTheRun) {
  writeBytes(work / "image.bin", buildImage(modelFolderLayout(mainFolders())));
  writeBytes(work / "mon", {'x'});  // a file where the directory should go
  RunResult run = runDumper(work, "image.bin");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("mon/0000.zvb: cannot create: Not a directory"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("mon/0002.zvb: cannot create: Not a directory"), std::string::npos) << run.err;
  std::set<std::string> written = bundlesOnDisk(work);
  EXPECT_TRUE(written.count("pc/0002.zvb"));
  EXPECT_TRUE(written.count("obj/0000.zvb"));
}

// When not even the first Bundle can be created (the working directory refuses files), unpacking
// the rest would be in vain: the run stops after the first group with the reason.
TEST_F(DumperRun, FirstBundleThatCannotBeCreatedStopsTheRun) {
  writeBytes(work / "image.bin", buildImage(modelFolderLayout(mainFolders())));
  writeBytes(work / "pc", {'x'});  // a file where the first folder should go
  RunResult run = runDumper(work, "image.bin");
  EXPECT_EQ(run.status, 1);
  // Only the first group's three packed entries were unpacked.
  EXPECT_EQ(run.out, "Unpack type 1\nUnpack done\nUnpack type 2\nUnpack done\nUnpack type 0\nUnpack done\n");
  EXPECT_EQ(run.err,
            "zaveldumper: image.bin: pc/0000.zvb: cannot create: Not a directory\n"
            "zaveldumper: image.bin: the first Bundle cannot be created, so the dump stops here (is the working "
            "directory writable?)\n"
            "zaveldumper: image.bin: stopped: 0 Bundles written, 1 Bundle not written, 0 groups empty, 0 entries "
            "skipped, 0 cut\n");
  EXPECT_FALSE(fs::exists(work / "mon"));
  EXPECT_TRUE(bundlesOnDisk(work).empty());
}

// The real dumper with its file size limited (SIGXFSZ ignored, so writes past it fail with
// EFBIG, as on a full disk): the Bundles that fit are written whole, the first that does not
// stops the run with the reason and the count of complete Bundles, and leaves no file (an older
// Bundle of that name stays).
TEST_F(DumperRun, FileSizeLimitStopsTheDumpAndLeavesOnlyCompleteBundles) {
  writeBytes(work / "image.bin", buildImage(modelFolderLayout(mainFolders())));
  RunResult reference = runDumper(work, "image.bin");
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::vector<std::string> order = bundlesInWritingOrder(work);
  std::map<std::string, std::vector<uint8_t>> whole;
  for (const std::string& name : order) whole[name] = readBytes(work / name);

  // The limit, in the shell's 1024-byte units: every Bundle before the first that exceeds it fits.
  size_t firstTooBig = 0;
  uint64_t limitKiB = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    const uint64_t size = whole[order[i]].size();
    if (i > 0 && size > limitKiB * 1024) {
      firstTooBig = i;
      break;
    }
    limitKiB = std::max(limitKiB, (size + 1023) / 1024);
  }
  ASSERT_GT(firstTooBig, 0u) << "the image needs a Bundle bigger than all before it";

  for (const std::string& name : order) fs::remove(work / name);
  const std::vector<uint8_t> older = {'o', 'l', 'd'};
  writeBytes(work / order[firstTooBig], older);
  RunResult run = runDumper(work, "image.bin", limitKiB);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, reference.out.substr(0, run.out.size())) << "the progress lines stop early";
  EXPECT_NE(run.err.find("zaveldumper: image.bin: " + order[firstTooBig] + ": cannot write: File too large\n"),
            std::string::npos) << run.err;
  const std::string count = std::to_string(firstTooBig) + (firstTooBig == 1 ? " Bundle" : " Bundles");
  EXPECT_NE(run.err.find("zaveldumper: image.bin: no room left for output: the dump stops here with " + count +
                         " complete\n"),
            std::string::npos) << run.err;

  std::vector<std::string> expected(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(firstTooBig) + 1);
  EXPECT_EQ(bundlesInWritingOrder(work), expected);
  EXPECT_EQ(strayFiles(work), std::set<std::string>{});
  EXPECT_EQ(readBytes(work / order[firstTooBig]), older);
  for (size_t i = 0; i < firstTooBig; ++i) {
    SCOPED_TRACE(order[i]);
    expectCompleteBundle(work / order[i]);
    EXPECT_EQ(readBytes(work / order[i]), whole[order[i]]);
  }
}

// The real dumper stopped by SIGTERM in the middle of a run ends as SIGTERM ends a process and
// leaves only complete Bundles: the one being written is removed, no temporary file stays.
TEST_F(DumperRun, TerminationLeavesOnlyCompleteBundles) {
  // Plain entries of model-like content: quick to build, and slow enough to compress that the
  // run lasts long after its first Bundles.
  constexpr uint32_t kGroupsPerFolder = 16, kEntryBytes = 40000;
  std::array<std::vector<ImageEntry>, 6> folders;
  for (uint32_t f = 0; f < folders.size(); ++f) {
    for (uint32_t e = 0; e < kGroupsPerFolder * 5; ++e) folders[f].push_back(plain(makeDemoContent(f * 1000 + e, kEntryBytes)));
  }
  writeBytes(work / "image.bin", buildImage(modelFolderLayout(folders)));

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(work.c_str()) != 0 || freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execl(ZAVELDUMPER_PATH, ZAVELDUMPER_PATH, "image.bin", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Stopped once its second Bundle is complete, while later ones are being written.
  int status = 0;
  pid_t ended = 0;
  for (int wait = 0; wait < 60000 && ended == 0 && !fs::exists(work / "pc/0001.zvb"); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ended = waitpid(child, &status, WNOHANG);
  }
  ASSERT_EQ(ended, 0) << "the dumper ended before the signal";
  kill(child, SIGTERM);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);

  EXPECT_EQ(strayFiles(work), std::set<std::string>{});
  const std::vector<std::string> written = bundlesInWritingOrder(work);
  EXPECT_GE(written.size(), 2u);
  EXPECT_LT(written.size(), size_t{6 * kGroupsPerFolder}) << "the run was cut short";
  for (const std::string& name : written) {
    SCOPED_TRACE(name);
    expectCompleteBundle(work / name);
  }
}

namespace {

// Every file and folder under `dir` but the image: files with their bytes, folders as "name/".
std::map<std::string, std::vector<uint8_t>> treeOf(const fs::path& dir) {
  std::map<std::string, std::vector<uint8_t>> tree;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(item.path(), dir).string();
    if (name == "image.bin") continue;
    if (item.is_directory()) {
      tree[name + "/"] = {};
    } else {
      tree[name] = readBytes(item.path());
    }
  }
  return tree;
}

// Six folders of eight and a half groups each: entries packed with every type, plain and empty,
// of text, runs and noise, a few cut short by their unpacked size or their stream's end, and one
// big noise entry, the fifth entry of npc's second group.
std::array<std::vector<ImageEntry>, 6> busyFolders() {
  std::array<std::vector<ImageEntry>, 6> folders;
  for (uint32_t f = 0; f < folders.size(); ++f) {
    for (uint32_t e = 0; e < 8 * 5 + 3; ++e) {
      const uint32_t seed = f * 100 + e;
      const size_t size = 200 + (seed * 7919) % 6000;
      ImageEntry entry;
      switch ((f * 7 + e) % 10) {
        case 0: entry = packed(text(seed, size), 1); break;
        case 1: entry = packed(runs(seed, size), 2); break;
        case 2: entry = plain(noise(seed, size)); break;
        case 3: entry = empty(); break;
        case 4: entry = packed(text(seed, size), 0); break;
        case 5: entry = plain(makeDemoContent(seed, size)); break;
        case 6: entry = packed(noise(seed, size), 2); break;
        case 7:  // writes past its unpacked size: cut there
          entry = packed(text(seed, size), 1);
          entry.unpackedSize = static_cast<uint32_t>(size / 2 / 8 * 8);
          break;
        case 8: entry = ImageEntry{EntryKind::kPacked, {1, 0, 0, 0, 0, 3, 'a', 'b', 'c', 125, 'x'}, 16}; break;
        default: entry = packed(makeDemoContent(seed, size), 1); break;
      }
      folders[f].push_back(entry);
    }
  }
  folders[2][9] = plain(noise(9, 300000));
  return folders;
}

// busyFolders' image with two entries whose sectors lie far past the image's end, so their
// members (and the one before each, whose length turns negative) are left out with warnings.
std::vector<uint8_t> busyImage(std::array<std::vector<ImageEntry>, 6> folders = busyFolders()) {
  const ImageLayout layout = modelFolderLayout(folders);
  std::vector<uint8_t> image = buildImage(layout);
  for (int16_t folderStart : {layout.folderIndex[28], layout.folderIndex[31]}) {
    const uint32_t entry = static_cast<uint32_t>(folderStart) + 12;
    patchU32(image, kFileTableOffset + 4 * entry, (fileTableWord(image, entry) & ~kEntrySectorMask) | 0x3fffff);
  }
  return image;
}

}  // namespace

// The run on several threads writes what the run on one writes: the same files byte for byte, the
// same standard output and standard error, also when both go to one file, and the same status,
// however the run goes or stops.
TEST_F(DumperRun, EveryNumberOfWorkersGivesTheOneWorkerRun) {
  std::array<std::vector<ImageEntry>, 6> badType = busyFolders();
  badType[3][17] = ImageEntry{EntryKind::kPacked, {3, 8, 0, 0, 0, 0}, 8};
  const struct {
    const char* label;
    std::vector<uint8_t> image;
    const char* blockingFile;  // a file where this output folder goes
    uint64_t fileSizeLimitKiB;
    int status;
    const char* summary;  // the start of the last line on standard error
  } cases[] = {
      {"warnings, cut and left-out entries", busyImage(), nullptr, 0, 1,
       "done: 54 Bundles written, 0 groups empty, 3 entries skipped, 55 cut"},
      {"an unknown packing type in sum's fourth group", busyImage(badType), nullptr, 0, 1,
       "stopped: 30 Bundles written, 0 groups empty, 3 entries skipped, 31 cut"},
      {"Bundles that cannot be written", busyImage(), "npc", 0, 1, "done: 45 Bundles written, 9 Bundles not written"},
      {"the first Bundle cannot be created", busyImage(), "pc", 0, 1, "stopped: 0 Bundles written, 1 Bundle not"},
      {"a full disk at npc's second Bundle", busyImage(), nullptr, 64, 1,
       "stopped: 19 Bundles written, 1 Bundle not written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    struct Outcome {
      RunResult run, combined;
      std::map<std::string, std::vector<uint8_t>> tree;
    };
    auto runWith = [&](unsigned workers) {
      Outcome outcome;
      const std::string environment = "ZAVEL_DUMP_WORKERS=" + std::to_string(workers);
      for (bool combined : {false, true}) {
        fs::remove_all(work);
        fs::create_directory(work);
        writeBytes(work / "image.bin", c.image);
        if (c.blockingFile != nullptr) writeBytes(work / c.blockingFile, {'x'});
        (combined ? outcome.combined : outcome.run) =
            runDumper(work, "image.bin", c.fileSizeLimitKiB, environment, combined);
      }
      outcome.tree = treeOf(work);
      return outcome;
    };
    const Outcome one = runWith(1);
    EXPECT_EQ(one.run.status, c.status) << one.run.err;
    const std::string lastLine = one.run.err.substr(one.run.err.rfind('\n', one.run.err.size() - 2) + 1);
    EXPECT_EQ(lastLine.rfind(std::string("zaveldumper: image.bin: ") + c.summary, 0), 0u) << lastLine;
    EXPECT_NE(one.run.out, "");
    // A screenful of warnings at most, then one line counting the rest, then the stop and the summary.
    const int64_t lines = std::count(one.run.err.begin(), one.run.err.end(), '\n');
    const int64_t shown = kMaxWarningsShown;
    EXPECT_LE(lines, shown + 3) << one.run.err;
    if (lines > shown + 2) {
      EXPECT_NE(one.run.err.find(" more warnings not shown\n"), std::string::npos) << one.run.err;
    }
    for (unsigned workers : {2u, 3u, 8u}) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      const Outcome several = runWith(workers);
      EXPECT_EQ(several.run.status, one.run.status);
      EXPECT_EQ(several.run.out, one.run.out);
      EXPECT_EQ(several.run.err, one.run.err);
      EXPECT_EQ(several.combined.out, one.combined.out);
      EXPECT_EQ(several.combined.status, one.combined.status);
      EXPECT_EQ(several.tree.size(), one.tree.size());
      for (const auto& [name, bytes] : one.tree) {
        auto same = several.tree.find(name);
        ASSERT_NE(same, several.tree.end()) << name;
        EXPECT_TRUE(same->second == bytes) << name << " differs";
      }
    }
  }
}

TEST_F(DumperRun, WorkerCountMustBeAWholeNumberFromOneTo64) {
  writeBytes(work / "image.bin", buildImage(modelFolderLayout(mainFolders())));
  const RunResult reference = runDumper(work, "image.bin", 0, "ZAVEL_DUMP_WORKERS=1");
  ASSERT_EQ(reference.status, 0) << reference.err;
  const struct {
    const char* value;
    bool accepted;
  } cases[] = {
      {"1", true}, {"64", true}, {"007", true}, {"", true},  // empty: one per core
      {"0", false}, {"65", false}, {"-1", false}, {"2x", false}, {" 2", false}, {"abc", false},
      {"99999999999999999999", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.value + "\"");
    fs::remove_all(work);
    fs::create_directory(work);
    writeBytes(work / "image.bin", buildImage(modelFolderLayout(mainFolders())));
    const RunResult run = runDumper(work, "image.bin", 0, std::string("ZAVEL_DUMP_WORKERS='") + c.value + "'");
    if (c.accepted) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, reference.out);
      EXPECT_EQ(run.err, reference.err);
      continue;
    }
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("zaveldumper: ZAVEL_DUMP_WORKERS must be a whole number from 1 to 64, not \"") +
                           c.value + "\"\n");
    EXPECT_FALSE(fs::exists(work / "pc"));
  }
}
