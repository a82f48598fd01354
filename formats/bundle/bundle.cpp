#include "formats/bundle/bundle.h"

#include "formats/bundle/bundle_format.h"
#include "formats/bytes/portable.h"
#include "output/output_file.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// The header checksum: every byte as a signed 8-bit value, the checksum field counted as eight
// spaces. For the writer's all-ASCII headers this equals the usual unsigned tar sum, which tar
// also accepts (signedBytes false).
int32_t headerChecksum(const uint8_t* block, bool signedBytes = true) {
  int32_t sum = 0;
  for (uint32_t i = 0; i < kBundleBlockSize; ++i) {
    bool inField = i >= kBundleChecksumAt && i < kBundleChecksumAt + kBundleChecksumLength;
    sum += inField       ? int32_t{' '}
           : signedBytes ? int32_t{static_cast<int8_t>(block[i])}
                         : int32_t{block[i]};
  }
  return sum;
}

// A NUL-terminated field of the header, kept inside the block even when it has no NUL.
std::string_view headerText(const uint8_t* block, uint32_t offset) {
  const char* text = reinterpret_cast<const char*>(block + offset);
  return {text, strnlen(text, kBundleBlockSize - offset)};
}

// The size field read the way "%o" reads it: leading white space, then octal digits up to the
// first other character. The digits are kept inside the block and the value saturates, so a
// hostile field can neither run off the block nor overflow.
uint64_t headerSize(const uint8_t* block) {
  uint32_t i = kBundleSizeAt;
  while (i < kBundleBlockSize && (block[i] == ' ' || (block[i] >= '\t' && block[i] <= '\r'))) ++i;
  if (i < kBundleBlockSize && block[i] == '+') ++i;
  uint64_t value = 0;
  for (; i < kBundleBlockSize && block[i] >= '0' && block[i] <= '7'; ++i) {
    value = std::min<uint64_t>(value * 8 + (block[i] - '0'), uint64_t{1} << 40);
  }
  return value;
}

// The search's header test: the checksum field, up to its first NUL, reads exactly as "%06o" of
// the signed sum.
bool readerAcceptsHeader(const uint8_t* block) {
  char expected[16];
  std::snprintf(expected, sizeof expected, "%06o", static_cast<unsigned>(headerChecksum(block)));
  return headerText(block, kBundleChecksumAt) == expected;
}

// tar's header test: the checksum field as an octal number (leading spaces, digits up to a space
// or NUL), equal to the signed or the unsigned sum.
bool tarAcceptsHeader(const uint8_t* block) {
  uint32_t i = kBundleChecksumAt;
  const uint32_t end = kBundleChecksumAt + kBundleChecksumLength;
  while (i < end && block[i] == ' ') ++i;
  if (i == end || block[i] < '0' || block[i] > '7') return false;
  int64_t value = 0;
  for (; i < end && block[i] >= '0' && block[i] <= '7'; ++i) value = value * 8 + (block[i] - '0');
  if (i < end && block[i] != ' ' && block[i] != 0) return false;
  return value == headerChecksum(block) || value == headerChecksum(block, false);
}

uint64_t roundUpToBlock(uint64_t size) {
  return (size + kBundleBlockSize - 1) / kBundleBlockSize * kBundleBlockSize;
}

// zlib's text for the last read, without the path it puts in front, and its code.
std::string gzipError(gzFile file, const std::string& path, int& code) {
  std::string text = gzerror(file, &code);
  if (text.rfind(path + ": ", 0) == 0) text.erase(0, path.size() + 2);
  return text;
}

std::string gzipReadError(gzFile file, const std::string& path) {
  int code = Z_OK;
  const std::string text = gzipError(file, path, code);
  return (code == Z_DATA_ERROR ? "damaged gzip data: " : "cannot read: ") + text;
}

// What a file that is not gzip holds, by its first bytes: another compressor's magic, or nothing
// known.
const char* otherCompression(const uint8_t* bytes, uint32_t length) {
  struct Magic {
    std::string_view bytes;
    const char* name;
  };
  static constexpr Magic kMagics[] = {{"BZh", "bzip2"},
                                      {"\xFD" "7zXZ", "xz"},
                                      {"\x28\xB5\x2F\xFD", "zstd"},
                                      {"PK\x03\x04", "zip"}};
  const std::string_view start(reinterpret_cast<const char*>(bytes), length);
  for (const Magic& magic : kMagics) {
    if (start.substr(0, magic.bytes.size()) == magic.bytes) return magic.name;
  }
  return nullptr;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Writes a formatted string with its terminating NUL, as the header fields are laid down.
template <typename... Args>
void putField(uint8_t* block, uint32_t offset, uint32_t room, const char* format, Args... args) {
  std::snprintf(reinterpret_cast<char*>(block + offset), room, format, args...);
}

}  // namespace

LoadedBundle loadBundle(const std::string& path, uint32_t maxContent) {
  LoadedBundle result;
  errno = 0;
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    result.error = path + ": cannot open" + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
    return result;
  }
  // Each growth decompresses the stream again from its start; the capacity is capped one byte
  // past the limit so that a read filling it proves the content too large.
  uint32_t capacity = kBundleFirstCapacity;
  for (;;) {
    result.buffer.reset(new uint8_t[capacity]);
    int count = gzread(file, result.buffer.get(), capacity);
    if (count < 0) {
      result.error = path + ": " + gzipReadError(file, path);
      result.length = 0;
      break;
    }
    if (static_cast<uint32_t>(count) < capacity) {
      result.length = static_cast<uint32_t>(count);
      break;
    }
    if (capacity > maxContent) {
      result.error = path + ": uncompressed content exceeds " + std::to_string(maxContent) + " bytes";
      result.buffer.reset();
      result.length = 0;
      break;
    }
    gzrewind(file);
    capacity = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{capacity} * kBundleGrowth, uint64_t{maxContent} + 1));
  }
  // zlib reads a file that is not gzip as it is, and a gzip stream cut short up to the cut; both
  // are accepted, and only the messages about a missing member tell them apart.
  // gzread hands over what it decompressed before damaged data too, and keeps the error.
  result.compressed = gzdirect(file) == 0;
  int code = Z_OK;
  const std::string problem = gzipError(file, path, code);
  result.endsEarly = result.compressed && code == Z_BUF_ERROR;
  if (result.error.empty() && code == Z_DATA_ERROR) result.damage = problem;
  gzclose(file);
  std::error_code sizeError;
  const uintmax_t fileSize = std::filesystem::file_size(path, sizeError);
  if (!sizeError) result.fileSize = fileSize;
  return result;
}

LoadedBundle loadBundleBytes(std::span<const uint8_t> bytes, const std::string& name, uint32_t maxContent) {
  // What zlib's gzip reader makes of a file, for bytes in memory: the bytes as they are unless they
  // start with the gzip magic; gzip members one after another while the next starts with it, any
  // other bytes after a member ignored; a stream cut short kept up to the cut; damaged data refused.
  LoadedBundle result;
  result.fileSize = bytes.size();
  const uint64_t limit = uint64_t{maxContent} + 1;
  auto tooLarge = [&] {
    result.error = name + ": uncompressed content exceeds " + std::to_string(maxContent) + " bytes";
    result.buffer.reset();
    result.length = 0;
    return std::move(result);
  };
  std::vector<uint8_t> out;
  result.compressed = bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
  if (!result.compressed) {
    if (bytes.size() >= limit) return tooLarge();
    out.assign(bytes.begin(), bytes.end());
  } else {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
      result.error = name + ": cannot read: out of memory";
      return result;
    }
    size_t at = 0;  // the next member's first byte
    out.resize(toSize(std::min<uint64_t>(kBundleFirstCapacity, limit)));
    size_t written = 0;
    while (at + 1 < bytes.size() && bytes[at] == 0x1f && bytes[at + 1] == 0x8b) {
      inflateReset(&stream);
      stream.next_in = const_cast<uint8_t*>(bytes.data() + at);
      stream.avail_in = static_cast<uInt>(std::min<size_t>(bytes.size() - at, UINT32_MAX));
      int code = Z_OK;
      for (;;) {
        if (written == out.size()) {
          if (out.size() >= limit) {
            inflateEnd(&stream);
            return tooLarge();
          }
          out.resize(toSize(std::min<uint64_t>(uint64_t{out.size()} * kBundleGrowth, limit)));
        }
        stream.next_out = out.data() + written;
        stream.avail_out = static_cast<uInt>(out.size() - written);
        code = inflate(&stream, Z_NO_FLUSH);
        written = out.size() - stream.avail_out;
        if (code == Z_STREAM_END) break;
        if (code != Z_OK && code != Z_BUF_ERROR) {
          result.error = name + ": damaged gzip data: " + (stream.msg != nullptr ? stream.msg : "compressed data error");
          inflateEnd(&stream);
          return result;
        }
        if (stream.avail_in == 0 && stream.avail_out > 0) break;  // the bytes end inside the stream
      }
      at = static_cast<size_t>(stream.next_in - bytes.data());
      if (code != Z_STREAM_END) {
        result.endsEarly = true;
        break;
      }
    }
    inflateEnd(&stream);
    if (written >= limit) return tooLarge();
    out.resize(written);
  }
  result.length = static_cast<uint32_t>(out.size());
  result.buffer.reset(new uint8_t[std::max<size_t>(out.size(), 1)]);
  if (!out.empty()) std::memcpy(result.buffer.get(), out.data(), out.size());
  return result;
}

const uint8_t* findBundleMember(const uint8_t* buffer, const char* name, uint32_t length) {
  if (buffer == nullptr || name == nullptr) return nullptr;
  std::string_view wanted(name);
  // Each step advances by at least one block, so the walk ends within length / 512 steps.
  uint64_t offset = 0;
  while (offset + kBundleBlockSize < length) {
    const uint8_t* block = buffer + offset;
    if (!readerAcceptsHeader(block)) return nullptr;
    if (headerText(block, kBundleNameAt) == wanted) return block;
    offset += kBundleBlockSize + roundUpToBlock(headerSize(block));
  }
  return nullptr;
}

int32_t bundleMemberSize(const uint8_t* buffer, const char* name, uint32_t length) {
  const uint8_t* header = findBundleMember(buffer, name, length);
  if (header == nullptr) return 0;
  // The bytes held lie inside a buffer of at most 1 GiB, so the size fits.
  const uint64_t held = length - static_cast<uint64_t>(header - buffer) - kBundleBlockSize;
  return static_cast<int32_t>(std::min(headerSize(header), held));
}

const uint8_t* bundleMemberData(const uint8_t* buffer, const char* name, uint32_t length) {
  const uint8_t* header = findBundleMember(buffer, name, length);
  return header == nullptr ? nullptr : header + kBundleBlockSize;
}

std::string bundleMemberMissingReason(const LoadedBundle& bundle, const char* name) {
  constexpr const char* kHowToPack =
      "a Bundle is a gzip-compressed tar stream of model.zvm and 1.zva to 4.zva: make one with "
      "\"zavel pack DIR OUT.zvb\"";
  const BundleListing listing = listBundleMembers(bundle.buffer.get(), bundle.length);
  const bool tarStream = !listing.members.empty() || (listing.end == BundleListingEnd::EndOfArchive);
  if (!bundle.compressed) {
    if (bundle.length == 0) return std::string("empty file; ") + kHowToPack;
    if (const char* other = otherCompression(bundle.buffer.get(), bundle.length)) {
      return std::string("a ") + other + " file, not gzip; " + kHowToPack;
    }
    // An uncompressed tar stream is read as it is: its members decide.
    if (!tarStream) return std::string("not a gzip file; ") + kHowToPack;
  }
  const std::string wanted = quoted(name);
  const std::string held = std::to_string(bundle.length) + " bytes of content";
  // A cut file is said to be cut before anything else about it.
  const std::string cut = bundleCutReason(bundle);
  if (!cut.empty() && !tarStream) return cut + ", before any tar header";
  if (!bundle.damage.empty() && !tarStream) {
    return "damaged gzip data after " + held + ", before any tar header (" + bundle.damage + ")";
  }
  if (bundle.length == 0) return "the gzip stream holds no content";
  if (!tarStream) return "its content is not a tar stream (no tar header at offset 0); " + std::string(kHowToPack);
  if (listing.members.empty()) return "its tar stream holds no member";

  std::string text = (cut.empty() ? "" : cut + "; ") + "no " + wanted + " in the Bundle";
  if (!bundle.damage.empty()) text += " (damaged gzip data after " + held + ": " + bundle.damage + ")";
  std::vector<std::string> names;
  for (const BundleListedMember& member : listing.members) {
    const std::string_view listed = member.name;
    const size_t slash = listed.rfind('/');
    if (slash != std::string_view::npos && listed.substr(slash + 1) == name) {
      // "tar -czf x.zvb -C dir ." names every member "./NAME".
      return text + ": its members are named like " + quoted(listed) + ", and the reader takes " + wanted +
             " only; " + kHowToPack + ", or with tar from inside DIR naming the files";
    }
    if (listed == name) {
      char at[24];
      std::snprintf(at, sizeof at, "0x%x", member.headerOffset);
      return text + ": the member " + wanted + " at offset " + at +
             " lies past a header whose checksum field the reader does not accept";
    }
    names.push_back(quoted(listed));
  }
  text += ": its members are ";
  for (size_t i = 0; i < names.size() && i < 8; ++i) text += (i > 0 ? ", " : "") + names[i];
  if (names.size() > 8) text += ", ...";
  return text;
}

std::string bundleCutReason(const LoadedBundle& bundle) {
  const BundleListing listing = listBundleMembers(bundle.buffer.get(), bundle.length);
  // What the headers read say the stream holds: each header block and its data, to a block (at
  // least: a later member's header may be cut off itself).
  uint64_t needed = 0;
  for (const BundleListedMember& member : listing.members) {
    needed = std::max<uint64_t>(needed, member.headerOffset + kBundleBlockSize + roundUpToBlock(member.size));
  }
  // A piece of a block left after members is a header cut in two.
  if (!listing.members.empty() && listing.end == BundleListingEnd::EndOfStream &&
      listing.endOffset < bundle.length) {
    needed = std::max<uint64_t>(needed, listing.endOffset + kBundleBlockSize);
  }
  if (!bundle.endsEarly && needed <= bundle.length) return {};
  const std::string file = "the file's " + std::to_string(bundle.fileSize) + " bytes";
  if (needed > bundle.length) {
    return "the file is cut: " + std::to_string(bundle.length) + " bytes of content held of the " +
           std::to_string(needed) + " its tar stream needs" +
           (bundle.endsEarly ? ", the gzip stream stopping with " + file : std::string());
  }
  return "the file is cut: the gzip stream stops with " + file + ", after " + std::to_string(bundle.length) +
         " bytes of content";
}

BundleListing listBundleMembers(const uint8_t* buffer, uint32_t length) {
  BundleListing listing;
  uint64_t offset = 0;
  for (;;) {
    listing.endOffset = offset;
    if (buffer == nullptr || offset + kBundleBlockSize > length) {
      listing.end = BundleListingEnd::EndOfStream;
      listing.endOffset = std::min<uint64_t>(offset, length);
      return listing;
    }
    const uint8_t* block = buffer + offset;
    if (std::all_of(block, block + kBundleBlockSize, [](uint8_t b) { return b == 0; })) {
      listing.end = BundleListingEnd::EndOfArchive;
      return listing;
    }
    if (!tarAcceptsHeader(block)) {
      listing.end = BundleListingEnd::NotAHeader;
      return listing;
    }
    BundleListedMember member;
    member.name = std::string(headerText(block, kBundleNameAt).substr(0, kBundleNameLength));
    member.size = headerSize(block);
    member.heldSize = std::min<uint64_t>(member.size, length - offset - kBundleBlockSize);
    member.headerOffset = static_cast<uint32_t>(offset);
    member.readerAccepts = readerAcceptsHeader(block);
    listing.members.push_back(std::move(member));
    offset += kBundleBlockSize + roundUpToBlock(listing.members.back().size);
  }
}

uint8_t* addBundleMember(uint8_t* cursor, const uint8_t* data, uint32_t size, const char* name) {
  if (data == nullptr) return cursor;
  // Field by field in this order, each with its NUL: the "0" type flag lands on the NUL that
  // follows the eight placeholder spaces of the checksum.
  putField(cursor, kBundleNameAt, kBundleNameLength, "%s", name);
  putField(cursor, kBundleModeAt, 8, "%s", "0000644");
  putField(cursor, kBundleOwnerAt, 8, "%s", "0000000");
  putField(cursor, kBundleGroupAt, 8, "%s", "0000000");
  putField(cursor, kBundleSizeAt, kBundleSizeLength, "%011o", static_cast<unsigned>(size));
  putField(cursor, kBundleTimeAt, 12, "%s", kBundleMemberTime);
  putField(cursor, kBundleChecksumAt, 9, "%s", "        ");
  putField(cursor, kBundleTypeAt, 2, "%s", "0");
  putField(cursor, kBundleLinkAt, 1, "%s", "");
  // Six digits and a NUL at 154; the space at 155 stays.
  putField(cursor, kBundleChecksumAt, 7, "%06o", static_cast<unsigned>(headerChecksum(cursor)));
  if (size > 0) std::memcpy(cursor + kBundleBlockSize, data, size);
  return cursor + kBundleBlockSize + roundUpToBlock(size);
}

namespace {

// What one thread's packing keeps from Bundle to Bundle: the compressor's state (reset, which makes
// the same bytes as a fresh one) and buffers already in memory. Fresh ones for every Bundle cost
// more in page faults and zero-filling than the compression of a small Bundle.
struct PackScratch {
  z_stream zip{};
  bool started = false;
  std::vector<uint8_t> stream;
  std::vector<uint8_t> out;
  PackScratch() = default;
  PackScratch(const PackScratch&) = delete;
  PackScratch& operator=(const PackScratch&) = delete;
  ~PackScratch() {
    if (started) deflateEnd(&zip);
  }
};

}  // namespace

PackedBundle packBundle(const std::array<BundleMember, 5>& members) {
  PackedBundle packed;
  // One header block per member, present or not: absent members leave zero blocks at the end.
  uint64_t blockCount = kBundleMemberCount;
  for (const BundleMember& member : members) {
    if (member.data != nullptr) blockCount += roundUpToBlock(member.size) / kBundleBlockSize;
  }
  uint64_t byteCount = blockCount * kBundleBlockSize;
  if (byteCount > kBundleMaxContent) {
    packed.refused = true;
    packed.problem = "content of " + std::to_string(byteCount) + " bytes exceeds the Bundle limit";
    return packed;
  }
  thread_local PackScratch scratch;
  std::vector<uint8_t>& stream = scratch.stream;
  stream.assign(toSize(byteCount), 0);
  uint8_t* cursor = stream.data();
  for (uint32_t i = 0; i < kBundleMemberCount; ++i) {
    cursor = addBundleMember(cursor, members[i].data, members[i].size, kBundleMemberNames[i]);
  }

  // The stream zlib's gzip file writer makes in mode "wb9" (level 9, memory level 8, the default
  // strategy, a gzip header with no name and time 0). Given all its input at once and room for
  // all its output, deflate makes the same bytes as when it is fed and drained piece by piece.
  z_stream& zip = scratch.zip;
  if (!scratch.started) {
    if (deflateInit2(&zip, 9, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      packed.code = ENOMEM;
      packed.problem = "cannot start the compressor: " + std::generic_category().message(ENOMEM);
      return packed;
    }
    scratch.started = true;
  } else if (deflateReset(&zip) != Z_OK) {
    packed.problem = "cannot restart the compressor";
    return packed;
  }
  // The header's system byte is the Unix one (3) wherever the Bundle is made: zlib's own default
  // is the platform it was built for, and a Bundle is the same bytes on every one.
  static gz_header header = [] {
    gz_header fields{};
    fields.os = 3;
    return fields;
  }();
  if (deflateSetHeader(&zip, &header) != Z_OK) {
    packed.problem = "cannot start the compressor's header";
    return packed;
  }
  // Grown only: resize() keeps what is there and fills only new room.
  const size_t bound = deflateBound(&zip, static_cast<uLong>(stream.size()));
  if (scratch.out.size() < bound) scratch.out.resize(bound);
  zip.next_in = stream.data();
  zip.avail_in = static_cast<uInt>(stream.size());  // at most the 1 GiB limit and five blocks
  zip.next_out = scratch.out.data();
  zip.avail_out = static_cast<uInt>(bound);
  const int status = deflate(&zip, Z_FINISH);
  // With all input given and room for all output, deflate ends at once.
  if (status != Z_STREAM_END) {
    packed.problem = "compression failed (zlib status " + std::to_string(status) + ")";
  } else {
    packed.bytes.assign(scratch.out.data(), scratch.out.data() + zip.total_out);
  }
  // A Bundle far larger than the usual leaves its buffers to the allocator.
  if (stream.capacity() > (size_t{64} << 20)) {
    stream = {};
    scratch.out = {};
  }
  return packed;
}

OutputError writePackedBundle(const std::string& path, const PackedBundle& packed) {
  if (packed.refused) return {packed.code, path + ": " + packed.problem};
  OutputFile out;
  if (OutputError error = out.create(path); error.failed()) return error;
  if (!packed.problem.empty()) return {packed.code, path + ": " + packed.problem};
  out.write(packed.bytes);
  return out.commit();
}

OutputError writeBundle(const std::string& path, const std::array<BundleMember, 5>& members) {
  return writePackedBundle(path, packBundle(members));
}
