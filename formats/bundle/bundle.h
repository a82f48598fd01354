// The Bundle: a gzip file whose content is a sequence of 512-byte tar blocks holding up to
// five members, "model.zvm" and "1.zva" to "4.zva". The extraction tool writes it; the viewer
// and the zavel tool read it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/bundle/bundle_format.h"
#include "output/output_file.h"

// Reader ---------------------------------------------------------------------------------

// The whole uncompressed content of a Bundle in one heap buffer. Member pointers handed out by
// the functions below point into `buffer`, so it must outlive every user of them.
struct LoadedBundle {
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t length = 0;      // uncompressed bytes held in buffer
  std::string error;        // empty on success
  bool compressed = false;  // the file is a gzip stream (else zlib handed its bytes over as they are)
  bool endsEarly = false;   // the gzip stream stops before its end: buffer holds what came before
  std::string damage;       // zlib's reason when the gzip data turn bad after the content held
  uint64_t fileSize = 0;    // bytes of the file itself
};

// Decompresses the gzip file at `path`. The buffer starts at 65535 bytes and grows eightfold,
// decompressing again from the start each time, until one read does not fill it. A file that
// cannot be opened or read gives length 0 and an error text; content beyond 1 GiB is refused
// (length 0, error text); `maxContent` lowers that limit (for tests). Anything zlib's gzip
// reader accepts is accepted, plain files included.
LoadedBundle loadBundle(const std::string& path, uint32_t maxContent = kBundleMaxContent);

// The same for a Bundle's bytes in memory, which messages name `name`: the same content, cut,
// damage and kind of file as loadBundle gives for a file of these bytes.
LoadedBundle loadBundleBytes(std::span<const uint8_t> bytes, const std::string& name,
                             uint32_t maxContent = kBundleMaxContent);

// The header block of the first member named exactly `name` (case-sensitive), or null.
// The search walks headers from the start; it stops at the first block whose checksum does not
// match (a zero block always stops it) and never examines a header block ending exactly at
// `length`. A member whose data run past `length` (a stream that ends early) is found all the
// same; bundleMemberSize then counts only the bytes the stream holds.
const uint8_t* findBundleMember(const uint8_t* buffer, const char* name, uint32_t length);

// The member's byte size from its size field, cut to the data bytes that follow its header in
// the stream, or 0 when it is not found.
int32_t bundleMemberSize(const uint8_t* buffer, const char* name, uint32_t length);

// The member's first data byte (its header plus 512), or null when it is not found.
const uint8_t* bundleMemberData(const uint8_t* buffer, const char* name, uint32_t length);

// Why a loaded Bundle yields no member `name`, in one line for its user (without the path): an
// empty file; another compression than gzip, or none, around what is not a tar stream; a cut file
// (bundleCutReason first); a gzip stream that turns bad; content that is not a tar stream; members named "./model.zvm", with how
// to pack a Bundle instead; or the members there are. Only the wording depends on this: what the
// reader finds stays as the search above finds it.
std::string bundleMemberMissingReason(const LoadedBundle& bundle, const char* name);

// Whether the file stops short, in one line for its user (without the path) starting "the file is
// cut: ", or empty when it is whole: a gzip stream that ends before its end, or tar members whose
// data run past the content held. Says how much is held against what the members need, so that a
// cut file is told from a damaged model.
std::string bundleCutReason(const LoadedBundle& bundle);

// Listing --------------------------------------------------------------------------------

// One header of the tar stream, whatever its name.
struct BundleListedMember {
  std::string name;           // the name field up to its first NUL
  uint64_t size = 0;          // the size field, as tar lists it
  uint64_t heldSize = 0;      // data bytes the stream holds: less than size when it ends early
  uint32_t headerOffset = 0;  // of the header block in the uncompressed stream
  bool readerAccepts = true;  // the header's checksum field passes findBundleMember's test
};

enum class BundleListingEnd {
  EndOfArchive,  // an all-zero block
  EndOfStream,   // no whole block left, or the last member's data reach the end
  NotAHeader,    // a block whose checksum does not match under either tar rule
};

struct BundleListing {
  std::vector<BundleListedMember> members;  // in stream order
  BundleListingEnd end = BundleListingEnd::EndOfStream;
  uint64_t endOffset = 0;  // where the walk stopped: the block it could not read, or length
};

// Every member of the stream in order, as tar lists them: headers are recognised by tar's
// rules (the checksum field as an octal number matching the signed or the unsigned byte sum),
// which accept every header findBundleMember accepts and a few more, so a member the search
// cannot reach is listed too. The walk stops at an all-zero block, at a block that is not a
// header, or when no whole block is left.
BundleListing listBundleMembers(const uint8_t* buffer, uint32_t length);

// Writer ---------------------------------------------------------------------------------

struct BundleMember {
  const uint8_t* data = nullptr;  // null: the member is absent
  uint32_t size = 0;
};

// Writes one member (header block, data, zero fill up to a multiple of 512) at `cursor`, which
// must point at zeroed space, and returns the position after it. Null `data` writes nothing and
// returns `cursor`.
uint8_t* addBundleMember(uint8_t* cursor, const uint8_t* data, uint32_t size, const char* name);

// A Bundle made in memory, ready to be written: its gzip file's bytes, or why it cannot be made.
struct PackedBundle {
  std::vector<uint8_t> bytes;
  std::string problem;   // empty on success; the reason, without the path
  int code = 0;          // errno of the failure, 0 for one that is not the system's
  bool refused = false;  // content over 1 GiB: no file is even created
};

// Builds the tar stream of the five members ("model.zvm", "1.zva" ... "4.zva" in that order),
// followed by one zero block per absent member, and compresses it with gzip level 9 as zlib's gzip
// file writer in mode "wb9" does. Needs nothing but its arguments, so Bundles can be packed on
// several threads at once.
PackedBundle packBundle(const std::array<BundleMember, 5>& members);

// Writes a packed Bundle to `path` through an OutputFile: the Bundle appears whole or not at all,
// and an older file of that name stays when the write fails. The error names the path and the
// system's reason (code 0 for content over 1 GiB, which is refused before any file is created; a
// compressor that failed is reported after the file is created, as when compressing while writing).
OutputError writePackedBundle(const std::string& path, const PackedBundle& packed);

// packBundle, then writePackedBundle.
OutputError writeBundle(const std::string& path,
                        const std::array<BundleMember, 5>& members);
