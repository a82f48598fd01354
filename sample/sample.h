#pragma once
// The built-in sample: a deterministic archive image whose six model folders hold humanoids,
// four-legged beasts, floating creatures, weapons and chests, each a skinned, textured model with
// its animation sets, written through the project's own writers and packer. The same bytes come
// out on every run.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sample/sample_build.h"

namespace sample {

// One animation set of a group as the generator meant it.
struct SetPlan {
  int set = 0;  // 0..3: "1.zva" .. "4.zva"
  std::vector<std::string> names;
  std::vector<uint16_t> frameCounts;
  std::vector<uint16_t> boneCounts;
  std::array<uint32_t, 4> channelKinds{};  // channels of kind Zero, One, Constant, Keyed
  uint32_t holdCodes = 0;                  // key codes 0x80..0xBF
  uint32_t wideCodes = 0;                  // two-byte key codes
};

// One model group: where its Bundle lands and what it holds.
struct BundlePlan {
  std::string directory;  // "pc", "mon", "npc", "sum", "wep", "obj"
  int number = 0;         // the Bundle's number within its folder
  std::string name;       // what it is, for people
  ModelCounts counts;
  std::array<uint32_t, 5> memberSizes{};  // "model.zvm", "1.zva" .. "4.zva"; 0 = absent
  std::vector<SetPlan> sets;
};

struct SampleImage {
  std::vector<uint8_t> bytes;
  std::vector<BundlePlan> bundles;
  std::array<uint32_t, 6> folderEntryCounts{};  // file-table entries of folders 28..33
  std::array<uint32_t, 3> packedTypeCounts{};    // entries packed with types 0, 1, 2
  uint32_t plainCount = 0;                       // entries stored as they are
};

// The members of one model group, "model.zvm" and "1.zva" to "4.zva" (empty when absent), made
// as the image holds them; for tests and tools that want a sample Bundle without the image.
struct SampleGroup {
  BundlePlan plan;
  std::array<std::vector<uint8_t>, 5> members;
};
size_t sampleGroupCount();
bool makeSampleGroup(size_t index, SampleGroup& out, std::string& error);

// Builds the sample image. False with a one-line message when a model, a set or the image cannot
// be laid out (a bug of the generator, not of its input: it takes none).
bool makeSampleImage(SampleImage& out, std::string& error);

// Writes the sample image to path through an OutputFile (it appears whole or not at all) and
// describes it in one line. False with a message naming the path and the system's reason when it
// cannot be written.
bool writeSampleImage(const std::string& path, std::string& summary, std::string& error);

// What `zavelsample` and `zavel sample` were asked, each program having read its own words.
struct SampleRequest {
  std::string image;   // where the image goes
  bool force = false;  // a file already named so may be replaced
};

// The work both programs share once their words are read: the output name checked, an existing
// file refused without force, the image written and its summary printed on standard output, or one
// line on standard error naming `program`. Returns the exit status: 0, 1 when the image exists
// (without force) or cannot be made or written, 2 when the output name is refused.
int runSample(const char* program, const SampleRequest& request);
// The --help text of both programs.
std::string sampleHelp(const char* program);
// The line a usage error prints on standard error (with its newline).
std::string sampleUsageError(const char* program);

}  // namespace sample
