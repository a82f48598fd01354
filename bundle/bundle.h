// The Bundle: a gzip file whose content is a sequence of 512-byte tar blocks holding up to
// five members, "model.zvm" and "1.zva" to "4.zva". The extraction tool writes it; the viewer
// and the zavel tool read it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "bundle/bundle_format.h"
#include "output/output_file.h"

// Reader ---------------------------------------------------------------------------------

// The whole uncompressed content of a Bundle in one heap buffer. Member pointers handed out by
// the functions below point into `buffer`, so it must outlive every user of them.
struct LoadedBundle {
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t length = 0;   // uncompressed bytes held in buffer
  std::string error;     // empty on success
};

// Decompresses the gzip file at `path`. The buffer starts at 65535 bytes and grows eightfold,
// decompressing again from the start each time, until one read does not fill it. A file that
// cannot be opened or read gives length 0 and an error text; content beyond 1 GiB is refused
// (length 0, error text); `maxContent` lowers that limit (for tests). Anything zlib's gzip
// reader accepts is accepted, plain files included.
LoadedBundle loadBundle(const std::string& path, uint32_t maxContent = kBundleMaxContent);

// The header block of the first member named exactly `name` (case-sensitive), or null.
// The search walks headers from the start; it stops at the first block whose checksum does not
// match (a zero block always stops it) and never examines a header block ending exactly at
// `length`. A member whose data would run past `length` counts as not found.
const uint8_t* findBundleMember(const uint8_t* buffer, const char* name, uint32_t length);

// The member's byte size from its size field, or 0 when it is not found.
int32_t bundleMemberSize(const uint8_t* buffer, const char* name, uint32_t length);

// The member's first data byte (its header plus 512), or null when it is not found.
const uint8_t* bundleMemberData(const uint8_t* buffer, const char* name, uint32_t length);

// Writer ---------------------------------------------------------------------------------

struct BundleMember {
  const uint8_t* data = nullptr;  // null: the member is absent
  uint32_t size = 0;
};

// Writes one member (header block, data, zero fill up to a multiple of 512) at `cursor`, which
// must point at zeroed space, and returns the position after it. Null `data` writes nothing and
// returns `cursor`.
uint8_t* addBundleMember(uint8_t* cursor, const uint8_t* data, uint32_t size, const char* name);

// Builds the tar stream of the five members ("model.zvm", "1.zva" ... "4.zva" in that order),
// followed by one zero block per absent member, and writes it with gzip level 9 to `path`
// through an OutputFile: the Bundle appears whole or not at all, and an older file of that name
// stays when the write fails. The error names the path and the system's reason (code 0 for
// content over 1 GiB).
OutputError writeBundle(const std::string& path,
                        const std::array<BundleMember, 5>& members);
