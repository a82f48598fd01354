/*
 * Checks the packer, the unpacker and the image builder against one another: content is packed,
 * unpacked and compared, and images built in memory are opened and read back through the archive
 * functions. Small generators supply repeatable content with known runs, periods or noise, so that
 * a size bound can be stated beside each sample. Further tests cut packed streams, destinations
 * and whole images short and check what is reported. Reading an entry takes a fixed order: open
 * the archive on its source, select a folder, then ask for entries by their index within it.
 */
#include "sample/demo_image.h"
#include "formats/archive/image_builder.h"
#include "formats/archive/packer.h"
#include "formats/archive/archive.h"
#include "formats/archive/archive_format.h"
#include "formats/archive/unpack.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> textLike(size_t size) { return makeDemoContent(11, size); }

std::vector<uint8_t> runHeavy(size_t size) {
  std::vector<uint8_t> out;
  // Runs of every length class: short, exactly at the fill limits, longer than a long fill.
  const size_t lengths[] = {1, 3, 4, 5, 18, 19, 258, 259, 260, 1000, 65535, 65536, 70001};
  // One pass over the lengths gives 202899 bytes, so size 300000 takes all 13 runs and then 12
  // more, the last one cut from 65536 to 29739. Multiplying by the odd number 13 gives
  // neighbouring runs different values, so two runs never join into a longer one.
  for (uint32_t i = 0; out.size() < size; ++i) {
    size_t n = std::min(lengths[i % std::size(lengths)], size - out.size());
    out.insert(out.end(), n, static_cast<uint8_t>(i * 13));
  }
  return out;
}

std::vector<uint8_t> randomBytes(size_t size) {
  std::vector<uint8_t> out(size);
  // The start value must not be zero, since the shifts and xors would then yield zeros for ever.
  // Being fixed, it also makes a shorter result the beginning of a longer one.
  uint64_t x = 0x2545f4914f6cdd1dull;
  for (uint8_t& b : out) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    b = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

// Repeats with a period just inside or just outside each type's reach.
std::vector<uint8_t> periodic(size_t period, size_t size) {
  // The period must be at least 1: an empty block would never let the loop end. Whole blocks are
  // added and the excess is cut, so a period of 4096 in 40000 bytes adds ten blocks, 40960 bytes,
  // and drops 960.
  std::vector<uint8_t> block = randomBytes(period), out;
  while (out.size() < size) out.insert(out.end(), block.begin(), block.end());
  out.resize(size);
  return out;
}

UnpackResult unpack(const std::vector<uint8_t>& packedEntry, std::vector<uint8_t>& out) {
  std::string progress;
  return unpackData1Sub1(out, packedEntry, progress);
}

}  // namespace

TEST(Packer, RoundTripsEveryTypeAndContent) {
  struct Content {
    const char* label;
    std::vector<uint8_t> bytes;
    double ratio;  // packed size / content size both LZ types must reach
  };
  // A ratio has to hold for both LZ types, so a period that just type 2 can reach still gets 1.02.
  // For empty and one-byte content the bound is loose: 100 * 1 + 16 allows 116 bytes.
  const Content contents[] = {
      {"empty", {}, 100},
      {"one byte", {42}, 100},
      {"text-like", textLike(200000), 0.6},
      {"run-heavy", runHeavy(300000), 0.02},
      {"random", randomBytes(100000), 1.02},
      {"period 2048", periodic(2048, 40000), 0.3},
      {"period 2049", periodic(2049, 40000), 1.02},
      {"period 4096", periodic(4096, 40000), 1.02},
      {"period 4097", periodic(4097, 40000), 1.02},
  };
  for (const Content& c : contents) {
    for (uint8_t type : {kPackStored, kPackType1, kPackType2}) {
      SCOPED_TRACE(std::string(c.label) + ", type " + std::to_string(type));
      std::vector<uint8_t> packed = packEntry(c.bytes, type);
      ASSERT_GE(packed.size(), kPackedHeaderBytes);
      EXPECT_EQ(packed[0], type);
      // The filler makes a byte that was left unwritten differ from the content, unless the
      // content has 0xcd there too.
      std::vector<uint8_t> out(c.bytes.size(), 0xcd);
      UnpackResult result = unpack(packed, out);
      EXPECT_EQ(result.status, UnpackStatus::kOk);
      EXPECT_EQ(out, c.bytes);
      if (type != kPackStored) {
        EXPECT_EQ(result.inputOffset, packed.size() - 1);  // the end token is the last byte
        EXPECT_LE(static_cast<double>(packed.size()), c.ratio * static_cast<double>(c.bytes.size()) + 16);
      } else {
        EXPECT_EQ(packed.size(), c.bytes.size() + kPackedHeaderBytes);
      }
    }
  }
  // Only type 2 reaches back 4096 bytes.
  std::vector<uint8_t> far = periodic(4096, 40000);
  EXPECT_LT(packEntry(far, kPackType2).size() * 3, packEntry(far, kPackType1).size());
}

TEST(Packer, TruncatedStreamsAtEveryLengthStopCleanly) {
  std::vector<uint8_t> content = textLike(3000);
  content.insert(content.end(), 600, 'r');
  for (uint8_t type : {kPackType1, kPackType2}) {
    std::vector<uint8_t> packed = packEntry(content, type);
    // The end token is the last byte, so even the longest cut, which still holds the complete
    // content, has to report kInputShort.
    for (size_t length = 0; length < packed.size(); ++length) {
      std::unique_ptr<uint8_t[]> input(new uint8_t[length]);
      std::copy(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(length), input.get());
      std::unique_ptr<uint8_t[]> output(new uint8_t[content.size()]);
      UnpackResult result = type == kPackType1 ? unpackType1({input.get(), length}, {output.get(), content.size()})
                                               : unpackType2({input.get(), length}, {output.get(), content.size()});
      EXPECT_EQ(result.status, UnpackStatus::kInputShort) << length;
      EXPECT_LE(result.outputBytes, content.size());
    }
    // Every destination shorter than the content is filled exactly, never passed.
    for (size_t size = 0; size < content.size(); size += 97) {
      std::unique_ptr<uint8_t[]> output(new uint8_t[size]);
      UnpackResult result = type == kPackType1 ? unpackType1(packed, {output.get(), size})
                                               : unpackType2(packed, {output.get(), size});
      EXPECT_EQ(result.status, UnpackStatus::kOutputFull) << size;
      EXPECT_EQ(result.outputBytes, size);
      EXPECT_TRUE(std::equal(output.get(), output.get() + size, content.begin()));
    }
  }
}

// The builder's tables as the dump driver reads them, from the bytes in memory.
TEST(ImageBuilder, TablesReadBackThroughTheDriver) {
  std::array<std::vector<ImageEntry>, 6> folders;
  std::vector<uint8_t> a = textLike(5000), b(4104, 'b'), c(5120, 'c'), d(8, 'd');
  folders[0] = {packedEntry(a, kPackType2), plainEntry(b), plainEntry(c), emptyEntry(), plainEntry(d)};
  folders[3] = {plainEntry({})};
  std::string error;
  std::vector<uint8_t> image = buildImage(modelFolderLayout(folders), &error);
  ASSERT_EQ(error, "");

  MemorySource source(image, "image");
  Archive archive;
  ASSERT_EQ(openArchive(archive, source), "");
  // Folder 28 is folders[0] and folder 31, further down, is folders[3]; entry indexes count from
  // the selected folder's first entry.
  selectFolder(archive, 28);
  EXPECT_EQ(archive.firstEntry, 16);
  struct EntryCase {
    int64_t index;
    bool empty, compressed;
    int64_t storedBytes, size;
  };
  // 4104 bytes: 3 sectors less 255 units of 8; 5120 bytes: 3 sectors less 128 units.
  const EntryCase cases[] = {
      {0, false, true, -1, 5000}, {1, false, false, 4104, 4104}, {2, false, false, 5120, 5120},
      {3, true, false, 0, 0},     {4, false, false, 8, 8},
  };
  for (const EntryCase& e : cases) {
    EntryInfo info = describeEntry(archive, e.index);
    EXPECT_EQ(info.problem, "") << e.index;
    EXPECT_EQ(info.empty, e.empty) << e.index;
    EXPECT_EQ(info.compressed, e.compressed) << e.index;
    if (e.storedBytes >= 0) {
      EXPECT_EQ(info.storedBytes, e.storedBytes) << e.index;
    }
    EXPECT_EQ(entrySize(archive, e.index), e.size) << e.index;
  }
  EXPECT_EQ(archive.fileTable[16 + 1] >> kEntrySlackShift, 255u);
  EXPECT_EQ(archive.fileTable[16 + 2] >> kEntrySlackShift, 128u);

  std::vector<uint8_t> out(5000);
  std::string progress;
  ReadResult read = readEntry(archive, 0, out, progress);
  EXPECT_EQ(progress, "Unpack type 2\nUnpack done\n");
  EXPECT_EQ(read.problem, "");
  EXPECT_EQ(out, a);

  selectFolder(archive, 31);
  EXPECT_EQ(entrySize(archive, 0), 0);
}

TEST(ImageBuilder, TruncatedImagesAtManyLengthsReadSafely) {
  std::vector<uint8_t> image = buildImage(makeDemoLayout({6, 4000, 3}));
  // A step of 4093 is 3 short of two 2048-byte sectors, so each cut falls 3 bytes earlier within a
  // sector than the one before.
  for (size_t length = 1; length <= image.size(); length += 4093) {
    MemorySource source(std::span<const uint8_t>(image).first(length), "image");
    Archive archive;
    std::string error = openArchive(archive, source);
    EXPECT_EQ(error.empty(), length >= kFolderIndexOffset + kFolderIndexBytes) << length;
    if (error.empty()) {
      for (const DumpedFolder& dumped : kDumpedFolders) {
        selectFolder(archive, dumped.folder);
        for (int64_t index = 0; index < 12; ++index) {
          int64_t size = entrySize(archive, index);
          // A size below zero would turn into a huge allocation in the cast, and an empty entry
          // has nothing to read.
          if (size <= 0) continue;
          std::vector<uint8_t> out(static_cast<size_t>(size));
          std::string progress;
          ReadResult read = readEntry(archive, index, out, progress);
          // read.problem is not checked, because a cut may or may not reach this entry; what
          // counts is that no more than the buffer is claimed.
          EXPECT_LE(read.memberBytes, out.size());
        }
      }
    }
  }
}

TEST(ImageBuilder, RefusesLayoutsTheTablesCannotHold) {
  ImageLayout tooMany;
  // As many entries as kFileTableEntryCount are already refused, not just one more than that.
  tooMany.entries.resize(kFileTableEntryCount);
  std::string error;
  EXPECT_TRUE(buildImage(tooMany, &error).empty());
  EXPECT_NE(error.find("file table"), std::string::npos);
}
