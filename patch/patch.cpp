#include "patch/patch.h"

#include "formats/archive/archive.h"
#include "formats/archive/packer.h"
#include "formats/bundle/bundle.h"
#include "formats/bundle/bundle_format.h"
#include "formats/bytes/portable.h"
#include "output/output_file.h"
#include "output/path_separator.h"
#include "patch/image_listing.h"
#include "patch/replacement_check.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>

namespace {

constexpr uint64_t kTablesEnd = kFolderIndexOffset + kFolderIndexBytes;
constexpr uint64_t kMaxUnpackedUnits = (1u << 24) - 1;

uint32_t sectorOf(uint32_t word) { return word & kEntrySectorMask; }
uint64_t roundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

std::vector<uint8_t> paddedTo8(const std::vector<uint8_t>& member) {
  std::vector<uint8_t> out = member;
  out.resize(toSize(roundUp(out.size(), kUnpackedSizeUnit)), 0);
  return out;
}

// An archive opened by the dumper's reader, with the dumper's refusals.
struct OpenImage {
  Archive archive;
  std::string error;

  explicit OpenImage(ByteSource& source) {
    if (source.size() == 0) {
      error = source.name() + ": the image is empty";
      return;
    }
    error = openArchive(archive, source);
    if (error.empty()) error = notAnArchiveImage(archive);
  }
};

// A member as the dumper would write it: absent, or its bytes; `problem` when the dumper could not
// take it whole.
struct DumpedMember {
  bool present = false;
  std::vector<uint8_t> bytes;
  std::string problem;
};

DumpedMember readMember(Archive& archive, int64_t index) {
  DumpedMember member;
  const EntryInfo info = describeEntry(archive, index);
  if (!info.problem.empty()) {
    member.problem = info.problem;
    return member;
  }
  if (info.empty || info.size <= 0) return member;
  member.bytes.assign(static_cast<size_t>(info.size), 0);
  std::string progress;
  const ReadResult read = readEntry(archive, index, member.bytes, progress);
  if (read.unpack.status == UnpackStatus::kBadType) {
    member.problem = "unknown packing type " + std::to_string(read.packingType);
  } else if (!read.problem.empty()) {
    member.problem = read.problem;
  }
  member.bytes.resize(read.memberBytes);
  member.present = !member.bytes.empty();
  return member;
}

// What one file-table entry is to become.
struct EntryChange {
  int64_t absolute = 0;
  std::optional<std::vector<uint8_t>> content;  // padded to 8; nullopt empties the entry
  std::string firstGroup;                       // the replacement that asked for it
  const char* member = "";
  // Worked out from the old entry:
  EntryStorage storage = EntryStorage::kEmpty;  // before
  int packingType = -1;
  std::vector<uint8_t> stored;                  // the new stored bytes (packed or plain)
  int64_t oldSectors = 0;
  int64_t newSectors = 0;
  uint32_t word = 0;                            // new file-table word, sector filled in later
};

// A place where later entries move: `delta` sectors inserted (or removed, when negative) just
// before sector `boundary`. Entries starting there move if they come after `index` in the table.
struct Gap {
  int64_t boundary = 0;
  int64_t index = 0;
  int64_t delta = 0;
};

struct Refusal {
  std::string text;
};

// How many bytes of [offset, offset + byteCount) lie inside `size` bytes.
uint64_t within(uint64_t size, uint64_t offset, int64_t byteCount) {
  if (offset >= size || byteCount <= 0) return 0;
  return std::min<uint64_t>(static_cast<uint64_t>(byteCount), size - offset);
}

std::string sizesText(int64_t bytes, int64_t sectors) {
  return std::to_string(bytes) + " bytes (" + std::to_string(sectors) + " sector" + (sectors == 1 ? "" : "s") + ")";
}

// Each dumped group by name, and the groups of each file-table entry with the member it holds
// there: an entry can belong to two groups when a folder's last group runs into the next folder.
struct GroupIndex {
  std::map<std::string, const ListedGroup*> byName;
  std::map<int64_t, std::vector<std::pair<const ListedGroup*, uint32_t>>> ofEntry;
};

GroupIndex indexGroups(const ImageListing& listing) {
  GroupIndex index;
  for (const ListedFolder& folder : listing.folders) {
    for (const ListedGroup& group : folder.groups) {
      index.byName[group.name] = &group;
      for (uint32_t k = 0; k < kGroupEntryCount; ++k) index.ofEntry[group.entries[k].absolute].push_back({&group, k});
    }
  }
  return index;
}

std::string entryName(const std::string& group, const char* member, int64_t absolute) {
  return group + " " + member + " (file-table entry " + std::to_string(absolute) + ")";
}

// The entries the replacements change, each with what it held before; `named` gets every
// replaced group. What each replacement wants in each of its entries is kept, unchanged wishes
// too, so that two Bundles sharing an entry cannot disagree about it unnoticed. Returns the
// refusal, empty when every wish can be taken.
std::string collectChanges(Archive& archive, const ImageListing& listing, const GroupIndex& groups,
                           const std::vector<GroupReplacement>& replacements, const PatchOptions& options,
                           std::map<int64_t, EntryChange>& changes, std::map<std::string, bool>& named) {
  struct Wish {
    std::optional<std::vector<uint8_t>> content;
    std::string group;
    const char* member;
  };
  std::map<int64_t, Wish> wishes;
  for (const GroupReplacement& replacement : replacements) {
    auto found = groups.byName.find(replacement.group);
    if (found == groups.byName.end()) {
      return replacement.group + ": the image has no such group (`zavel image` lists them)";
    }
    if (named[replacement.group]) return replacement.group + ": replaced twice";
    named[replacement.group] = true;
    const ListedGroup& group = *found->second;
    for (uint32_t k = 0; k < kGroupEntryCount; ++k) {
      const ListedEntry& entry = group.entries[k];
      if (!replacement.members[k] && !options.emptyMissing) continue;  // kept as it is
      std::optional<std::vector<uint8_t>> wanted;
      if (replacement.members[k] && !replacement.members[k]->empty()) wanted = paddedTo8(*replacement.members[k]);
      const std::string where = entryName(group.name, entry.member, entry.absolute);

      auto [wish, fresh] = wishes.try_emplace(entry.absolute, Wish{wanted, group.name, entry.member});
      if (!fresh && wish->second.content != wanted) {
        return wish->second.group + " " + wish->second.member + " and " + group.name + " " + entry.member +
               " share file-table entry " + std::to_string(entry.absolute) + " but their Bundles give it different bytes";
      }
      if (!fresh) continue;

      // Read through the group's own folder, as the dumper does.
      selectFolder(archive, group.folder);
      const DumpedMember before = readMember(archive, entry.absolute - archive.firstEntry);
      const bool same = before.problem.empty() && before.present == wanted.has_value() &&
                        (!wanted || before.bytes == *wanted);
      if (same) continue;
      if (entry.absolute < 0 || entry.absolute + 1 >= kFileTableEntryCount) {
        return where + ": the group has no entry for this member in the file table";
      }
      if (!before.problem.empty()) return "damaged image: " + where + ": " + before.problem;
      if (entry.absolute >= listing.lastFolderEnd) {
        return where + ": the entry lies past the last folder the image has, so it cannot be changed";
      }
      const int64_t sizeTableEntry = int64_t{archive.folderIndex[kSizeTableFolder] == -1 ? 0 : archive.folderIndex[kSizeTableFolder]} + kSizeTableEntry;
      if (entry.absolute == kSizeTableEntry || entry.absolute == sizeTableEntry) {
        return where + ": the entry holds the image's unpacked-size table";
      }
      EntryChange change;
      change.absolute = entry.absolute;
      change.content = wanted;
      change.firstGroup = group.name;
      change.member = entry.member;
      change.storage = entry.storage;
      change.packingType = entry.packingType;
      changes[entry.absolute] = std::move(change);
    }
  }
  return {};
}

// A changed entry's old sectors, [sector, next), checked to lie in the image clear of the tables.
std::string checkRoom(const Archive& archive, const std::string& where, int64_t sector, int64_t next) {
  if (next < sector) return "damaged image: " + where + ": the next entry starts before this one";
  const uint64_t roomStart = static_cast<uint64_t>(sector) * kSectorSize;
  const uint64_t roomEnd = static_cast<uint64_t>(next) * kSectorSize;
  if (roomEnd > archive.imageSize) return "damaged image: " + where + ": the entry's sectors pass the image's end";
  if (roomStart < kTablesEnd && roomEnd > kFileTableOffset && roomEnd > roomStart) {
    return where + ": the entry's sectors overlap the file table or the folder index";
  }
  const uint64_t sizeTableOffset = uint64_t{sectorOf(archive.fileTable[kSizeTableEntry])} * kSectorSize;
  const uint64_t tableEnd = sizeTableOffset + archive.sizeTable.size();
  if (roomStart < tableEnd && roomEnd > sizeTableOffset && roomEnd > roomStart) {
    return where + ": the entry's sectors overlap the unpacked-size table";
  }
  return {};
}

// A changed entry's stored bytes, sectors and table word (sector left 0); a gap in `gaps` when its
// sector count changes. Returns the refusal, empty when the entry can take its new content.
std::string settleChange(const Archive& archive, const PatchOptions& options, EntryChange& change,
                         std::vector<Gap>& gaps) {
  const int64_t absolute = change.absolute;
  const int64_t sector = sectorOf(archive.fileTable[toSize(absolute)]);
  const int64_t next = sectorOf(archive.fileTable[toSize(absolute + 1)]);
  const std::string where = entryName(change.firstGroup, change.member, absolute);
  if (std::string refusal = checkRoom(archive, where, sector, next); !refusal.empty()) return refusal;
  change.oldSectors = next - sector;

  if (!change.content) {
    // Emptied: the sectors stay, so the entries around it keep their lengths.
    change.word = kEntryEmpty;
    change.newSectors = change.oldSectors;
    return {};
  }
  const std::vector<uint8_t>& content = *change.content;
  const bool packed = change.storage == EntryStorage::kPacked;
  if (packed) {
    if (change.packingType < kPackStored || change.packingType > kPackType2) {
      return "damaged image: " + where + ": unknown packing type " + std::to_string(change.packingType);
    }
    if (content.size() / kUnpackedSizeUnit > kMaxUnpackedUnits) {
      return where + ": " + std::to_string(content.size()) + " bytes are more than the unpacked-size table can count (" +
             std::to_string(kMaxUnpackedUnits * kUnpackedSizeUnit) + ")";
    }
    change.stored = packEntry(content, static_cast<uint8_t>(change.packingType));
  } else {
    change.stored = content;
  }
  change.stored.resize(toSize(roundUp(change.stored.size(), kEntrySlackUnit)), 0);
  const int64_t needed = static_cast<int64_t>(change.stored.size());
  const int64_t there = change.oldSectors * kSectorSize;
  const int64_t fitting = static_cast<int64_t>(roundUp(change.stored.size(), kSectorSize) / kSectorSize);
  const char* how = !packed ? "stored" : change.packingType == kPackStored ? "packed with type 0"
                                       : change.packingType == kPackType1 ? "packed with type 1" : "packed with type 2";
  change.newSectors = change.oldSectors;
  if (needed > there) {
    if (!options.grow) {
      return where + ": needs " + std::to_string(needed) + " bytes (" + how + "), its entry has " +
             sizesText(there, change.oldSectors) + "; --grow moves the later entries to make room";
    }
    change.newSectors = fitting;
  } else if (!packed && there - needed > int64_t{255} * kEntrySlackUnit) {
    // A plain entry's length is its member's size, and the table counts at most 2040 bytes
    // unused in its last sector: fewer sectors are the only way to say it.
    if (!options.grow) {
      return where + ": " + std::to_string(needed) + " bytes would leave " + std::to_string(there - needed) +
             " of its entry's " + sizesText(there, change.oldSectors) +
             " unused, more than the file table can count (2040); --grow gives the entry " + std::to_string(fitting) +
             " sector" + (fitting == 1 ? "" : "s") + " and moves the later entries";
    }
    change.newSectors = fitting;
  }
  const int64_t room = change.newSectors * kSectorSize;
  const uint64_t slack = std::min<uint64_t>(255, static_cast<uint64_t>(room - needed) / kEntrySlackUnit);
  change.word = static_cast<uint32_t>(slack << kEntrySlackShift) | (packed ? kEntryCompressed : 0);
  if (change.newSectors != change.oldSectors) {
    if (static_cast<uint64_t>(next) * kSectorSize < kTablesEnd) {
      return where + ": the entry lies before the file table's end, so later entries cannot move";
    }
    gaps.push_back({next, absolute, change.newSectors - change.oldSectors});
  }
  return {};
}

// Where entries move in the new image: the gaps sorted by where they open.
struct Layout {
  std::vector<Gap> gaps;
  int64_t added = 0;  // sectors, less those left out

  explicit Layout(std::vector<Gap> unsorted) : gaps(std::move(unsorted)) {
    std::sort(gaps.begin(), gaps.end(),
              [](const Gap& a, const Gap& b) { return a.boundary != b.boundary ? a.boundary < b.boundary : a.index < b.index; });
    for (const Gap& gap : gaps) added += gap.delta;
  }

  // Where an entry that started at `sector` starts in the new image.
  int64_t newSector(int64_t entry, int64_t sector) const {
    int64_t moved = sector;
    for (const Gap& gap : gaps) {
      if (sector > gap.boundary || (sector == gap.boundary && entry > gap.index)) moved += gap.delta;
    }
    return moved;
  }
};

// The pieces: the old image cut at each gap, with zero sectors put in or sectors left out.
std::string cutImage(uint64_t imageSize, const Layout& layout, ImagePieces& out) {
  uint64_t copied = 0;
  for (const Gap& gap : layout.gaps) {
    const uint64_t at = static_cast<uint64_t>(gap.boundary) * kSectorSize;
    const uint64_t until = gap.delta >= 0 ? at : at - static_cast<uint64_t>(-gap.delta) * kSectorSize;
    if (until < copied || at > imageSize) return "the entries to move overlap one another; nothing written";
    out.appendInput(copied, until - copied);
    if (gap.delta > 0) out.appendZeros(static_cast<uint64_t>(gap.delta) * kSectorSize);
    copied = at;
  }
  out.appendInput(copied, imageSize - copied);
  return {};
}

// The file table: every entry's sector moved, the changed ones with their new flags and count.
std::string writeFileTable(const Archive& archive, const Layout& layout, const std::map<int64_t, EntryChange>& changes,
                           ImagePieces& out) {
  std::vector<uint8_t> table(kFileTableBytes);
  for (int64_t j = 0; j < kFileTableEntryCount; ++j) {
    const uint32_t word = archive.fileTable[toSize(j)];
    const int64_t moved = layout.newSector(j, sectorOf(word));
    if (moved < 0 || moved > kEntrySectorMask) {
      return "the image would need sector numbers past the file table's 22 bits";
    }
    uint32_t newWord = (word & ~kEntrySectorMask) | static_cast<uint32_t>(moved);
    if (auto change = changes.find(j); change != changes.end()) newWord = change->second.word | static_cast<uint32_t>(moved);
    for (int b = 0; b < 4; ++b) table[toSize(4 * j + b)] = static_cast<uint8_t>(newWord >> (8 * b));
  }
  if (!out.overwrite(kFileTableOffset, table)) return "the file table lies past the new image's end; nothing written";
  return {};
}

// The changed entries' sectors, zero after their stored bytes, and their unpacked sizes, which go
// into `expectedSizeTable` too (the old table on entry) for the read-back.
std::string writeChangedEntries(const Archive& archive, const Layout& layout,
                                const std::map<int64_t, EntryChange>& changes, ImagePieces& out,
                                std::vector<uint8_t>& expectedSizeTable) {
  const uint64_t newSizeTable =
      static_cast<uint64_t>(layout.newSector(kSizeTableEntry, sectorOf(archive.fileTable[kSizeTableEntry]))) * kSectorSize;
  for (const auto& [absolute, change] : changes) {
    if (!change.content) continue;
    const uint64_t at = static_cast<uint64_t>(layout.newSector(absolute, sectorOf(archive.fileTable[toSize(absolute)]))) * kSectorSize;
    if (at + static_cast<uint64_t>(change.newSectors) * kSectorSize > out.size()) {
      return "the entries to move overlap one another; nothing written";
    }
    // The stored bytes, then zeros to the end of the entry's sectors.
    std::vector<uint8_t> sectors = change.stored;
    sectors.resize(std::max(sectors.size(), toSize(change.newSectors * kSectorSize)), 0);
    out.overwrite(at, sectors);
    if (change.storage != EntryStorage::kPacked) continue;
    const uint64_t units = change.content->size() / kUnpackedSizeUnit;
    const uint64_t record = static_cast<uint64_t>(absolute) * kSizeTableRecordBytes;
    if (newSizeTable + record + kSizeTableRecordBytes > out.size()) {
      return "the unpacked-size table does not move with the entries; nothing written";
    }
    std::array<uint8_t, kSizeTableRecordBytes> value{};
    for (uint32_t b = 0; b < kSizeTableRecordBytes; ++b) {
      value[b] = static_cast<uint8_t>(units >> (8 * b));
      expectedSizeTable[toSize(record + b)] = value[b];
    }
    out.overwrite(newSizeTable + record, value);
  }
  return {};
}

// Whether the old image's `count` bytes at `offset` are the new one's at `outOffset`: by the pieces
// when they are those very bytes, else read and compared a slice at a time.
bool sameBytes(ByteSource& image, uint64_t offset, const ImagePieces& out, ByteSource& outSource, uint64_t outOffset,
               uint64_t count) {
  if (out.holdsInput(outOffset, offset, count)) return true;
  constexpr uint64_t kSlice = uint64_t{1} << 20;
  std::vector<uint8_t> a, b;
  for (uint64_t done = 0; done < count;) {
    const size_t n = toSize(std::min(kSlice, count - done));
    a.resize(n);
    b.resize(n);
    if (!image.read(offset + done, a) || !outSource.read(outOffset + done, b) || a != b) return false;
    done += n;
  }
  return true;
}

// Every entry not changed must read as before: same description, same stored bytes wherever they
// moved. Both archives are left reading from entry 0.
std::string compareUnchanged(Archive& archive, Archive& after, const ImagePieces& out,
                             const std::map<int64_t, EntryChange>& changes) {
  archive.firstEntry = 0;
  after.firstEntry = 0;
  for (int64_t j = 0; j < kFileTableEntryCount; ++j) {
    if (changes.count(j) != 0) continue;
    const EntryInfo a = describeEntry(archive, j);
    const EntryInfo b = describeEntry(after, j);
    const bool readable = a.problem.empty() && !a.empty;
    bool same = a.empty == b.empty && a.compressed == b.compressed && a.problem.empty() == b.problem.empty();
    if (same && readable) {
      // Only entries with a member are known to lie inside the image; compare what does.
      const uint64_t count = within(archive.imageSize, a.offset, a.storedBytes);
      same = a.size == b.size && a.storedBytes == b.storedBytes &&
             count == within(after.imageSize, b.offset, b.storedBytes) &&
             sameBytes(*archive.image, a.offset, out, *after.image, b.offset, count);
    }
    // The table's own entry holds the records just changed; the table is compared on its own.
    if (!same && j != kSizeTableEntry) {
      return "read-back failed: file-table entry " + std::to_string(j) + " no longer reads as it did";
    }
  }
  return {};
}

// Every group holding a changed entry must dump its new members and its old ones, member by member.
std::string compareAffectedGroups(Archive& archive, Archive& after, const GroupIndex& groups,
                                  const std::map<int64_t, EntryChange>& changes) {
  std::map<const ListedGroup*, bool> affected;
  for (const auto& [absolute, change] : changes) {
    for (const auto& [group, k] : groups.ofEntry.at(absolute)) affected[group] = true;
  }
  for (const auto& [group, unused] : affected) {
    selectFolder(archive, group->folder);
    selectFolder(after, group->folder);
    for (uint32_t k = 0; k < kGroupEntryCount; ++k) {
      const int64_t index = group->entries[k].absolute - archive.firstEntry;
      const DumpedMember now = readMember(after, index);
      DumpedMember expected;
      if (auto change = changes.find(group->entries[k].absolute); change != changes.end()) {
        expected.present = change->second.content.has_value();
        if (expected.present) expected.bytes = *change->second.content;
      } else {
        expected = readMember(archive, index);
      }
      if (now.present != expected.present || now.bytes != expected.bytes || (!now.problem.empty() && expected.problem.empty())) {
        return "read-back failed: " + group->name + " " + kBundleMemberNames[k] + " does not dump as expected" +
               (now.problem.empty() ? "" : ": " + now.problem);
      }
    }
  }
  return {};
}

// Read back through the dumper's reader before anything is written.
std::string readBack(Archive& archive, const ImagePieces& out, const GroupIndex& groups,
                     const std::map<int64_t, EntryChange>& changes, const std::vector<uint8_t>& expectedSizeTable) {
  PiecesSource source(out, *archive.image, "patched " + archive.path);
  OpenImage fresh(source);
  if (!fresh.error.empty()) return "read-back failed: " + fresh.error;
  Archive& after = fresh.archive;
  if (after.sizeTable != expectedSizeTable) return "read-back failed: the unpacked-size table differs";
  if (std::string refusal = compareUnchanged(archive, after, out, changes); !refusal.empty()) return refusal;
  return compareAffectedGroups(archive, after, groups, changes);
}

// One replaced group's line of the summary: what became of each of its members.
std::string replacedGroupLine(const ListedGroup& group, const GroupReplacement& replacement, const PatchOptions& options,
                              const std::map<int64_t, EntryChange>& changes) {
  std::string line = group.name + ":";
  for (uint32_t k = 0; k < kGroupEntryCount; ++k) {
    const int64_t absolute = group.entries[k].absolute;
    line += std::string(k == 0 ? " " : ", ") + kBundleMemberNames[k] + " ";
    auto change = changes.find(absolute);
    if (change == changes.end()) {
      line += !replacement.members[k] && !options.emptyMissing ? "kept" : "unchanged";
      continue;
    }
    const EntryChange& c = change->second;
    if (!c.content) {
      line += "emptied";
      continue;
    }
    line += std::to_string(c.content->size()) + " bytes ";
    line += c.storage == EntryStorage::kPacked ? "packed with type " + std::to_string(c.packingType) : std::string("stored");
    if (c.storage == EntryStorage::kEmpty) line += " in a formerly empty entry";
    if (c.newSectors != c.oldSectors) {
      line += ", " + std::to_string(c.oldSectors) + " -> " + std::to_string(c.newSectors) + " sectors";
    }
  }
  return line;
}

// The summary: each replaced group's members, then the groups that changed with them, then how
// much the image grew.
std::vector<std::string> summarize(const std::vector<GroupReplacement>& replacements, const PatchOptions& options,
                                   const GroupIndex& groups, const std::map<int64_t, EntryChange>& changes,
                                   const std::map<std::string, bool>& named, int64_t added, uint64_t oldBytes,
                                   uint64_t newBytes) {
  std::vector<std::string> summary;
  for (const GroupReplacement& replacement : replacements) {
    summary.push_back(replacedGroupLine(*groups.byName.at(replacement.group), replacement, options, changes));
  }
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> sharers;  // group -> (its member, replaced group member)
  for (const auto& [absolute, change] : changes) {
    for (const auto& [group, k] : groups.ofEntry.at(absolute)) {
      if (named.count(group->name) != 0) continue;
      sharers[group->name].push_back({kBundleMemberNames[k], change.firstGroup + " " + change.member});
    }
  }
  for (const auto& [name, members] : sharers) {
    std::string line = name + " changes too: it shares";
    for (size_t i = 0; i < members.size(); ++i) {
      line += std::string(i == 0 ? " " : ", ") + members[i].first + " (" + members[i].second + ")";
    }
    summary.push_back(line);
  }
  if (added != 0) {
    summary.push_back(std::string("the image ") + (added > 0 ? "grew" : "shrank") + " by " +
                      std::to_string(added > 0 ? added : -added) + " sector" + (added == 1 || added == -1 ? "" : "s") +
                      " (" + std::to_string(oldBytes) + " -> " + std::to_string(newBytes) + " bytes)");
  }
  return summary;
}

}  // namespace

PatchedImage patchImage(ByteSource& image, const std::vector<GroupReplacement>& replacements,
                        const PatchOptions& options) {
  PatchedImage result;
  auto refuse = [&](std::string text) {
    result.error = std::move(text);
    return result;
  };

  OpenImage old(image);
  if (!old.error.empty()) return refuse("damaged image: " + old.error);
  Archive& archive = old.archive;
  const ImageListing listing = listImage(archive);
  const GroupIndex groups = indexGroups(listing);

  std::map<int64_t, EntryChange> changes;
  std::map<std::string, bool> named;
  if (std::string refusal = collectChanges(archive, listing, groups, replacements, options, changes, named);
      !refusal.empty()) {
    return refuse(std::move(refusal));
  }
  std::vector<Gap> gaps;
  for (auto& [absolute, change] : changes) {
    if (std::string refusal = settleChange(archive, options, change, gaps); !refusal.empty()) {
      return refuse(std::move(refusal));
    }
  }
  const Layout layout(std::move(gaps));

  ImagePieces out;
  std::vector<uint8_t> expectedSizeTable = archive.sizeTable;
  std::string refusal = cutImage(image.size(), layout, out);
  if (refusal.empty()) refusal = writeFileTable(archive, layout, changes, out);
  if (refusal.empty()) refusal = writeChangedEntries(archive, layout, changes, out, expectedSizeTable);
  if (refusal.empty()) refusal = readBack(archive, out, groups, changes, expectedSizeTable);
  if (!refusal.empty()) return refuse(std::move(refusal));
  result.summary = summarize(replacements, options, groups, changes, named, layout.added, image.size(), out.size());
  result.sectorsAdded = layout.added;
  result.pieces = std::move(out);
  return result;
}

PatchedBytes patchImageBytes(std::span<const uint8_t> image, const std::vector<GroupReplacement>& replacements,
                             const PatchOptions& options) {
  MemorySource source(image, options.imageName);
  PatchedBytes result;
  static_cast<PatchedImage&>(result) = patchImage(source, replacements, options);
  if (result.error.empty()) result.bytes = joinPieces(result.pieces, source, result.error);
  return result;
}

std::string groupNameOf(const std::string& given) {
  // The name a saved group gets where a file name cannot hold "/": "pc_0001.zvb".
  if (const size_t cut = given.find('_'); lastSeparator(given) == std::string::npos && cut != std::string::npos) {
    const std::string folder = given.substr(0, cut), rest = given.substr(cut + 1);
    const bool dumped = std::any_of(kDumpedFolders.begin(), kDumpedFolders.end(),
                                    [&](const DumpedFolder& d) { return folder == d.directory; });
    const size_t digits = rest.find_first_not_of("0123456789");
    if (dumped && digits != std::string::npos && digits > 0 && rest.substr(digits) == ".zvb") return folder + "/" + rest;
  }
  const size_t last = lastSeparator(given);
  if (last == std::string::npos || last == 0) return given;
  const size_t before = lastSeparator(std::string_view(given).substr(0, last));
  return before == std::string::npos ? given : given.substr(before + 1);
}

namespace {

// A loaded Bundle's members into `out`, whether it came from a file or from bytes.
std::string takeMembers(const std::string& path, const LoadedBundle& bundle, GroupReplacement& out) {
  out.source = path;
  if (!bundle.error.empty()) return bundle.error;
  if (findBundleMember(bundle.buffer.get(), kBundleMemberNames[0], bundle.length) == nullptr) {
    return path + ": " + bundleMemberMissingReason(bundle, kBundleMemberNames[0]);
  }
  const BundleListing listing = listBundleMembers(bundle.buffer.get(), bundle.length);
  for (const BundleListedMember& member : listing.members) {
    if (std::find_if(kBundleMemberNames.begin(), kBundleMemberNames.end(),
                     [&](const char* name) { return member.name == name; }) == kBundleMemberNames.end()) {
      return path + ": holds \"" + member.name + "\", which no entry of a group takes (a group holds " +
             "model.zvm and 1.zva to 4.zva)";
    }
  }
  for (uint32_t k = 0; k < kGroupEntryCount; ++k) {
    const uint8_t* data = bundleMemberData(bundle.buffer.get(), kBundleMemberNames[k], bundle.length);
    const int32_t size = bundleMemberSize(bundle.buffer.get(), kBundleMemberNames[k], bundle.length);
    if (data == nullptr) {
      out.members[k].reset();
    } else {
      out.members[k] = std::vector<uint8_t>(data, data + std::max(size, 0));
    }
  }
  if (bundle.endsEarly || !bundle.damage.empty()) return path + ": the Bundle is damaged (its gzip stream " +
                                                       (bundle.endsEarly ? std::string("ends early") : bundle.damage) + ")";
  return {};
}

}  // namespace

std::string readReplacement(const std::string& path, GroupReplacement& out) {
  return takeMembers(path, loadBundle(path), out);
}

std::string readReplacementBytes(const std::string& name, std::span<const uint8_t> bytes, GroupReplacement& out) {
  return takeMembers(name, loadBundleBytes(bytes, name), out);
}

namespace {

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code errorA, errorB;
  if (std::filesystem::equivalent(a, b, errorA)) return true;
  const std::filesystem::path canonicalA = std::filesystem::weakly_canonical(a, errorA);
  const std::filesystem::path canonicalB = std::filesystem::weakly_canonical(b, errorB);
  return !errorA && !errorB && canonicalA == canonicalB;
}

}  // namespace

PatchReport patchImageFile(const PatchRequest& request, LateSignals* hold) {
  PatchReport report;
  if (!request.inPlace && sameFile(request.image, request.out)) {
    report.error = request.out + ": is the image itself; give another OUT, or --in-place to replace it";
    return report;
  }
  std::vector<GroupReplacement> replacements;
  std::vector<std::string> forced;
  for (const auto& [group, path] : request.replacements) {
    GroupReplacement replacement;
    replacement.group = groupNameOf(group);
    if (std::string error = readReplacement(path, replacement); !error.empty()) {
      report.error = error;
      return report;
    }
    for (const MemberFailure& failure : checkReplacementPlays(replacement)) {
      if (!request.force) {
        report.error = failure.reason + "; nothing written (--force puts it in all the same)";
        return report;
      }
      forced.push_back("forced: " + replacement.group + " " + kBundleMemberNames[failure.member] + ": " + failure.reason);
    }
    replacements.push_back(std::move(replacement));
  }
  // Read a range at a time, never held whole: an image of any size costs its tables and the
  // changed entries. A file that changes under the patch is the user's doing, as with any reader.
  const std::unique_ptr<FileSource> image = FileSource::open(request.image, report.error);
  if (image == nullptr) return report;
  PatchedImage patched = patchImage(*image, replacements, request.options);
  if (!patched.error.empty()) {
    report.error = patched.error;
    return report;
  }
  if (std::string error = writePieces(request.out, patched.pieces, *image, hold); !error.empty()) {
    report.error = error;
    return report;
  }
  report.summary = std::move(patched.summary);
  report.summary.insert(report.summary.end(), forced.begin(), forced.end());
  report.imageBytes = patched.pieces.size();
  return report;
}
