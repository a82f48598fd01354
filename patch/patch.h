// Putting Bundles back into an archive image: each member goes into the entry the dumper took
// it from, packed with that entry's own packing type (or stored, as the entry was), and every
// byte the replacement does not need to change stays where it was. The result is read back
// through the dumper's reader before anyone sees it.
//
// The format counts member sizes in 8-byte units (the unpacked-size table, the unused space at an
// entry's end), so a member is padded with zero bytes to a multiple of 8 before it is stored;
// its dump can be up to 7 bytes longer than the member given.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/archive/archive_format.h"
#include "output/output_file.h"
#include "patch/image_pieces.h"

// One Bundle to put back.
struct GroupReplacement {
  std::string group;   // as the dumper names it: "pc/0001.zvb"
  std::string source;  // where the members came from, for messages
  // "model.zvm", "1.zva" ... "4.zva". An empty member empties its entry; an absent one keeps the
  // entry as it is, or empties it with PatchOptions::emptyMissing.
  std::array<std::optional<std::vector<uint8_t>>, kGroupEntryCount> members;
};

struct PatchOptions {
  // An entry that no longer fits its sectors gets more, and every later entry moves by whole
  // sectors; without it such an entry is refused.
  bool grow = false;
  // A member the Bundle lacks empties its entry. Off, it keeps the entry as it is, so that a
  // Bundle holding only the edited model does not take its group's animations out of the game.
  bool emptyMissing = false;
  std::string imageName = "image";  // how messages name an image patched in memory
};

struct PatchedImage {
  ImagePieces pieces;                // the new image, of the input's ranges and new bytes; empty when refused
  std::string error;                 // one line saying why nothing may be written
  std::vector<std::string> summary;  // what changed, a line each
  int64_t sectorsAdded = 0;          // whole sectors the image grew by (less when entries shrank)
};

// Patches the image `image` reads, which messages name by its name(); reads what it needs a range
// at a time and keeps only the tables and the changed entries. Refused (error set, no pieces): an
// unknown group, a group named twice or two Bundles wanting different bytes in one shared entry, a
// damaged image or entry, a changed member whose entry lies past the last folder, an entry that no
// longer fits (without grow), and a result that does not read back, through the dumper's reader
// over the pieces, as expected.
PatchedImage patchImage(ByteSource& image, const std::vector<GroupReplacement>& replacements,
                        const PatchOptions& options);

// The same for an image held in memory (named options.imageName), the result put together.
struct PatchedBytes : PatchedImage {
  std::vector<uint8_t> bytes;  // empty when refused
};
PatchedBytes patchImageBytes(std::span<const uint8_t> image, const std::vector<GroupReplacement>& replacements,
                             const PatchOptions& options);

// Reads a Bundle's members into `out` (group left to the caller). Refused with one line: a file
// that cannot be read, one without "model.zvm", or one holding a member no entry of a group takes.
std::string readReplacement(const std::string& path, GroupReplacement& out);
// The same for a Bundle given as its bytes in memory (the web page's), which messages name `name`.
std::string readReplacementBytes(const std::string& name, std::span<const uint8_t> bytes, GroupReplacement& out);

// The group a --replace names, as the dumper names it: "pc/0001.zvb", a path that ends in it
// ("dump/pc/0001.zvb"), taken by its last two names, or the name of a group saved where a file
// name cannot hold "/" ("pc_0001.zvb"), given as written.
std::string groupNameOf(const std::string& given);

// The whole patch from files to a file: the Bundles read and checked (replacement_check.h), the
// image patched and OUT written through an output file (whole or not at all). OUT naming IMAGE is
// refused unless `inPlace`, and even then a new file is written and renamed over it. A Bundle
// member that fails its check is refused unless `force`; then the summary names it. With `hold`,
// the signals that end a program are held from the final rename on (output_file.h), so that one
// arriving after it cannot report as failed an image that is complete.
struct PatchRequest {
  std::string image;
  std::string out;
  std::vector<std::pair<std::string, std::string>> replacements;  // group, Bundle path
  PatchOptions options;
  bool inPlace = false;
  bool force = false;
};
struct PatchReport {
  std::string error;                 // empty on success
  std::vector<std::string> summary;
  uint64_t imageBytes = 0;           // of OUT
};
PatchReport patchImageFile(const PatchRequest& request, LateSignals* hold = nullptr);
