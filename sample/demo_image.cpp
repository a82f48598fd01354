/*
 * Makes pseudo-random but repeatable test content and packs it into an archive image.
 * makeDemoLayout deals the groups round the six folders and gives each entry with content its own
 * seed, size and way of storing; makeDemoContent fills the bytes from that seed. writeDemoImage
 * then builds the image and saves it, reporting through summary or error. The randomness comes
 * from seeds alone, so equal options give equal content.
 */
#include "sample/demo_image.h"

#include "output/output_file.h"
#include "formats/archive/archive_format.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// An xorshift generator. The state must not be zero, since shifts and XORs of zero give zero for
// ever. below() needs a limit above zero.
struct Random {
  uint64_t state;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state >> 16);
  }
  uint32_t below(uint32_t limit) { return next() % limit; }
};

constexpr std::array<const char*, 16> kWords = {
    "bone ", "mesh ", "strip ", "palette ", "texture ", "joint ", "frame ", "track ",
    "vertex ", "normal ", "weight ", "battle ", "water ", "idle ", "walk ", "rotate "};

}  // namespace

std::vector<uint8_t> makeDemoContent(uint32_t seed, size_t byteCount) {
  Random random{0x9e3779b97f4a7c15ull ^ (uint64_t{seed} * 0x100000001b3ull)};
  random.next();
  std::vector<uint8_t> out;
  out.reserve(byteCount);
  while (out.size() < byteCount) {
    // A stretch runs 256 to 4095 bytes, cut to what is left, so the output ends at exactly
    // byteCount.
    size_t stretch = std::min<size_t>(byteCount - out.size(), 256 + random.below(3840));
    size_t end = out.size() + stretch;
    switch (random.below(8)) {
      case 0:
      case 1:
      case 2:  // words, as in names and labels
        while (out.size() < end) {
          const char* word = kWords[random.below(kWords.size())];
          for (size_t i = 0; word[i] != 0 && out.size() < end; ++i) out.push_back(static_cast<uint8_t>(word[i]));
        }
        break;
      case 3:
      case 4:
      case 5: {  // 16-bit values moving in small steps, as in vertex and key tables
        int32_t value = static_cast<int32_t>(random.below(4096));
        while (out.size() < end) {
          // Steps of -4 to 4, stored low byte first: 0x0123 gives 23 01. An odd stretch ends on a
          // low byte alone.
          value += static_cast<int32_t>(random.below(9)) - 4;
          out.push_back(static_cast<uint8_t>(value & 0xff));
          if (out.size() < end) out.push_back(static_cast<uint8_t>((value >> 8) & 0xff));
        }
        break;
      }
      case 6:  // a run, as in padding and flat images
        out.insert(out.end(), stretch, static_cast<uint8_t>(random.below(4) == 0 ? random.next() : 0));
        break;
      default:  // noise
        while (out.size() < end) out.push_back(static_cast<uint8_t>(random.next()));
        break;
    }
  }
  return out;
}

ImageLayout makeDemoLayout(const DemoImageOptions& options) {
  std::array<std::vector<ImageEntry>, 6> folders;
  uint32_t entryNumber = 0;
  for (uint32_t group = 0; group < options.groupCount; ++group) {
    std::vector<ImageEntry>& folder = folders[group % folders.size()];
    for (uint32_t k = 0; k < kGroupEntryCount; ++k, ++entryNumber) {
      // Groups 3, 7, 11 and so on. The slot still takes an empty entry, and continue still
      // advances entryNumber, so seeds and storage choices of later entries do not shift.
      if (k == kGroupEntryCount - 1 && group % 4 == 3) {
        folder.push_back(emptyEntry());
        continue;
      }
      uint32_t seed = options.seed * 7919 + entryNumber;
      // Sizes between half and one and a half times the average, in 8-byte units.
      size_t size = (options.entryBytes / 2 + Random{seed * 2654435761ull + 1}.below(options.entryBytes + 1)) / 8 * 8;
      std::vector<uint8_t> content = makeDemoContent(seed, size);
      if (entryNumber % 7 == 6) {
        folder.push_back(plainEntry(std::move(content)));
      } else {
        folder.push_back(packedEntry(content, entryNumber % 2 == 0 ? kPackType1 : kPackType2));
      }
    }
  }
  return modelFolderLayout(folders);
}

bool writeDemoImage(const std::string& path, const DemoImageOptions& options, std::string& summary, std::string& error) {
  const std::vector<uint8_t> image = buildImage(makeDemoLayout(options), &error);
  if (!error.empty()) return false;
  if (OutputError written = writeOutputFile(path, image); written.failed()) {
    error = written.message;
    return false;
  }
  summary = path + ": " + std::to_string(image.size()) + " bytes, " + std::to_string(options.groupCount) + " model groups";
  return true;
}
