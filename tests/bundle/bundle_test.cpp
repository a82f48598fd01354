/*
 * Checks the writing, loading, searching and listing of Bundles, which are gzip-compressed tar
 * streams with up to five named members. Whole Bundles go out through writeBundle and come back
 * through loadBundle, whose buffer and length the search functions then take. Finer rules are
 * tested on streams assembled in memory with addBundleMember, altered where a case asks for it,
 * and copied to their exact length. The remaining tests cover cut and damaged files, the content
 * limit, failed writes and exchange with the system's tar.
 */
#include "formats/bundle/bundle.h"
#include "formats/bundle/bundle_format.h"
#include "tests/output/output_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using test_support::readBytes;
using test_support::runShell;
using test_support::ScratchFolder;
using test_support::writeBytes;

// The seed shifts the bytes by 17, so members made with different seeds differ from their first
// byte on (0, 17, 34, 51, 68 for seeds 0 to 4). The i >> 7 term breaks the 256-byte cycle that i *
// 131 alone would have: byte 256 is 2 more than byte 0, so data shifted by one block do not match.
std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + seed * 17 + (i >> 7)) & 0xff);
  return bytes;
}

// Takes the content as loadBundle hands it over and leaves its error unread; a failed load, with
// length 0, gives an empty vector.
std::vector<uint8_t> gunzip(const std::string& path) {
  LoadedBundle bundle = loadBundle(path);
  return {bundle.buffer.get(), bundle.buffer.get() + bundle.length};
}

// The member sizes of one Bundle; nullopt marks an absent member.
using Sizes = std::array<std::optional<uint32_t>, 5>;

struct RoundTripCase {
  const char* label;
  Sizes sizes;
  // The stream takes five blocks, a header for each present member and a zero block for each
  // absent one, plus the data rounded up to blocks. So 600000 bytes need 1172 data blocks, and a
  // model of 512 * 122 bytes makes 5 + 122 = 127 blocks.
  uint32_t expectedBlocks;  // uncompressed length / 512
};

}  // namespace

TEST(BundleRoundTrip, EveryMemberComesBack) {
  const RoundTripCase cases[] = {
      {"all five", {100, 200, 300, 400, 500}, 10},
      {"2.zva absent", {100, 200, std::nullopt, 400, 500}, 9},
      {"sizes 512, 513 and 0", {512, 513, 0, 1, 1024}, 5 + 1 + 2 + 0 + 1 + 2},
      {"model only", {7, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, 6},
      {"nothing", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, 5},
      {"127 blocks: one read", {512 * 122, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, 127},
      {"128 blocks: grows once", {512 * 123, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, 128},
      {"beyond the second capacity", {600000, 1, 2, 3, 4}, 5 + 1172 + 4},
  };
  ScratchFolder dir("bundle");
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::array<std::vector<uint8_t>, 5> data;
    // Absent members keep the null pointer from this initialisation, which is how writeBundle is
    // told of them.
    std::array<BundleMember, 5> members{};
    for (size_t i = 0; i < 5; ++i) {
      if (!c.sizes[i]) continue;
      data[i] = pattern(*c.sizes[i], static_cast<uint32_t>(i));
      // A present member of size 0 still needs a non-null pointer.
      data[i].reserve(1);
      members[i] = {data[i].data(), *c.sizes[i]};
    }
    std::string path = dir.file("b.zvb");
    ASSERT_EQ(writeBundle(path, members).message, "");
    LoadedBundle bundle = loadBundle(path);
    ASSERT_EQ(bundle.error, "");
    EXPECT_EQ(bundle.length, c.expectedBlocks * kBundleBlockSize);

    // Exactly one zero block per absent member ends the stream.
    size_t absent = 0;
    for (const auto& size : c.sizes) absent += size ? 0 : 1;
    const uint8_t* end = bundle.buffer.get() + bundle.length;
    for (size_t b = 1; b <= absent; ++b) {
      // b counts back from the end, so b = 1 is the last block. Together with the length checked
      // above, this shows that the zero blocks stand after the present members, not in the places
      // of the absent ones.
      const uint8_t* block = end - b * kBundleBlockSize;
      EXPECT_TRUE(std::all_of(block, block + kBundleBlockSize, [](uint8_t v) { return v == 0; }))
          << "block " << b << " from the end";
    }

    for (size_t i = 0; i < 5; ++i) {
      const char* name = kBundleMemberNames[i];
      int32_t size = bundleMemberSize(bundle.buffer.get(), name, bundle.length);
      const uint8_t* member = bundleMemberData(bundle.buffer.get(), name, bundle.length);
      if (!c.sizes[i]) {
        EXPECT_EQ(member, nullptr) << name;
        EXPECT_EQ(size, 0) << name;
        continue;
      }
      // A trailing size-0 member whose header ends the stream is not examined.
      bool lastBlock = member == nullptr && *c.sizes[i] == 0;
      if (lastBlock) continue;
      ASSERT_NE(member, nullptr) << name;
      ASSERT_EQ(size, static_cast<int32_t>(*c.sizes[i])) << name;
      EXPECT_EQ(std::vector<uint8_t>(member, member + size), data[i]) << name;
    }
    EXPECT_EQ(findBundleMember(bundle.buffer.get(), "5.zva", bundle.length), nullptr);
  }
}

TEST(BundleWriter, HeaderAndGzipBytesAreFixed) {
  ScratchFolder dir("bundle");
  const uint8_t data[7] = {1, 2, 3, 4, 5, 6, 7};
  std::string path = dir.file("h.zvb");
  ASSERT_EQ(writeBundle(path, {BundleMember{data, 7}, {}, {}, {}, {}}).message, "");

  std::vector<uint8_t> file = readBytes(path);
  ASSERT_GE(file.size(), 10u);
  // gzip magic, deflate, no flags, zero time, level 9 marker, Unix.
  const uint8_t gzipHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 2, 3};
  EXPECT_EQ(0, std::memcmp(file.data(), gzipHeader, 10));

  std::vector<uint8_t> tar = gunzip(path);
  // A header, one data block for the 7 bytes, and four zero blocks for the absent members.
  ASSERT_EQ(tar.size(), 6u * 512);
  auto text = [&](size_t offset, size_t length) {
    return std::string(reinterpret_cast<const char*>(&tar[offset]), length);
  };
  EXPECT_EQ(text(0, 10), std::string("model.zvm\0", 10));
  // Numbers in a tar header are octal text: mode, owner, group, size and modification time follow
  // the 100-byte name. The time expected here is a constant, so the header does not depend on when
  // the Bundle is written.
  EXPECT_EQ(text(100, 8), std::string("0000644\0", 8));
  EXPECT_EQ(text(108, 8), std::string("0000000\0", 8));
  EXPECT_EQ(text(116, 8), std::string("0000000\0", 8));
  EXPECT_EQ(text(124, 12), std::string("00000000007\0", 12));
  EXPECT_EQ(text(136, 12), std::string("10275112176\0", 12));
  EXPECT_EQ(text(156, 2), std::string("0\0", 2));
  unsigned sum = 0;
  // The checksum counts its own eight bytes, 148 to 155, as spaces, since they are not known while
  // summing. The field then holds six octal digits, a NUL and a space.
  for (size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : tar[i];
  char expected[9];
  std::snprintf(expected, sizeof expected, "%06o", sum);
  EXPECT_EQ(text(148, 8), std::string(expected, 6) + std::string("\0 ", 2));
  // Zeros to the end of the block also mean that there is no ustar marker at offset 257, so this
  // is the old v7 header.
  EXPECT_TRUE(std::all_of(tar.begin() + 158, tar.begin() + 512, [](uint8_t v) { return v == 0; }));
  EXPECT_EQ(std::vector<uint8_t>(tar.begin() + 512, tar.begin() + 519), std::vector<uint8_t>(data, data + 7));
}

// Raw tar streams built with addBundleMember, then changed to show one search rule each.
TEST(BundleReader, SearchRules) {
  struct Member {
    const char* name;
    uint32_t size;
  };
  struct SearchCase {
    const char* label;
    std::vector<Member> members;
    void (*change)(std::vector<uint8_t>&);  // may be null
    int32_t lengthAdjust;                   // added to the end of the last member
    const char* sought;
    int expectedIndex;                      // member index found, -1 for none
  };
  // A header is examined when its block ends before the length, not at it. With 512 bytes of
  // model, the header of 1.zva covers 1024 to 1535: length 1536 leaves it out, 1537 lets it be
  // found. In the mismatch case byte 50 lies behind the NUL that ends the name, so the name reads
  // the same and just the sum is wrong. The search goes from header to header, so a bad block
  // hides what follows it.
  const SearchCase cases[] = {
      {"first of two equal names", {{"a", 3}, {"a", 5}}, nullptr, 0, "a", 0},
      {"name differing in case", {{"model.zvm", 3}}, nullptr, 0, "MODEL.ZVM", -1},
      {"a prefix is not the name", {{"model.zvm", 3}}, nullptr, 0, "model", -1},
      {"second member", {{"model.zvm", 600}, {"1.zva", 3}}, nullptr, 0, "1.zva", 1},
      {"header ending at the length is not examined", {{"model.zvm", 512}, {"1.zva", 0}}, nullptr,
       0, "1.zva", -1},
      {"the same header one byte earlier is examined", {{"model.zvm", 512}, {"1.zva", 0}}, nullptr,
       1, "1.zva", 1},
      {"zero block stops the search", {{"model.zvm", 3}, {"", 0}, {"1.zva", 3}},
       [](std::vector<uint8_t>& s) { std::fill(s.begin() + 1024, s.begin() + 1536, 0); }, 0, "1.zva", -1},
      {"checksum mismatch stops before the sought member", {{"model.zvm", 3}, {"1.zva", 3}},
       [](std::vector<uint8_t>& s) { s[50] = 'x'; }, 0, "1.zva", -1},
      {"seven-digit checksum field ends the search", {{"model.zvm", 3}},
       [](std::vector<uint8_t>& s) {
         // Shifts the six digits right and puts a 0 before them, so the number stays the same and
         // the field differs just in its layout.
         std::memmove(&s[149], &s[148], 6);
         s[148] = '0';
         s[155] = 0;
       }, 0, "model.zvm", -1},
      // A stream that ends early: the member is found, with the bytes it holds (1024 of 2000).
      {"data running past the end are found, cut", {{"model.zvm", 2000}}, nullptr, -1024, "model.zvm", 0},
      {"data ending exactly at the end is found", {{"model.zvm", 1024}}, nullptr, 0, "model.zvm", 0},
      {"size field of 0xFFFFFFFF", {{"model.zvm", 3}, {"1.zva", 3}},
       [](std::vector<uint8_t>& s) {
         // The octal number 37777777777 is 4294967295. Rounding it up to blocks in 32 bits would
         // wrap: adding 511 gives 510, which is 0 blocks. The checksum is written afresh so that
         // the sum is right and the size is what ends the search.
         std::memcpy(&s[124], "37777777777", 11);
         int32_t sum = 0;
         for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<int8_t>(s[i]);
         std::snprintf(reinterpret_cast<char*>(&s[148]), 7, "%06o", static_cast<unsigned>(sum));
       }, 0, "1.zva", -1},
      {"signed checksum rule for bytes of 0x80 and more", {{"model.zvm", 3}},
       [](std::vector<uint8_t>& s) {
         // Offset 300 lies in the unused part of the header. Read as unsigned the byte would add
         // 255, so the two sums differ by 256 and a reader counting unsigned would reject the
         // header.
         s[300] = 0xff;  // counts as -1
         int32_t sum = 0;
         for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<int8_t>(s[i]);
         std::snprintf(reinterpret_cast<char*>(&s[148]), 7, "%06o", static_cast<unsigned>(sum));
       }, 0, "model.zvm", 0},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.label);
    // One spare zero block follows the members, so that a positive lengthAdjust has a byte to take
    // in.
    size_t blocks = 1;
    for (const Member& m : c.members) blocks += 1 + (m.size + 511) / 512;
    std::vector<uint8_t> stream(blocks * 512, 0);
    std::vector<const uint8_t*> headers;
    // Has to hold the largest member size in the table, 2000, since addBundleMember is told to
    // take that many bytes from it.
    std::vector<uint8_t> payload(4096, 0x41);
    uint8_t* cursor = stream.data();
    for (const Member& m : c.members) {
      headers.push_back(cursor);
      cursor = addBundleMember(cursor, payload.data(), m.size, m.name);
    }
    if (c.change != nullptr) c.change(stream);
    // The cursor stands after the last member's padding. For the cut case this is 2560 - 1024 =
    // 1536: a header and 1024 of the 2000 data bytes.
    uint32_t length = static_cast<uint32_t>(cursor - stream.data() + c.lengthAdjust);
    // A copy of exactly `length` bytes, so an overread shows under AddressSanitizer.
    std::vector<uint8_t> exact(stream.begin(), stream.begin() + length);
    std::vector<const uint8_t*> exactHeaders;
    // Turns each header's place in stream into the same place in the copy, as the search returns
    // pointers into the buffer it was given.
    for (const uint8_t* h : headers) exactHeaders.push_back(exact.data() + (h - stream.data()));
    const uint8_t* found = findBundleMember(exact.data(), c.sought, length);
    if (c.expectedIndex < 0) {
      EXPECT_EQ(found, nullptr);
      EXPECT_EQ(bundleMemberData(exact.data(), c.sought, length), nullptr);
      EXPECT_EQ(bundleMemberSize(exact.data(), c.sought, length), 0);
    } else {
      EXPECT_EQ(found, exactHeaders[c.expectedIndex]);
      EXPECT_EQ(bundleMemberData(exact.data(), c.sought, length), found + 512);
      // What the length leaves after the found header. The size reported is the smaller of this
      // and the header's figure: 1536 - 0 - 512 = 1024 for a member of 2000.
      const uint64_t held = length - static_cast<uint64_t>(found - exact.data()) - 512;
      EXPECT_EQ(bundleMemberSize(exact.data(), c.sought, length),
                static_cast<int32_t>(std::min<uint64_t>(c.members[c.expectedIndex].size, held)));
    }
  }
}

TEST(BundleReader, TruncatedStreamsAtEveryLength) {
  std::vector<uint8_t> model = pattern(700, 1), anim = pattern(300, 2);
  std::vector<uint8_t> stream(5 * 512 + 1024 + 512, 0);
  uint8_t* cursor = addBundleMember(stream.data(), model.data(), 700, "model.zvm");
  addBundleMember(cursor, anim.data(), 300, "1.zva");
  // The model's header fills bytes 0 to 511 and its 700 bytes are padded to 1536; the second
  // header ends at 2048, where its data start. The rest of the 4096 bytes is zero. At length 513
  // the model is found with one byte, and from 1212 on with its full 700; 1.zva appears at 2049
  // and is complete at 2348.
  for (uint32_t length = 0; length <= stream.size(); ++length) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[length + 1]);
    std::memcpy(copy.get(), stream.data(), length);
    const uint8_t* model0 = bundleMemberData(copy.get(), "model.zvm", length);
    const uint8_t* anim0 = bundleMemberData(copy.get(), "1.zva", length);
    // A header is examined when its block ends before the last byte; its data may be cut.
    EXPECT_EQ(model0 != nullptr, length > 512) << length;
    EXPECT_EQ(anim0 != nullptr, length > 2048) << length;
    if (model0 != nullptr) {
      const int32_t size = bundleMemberSize(copy.get(), "model.zvm", length);
      EXPECT_EQ(size, std::min<int32_t>(700, static_cast<int32_t>(length) - 512)) << length;
      EXPECT_TRUE(std::equal(model0, model0 + size, model.begin())) << length;
    }
    if (anim0 != nullptr) {
      const int32_t size = bundleMemberSize(copy.get(), "1.zva", length);
      EXPECT_EQ(size, std::min<int32_t>(300, static_cast<int32_t>(length) - 2048)) << length;
      EXPECT_TRUE(std::equal(anim0, anim0 + size, anim.begin())) << length;
    }
  }
}

// Writes the checksum field of the header at `at` as tar does: six digits, NUL, space; of the
// signed byte sum (as our writer and reader count) or of the unsigned one (as GNU tar counts).
void stampChecksum(std::vector<uint8_t>& s, size_t at, bool unsignedSum) {
  // Sums the block as it stands, so it has to run after the other changes to that header. The two
  // ways differ by 256 for each byte of 0x80 or more: 0xE9 adds 233 unsigned and -23 signed.
  int32_t sum = 0;
  for (size_t i = 0; i < 512; ++i) {
    const bool field = i >= 148 && i < 156;
    sum += field ? ' ' : unsignedSum ? int32_t{s[at + i]} : int32_t{static_cast<int8_t>(s[at + i])};
  }
  std::snprintf(reinterpret_cast<char*>(&s[at + 148]), 7, "%06o", static_cast<unsigned>(sum));
  s[at + 155] = ' ';
}

// Raw tar streams listed member by member: every header in stream order up to an end-of-archive
// block, a block that is not a header, or the end of the stream.
TEST(BundleListing, ListsEveryHeaderAsTarDoes) {
  struct Member {
    const char* name;
    uint32_t size;
  };
  // The fields of a listed member in a form that can be compared as a whole. size is what the
  // header says and held what the stream contains of it; readerAccepts tells whether the search
  // functions would take the header too.
  struct Listed {
    std::string name;
    uint64_t size, held;
    uint32_t offset;
    bool readerAccepts;
    bool operator==(const Listed&) const = default;
  };
  struct ListingCase {
    const char* label;
    std::vector<Member> members;
    uint32_t zeroBlocks;                      // after the members
    void (*change)(std::vector<uint8_t>&);    // may be null
    int32_t lengthAdjust;                     // added to the stream's end
    std::vector<Listed> listed;
    BundleListingEnd end;
    // For EndOfArchive and NotAHeader, the offset of the block that stopped the listing; for
    // EndOfStream, the place where the next header would have started or, with cut data, the
    // stream's end.
    uint64_t endOffset;
  };
  auto e8 = [](std::vector<uint8_t>& s) {  // a name byte of 0x80 or more, summed as tar sums it
    // Byte 2 of the second header's name, so the z of 1.zva is replaced. The sum is stamped
    // afterwards, or the listing would stop there as it does for the damaged header.
    s[1024 + 2] = 0xE9;
    stampChecksum(s, 1024, true);
  };
  // Unlike the search, the listing takes a header that ends exactly at the stream's end. Offsets
  // add a header block and the padded data for each member: 4.zva starts at 4096, so the
  // five-member stream ends at 4096 + 512 + 1024 = 5632.
  const ListingCase cases[] = {
      {"five members and no zero block",
       {{"model.zvm", 3}, {"1.zva", 600}, {"2.zva", 0}, {"3.zva", 512}, {"4.zva", 513}}, 0, nullptr, 0,
       {{"model.zvm", 3, 3, 0, true}, {"1.zva", 600, 600, 1024, true}, {"2.zva", 0, 0, 2560, true},
        {"3.zva", 512, 512, 3072, true}, {"4.zva", 513, 513, 4096, true}},
       BundleListingEnd::EndOfStream, 5632},
      {"absent members leave zero blocks", {{"model.zvm", 3}, {"2.zva", 10}}, 3, nullptr, 0,
       {{"model.zvm", 3, 3, 0, true}, {"2.zva", 10, 10, 1024, true}}, BundleListingEnd::EndOfArchive, 2048},
      {"foreign, upper-case and repeated names",
       {{"notes.txt", 20}, {"1.zva", 30}, {"1.ZVA", 40}, {"1.zva", 50}}, 1, nullptr, 0,
       {{"notes.txt", 20, 20, 0, true}, {"1.zva", 30, 30, 1024, true}, {"1.ZVA", 40, 40, 2048, true},
        {"1.zva", 50, 50, 3072, true}},
       BundleListingEnd::EndOfArchive, 4096},
      {"a stream ending in a member's data", {{"model.zvm", 2000}}, 0, nullptr, -1024,
       {{"model.zvm", 2000, 1024, 0, true}}, BundleListingEnd::EndOfStream, 1536},
      {"a header ending the stream is listed", {{"model.zvm", 512}, {"1.zva", 0}}, 0, nullptr, 0,
       {{"model.zvm", 512, 512, 0, true}, {"1.zva", 0, 0, 1024, true}}, BundleListingEnd::EndOfStream, 1536},
      {"half a block at the end", {{"model.zvm", 3}}, 0, nullptr, 100,
       {{"model.zvm", 3, 3, 0, true}}, BundleListingEnd::EndOfStream, 1024},
      {"a damaged header stops the listing", {{"model.zvm", 3}, {"1.zva", 3}, {"2.zva", 3}}, 0,
       [](std::vector<uint8_t>& s) { s[1024 + 50] = 'x'; }, 0,
       {{"model.zvm", 3, 3, 0, true}}, BundleListingEnd::NotAHeader, 1024},
      {"a seven-digit checksum field is tar's, not the reader's", {{"model.zvm", 3}, {"1.zva", 3}}, 0,
       [](std::vector<uint8_t>& s) {
         std::memmove(&s[1024 + 149], &s[1024 + 148], 6);
         s[1024 + 148] = '0';
         s[1024 + 155] = 0;
       }, 0,
       {{"model.zvm", 3, 3, 0, true}, {"1.zva", 3, 3, 1024, false}}, BundleListingEnd::EndOfStream, 2048},
      {"an unsigned checksum is tar's, not the reader's", {{"model.zvm", 3}, {"1.zva", 3}}, 0, e8, 0,
       {{"model.zvm", 3, 3, 0, true}, {"1.\xe9va", 3, 3, 1024, false}}, BundleListingEnd::EndOfStream, 2048},
      {"an empty stream", {}, 0, nullptr, 0, {}, BundleListingEnd::EndOfStream, 0},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The extra block supplies the 100 bytes that the half-block case takes in behind the last
    // member.
    size_t blocks = c.zeroBlocks + 1;
    for (const Member& m : c.members) blocks += 1 + (m.size + 511) / 512;
    std::vector<uint8_t> stream(blocks * 512, 0);
    std::vector<uint8_t> payload(4096, 0x41);
    uint8_t* cursor = stream.data();
    for (const Member& m : c.members) cursor = addBundleMember(cursor, payload.data(), m.size, m.name);
    if (c.change != nullptr) c.change(stream);
    const auto length = static_cast<uint32_t>(cursor - stream.data() + 512 * c.zeroBlocks + c.lengthAdjust);
    // A copy of exactly `length` bytes, so an overread shows under AddressSanitizer.
    const std::vector<uint8_t> exact(stream.begin(), stream.begin() + length);
    const BundleListing listing = listBundleMembers(exact.data(), length);
    std::vector<Listed> listed;
    for (const BundleListedMember& m : listing.members) {
      listed.push_back({m.name, m.size, m.heldSize, m.headerOffset, m.readerAccepts});
    }
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(listing.end, c.end);
    EXPECT_EQ(listing.endOffset, c.endOffset);
  }
}

TEST(BundleReader, DamagedFilesGiveCleanResults) {
  ScratchFolder dir("bundle");
  std::vector<uint8_t> model = pattern(5000, 3);
  std::string good = dir.file("good.zvb");
  ASSERT_EQ(writeBundle(good, {BundleMember{model.data(), 5000}, {}, {}, {}, {}}).message, "");
  std::vector<uint8_t> file = readBytes(good);

  // A missing file is an error that names the path, whereas a cut or empty one, as later tests
  // show, loads with no error.
  LoadedBundle missing = loadBundle(dir.file("missing.zvb"));
  EXPECT_EQ(missing.length, 0u);
  EXPECT_NE(missing.error.find("missing.zvb"), std::string::npos);

  // Truncated gzip files: whatever zlib hands back is searched safely.
  for (size_t cut = 0; cut < file.size(); cut += 7) {
    std::string path = dir.file("cut.zvb");
    writeBytes(path, std::vector<uint8_t>(file.begin(), file.begin() + cut));
    LoadedBundle bundle = loadBundle(path);
    const uint8_t* data = bundleMemberData(bundle.buffer.get(), "model.zvm", bundle.length);
    if (data != nullptr) {
      // What is held of the member is the start of it.
      const int32_t size = bundleMemberSize(bundle.buffer.get(), "model.zvm", bundle.length);
      ASSERT_LE(size, 5000) << cut;
      EXPECT_TRUE(std::equal(data, data + size, model.begin())) << cut;
    }
  }
  // A plain, uncompressed file is read as it is.
  std::string plain = dir.file("plain.zvb");
  writeBytes(plain, gunzip(good));
  LoadedBundle bundle = loadBundle(plain);
  EXPECT_EQ(bundleMemberSize(bundle.buffer.get(), "model.zvm", bundle.length), 5000);
}

// A Bundle's bytes in memory read as its file reads: whole, cut at many lengths, damaged, plain,
// two gzip members, bytes after the stream, empty, and over the limit.
TEST(BundleReader, BytesInMemoryReadAsTheFile) {
  ScratchFolder dir("bundle");
  std::vector<uint8_t> model = pattern(70000, 3), set = pattern(900, 4);
  const std::string good = dir.file("good.zvb");
  ASSERT_EQ(writeBundle(good, {BundleMember{model.data(), 70000}, BundleMember{set.data(), 900}, {}, {}, {}}).message, "");
  const std::vector<uint8_t> file = readBytes(good);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
      {"whole", file}, {"plain", gunzip(good)}, {"empty", {}}, {"one byte", {0x1f}}, {"magic only", {0x1f, 0x8b}}};
  for (size_t cut = 1; cut < file.size(); cut += file.size() / 9) {
    cases.push_back({"cut at " + std::to_string(cut), std::vector<uint8_t>(file.begin(), file.begin() + cut)});
  }
  std::vector<uint8_t> twice = file;
  twice.insert(twice.end(), file.begin(), file.end());
  cases.push_back({"two members", twice});
  std::vector<uint8_t> trailing = file;
  trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
  cases.push_back({"bytes after the stream", trailing});
  // Offset 12 lies just after the ten-byte gzip header, in the compressed data. The sixth byte
  // from the end belongs to the CRC in the eight-byte trailer, so there the content unpacks and
  // just the check fails.
  for (size_t at : {size_t{12}, file.size() / 2, file.size() - 6}) {
    std::vector<uint8_t> damaged = file;
    damaged[at] ^= 0x5a;
    cases.push_back({"damaged at " + std::to_string(at), damaged});
  }
  // The whole content is 73728 bytes: 512 + 70144 for the model, 512 + 1024 for the set and three
  // zero blocks. A limit of 70000 therefore refuses it, which compares the two loaders on that
  // path as well.
  for (uint32_t limit : {kBundleMaxContent, 70000u, 65535u * 8}) {
    for (const auto& [label, bytes] : cases) {
      SCOPED_TRACE(label + ", limit " + std::to_string(limit));
      const std::string path = dir.file("case.zvb");
      writeBytes(path, bytes);
      const LoadedBundle fromFile = loadBundle(path, limit);
      // Given the same path, so that error texts naming it can be equal.
      const LoadedBundle fromBytes = loadBundleBytes(bytes, path, limit);
      EXPECT_EQ(fromBytes.error, fromFile.error);
      ASSERT_EQ(fromBytes.length, fromFile.length);
      // Refused or empty content has length 0 and may have no buffer to compare.
      if (fromFile.length > 0) {
        EXPECT_EQ(std::memcmp(fromBytes.buffer.get(), fromFile.buffer.get(), fromFile.length), 0);
      }
      EXPECT_EQ(fromBytes.compressed, fromFile.compressed);
      EXPECT_EQ(fromBytes.endsEarly, fromFile.endsEarly);
      EXPECT_EQ(fromBytes.damage, fromFile.damage);
      EXPECT_EQ(fromBytes.fileSize, fromFile.fileSize);
    }
  }
}

// The reader accepts a plain file and a cut gzip stream alike; it only notes which it read, for the
// messages about a missing member.
TEST(BundleReader, TellsWhatKindOfFileItRead) {
  ScratchFolder dir("bundle");
  std::vector<uint8_t> model = pattern(5000, 3);
  const std::string good = dir.file("good.zvb");
  ASSERT_EQ(writeBundle(good, {BundleMember{model.data(), 5000}, {}, {}, {}, {}}).message, "");
  const std::vector<uint8_t> file = readBytes(good);
  // Drops the eight-byte trailer and 12 bytes of compressed data. What zlib can still produce,
  // 6028 bytes, follows from the exact compressed bytes, so a different deflate result would
  // change that figure. The model ends at 512 + 5120 = 5632 and the next block is incomplete,
  // hence the need of 5632 + 512 = 6144.
  writeBytes(dir.file("cut.zvb"), std::vector<uint8_t>(file.begin(), file.end() - 20));
  writeBytes(dir.file("plain.zvb"), gunzip(good));
  writeBytes(dir.file("empty.zvb"), {});
  const struct {
    const char* name;
    bool compressed;
    bool endsEarly;
    std::string missingReason;  // why there is no "1.zva"
  } cases[] = {
      {"good.zvb", true, false, "no \"1.zva\" in the Bundle: its members are \"model.zvm\""},
      {"cut.zvb", true, true,
       "the file is cut: 6028 bytes of content held of the 6144 its tar stream needs, the gzip stream stopping "
       "with the file's " + std::to_string(file.size() - 20) +
           " bytes; no \"1.zva\" in the Bundle: its members are \"model.zvm\""},
      {"plain.zvb", false, false, "no \"1.zva\" in the Bundle: its members are \"model.zvm\""},
      {"empty.zvb", false, false, "empty file; a Bundle is a gzip-compressed tar stream of model.zvm and 1.zva to 4.zva: "
                                  "make one with \"zavel pack DIR OUT.zvb\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LoadedBundle bundle = loadBundle(dir.file(c.name));
    EXPECT_EQ(bundle.error, "");
    EXPECT_EQ(bundle.compressed, c.compressed);
    EXPECT_EQ(bundle.endsEarly, c.endsEarly);
    EXPECT_EQ(bundleMemberMissingReason(bundle, "1.zva"), c.missingReason);
  }
}

// A file that stops short says so, with what it holds against what its tar stream needs, whether the
// gzip stream or the tar stream inside it is cut; a whole one says nothing.
TEST(BundleReader, SaysAFileIsCut) {
  ScratchFolder dir("bundle");
  const std::vector<uint8_t> model = pattern(5000, 3);
  const std::vector<uint8_t> set = pattern(700, 5);
  const std::string good = dir.file("good.zvb");
  ASSERT_EQ(writeBundle(good, {BundleMember{model.data(), 5000}, {set.data(), 700}, {}, {}, {}}).message, "");
  const std::vector<uint8_t> file = readBytes(good);
  const std::vector<uint8_t> tar = gunzip(good);
  // The members fill a header and the data's blocks each: 512 + 5120, then 512 + 1024; a cut
  // header is one block.
  const std::string needed = " bytes of content held of the 7168 its tar stream needs";
  // The need is worked out as far as the headers held allow. Cut at 3000, the second header is
  // unseen and the need is 5632; cut at 6000, inside that header, it is 5632 + 512 = 6144; cut at
  // 6500, its size of 700 is known and the need is 7168. With the last 4 bytes of the gzip file
  // gone the content is complete but the stream has no proper end, so the message names that
  // instead.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string reason;  // "" for a whole file; else the start of the reason
  } cases[] = {
      {"whole gzip", file, ""},
      {"whole tar", tar, ""},
      {"gzip header cut", {file.begin(), file.begin() + 5},
       "the file is cut: the gzip stream stops with the file's 5 bytes, after 0 bytes of content"},
      {"tar cut in the model", {tar.begin(), tar.begin() + 3000}, "the file is cut: 3000 bytes of content held of the 5632 its tar stream needs"},
      {"tar cut in the set", {tar.begin(), tar.begin() + 6500}, "the file is cut: 6500" + needed},
      {"tar cut in a header", {tar.begin(), tar.begin() + 6000}, "the file is cut: 6000 bytes of content held of the 6144 its tar stream needs"},
      {"gzip cut in the middle", {file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2)},
       "the file is cut: "},
      {"gzip trailer cut", {file.begin(), file.end() - 4}, "the file is cut: the gzip stream stops with the file's "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("cut.zvb");
    writeBytes(path, c.bytes);
    const LoadedBundle bundle = loadBundle(path);
    EXPECT_EQ(bundle.error, "");
    EXPECT_EQ(bundle.fileSize, c.bytes.size());
    const std::string reason = bundleCutReason(bundle);
    if (c.reason.empty()) {
      EXPECT_EQ(reason, "");
      continue;
    }
    EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << reason;
    // The figures are the content held and, for a gzip file, the file's size.
    EXPECT_NE(reason.find(std::to_string(bundle.length) + " bytes of content"), std::string::npos) << reason;
    if (bundle.compressed) {
      EXPECT_NE(reason.find("the file's " + std::to_string(c.bytes.size()) + " bytes"), std::string::npos) << reason;
    }
    // And a member that cannot be found is told after the cut.
    EXPECT_EQ(bundleMemberMissingReason(bundle, "3.zva").rfind(reason, 0), 0u);
  }
}

TEST(BundleReader, RefusesContentOverTheLimit) {
  // The limit is lowered so the test stays small; the rule is the same at 1 GiB.
  ScratchFolder dir("bundle");
  std::string path = dir.file("big.zvb");
  std::vector<uint8_t> model = pattern(600000, 6);
  ASSERT_EQ(writeBundle(path, {BundleMember{model.data(), 600000}, {}, {}, {}, {}}).message, "");
  // The limit counts the whole tar stream, not the model: 5 * 512 + 600064 = 602624 bytes. So
  // 600000, the model's own size, is refused, and a limit equal to the stream is accepted below.
  for (uint32_t limit : {0xffffu, 524280u, 600000u}) {
    LoadedBundle bundle = loadBundle(path, limit);
    EXPECT_EQ(bundle.length, 0u) << limit;
    EXPECT_EQ(bundle.buffer, nullptr) << limit;
    EXPECT_NE(bundle.error.find("exceeds"), std::string::npos) << limit;
  }
  EXPECT_EQ(loadBundle(path, 5 * 512 + 600064).length, 5u * 512 + 600064);
}

TEST(BundleWriter, ReportsAFileThatCannotBeCreated) {
  ScratchFolder dir("bundle");
  const uint8_t data[1] = {1};
  std::string path = dir.file("no-such-dir/x.zvb");
  std::string error = writeBundle(path, {BundleMember{data, 1}, {}, {}, {}, {}}).message;
  EXPECT_NE(error.find(path), std::string::npos);
}

// A Bundle cut off by a full disk or a failing device never shows up under its name.
TEST(BundleWriter, AFailedWriteLeavesNoFileButAnOlderOne) {
  ScratchFolder dir("bundle");
  // Noise, so the compressed Bundle stays big enough to take several pieces.
  std::vector<uint8_t> model(200000), anim = pattern(3000, 8);
  // Must not be zero, or the noise would be zeros and compress to almost nothing.
  uint32_t x = 12345;
  for (uint8_t& b : model) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  const std::array<BundleMember, 5> members = {BundleMember{model.data(), 200000}, {}, BundleMember{anim.data(), 3000},
                                               {}, {}};
  const std::string whole = dir.file("whole.zvb");
  ASSERT_EQ(writeBundle(whole, members).message, "");
  const uint64_t size = readBytes(whole).size();
  ASSERT_GT(size, 2u * 65536) << "the Bundle is written in several pieces";
  // The size is kept and the finished Bundle removed, so that it does not lie in the folder while
  // failures are tried there.
  std::filesystem::remove(whole);
  output_test::expectFaultsLeaveOnlyOlderFiles(
      dir.path, "b.zvb", size, [&](const fs::path& path, const output_test::FaultCase& c) {
        const OutputError error = writeBundle(path.string(), members);
        EXPECT_EQ(error.outOfSpace(), c.outOfSpace) << "the dump needs to tell a full disk";
        return error.message;
      });
}

TEST(BundleInterchange, SystemTarReadsOursAndWeReadItsV7Archives) {
  ScratchFolder dir("bundle");
  std::vector<uint8_t> model = pattern(1234, 4), anim = pattern(512, 5);
  std::string ours = dir.file("ours.zvb");
  ASSERT_EQ(writeBundle(ours, {BundleMember{model.data(), 1234}, {}, BundleMember{anim.data(), 512}, {}, {}}).message, "");
  std::string listing = runShell("tar -tzvf '" + ours + "' 2>&1").out;
  EXPECT_NE(listing.find("1234"), std::string::npos) << listing;
  EXPECT_NE(listing.find("model.zvm"), std::string::npos) << listing;
  EXPECT_NE(listing.find("2.zva"), std::string::npos) << listing;
  // 1.zva was left out. Its zero block stands at the end of the stream, since in the middle tar
  // would take it as the end of the archive and not list 2.zva.
  EXPECT_EQ(listing.find("1.zva"), std::string::npos) << listing;

  writeBytes(dir.file("model.zvm"), model);
  writeBytes(dir.file("3.zva"), anim);
  std::string theirs = dir.file("theirs.zvb");
  // Changes into the folder first, so that tar stores the bare names model.zvm and 3.zva, which
  // the search compares in full.
  std::system(("cd '" + dir.path.string() + "' && tar --format=v7 -cf - model.zvm 3.zva | gzip -9 > theirs.zvb").c_str());
  LoadedBundle bundle = loadBundle(theirs);
  ASSERT_EQ(bundle.error, "");
  const uint8_t* m = bundleMemberData(bundle.buffer.get(), "model.zvm", bundle.length);
  const uint8_t* a = bundleMemberData(bundle.buffer.get(), "3.zva", bundle.length);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(m, m + 1234), model);
  EXPECT_EQ(std::vector<uint8_t>(a, a + 512), anim);
}
