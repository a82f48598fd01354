// zaveldumper: every model group of an archive image written as a Bundle (dump/dump.h does the
// run); here the command line, the image opened and checked, and the summary at the end.
#include "cli/command_line.h"
#include "dump/dump.h"
#include "formats/archive/archive.h"
#include "output/output_check.h"
#include "output/process.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kDumperHelp =
    "usage: zaveldumper [--output-dir DIR] ARCHIVE_IMAGE\n"
    "Writes every model group of the archive image's six model folders as a Bundle (a gzip file\n"
    "holding model.zvm and the animation sets 1.zva to 4.zva) into the folders pc, mon, npc, sum,\n"
    "wep and obj of the working directory, or of DIR (made when missing), named 0000.zvb,\n"
    "0001.zvb, ... by the group's place in its folder.\n"
    "\n"
    "Standard output carries only the decompressor's progress (\"Unpack type N\", \"Unpack done\").\n"
    "Problems with the image or the output go to standard error, and so does one summary line at\n"
    "the end: Bundles written, groups empty, entries skipped or cut, and the worst problem.\n"
    "\n"
    "The Bundles are compressed on every core; ZAVEL_DUMP_WORKERS=N in the environment sets the\n"
    "number of compressing threads (1 to 64). Files, output and status are the same for any N.\n"
    "\n"
    "At most 20 warnings are shown; a line before the summary counts the rest.\n"
    "\n"
    "Exit status: 0 when every entry was written whole; 1 for a file that does not look like an archive\n"
    "image (most entries of its model folders lie outside it: nothing is written), an unknown packing\n"
    "type, an image too short for its tables, an entry left out or cut, or a Bundle that could not be\n"
    "written; 255 (-1) for a wrong argument count, a ZAVEL_DUMP_WORKERS that is not a number from 1\n"
    "to 64, an image that cannot be opened, or a DIR that is a file or cannot be made or written.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

// Makes DIR when missing and enters it; the refusal, else empty.
std::string enterOutputDir(const char* outputDir) {
  std::string refusal = outputFolderRefusal(outputDir);
  if (refusal.empty()) refusal = unwritableFolder(outputDir);
  std::error_code made;
  if (refusal.empty()) std::filesystem::create_directories(outputDir, made);
  if (refusal.empty() && made) refusal = std::string(outputDir) + ": cannot be made: " + made.message();
  if (refusal.empty() && ::chdir(outputDir) != 0) refusal = std::string(outputDir) + ": cannot enter: " + std::strerror(errno);
  return refusal;
}

// Reads the image's tables and checks that it looks like an archive image; the error, else empty.
// The tables' own warnings wait until the file looks like one: of one that does not, the one line
// says all. Held, they count among the run's shown warnings once shown.
std::string openImage(Archive& archive, DumpRun& run, ByteSource& image) {
  std::string error = openArchive(archive, image);
  if (error.empty()) {
    error = notAnArchiveImage(archive);
    if (!error.empty()) error += "; nothing written";
  }
  archive.warningSink = [](const std::string& line) { std::fputs(line.c_str(), stderr); };
  std::vector<std::string> held = std::move(archive.warnings);
  archive.warnings.clear();
  if (error.empty()) {
    for (const std::string& line : held) putWarning(archive, run, line);
  }
  return error;
}

}  // namespace

// Exit status 0, -1 or 1 (the help's words).
int main(int argc, char** argv) {
  prepareStandardStreams();
  int status = 0;
  if (argc == 2 && answerInfoOption(argv[1], "zaveldumper", kDumperHelp, status)) return status;
  // The one-argument form takes any word as the image's path, "--output-dir" included.
  const char* outputDir = nullptr;
  if (argc == 4 && std::string_view(argv[1]) == "--output-dir") {
    outputDir = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc != 2) {
    std::fputs("zaveldumper: usage: zaveldumper [--output-dir DIR] ARCHIVE_IMAGE (zaveldumper --help tells more)\n",
               stderr);
    return -1;
  }
  std::string workerError;
  const unsigned workers = dumpWorkerCount(std::getenv("ZAVEL_DUMP_WORKERS"), workerError);
  if (workers == 0) {
    std::fprintf(stderr, "zaveldumper: %s\n", workerError.c_str());
    return -1;
  }
  const char* path = argv[1];
  std::string openError;
  bool opened = false;
  const std::unique_ptr<FileSource> image = FileSource::open(path, openError, &opened);
  if (image == nullptr) {
    // A file that opens but whose size cannot be told is a damaged image, not a missing one.
    std::fprintf(stderr, "zaveldumper: %s\n", openError.c_str());
    return opened ? 1 : -1;
  }
  // The image is open, so a relative path to it no longer matters: the run writes from DIR.
  if (outputDir != nullptr) {
    if (const std::string refusal = enterOutputDir(outputDir); !refusal.empty()) {
      std::fprintf(stderr, "zaveldumper: %s\n", refusal.c_str());
      return -1;
    }
  }

  Archive archive;
  DumpRun run;
  if (const std::string error = openImage(archive, run, *image); !error.empty()) {
    std::fprintf(stderr, "zaveldumper: %s\n", error.c_str());
    return 1;
  }
  const DumpStatus dump = dumpFolders(archive, run, workers);
  switch (dump) {
    case DumpStatus::kOutOfSpace:
      putWarning(archive, run,
                 warningLine(archive, "no room left for output: the dump stops here with %u Bundle%s complete",
                             run.bundlesWritten, run.bundlesWritten == 1 ? "" : "s"));
      break;
    case DumpStatus::kFirstCannotBeCreated:
      putWarning(archive, run,
                 warningLine(archive, "the first Bundle cannot be created, so the dump stops here (is the working "
                             "directory writable?)"));
      break;
    case DumpStatus::kDone:
    case DumpStatus::kBadType:
      break;
  }
  if (run.warningsHeld > 0) {
    std::fprintf(stderr, "zaveldumper: %s: %u more warning%s not shown\n", path, run.warningsHeld,
                 run.warningsHeld == 1 ? "" : "s");
  }
  // The progress lines come first, so the summary ends what a terminal shows.
  std::fflush(stdout);
  std::fprintf(stderr, "zaveldumper: %s: %s\n", path, runSummary(run, dump != DumpStatus::kDone).c_str());
  if (dump != DumpStatus::kDone) return 1;
  return run.failed || run.entriesSkipped > 0 || run.entriesCut > 0 ? 1 : 0;
}
