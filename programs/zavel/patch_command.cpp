// `zavel patch IMAGE OUT.img|--in-place --replace FOLDER/NNNN.zvb=NEW.zvb ...`: Bundles put back
// into the entries their groups came from (patch/patch.h), the result read back before OUT is written.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "cli/command_line.h"
#include "formats/archive/archive.h"
#include "formats/archive/byte_source.h"
#include "output/output_file.h"
#include "patch/image_listing.h"
#include "patch/patch.h"
#include "programs/zavel/command.h"

namespace {

// An image file opened and listed as `zavel image` lists it, or nothing when it does not read as
// an archive image.
struct ListedImage {
  // Kept open with the listing because sameGroup reads the stored sectors through it.
  std::unique_ptr<FileSource> source;
  ImageListing listing;
  // Points into listing, which must not change once this is filled. Returning the record relies on
  // a move leaving the listed groups where they are in memory.
  std::map<std::string, const ListedGroup*> groups;  // by name
  // Counts the listed groups, so it can exceed groups.size() when a name occurs twice.
  size_t groupCount = 0;
};
// The reason for a failure is dropped: the caller wants to know whether the file reads as an
// image, and falls back to a plainer message when it does not.
std::optional<ListedImage> listedImage(const std::string& path) {
  ListedImage image;
  std::string error;
  image.source = FileSource::open(path, error);
  if (image.source == nullptr) return std::nullopt;
  Archive archive;
  // Both calls answer with a text that is empty when there is no objection. The second is not
  // asked about an archive that failed to open.
  if (!openArchive(archive, *image.source).empty() || !notAnArchiveImage(archive).empty()) {
    return std::nullopt;
  }
  image.listing = listImage(archive);
  for (const ListedFolder& folder : image.listing.folders) image.groupCount += folder.groups.size();
  for (const ListedFolder& folder : image.listing.folders) {
    // When two groups share a name, the later one in listing order stays in the map.
    for (const ListedGroup& group : folder.groups) image.groups[group.name] = &group;
  }
  return image;
}

// Whether a group's five entries are stored alike, byte for byte, in both images.
bool sameGroup(ListedImage& a, ListedImage& b, const std::string& name) {
  // A name absent from either image counts as not the same, which keeps the caller from claiming a
  // match.
  const auto inA = a.groups.find(name), inB = b.groups.find(name);
  if (inA == a.groups.end() || inB == b.groups.end()) return false;
  for (size_t e = 0; e < kGroupEntryCount; ++e) {
    const ListedEntry& x = inA->second->entries[e];
    const ListedEntry& y = inB->second->entries[e];
    // Comparing the listed fields first spares reading the data of entries that already differ. It
    // also makes one length serve for both buffers below.
    if (x.storage != y.storage || x.storedBytes != y.storedBytes || x.size != y.size) return false;
    // Entries without stored bytes are equal once their fields are. Skipping them also keeps a
    // count of zero or below away from the cast to size_t.
    if (x.storage == EntryStorage::kEmpty || x.storedBytes <= 0) continue;
    std::vector<uint8_t> bytesA(static_cast<size_t>(x.storedBytes)), bytesB(bytesA.size());
    // Runs the same read once for each image, the tuple pairing the image with its entry and its
    // buffer.
    for (auto [image, entry, bytes] : {std::tuple{&a, &x, &bytesA}, std::tuple{&b, &y, &bytesB}}) {
      // The sector is widened to 64 bits before the multiplication, so an offset past 4 GiB does
      // not wrap. A failed read counts as a difference.
      if (!image->source->read(uint64_t{entry->sector} * kSectorSize, *bytes)) return false;
    }
    if (bytesA != bytesB) return false;
  }
  return true;
}

// The refusal of an OUT.img that exists when it reads as an archive image of some groups: what it
// holds and what --force would lose, and when it looks like the image the patch was meant to read
// (older than IMAGE, or holding the groups being replaced as IMAGE does) whether the two names
// were swapped. Empty when OUT reads as no such image: the plain refusal serves.
std::string existingArchiveRefusal(const PatchRequest& request) {
  std::optional<ListedImage> out = listedImage(request.out);
  // An empty answer sends run on to existingImageRefusal. An archive image without groups gets the
  // same treatment as a file that is no image.
  if (!out || out->groupCount == 0) return {};
  std::string line = request.out + ": exists, and is an archive image of " + std::to_string(out->groupCount) +
                     (out->groupCount == 1 ? " group" : " groups");
  std::vector<std::string> why;
  std::error_code outError, imageError;
  const auto outTime = std::filesystem::last_write_time(request.out, outError);
  const auto imageTime = std::filesystem::last_write_time(request.image, imageError);
  // A time that cannot be read drops this hint and leaves the refusal itself in place.
  if (!outError && !imageError && outTime < imageTime) {
    why.push_back("older than " + request.image);
  }
  if (std::optional<ListedImage> image = listedImage(request.image)) {
    // Two replacements can give the same group name; it is kept once, so the group is compared and
    // named once.
    std::vector<std::string> names;
    for (const auto& [group, bundle] : request.replacements) {
      const std::string name = groupNameOf(group);
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    // With no names the loop below would compare nothing and leave true standing, so an empty list
    // starts as false.
    bool unchanged = !names.empty();
    // Once one group differs, the && keeps sameGroup from reading the others.
    for (const std::string& name : names) unchanged = unchanged && sameGroup(*out, *image, name);
    if (unchanged) {
      std::string list;
      // Two names are joined as "A and B", three as "A, B, C".
      for (const std::string& name : names) list += (list.empty() ? "" : names.size() == 2 ? " and " : ", ") + name;
      why.push_back("holding " + list + " as " + request.image + " does");
    }
  }
  if (!why.empty()) {
    // Gives, for instance, "b.img: exists, and is an archive image of 12 groups, older than a.img:
    // were the two swapped?", followed by which name is read and which is written. With both
    // reasons present they are joined by "and".
    line += ", " + why[0] + (why.size() > 1 ? " and " + why[1] : "") + ": were the two swapped? " + request.image +
            " is the image read, " + request.out + " the one written";
  }
  return line + "; --force would replace it and lose what it holds: give another name, or --in-place to patch " +
         request.image + " itself";
}

// The options write straight into request_ during the parse, and run adds the image and output
// paths before handing it to patchImageFile. The checks in run go from the command line to the
// files, so a refusal comes before the patching starts.
class PatchCommand : public Command {
 public:
  void declare(CommandLine& cli) override {
    cli.synopsis({"IMAGE OUT.img --replace FOLDER/NNNN.zvb=NEW.zvb [--replace ...] [--grow] [--force] [--empty-missing]",
                  "IMAGE --in-place --replace FOLDER/NNNN.zvb=NEW.zvb [--replace ...] [--grow] [--force] [--empty-missing]"});
    cli.overview("  patch puts Bundles back into an archive image's groups and writes the image OUT.img\n");
    cli.description(
        "Puts the members of each NEW.zvb (model.zvm, needed, and 1.zva to 4.zva) into the entries of\n"
        "the group FOLDER/NNNN.zvb (as zaveldumper and zavel image name it; a path that ends in it, such\n"
        "as dump/pc/0001.zvb, names it too, and so does the name the web page saves it under,\n"
        "pc_0001.zvb), each packed with its entry's own packing type or stored as the entry was, and\n"
        "writes the image to OUT.img. A member whose size is not a multiple of 8 is\n"
        "padded with zero bytes (the format counts sizes in 8-byte units). Members that did not change\n"
        "are left as they are. A member NEW.zvb lacks keeps its entry as it is (\"kept\"), unless\n"
        "--empty-missing; an empty member empties its entry.\n"
        "Each NEW.zvb is first opened as the viewer opens it: its model through the model reader, each\n"
        "set through the set reader, and every animation of an offered set played through the pose\n"
        "pass over all its frames. A member that fails is refused with the reader's line, unless\n"
        "--force. The result is read back through the dumper's reader before it is written; a group\n"
        "sharing entries with a replaced one (the last group of a folder runs into the next folder) is\n"
        "named with the members it shares. OUT.img appears whole or not at all; an OUT.img that exists\n"
        "is replaced only with --force, and IMAGE only with --in-place (a new file renamed over it).\n");
    cli.exitStatus(
        "Exit status: 0 when written (also when an interrupt arrives after the image is complete); 1\n"
        "when a Bundle or the image cannot be read, a member fails its check (without --force), OUT.img\n"
        "exists (without --force), a group is unknown, a member does not fit its entry (without\n"
        "--grow), cannot go where it should, or the result does not read back; 2 on a usage error, OUT.img\n"
        "one of the inputs included.\n");
    cli.option("--replace", "FOLDER/NNNN.zvb=NEW.zvb", "the group and the Bundle that replaces it (repeatable)", 1,
               "--replace needs FOLDER/NNNN.zvb=NEW.zvb", [this](std::span<const std::string> values, std::string& problem) {
                 // Splits at the first equals sign, so the new Bundle's path may hold one and the
                 // group may not: pc/0001.zvb=a=b.zvb gives pc/0001.zvb and a=b.zvb. An empty side
                 // is refused.
                 const size_t at = values[0].find('=');
                 if (at == std::string::npos || at == 0 || at + 1 == values[0].size()) {
                   problem = "--replace " + values[0] + ": give FOLDER/NNNN.zvb=NEW.zvb";
                   return false;
                 }
                 // Appends, so repeated options keep their order on the command line.
                 request_.replacements.emplace_back(values[0].substr(0, at), values[0].substr(at + 1));
                 return true;
               });
    cli.flag("--grow", "move later entries by whole sectors to make room", request_.options.grow);
    cli.flag("--force", "replace an OUT.img that exists; put in members that fail their check", request_.force);
    cli.flag("--empty-missing", "empty the entries of members NEW.zvb lacks instead of keeping them",
             request_.options.emptyMissing);
    cli.flag("--in-place", "patch IMAGE itself (no OUT.img: a new file is renamed over it)", request_.inPlace);
  }

  int run(const CommandLine& cli) override {
    if (request_.inPlace) {
      if (cli.paths().size() != 1) return cli.usageError("patch --in-place takes IMAGE only, no OUT.img");
    } else if (cli.paths().size() != 2) {
      return cli.usageError("patch takes IMAGE and OUT.img, or IMAGE and --in-place");
    }
    if (request_.replacements.empty()) return cli.usageError("patch needs at least one --replace");
    request_.image = cli.paths()[0];
    // In place, both names are the same, so the messages at the end name IMAGE as the file
    // written.
    request_.out = request_.inPlace ? request_.image : cli.paths()[1];
    if (!request_.inPlace) {
      std::error_code unknown;
      // Asks the file system whether both names lead to one file, so a.img and ./a.img, or a link
      // to it, are caught. When OUT does not exist the call reports an error through unknown and
      // returns false, and the command goes on.
      if (std::filesystem::equivalent(request_.image, request_.out, unknown)) {
        std::fprintf(stderr, "zavel patch: %s: is the image itself; give another OUT.img, or --in-place instead of it\n",
                     request_.out.c_str());
        return 2;
      }
      // Never one of the inputs, nor a file of another kind; an image that exists only when asked.
      std::vector<std::string> inputs = {request_.image};
      for (const auto& [group, bundle] : request_.replacements) inputs.push_back(bundle);
      if (outputRefused("zavel patch", request_.out, OutputKind::ArchiveImage, std::span<const std::string>(inputs))) {
        return 2;
      }
      // The detailed refusal is tried first, since it opens and compares the images; the plainer
      // check runs when it has nothing to say. With --force the comparison is skipped, and
      // existingImageRefusal is told of the flag.
      std::string refusal = request_.force ? "" : existingArchiveRefusal(request_);
      if (refusal.empty()) {
        refusal = existingImageRefusal(request_.out, request_.force, "--in-place to patch " + request_.image + " itself");
      }
      if (!refusal.empty()) {
        std::fprintf(stderr, "zavel patch: %s\n", refusal.c_str());
        return 1;
      }
    }
    // IMAGE itself, or an OUT.img --force replaces, is checked before the work: through a link,
    // the file it leads to is the one patched.
    if (request_.inPlace) {
      if (const std::string refusal = replacementRefusal(request_.image); !refusal.empty()) {
        std::fprintf(stderr, "zavel patch: %s\n", refusal.c_str());
        return 1;
      }
    }
    // Declared before the patch and released after the summary is out, so it spans the write and
    // the printing.
    LateSignals hold;
    // The report's error is empty on success; otherwise none of the summary is printed.
    const PatchReport report = patchImageFile(request_, &hold);
    if (!report.error.empty()) {
      std::fprintf(stderr, "zavel patch: %s\n", report.error.c_str());
      return 1;
    }
    for (const std::string& line : report.summary) std::printf("%s\n", line.c_str());
    std::printf("%s: %llu bytes\n", request_.out.c_str(), static_cast<unsigned long long>(report.imageBytes));
    const int status = finishStandardOutput();
    // release gives 0 when no signal came. A signal that did come is reported on standard error
    // but leaves the status alone, because the image is already complete.
    if (const int signal = hold.release(); signal != 0) {
      const std::string said = LateSignals::name(signal);
      std::fprintf(stderr, "zavel patch: %s is complete; the %s that arrived after it was written changes nothing\n",
                   request_.out.c_str(), said.c_str());
    }
    // The image has been written by now, so the status is the one finishing standard output gave.
    return status;
  }

 private:
  PatchRequest request_;
};

}  // namespace

std::unique_ptr<Command> patchCommand() { return std::make_unique<PatchCommand>(); }
