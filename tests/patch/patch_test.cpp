#include "patch/image_listing.h"
#include "patch/patch.h"

#include "formats/archive/archive.h"
#include "formats/bundle/bundle.h"
#include "sample/sample.h"
#include "tests/patch/random_images.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace {

using Members = std::array<std::optional<std::vector<uint8_t>>, kGroupEntryCount>;

std::vector<uint8_t> padded(std::vector<uint8_t> bytes) {
  bytes.resize((bytes.size() + 7) / 8 * 8, 0);
  return bytes;
}

Members membersOf(const fs::path& bundlePath) {
  Members members;
  const LoadedBundle bundle = loadBundle(bundlePath.string());
  EXPECT_EQ(bundle.error, "") << bundlePath;
  for (uint32_t k = 0; k < kGroupEntryCount; ++k) {
    const uint8_t* data = bundleMemberData(bundle.buffer.get(), kBundleMemberNames[k], bundle.length);
    if (data == nullptr) continue;
    members[k] = std::vector<uint8_t>(data, data + bundleMemberSize(bundle.buffer.get(), kBundleMemberNames[k], bundle.length));
  }
  return members;
}

// What the real zaveldumper writes for an image: each Bundle's file and its members.
struct Dump {
  std::map<std::string, std::vector<uint8_t>> files;
  std::map<std::string, Members> members;
};

Dump dumpImage(const std::vector<uint8_t>& image) {
  test_support::ScratchFolder dir("patch-dump");
  test_support::writeBytes(dir.file("image.img"), image);
  const test_support::CommandRun run = test_support::runShell(std::string(ZAVELDUMPER_PATH) + " image.img", dir.path);
  EXPECT_EQ(run.status, 0) << run.err;
  Dump dump;
  for (const DumpedFolder& folder : kDumpedFolders) {
    if (!fs::is_directory(dir.path / folder.directory)) continue;
    for (const fs::directory_entry& file : fs::directory_iterator(dir.path / folder.directory)) {
      const std::string name = std::string(folder.directory) + "/" + file.path().filename().string();
      dump.files[name] = test_support::readBytes(file.path());
      dump.members[name] = membersOf(file.path());
    }
  }
  return dump;
}

// A member left out of a replacement empties its entry here, so that every kind of change is tried.
PatchOptions growing(bool grow) {
  PatchOptions options;
  options.grow = grow;
  options.emptyMissing = true;
  return options;
}

GroupReplacement replacementOf(const std::string& group, const Members& members) {
  GroupReplacement replacement;
  replacement.group = group;
  replacement.source = group;
  replacement.members = members;
  return replacement;
}

const std::vector<uint8_t>& sampleImage() {
  static const std::vector<uint8_t> bytes = [] {
    sample::SampleImage image;
    std::string error;
    EXPECT_TRUE(sample::makeSampleImage(image, error)) << error;
    return image.bytes;
  }();
  return bytes;
}

const Dump& sampleDump() {
  static const Dump dump = dumpImage(sampleImage());
  return dump;
}

ImageListing listingOf(const std::vector<uint8_t>& image) {
  MemorySource source(image, "image");
  Archive archive;
  EXPECT_EQ(openArchive(archive, source), "");
  return listImage(archive);
}

// The dump expected after a patch: the old one, with every changed file-table entry's member
// taken from the Bundle that changed it, in every group that holds that entry.
std::map<std::string, Members> expectedDump(const std::map<std::string, Members>& before,
                                            const std::map<int64_t, std::optional<std::vector<uint8_t>>>& changed,
                                            const ImageListing& listing) {
  std::map<std::string, Members> expected = before;
  for (const ListedFolder& folder : listing.folders) {
    for (const ListedGroup& group : folder.groups) {
      Members members = before.count(group.name) != 0 ? before.at(group.name) : Members{};
      bool touched = false;
      for (uint32_t k = 0; k < kGroupEntryCount; ++k) {
        auto change = changed.find(group.entries[k].absolute);
        if (change == changed.end()) continue;
        members[k] = change->second;
        touched = true;
      }
      if (!touched) continue;
      if (std::any_of(members.begin(), members.end(), [](const auto& m) { return m.has_value(); })) {
        expected[group.name] = members;
      } else {
        expected.erase(group.name);
      }
    }
  }
  return expected;
}

}  // namespace

// The listing names exactly the Bundles the dumper writes, with the entries they come from.
TEST(ImageListing, NamesTheGroupsTheDumperWrites) {
  const ImageListing listing = listingOf(sampleImage());
  std::set<std::string> listed;
  for (const ListedFolder& folder : listing.folders) {
    for (const ListedGroup& group : folder.groups) {
      if (group.written) listed.insert(group.name);
      for (const ListedEntry& entry : group.entries) {
        if (entry.storage == EntryStorage::kEmpty || !entry.problem.empty()) continue;
        // The entry's bytes fill its sectors but for the spare bytes of the last one.
        EXPECT_EQ(entry.storedBytes + entry.spareBytes, int64_t{entry.sectors} * kSectorSize) << group.name << " " << entry.member;
      }
    }
  }
  std::set<std::string> dumped;
  for (const auto& [name, bytes] : sampleDump().files) dumped.insert(name);
  EXPECT_EQ(listed, dumped);
  ASSERT_EQ(listing.folders.size(), kDumpedFolders.size());
  EXPECT_EQ(listing.otherFolders, 1u);  // folder 1, which holds the unpacked-size table
  EXPECT_EQ(listing.otherFolderEntries, 16u);
  // The sample's last group stops its folder after "1.zva": its other entries lie past every folder.
  const ListedGroup& last = listing.folders.back().groups.back();
  EXPECT_FALSE(last.entries[1].borrowed);
  EXPECT_TRUE(last.entries[2].borrowed);
  EXPECT_GE(last.entries[2].absolute, listing.lastFolderEnd);
  // Every packing type the sample uses is seen.
  std::set<int> types;
  for (const ListedFolder& folder : listing.folders) {
    for (const ListedGroup& group : folder.groups) {
      for (const ListedEntry& entry : group.entries) {
        if (entry.storage == EntryStorage::kPacked) types.insert(entry.packingType);
      }
    }
  }
  EXPECT_EQ(types, (std::set<int>{0, 1, 2}));
}

TEST(PatchSample, EveryBundleReplacedWithItselfGivesTheSameImage) {
  std::vector<GroupReplacement> all;
  for (const auto& [name, members] : sampleDump().members) all.push_back(replacementOf(name, members));
  ASSERT_EQ(all.size(), 13u);
  for (bool grow : {false, true}) {
    const PatchedBytes patched = patchImageBytes(sampleImage(), all, growing(grow));
    ASSERT_EQ(patched.error, "");
    EXPECT_TRUE(patched.bytes == sampleImage());
    EXPECT_EQ(patched.sectorsAdded, 0);
  }
}

// Another texture and another animation set in pc/0001.zvb: the dump of the result holds them,
// padded to 8 bytes, and every other Bundle is the original dump's file, byte for byte.
TEST(PatchSample, AChangedBundleDumpsWithItsNewMembersAndTheOthersUnchanged) {
  const Dump& before = sampleDump();
  const std::string target = "pc/0001.zvb";
  Members members = before.members.at(target);
  ASSERT_TRUE(members[0] && members[1]);
  // The texture: a stretch near the model's end painted over; it packs smaller than it was.
  std::vector<uint8_t>& model = *members[0];
  std::fill(model.end() - 700, model.end() - 100, uint8_t{0x33});
  // The animation set: another group's, a smaller one, with an odd size.
  std::vector<uint8_t> other = *before.members.at("npc/0001.zvb")[2];
  ASSERT_LT(other.size(), members[1]->size());
  other.insert(other.end(), {1, 2, 3});
  members[1] = other;

  const PatchedBytes patched = patchImageBytes(sampleImage(), {replacementOf(target, members)}, growing(false));
  ASSERT_EQ(patched.error, "");
  EXPECT_EQ(patched.bytes.size(), sampleImage().size());
  ASSERT_FALSE(patched.summary.empty());
  EXPECT_NE(patched.summary[0].find("pc/0001.zvb: model.zvm"), std::string::npos) << patched.summary[0];
  EXPECT_NE(patched.summary[0].find("2.zva unchanged"), std::string::npos) << patched.summary[0];

  const Dump after = dumpImage(patched.bytes);
  ASSERT_EQ(after.files.size(), before.files.size());
  for (const auto& [name, file] : before.files) {
    if (name == target) continue;
    EXPECT_TRUE(after.files.at(name) == file) << name;
  }
  const Members& dumped = after.members.at(target);
  EXPECT_EQ(dumped[0], padded(*members[0]));
  EXPECT_EQ(dumped[1], padded(other));
  EXPECT_EQ(dumped[1]->size(), other.size() + 5);
  EXPECT_EQ(dumped[2], before.members.at(target)[2]);
}

// A member larger than its sectors: refused with the sizes, unless the image may grow, which it
// does by whole sectors with every later entry moved.
TEST(PatchSample, AMemberLargerThanItsSectorsNeedsGrow) {
  const Dump& before = sampleDump();
  const std::string target = "pc/0000.zvb";
  Members members = before.members.at(target);
  std::mt19937 random(7);
  members[0]->resize(members[0]->size() + 20000);
  for (size_t i = members[0]->size() - 20000; i < members[0]->size(); ++i) (*members[0])[i] = static_cast<uint8_t>(random());

  const PatchedBytes refused = patchImageBytes(sampleImage(), {replacementOf(target, members)}, growing(false));
  EXPECT_TRUE(refused.bytes.empty());
  EXPECT_NE(refused.error.find("pc/0000.zvb model.zvm (file-table entry 16): needs 120248 bytes (packed with type 1), its entry has 100352 bytes (49 sectors)"), std::string::npos) << refused.error;
  EXPECT_NE(refused.error.find("--grow"), std::string::npos) << refused.error;

  const PatchedBytes grown = patchImageBytes(sampleImage(), {replacementOf(target, members)}, growing(true));
  ASSERT_EQ(grown.error, "");
  EXPECT_GT(grown.sectorsAdded, 0);
  EXPECT_EQ(grown.bytes.size(), sampleImage().size() + static_cast<uint64_t>(grown.sectorsAdded) * kSectorSize);
  const Dump after = dumpImage(grown.bytes);
  ASSERT_EQ(after.files.size(), before.files.size());
  for (const auto& [name, file] : before.files) {
    if (name != target) {
      EXPECT_TRUE(after.files.at(name) == file) << name;
    }
  }
  EXPECT_EQ(after.members.at(target)[0], padded(*members[0]));
  EXPECT_EQ(after.members.at(target)[1], before.members.at(target)[1]);
}

// Refusals, one line each, and nothing made.
TEST(PatchSample, Refusals) {
  const Dump& before = sampleDump();
  const Members pc0 = before.members.at("pc/0000.zvb");
  Members grownPlain;  // obj/0001.zvb's borrowed entries lie past the last folder
  grownPlain = before.members.at("obj/0001.zvb");
  grownPlain[3] = std::vector<uint8_t>(64, 9);
  std::vector<uint8_t> damaged = sampleImage();
  damaged.resize(kFolderIndexOffset + 100);
  std::vector<uint8_t> badType = sampleImage();
  {
    const ImageListing listing = listingOf(sampleImage());
    const ListedEntry& entry = listing.folders[0].groups[0].entries[0];
    ASSERT_EQ(entry.storage, EntryStorage::kPacked);
    badType[uint64_t{entry.sector} * kSectorSize] = 7;
  }
  Members changed = pc0;
  (*changed[0])[100] ^= 1;
  const struct {
    const char* label;
    const std::vector<uint8_t>* image;
    std::vector<GroupReplacement> replacements;
    std::string message;
  } cases[] = {
      {"unknown group", &sampleImage(), {replacementOf("pc/0007.zvb", pc0)}, "pc/0007.zvb: the image has no such group"},
      {"unknown folder", &sampleImage(), {replacementOf("xx/0000.zvb", pc0)}, "xx/0000.zvb: the image has no such group"},
      {"group twice", &sampleImage(), {replacementOf("pc/0000.zvb", pc0), replacementOf("pc/0000.zvb", pc0)},
       "pc/0000.zvb: replaced twice"},
      {"past the last folder", &sampleImage(), {replacementOf("obj/0001.zvb", grownPlain)},
       "obj/0001.zvb 3.zva (file-table entry 79): the entry lies past the last folder the image has"},
      {"image too short", &damaged, {replacementOf("pc/0000.zvb", pc0)}, "damaged image: image: image of 704612 bytes is too short"},
      {"unknown packing type", &badType, {replacementOf("pc/0000.zvb", changed)},
       "damaged image: pc/0000.zvb model.zvm (file-table entry 16): unknown packing type 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const PatchedBytes patched = patchImageBytes(*c.image, c.replacements, growing(true));
    EXPECT_TRUE(patched.bytes.empty());
    EXPECT_EQ(patched.error.find('\n'), std::string::npos);
    EXPECT_EQ(patched.error.substr(0, c.message.size()), c.message) << patched.error;
  }
}

// Files: the Bundles read from disk, OUT written whole, never over IMAGE unless asked.
TEST(PatchFiles, BundlesOutputsAndTheImageItself) {
  test_support::ScratchFolder dir("patch-files");
  const std::string image = dir.file("game.img"), out = dir.file("out.img");
  test_support::writeBytes(image, sampleImage());
  const Members pc1 = sampleDump().members.at("pc/0001.zvb");
  auto writeMembers = [&](const std::string& name, const Members& members) {
    std::array<BundleMember, 5> list{};
    for (uint32_t k = 0; k < kGroupEntryCount; ++k) {
      if (members[k]) list[k] = {members[k]->data(), static_cast<uint32_t>(members[k]->size())};
    }
    EXPECT_FALSE(writeBundle(dir.file(name), list).failed());
    return dir.file(name);
  };
  const std::string same = writeMembers("same.zvb", pc1);
  Members noModel = pc1;
  noModel[0].reset();
  const std::string modelless = writeMembers("nomodel.zvb", noModel);
  // A Bundle given as its bytes reads as its file does.
  for (const std::string& path : {same, modelless}) {
    GroupReplacement fromFile, fromBytes;
    const std::string error = readReplacement(path, fromFile);
    EXPECT_EQ(readReplacementBytes(path, test_support::readBytes(path), fromBytes), error);
    EXPECT_EQ(fromBytes.members, fromFile.members);
    EXPECT_EQ(fromBytes.source, path);
  }
  // A tar stream with a member no group takes (the reader takes plain tar files as they are).
  std::vector<uint8_t> stream(4096, 0);
  uint8_t* cursor = addBundleMember(stream.data(), pc1[0]->data(), 16, "model.zvm");
  addBundleMember(cursor, pc1[0]->data(), 16, "5.zva");
  test_support::writeBytes(dir.file("extra.zvb"), stream);

  auto run = [&](const std::string& to, const std::string& bundle, bool inPlace) {
    PatchRequest request;
    request.image = image;
    request.out = to;
    request.replacements = {{"pc/0001.zvb", bundle}};
    request.inPlace = inPlace;
    return patchImageFile(request);
  };
  const struct {
    const char* label;
    std::string out, bundle;
    std::string message;
  } refusals[] = {
      {"OUT is IMAGE", image, same, image + ": is the image itself; give another OUT, or --in-place"},
      {"OUT is IMAGE by another name", dir.file("./game.img"), same, dir.file("./game.img") + ": is the image itself"},
      {"no model.zvm", out, modelless, modelless + ": "},
      {"a member no entry takes", out, dir.file("extra.zvb"), dir.file("extra.zvb") + ": holds \"5.zva\", which no entry"},
      {"no Bundle", out, dir.file("none.zvb"), dir.file("none.zvb")},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.label);
    const PatchReport report = run(c.out, c.bundle, false);
    EXPECT_EQ(report.error.substr(0, c.message.size()), c.message) << report.error;
    EXPECT_FALSE(fs::exists(out));
  }
  EXPECT_TRUE(test_support::readBytes(image) == sampleImage());

  PatchReport copied = run(out, same, false);
  ASSERT_EQ(copied.error, "");
  EXPECT_TRUE(test_support::readBytes(out) == sampleImage());
  // In place: a new file renamed over the image, no temporary file left.
  Members changed = pc1;
  (*changed[0])[0] ^= 0xff;
  const std::string edited = writeMembers("edited.zvb", changed);
  PatchReport inPlace = run(image, edited, true);
  ASSERT_EQ(inPlace.error, "");
  EXPECT_FALSE(test_support::readBytes(image) == sampleImage());
  EXPECT_EQ(dumpImage(test_support::readBytes(image)).members.at("pc/0001.zvb")[0], changed[0]);
  // The pieces written into the file are the bytes of the same patch made in memory, in place and
  // grown (the input's ranges moved, zero sectors put in).
  EXPECT_TRUE(test_support::readBytes(image) == patchImageBytes(sampleImage(), {replacementOf("pc/0001.zvb", changed)}, {}).bytes);
  const std::vector<uint8_t> patchedOnce = test_support::readBytes(image);
  Members bigger = changed;
  std::mt19937 random(11);
  for (int i = 0; i < 30000; ++i) bigger[0]->push_back(static_cast<uint8_t>(random()));
  PatchRequest grow;
  grow.image = image;
  grow.out = image;
  grow.inPlace = true;
  grow.force = true;  // the model's added bytes are noise
  grow.options.grow = true;
  grow.replacements = {{"pc/0001.zvb", writeMembers("bigger.zvb", bigger)}};
  PatchReport grown = patchImageFile(grow);
  ASSERT_EQ(grown.error, "");
  PatchOptions growOptions;
  growOptions.grow = true;
  const PatchedBytes inMemory = patchImageBytes(patchedOnce, {replacementOf("pc/0001.zvb", bigger)}, growOptions);
  ASSERT_EQ(inMemory.error, "");
  EXPECT_GT(inMemory.sectorsAdded, 0);
  EXPECT_TRUE(test_support::readBytes(image) == inMemory.bytes);
  EXPECT_EQ(grown.imageBytes, inMemory.bytes.size());
  for (const fs::directory_entry& file : fs::directory_iterator(dir.path)) {
    EXPECT_EQ(file.path().filename().string().find(".tmp"), std::string::npos) << file.path();
  }
}

// The names a --replace may give a group.
TEST(PatchFiles, GroupNames) {
  const struct {
    const char* given;
    const char* group;
  } cases[] = {
      {"pc/0001.zvb", "pc/0001.zvb"},
      {"dump/obj/0012.zvb", "obj/0012.zvb"},
      {"/home/me/dump/mon/0000.zvb", "mon/0000.zvb"},
      {"pc_0001.zvb", "pc/0001.zvb"},  // as the web page saves it
      {"wep_12345.zvb", "wep/12345.zvb"},
      {"dump/pc_0001.zvb", "dump/pc_0001.zvb"},  // only as written
      {"xx_0001.zvb", "xx_0001.zvb"},
      {"pc_0001.zvm", "pc_0001.zvm"},
      {"pc_.zvb", "pc_.zvb"},
  };
  for (const auto& c : cases) EXPECT_EQ(groupNameOf(c.given), c.group) << c.given;
}

// Pieces put over one another read as the same writes into one buffer would.
TEST(ImagePieces, OverwritesReadAsInOneBuffer) {
  std::vector<uint8_t> input(5000);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7 + 3);
  MemorySource source(input, "input");
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    ImagePieces pieces;
    std::vector<uint8_t> expected;
    for (int cut = 0; cut < 3; ++cut) {
      const uint64_t from = random() % 5000, length = random() % (5000 - from);
      pieces.appendInput(from, length);
      expected.insert(expected.end(), input.begin() + static_cast<ptrdiff_t>(from),
                      input.begin() + static_cast<ptrdiff_t>(from + length));
      const uint64_t zeros = random() % 300;
      pieces.appendZeros(zeros);
      expected.insert(expected.end(), zeros, 0);
    }
    for (int write = 0; write < 6 && !expected.empty(); ++write) {
      const uint64_t at = random() % expected.size(), length = random() % (expected.size() - at + 1);
      std::vector<uint8_t> bytes(length);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
      ASSERT_TRUE(pieces.overwrite(at, bytes));
      std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<ptrdiff_t>(at));
    }
    EXPECT_FALSE(pieces.overwrite(expected.size(), std::vector<uint8_t>(1, 0)));
    ASSERT_EQ(pieces.size(), expected.size());
    std::string error;
    EXPECT_TRUE(joinPieces(pieces, source, error) == expected) << round;
    // A part read through the pieces' own source.
    PiecesSource through(pieces, source, "pieces");
    if (expected.size() > 10) {
      std::vector<uint8_t> part(expected.size() / 2);
      ASSERT_TRUE(through.read(3, part));
      EXPECT_TRUE(std::equal(part.begin(), part.end(), expected.begin() + 3));
    }
    std::vector<uint8_t> past(2);
    EXPECT_FALSE(through.read(expected.size() - 1, past));
    EXPECT_NE(through.failure().find("pieces: cannot read 2 bytes at offset 0x"), std::string::npos) << through.failure();
  }
}

// Random images: a group's members kept, changed, grown past their sectors, shrunk, padded or
// taken out. With --grow every such patch succeeds unless it touches an entry past the last
// folder; without, it either succeeds with the very same bytes or is refused for want of room.
// Either way the dump of the result is the old one with the changed entries' members replaced,
// in every group that holds them.
TEST(PatchRandom, DumpsHoldTheNewMembersAndEverythingElseAsBefore) {
  // The kinds of patch the seeds must have met between them, so that none goes untried.
  std::set<std::string> seen;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const patch_test::RandomImage image = patch_test::randomImage(seed);
    ASSERT_FALSE(image.bytes.empty());
    const Dump before = dumpImage(image.bytes);
    const ImageListing listing = listingOf(image.bytes);
    std::vector<const ListedGroup*> groups;
    for (const ListedFolder& folder : listing.folders) {
      for (const ListedGroup& group : folder.groups) groups.push_back(&group);
    }
    if (groups.empty()) continue;

    // Every Bundle replaced with itself first.
    std::vector<GroupReplacement> all;
    for (const auto& [name, members] : before.members) all.push_back(replacementOf(name, members));
    const PatchedBytes identity = patchImageBytes(image.bytes, all, growing(false));
    ASSERT_EQ(identity.error, "");
    EXPECT_TRUE(identity.bytes == image.bytes);

    std::mt19937 random(seed * 31);
    const ListedGroup& group = *groups[random() % groups.size()];
    Members members = before.members.count(group.name) != 0 ? before.members.at(group.name) : Members{};
    std::map<int64_t, std::optional<std::vector<uint8_t>>> changed;
    bool pastLastFolder = false;
    for (uint32_t k = 0; k < kGroupEntryCount; ++k) {
      std::optional<std::vector<uint8_t>>& member = members[k];
      switch (random() % 6) {
        case 0: break;  // kept
        case 1:         // a few bytes changed
          if (member) (*member)[random() % member->size()] ^= 0x41;
          break;
        case 2: {  // grown, most likely past its sectors
          std::vector<uint8_t> more = patch_test::randomContent(random, random() % 9000 + 1);
          if (!member) member.emplace();
          member->insert(member->end(), more.begin(), more.end());
          break;
        }
        case 3:  // shrunk to a fraction
          if (member) member->resize(member->size() / (random() % 8 + 2) + 1);
          break;
        case 4:  // taken out
          if (k > 0) member.reset();
          break;
        default:  // an odd size
          if (member) member->insert(member->end(), random() % 7 + 1, uint8_t{0x5c});
          break;
      }
      std::optional<std::vector<uint8_t>> dumped = member ? std::optional(padded(*member)) : std::nullopt;
      if (dumped && dumped->empty()) dumped.reset();
      const std::optional<std::vector<uint8_t>>& old =
          before.members.count(group.name) != 0 ? before.members.at(group.name)[k] : std::nullopt;
      if (dumped != old) {
        changed[group.entries[k].absolute] = dumped;
        if (group.entries[k].absolute >= image.lastFolderEnd) pastLastFolder = true;
      }
    }
    const GroupReplacement replacement = replacementOf(group.name, members);
    const PatchedBytes grown = patchImageBytes(image.bytes, {replacement}, growing(true));
    const PatchedBytes fixed = patchImageBytes(image.bytes, {replacement}, growing(false));
    if (pastLastFolder) {
      EXPECT_NE(grown.error.find("past the last folder"), std::string::npos) << grown.error;
      seen.insert("past the last folder");
      continue;
    }
    ASSERT_EQ(grown.error, "");
    EXPECT_EQ((grown.bytes.size() - image.bytes.size()) % kSectorSize, 0u);
    if (grown.bytes.size() > image.bytes.size()) seen.insert("grown");
    if (fixed.error.empty()) {
      EXPECT_TRUE(fixed.bytes == grown.bytes);
      if (!changed.empty()) seen.insert("fits");
    } else {
      EXPECT_NE(fixed.error.find("--grow"), std::string::npos) << fixed.error;
    }
    for (const std::string& line : grown.summary) {
      for (const char* kind : {"changes too", "emptied", "formerly empty", "unchanged"}) {
        if (line.find(kind) != std::string::npos) seen.insert(kind);
      }
      // A plain entry whose member shrank by more than the table can count as spare gets fewer sectors.
      static const std::regex moved("(\\d+) -> (\\d+) sectors");
      for (std::sregex_iterator m(line.begin(), line.end(), moved), end; m != end; ++m) {
        if (std::stoi((*m)[2]) < std::stoi((*m)[1])) seen.insert("fewer sectors");
      }
    }
    if (changed.empty()) {
      EXPECT_TRUE(grown.bytes == image.bytes);
    }

    const Dump after = dumpImage(grown.bytes);
    const std::map<std::string, Members> expected = expectedDump(before.members, changed, listing);
    EXPECT_EQ(after.members.size(), expected.size());
    for (const auto& [name, want] : expected) {
      ASSERT_EQ(after.members.count(name), 1u) << name;
      for (uint32_t k = 0; k < kGroupEntryCount; ++k) EXPECT_EQ(after.members.at(name)[k], want[k]) << name << " " << k;
      // A Bundle none of whose entries changed is the same file.
      if (before.members.count(name) != 0 && before.members.at(name) == want) {
        EXPECT_TRUE(after.files.at(name) == before.files.at(name));
      }
    }
    // The summary names every other group whose dump changes with this one.
    for (const auto& [name, want] : expected) {
      if (name == group.name) continue;
      const bool changes = before.members.count(name) == 0 || before.members.at(name) != want;
      if (!changes) continue;
      const bool named = std::any_of(grown.summary.begin(), grown.summary.end(),
                                     [&](const std::string& line) { return line.rfind(name + " changes too", 0) == 0; });
      EXPECT_TRUE(named) << name;
    }
  }
  EXPECT_EQ(seen, (std::set<std::string>{"changes too", "emptied", "fewer sectors", "fits", "formerly empty", "grown", "past the last folder",
                                         "unchanged"}));
}
