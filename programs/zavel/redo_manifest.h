#pragma once
// What a folder command (`zavel gallery`, `zavel export DIR OUTDIR`) made from each input, kept in a
// small file in OUTDIR, so that a rerun redoes only the inputs whose bytes, options or program
// changed since their outputs were made. The file is only a shortcut: when it is missing, cut,
// altered in any byte, or was made by another program or with other options, everything is redone.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "output/output_file.h"

// One output as it was written: a later change to it (another run rewrote it, a person edited or
// removed it) means its input is redone.
struct KeptOutput {
  std::string path;  // relative to OUTDIR, '/' between its parts
  uint64_t size = 0;
  int64_t modified = 0;  // the file system's modification time, in its clock's ticks
};

struct KeptInput {
  std::string hash;  // of the input's bytes
  std::vector<KeptOutput> outputs;
  nlohmann::json result;  // what the command says about the input, to say it again without redoing it
};

// The inputs by their paths relative to the command's folder.
using KeptInputs = std::map<std::string, KeptInput>;
// The same in the order of the command's work; an entry with an empty hash is not kept (it failed).
using KeptList = std::vector<std::pair<std::string, KeptInput>>;

enum class ManifestState {
  Missing,  // no earlier run
  Damaged,  // unreadable, cut or altered: nothing in it is trusted
  Other,    // intact, but made with other options or another build of the program
  Usable,
};

class RedoManifest {
 public:
  // The manifest OUTDIR/NAME for a command whose options are described by `options`; the
  // program's own bytes are added to them.
  RedoManifest(std::filesystem::path outDir, const std::string& name, const std::string& options);

  // Reads the manifest; `force` reads it only to know which outputs it holds.
  ManifestState load(bool force);
  ManifestState state() const { return state_; }

  // The kept entry for input when its hash matches and each of its outputs is still as written;
  // null when the input is to be redone.
  const KeptInput* reusable(const std::string& input, const std::string& hash) const;

  // The entry for outputs just written (paths relative to OUTDIR), stating them now. False when one
  // cannot be stated: the input is then left out of the manifest and redone next time.
  bool describe(const std::vector<std::string>& outputs, KeptInput& entry) const;

  // Removes the outputs an intact earlier manifest names that no input of `current` claims (the
  // outputs of inputs now gone or failed, or no longer made), then writes the manifest of `current`.
  // Returns the files removed; a failure to write goes to `written`.
  std::vector<std::string> finish(const KeptInputs& current, OutputError& written) const;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path outDir_;
  std::filesystem::path file_;
  std::string key_;
  bool force_ = false;
  ManifestState state_ = ManifestState::Missing;
  KeptInputs kept_;
};

// finish() for the entries of `kept` that have a hash, with a failure to write the manifest said on
// standard error after "PROGRAM: " (the outputs stand; the next run redoes what it cannot vouch
// for). Returns how many inputs `redone` marks.
size_t finishManifest(const RedoManifest& manifest, const KeptList& kept, const std::vector<char>& redone,
                      const char* program);

// The hash of a file's bytes as hexadecimal digits. False with "PATH: cannot read: REASON".
bool hashFile(const std::filesystem::path& path, std::string& hash, std::string& error);
