// The dump driver: every model group of the six model folders written as a Bundle, on all cores.
//
// The image is read, and its entries unpacked, in order by one thread; the Bundles are compressed
// by worker threads; one writer then takes the groups in order. Each group's progress lines and
// warnings are held with it until the writer's turn, so standard output, standard error, the files
// and the exit status are those of a run on one thread, whatever the number of workers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/archive/archive.h"
#include "formats/bundle/bundle.h"

enum class DumpStatus { kDone, kBadType, kOutOfSpace, kFirstCannotBeCreated };

// A screenful: a dump run shows at most this many of an image's warnings; the rest only add to a
// count.
inline constexpr uint32_t kMaxWarningsShown = 20;

// What one run did, for the summary at its end and the exit status.
struct DumpRun {
  bool failed = false;          // a Bundle could not be written: the run ends with status 1
  uint32_t bundlesWritten = 0;  // complete Bundles of this run
  uint32_t bundlesFailed = 0;   // Bundles that could not be written
  uint32_t groupsEmpty = 0;     // groups with no member to write
  uint32_t entriesSkipped = 0;  // entries left out of their Bundle
  uint32_t entriesCut = 0;      // entries kept only in part
  std::string worstProblem;     // the first entry left out, else the first one cut
  // Warnings beyond the first kMaxWarningsShown are counted, not shown.
  uint32_t warningsShown = 0;
  uint32_t warningsHeld = 0;
};

// Hands a warning line (warningLine's) to the archive's sink, or keeps it, or past the run's first
// kMaxWarningsShown only counts it.
void putWarning(Archive& archive, DumpRun& run, const std::string& line);

// Writes one Bundle "%s/%04d.zvb" per model group of each dumped folder into its directory, which
// is created first. A Bundle that cannot be written is reported and the run goes on, except when
// the disk is full (or the quota or file size limit reached): then it stops there with
// kOutOfSpace, as every later Bundle would fail too; and when the run's very first Bundle cannot
// even be created (kFirstCannotBeCreated): the working directory refuses files, so unpacking the
// rest would be in vain. An unknown packing type stops it with kBadType. A failed Bundle leaves no
// file (an older one of its name stays). `workers` threads compress; 1 does everything in order
// on the calling thread.
DumpStatus dumpFolders(Archive& archive, DumpRun& run, unsigned workers);

// One model group's Bundle, as the dump writes it, for a caller that takes one group at a time (the
// web page): group `number` of model folder `folder`. `warnings` are the lines the dump would show
// for it; `error` says why there is no Bundle (no such folder or group, no member, an unknown
// packing type, a compressor that failed).
struct GroupBundle {
  PackedBundle packed;
  std::vector<std::string> warnings;
  std::string error;
};
GroupBundle dumpGroup(Archive& archive, int folder, int number);

// The number of compressing threads: `setting` (the ZAVEL_DUMP_WORKERS variable) when it is set
// and not empty, else one per core. A setting that is not a whole number from 1 to
// kMaxDumpWorkers gives 0 and the reason in `error`.
inline constexpr unsigned kMaxDumpWorkers = 64;
unsigned dumpWorkerCount(const char* setting, std::string& error);

// The one line that ends a run on standard error: what was written, what was left out or cut
// and the worst problem met; `stopped` when the run ended early.
std::string runSummary(const DumpRun& run, bool stopped);
