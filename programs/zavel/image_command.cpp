// `zavel image IMAGE [--json]`: what an archive image holds, as the dumper sees it: the model
// folders, their groups under the names their Bundles get, and each group's entries.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/command_line.h"
#include "formats/archive/archive.h"
#include "patch/image_listing.h"
#include "programs/zavel/command.h"

namespace {

// Words the storage column of the text listing. A negative packingType stands for no known type
// and gives plain "packed", while 2 gives "packed type 2". The return after the switch is reached
// only by a value outside the three enumerators.
std::string storageText(const ListedEntry& entry) {
  switch (entry.storage) {
    case EntryStorage::kEmpty: return "empty";
    case EntryStorage::kPlain: return "plain";
    case EntryStorage::kPacked:
      return entry.packingType < 0 ? std::string("packed") : "packed type " + std::to_string(entry.packingType);
  }
  return "";
}

// Builds the JSON from the inside out: each finished array is moved into its parent object. A
// folder without groups or a group without entries still gets an empty array, so a consumer can
// loop without testing for the key. Some keys differ from the fields they come from: "entry" is
// absolute, "dumped" is written and "nextFolder" is borrowed.
nlohmann::json listingJson(const std::string& path, const ImageListing& listing) {
  nlohmann::json folders = nlohmann::json::array();
  for (const ListedFolder& folder : listing.folders) {
    nlohmann::json groups = nlohmann::json::array();
    for (const ListedGroup& group : folder.groups) {
      nlohmann::json entries = nlohmann::json::array();
      for (const ListedEntry& entry : group.entries) {
        // A negative packingType and an empty problem become null, which keeps packing type 0, a
        // real type, distinct from no type.
        entries.push_back({{"member", entry.member},
                           {"entry", entry.absolute},
                           {"storage", storageName(entry.storage)},
                           {"packingType", entry.packingType < 0 ? nlohmann::json(nullptr) : nlohmann::json(entry.packingType)},
                           {"sector", entry.sector},
                           {"sectors", entry.sectors},
                           {"storedBytes", entry.storedBytes},
                           {"size", entry.size},
                           {"spareBytes", entry.spareBytes},
                           {"nextFolder", entry.borrowed},
                           {"problem", entry.problem.empty() ? nlohmann::json(nullptr) : nlohmann::json(entry.problem)}});
      }
      groups.push_back({{"name", group.name}, {"dumped", group.written}, {"entries", std::move(entries)}});
    }
    folders.push_back({{"folder", folder.folder},
                       {"directory", folder.directory},
                       {"firstEntry", folder.firstEntry},
                       {"entries", folder.count},
                       {"groups", std::move(groups)}});
  }
  return {{"image", path},
          {"bytes", listing.imageSize},
          {"sizeTableBytes", listing.sizeTableBytes},
          {"folders", std::move(folders)},
          {"otherFolders", {{"folders", listing.otherFolders}, {"entries", listing.otherFolderEntries}}}};
}

// Prints the listing as indented text, one line for each folder, group and entry, then the total
// of what was left out. The casts make the arguments match the fixed %llu and %lld formats
// whatever type the platform uses for 64-bit integers.
void printListing(const std::string& path, const ImageListing& listing) {
  std::printf("%s: %llu bytes, unpacked-size table of %lld bytes\n", path.c_str(),
              static_cast<unsigned long long>(listing.imageSize), static_cast<long long>(listing.sizeTableBytes));
  for (const ListedFolder& folder : listing.folders) {
    // A negative count is shown as 0 here, while listingJson passes the count on as it stands: -1
    // reads "0 entries" in the text and -1 in the JSON.
    std::printf("%s (folder %d): %lld entries from entry %lld, %zu groups\n", folder.directory, folder.folder,
                static_cast<long long>(std::max<int64_t>(folder.count, 0)), static_cast<long long>(folder.firstEntry),
                folder.groups.size());
    for (const ListedGroup& group : folder.groups) {
      std::printf("  %s%s\n", group.name.c_str(), group.written ? "" : " (no member: not dumped)");
      for (const ListedEntry& entry : group.entries) {
        std::printf("    %-9s entry %5lld  ", entry.member, static_cast<long long>(entry.absolute));
        // An empty entry gets no sector or size columns, but the next-folder mark and the problem
        // below are still printed for it.
        if (entry.storage == EntryStorage::kEmpty) {
          std::printf("empty");
        } else {
          // The blank in place of the plural "s" keeps the later columns in line. The storage
          // column is 13 wide, just what "packed type 2" fills.
          std::printf("sector %7u  %4u sector%s  %-13s %9lld bytes  %4u spare", entry.sector, entry.sectors,
                      entry.sectors == 1 ? " " : "s", storageText(entry).c_str(), static_cast<long long>(entry.size),
                      entry.spareBytes);
        }
        if (entry.borrowed) std::printf("  (next folder)");
        if (!entry.problem.empty()) std::printf("  left out: %s", entry.problem.c_str());
        std::printf("\n");
      }
    }
  }
  std::printf("left out by the dumper: %u other folder%s with %llu entries\n", listing.otherFolders,
              listing.otherFolders == 1 ? "" : "s", static_cast<unsigned long long>(listing.otherFolderEntries));
}


// The flag declared here writes into json_, so declare and the parsing of the words have to come
// before run, which hands the value to list.
class ImageCommand : public Command {
 public:
  void declare(CommandLine& cli) override {
    cli.synopsis({"IMAGE [--json]"});
    cli.overview("  image lists the model folders and groups of an archive image as the dumper names them\n");
    cli.description(
        "Lists what the archive image IMAGE holds, read through zaveldumper's own reader: each of the\n"
        "six model folders, its groups under the names their Bundles get (pc/0001.zvb), and each\n"
        "group's five entries with their file-table number, first sector, sectors, how they are\n"
        "stored (plain, or packed with type 0, 1 or 2), the member's size and the spare bytes the\n"
        "file table counts in the last sector. Members taken from the next folder are marked; the\n"
        "folders the dumper leaves out are counted.\n");
    cli.exitStatus("Exit status: 0 when listed, 1 when the image cannot be read or does not look like an archive\n"
                   "image (as zaveldumper tells it), 2 on a usage error.\n");
    cli.flag("--json", "the listing as one JSON object", json_);
  }

  int run(const CommandLine& cli) override {
    if (cli.paths().size() != 1) return cli.usageError("image takes one IMAGE");
    return list(cli.paths()[0], json_);
  }

 private:
  static int list(const std::string& path, bool json);
  bool json_ = false;
};

// Uses error as the state of a chain: it keeps the first failure, and an empty string means that
// all went well so far. When file is null the chain relies on open having filled error. The
// listing is made only once the three checks have passed.
int ImageCommand::list(const std::string& path, bool json) {
  std::string error;
  // file is declared before archive and so is destroyed after it. Keep that order, because archive
  // is opened from *file.
  const std::unique_ptr<FileSource> file = FileSource::open(path, error);
  Archive archive;
  if (file != nullptr) error = openArchive(archive, *file);
  if (error.empty()) error = notAnArchiveImage(archive);
  if (!error.empty()) {
    // Failures go to standard error, so that standard output carries nothing but the listing and
    // stays parseable with --json.
    std::fprintf(stderr, "zavel image: %s\n", error.c_str());
    return 1;
  }
  const ImageListing listing = listImage(archive);
  if (json) {
    std::printf("%s\n", listingJson(path, listing).dump(2).c_str());
  } else {
    printListing(path, listing);
  }
  // The result of finishing standard output is the exit status, so 0 is not returned blindly after
  // printing.
  return finishStandardOutput();
}

}  // namespace

std::unique_ptr<Command> imageCommand() { return std::make_unique<ImageCommand>(); }
