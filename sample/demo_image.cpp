#include "sample/demo_image.h"

#include "cli/command_line.h"
#include "output/output_file.h"
#include "formats/archive/archive_format.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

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

int makeImageCommand(int argc, char** args) {
  constexpr const char* kHelp =
      "usage: zavelmkimage [--force] OUT [GROUPS [ENTRY_BYTES]]\n"
      "Writes a generated archive image to OUT for trying zaveldumper out and for the benchmarks:\n"
      "GROUPS model groups (default 12, at most 6000) spread over the six model folders, entries of\n"
      "about ENTRY_BYTES bytes (default 24576, at most 64 MiB) of made-up content (not real models),\n"
      "packed with types 1 and 2 or stored plain. One summary line goes to standard output. OUT\n"
      "appears whole or not at all; a name starting with \"-\" is refused. A file already named\n"
      "OUT, whatever it holds, is replaced only with --force.\n"
      "\n"
      "Exit status: 0 when written, 1 when OUT exists (without --force) or the image cannot be built\n"
      "or written, 2 on a usage error.\n"
      "\n"
      "  --force    replace a file already named OUT\n"
      "  --help     show this text\n"
      "  --version  show the version\n";
  int status = 0;
  if (argc == 1 && answerInfoOption(args[0], "zavelmkimage", kHelp, status)) return status;
  bool force = false;
  const std::vector<const char*> words = wordsWithout("--force", argc, args, force);
  if (words.empty() || words.size() > 3) {
    std::fprintf(stderr, "zavelmkimage: usage: zavelmkimage [--force] OUT [GROUPS [ENTRY_BYTES]] (zavelmkimage --help tells more)\n");
    return 2;
  }
  const std::string out = words[0];
  if (outputRefused("zavelmkimage", out, OutputKind::ArchiveImage, {})) return 2;
  DemoImageOptions options;
  if ((words.size() > 1 && !parseNumber<uint32_t>(words[1], 1, 6000, options.groupCount)) ||
      (words.size() > 2 && !parseNumber<uint32_t>(words[2], 0, 1u << 26, options.entryBytes))) {
    std::fprintf(stderr, "zavelmkimage: GROUPS must be a whole number from 1 to 6000 and ENTRY_BYTES one from 0 to "
                         "67108864 (64 MiB)\n");
    return 2;
  }
  if (const std::string refusal = existingImageRefusal(out, force); !refusal.empty()) {
    std::fprintf(stderr, "zavelmkimage: %s\n", refusal.c_str());
    return 1;
  }
  std::string error;
  std::vector<uint8_t> image = buildImage(makeDemoLayout(options), &error);
  if (!error.empty()) {
    std::fprintf(stderr, "zavelmkimage: %s\n", error.c_str());
    return 1;
  }
  if (OutputError written = writeOutputFile(out, image); written.failed()) {
    std::fprintf(stderr, "zavelmkimage: %s\n", written.message.c_str());
    return 1;
  }
  std::printf("%s: %zu bytes, %u model groups\n", out.c_str(), image.size(), options.groupCount);
  return finishStandardOutput();
}
