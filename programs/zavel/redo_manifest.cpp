/*
 * Remembers what was made from each input, so that a rerun can skip inputs whose bytes and outputs
 * are unchanged. load() comes first: it settles state_ and kept_, which reusable() and finish()
 * rely on. describe() records fresh outputs once they are on disk, and finish() or
 * finishManifest() ends the run by deleting stale outputs and writing the new manifest. The file
 * is one tag line carrying a hash, then a JSON body with the key and the entries. A manifest that
 * fails a check is never reused, so the cost is repeated work.
 */
#include "programs/zavel/redo_manifest.h"

#include <xxhash.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <system_error>

#include "output/process.h"

#include "cli/command_line.h"

namespace fs = std::filesystem;

namespace {

// The first line: this tag, then the hash of every byte after that line.
constexpr const char* kTag = "zavel redo manifest 1 ";

// Puts the high half first and pads each half with zeros to 16 digits, so the text is always 32
// characters; the 33rd byte holds the closing null.
std::string hex(const XXH128_hash_t& h) {
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(h.high64),
                static_cast<unsigned long long>(h.low64));
  return text;
}

std::string hashText(const std::string& text) { return hex(XXH3_128bits(text.data(), text.size())); }

// A path the manifest may name: relative, inside OUTDIR, no "." or ".." parts.
bool plainRelative(const std::string& path) {
  if (path.empty() || path.front() == '/') return false;
  // "a/b.png" passes, "a/../b.png" fails at "..", and "a/" fails because the trailing slash yields
  // an empty last part.
  for (const fs::path& part : fs::path(path)) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

// Reads size and modification time of a regular file. symlink_status does not follow links, so a
// symbolic link is refused even when it points to a regular file. On false, size may already have
// been overwritten.
bool stated(const fs::path& file, uint64_t& size, int64_t& modified) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(file, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  size = fs::file_size(file, ec);
  if (ec) return false;
  const fs::file_time_type time = fs::last_write_time(file, ec);
  if (ec) return false;
  modified = static_cast<int64_t>(time.time_since_epoch().count());
  return true;
}

// Every entry of the manifest's body, or false when any part of it is not as written.
bool parseInputs(const nlohmann::json& files, KeptInputs& inputs) {
  if (!files.is_object()) return false;
  for (const auto& [name, value] : files.items()) {
    // contains() must come before each lookup: operator[] on a const JSON object has no defined
    // result for a key that is absent.
    if (!value.is_object() || !value.contains("hash") || !value["hash"].is_string() || !value.contains("outputs") ||
        !value["outputs"].is_array() || !value.contains("result")) {
      return false;
    }
    KeptInput entry;
    entry.hash = value["hash"].get<std::string>();
    for (const nlohmann::json& output : value["outputs"]) {
      // An output is the triple [path, size, modified], as finish() writes it. The size must be
      // unsigned, while the time may be negative, since a clock's epoch can lie after the file's
      // date.
      if (!output.is_array() || output.size() != 3 || !output[0].is_string() || !output[1].is_number_unsigned() ||
          !output[2].is_number_integer()) {
        return false;
      }
      KeptOutput kept{output[0].get<std::string>(), output[1].get<uint64_t>(), output[2].get<int64_t>()};
      // finish() deletes files by these paths, so a single one leading out of OUTDIR rejects the
      // whole manifest.
      if (!plainRelative(kept.path)) return false;
      entry.outputs.push_back(std::move(kept));
    }
    entry.result = value["result"];
    inputs.emplace(name, std::move(entry));
  }
  return true;
}

}  // namespace

bool hashFile(const fs::path& path, std::string& hash, std::string& error) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.string().c_str(), "rb"), std::fclose);
  if (!file) {
    error = path.string() + ": cannot read: " + std::strerror(errno);
    return false;
  }
  const std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t*)> state(XXH3_createState(), XXH3_freeState);
  if (!state || XXH3_128bits_reset(state.get()) != XXH_OK) {
    error = path.string() + ": cannot read: out of memory";
    return false;
  }
  std::vector<char> buffer(1 << 16);
  size_t got = 0;
  // Hashes in pieces of 64 KiB, so memory use does not grow with the file. An empty file skips the
  // loop and gets the hash of zero bytes.
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
    XXH3_128bits_update(state.get(), buffer.data(), got);
  }
  // fread returns 0 both at the end and on an error; without this test a partly read file would
  // get a hash that looks valid.
  if (std::ferror(file.get())) {
    error = path.string() + ": cannot read: " + std::strerror(errno);
    return false;
  }
  hash = hex(XXH3_128bits_digest(state.get()));
  return true;
}

// file_ is built from the member outDir_, not from the parameter, which has been moved from by
// then. This needs outDir_ to stay declared before file_ in the class.
RedoManifest::RedoManifest(fs::path outDir, const std::string& name, const std::string& options)
    : outDir_(std::move(outDir)), file_(outDir_ / name) {
  // Another build of the program may draw or convert differently: its own bytes are part of the key.
  std::string program, unused;
  if (!hashFile(currentProgram(), program, unused)) program = "unknown";
  key_ = std::string("zavel ") + kZavelVersion + " " + program + " " + options;
}

ManifestState RedoManifest::load(bool force) {
  force_ = force;
  kept_.clear();
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file_, ec))) return state_ = ManifestState::Missing;
  // Set before any reading, so that each early return below reports Damaged with kept_ still
  // empty.
  state_ = ManifestState::Damaged;
  std::string text;
  {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file_.string().c_str(), "rb"), std::fclose);
    if (!in) return state_;
    char buffer[1 << 14];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) text.append(buffer, got);
    if (std::ferror(in.get())) return state_;
  }
  const size_t tagLength = std::strlen(kTag);
  const size_t lineEnd = text.find('\n');
  // The tag holds no newline, so once it matches, lineEnd is at least tagLength and the
  // subtraction cannot wrap. The hash covers everything after the first newline, including the
  // newline that ends the body.
  if (lineEnd == std::string::npos || text.compare(0, tagLength, kTag) != 0 ||
      text.substr(tagLength, lineEnd - tagLength) != hashText(text.substr(lineEnd + 1))) {
    return state_;
  }
  // With exceptions turned off, bad JSON comes back as a discarded value, tested next, instead of
  // being thrown.
  const nlohmann::json body = nlohmann::json::parse(text.begin() + static_cast<std::ptrdiff_t>(lineEnd + 1), text.end(),
                                                    nullptr, false);
  if (body.is_discarded() || !body.is_object() || !body.contains("key") || !body["key"].is_string() ||
      !body.contains("files")) {
    return state_;
  }
  // Filled apart from kept_, so that a bad entry halfway through leaves no partial list behind.
  KeptInputs inputs;
  if (!parseInputs(body["files"], inputs)) return state_;
  kept_ = std::move(inputs);
  // Other keeps its entries too: reusable() ignores them, but finish() needs them to find outputs
  // that are no longer made.
  return state_ = body["key"].get<std::string>() == key_ ? ManifestState::Usable : ManifestState::Other;
}

// The pointer leads into kept_ and is valid only until the next load(). An entry without outputs
// is reusable on its hash alone.
const KeptInput* RedoManifest::reusable(const std::string& input, const std::string& hash) const {
  if (force_ || state_ != ManifestState::Usable) return nullptr;
  const auto found = kept_.find(input);
  if (found == kept_.end() || found->second.hash != hash) return nullptr;
  for (const KeptOutput& output : found->second.outputs) {
    uint64_t size = 0;
    int64_t modified = 0;
    if (!stated(outDir_ / output.path, size, modified) || size != output.size || modified != output.modified) {
      return nullptr;
    }
  }
  return &found->second;
}

// Call it after the outputs are written, as it records their present size and time. It leaves hash
// and result to the caller, and on false entry may hold only some of the outputs.
bool RedoManifest::describe(const std::vector<std::string>& outputs, KeptInput& entry) const {
  entry.outputs.clear();
  for (const std::string& path : outputs) {
    KeptOutput output{path, 0, 0};
    if (!plainRelative(path) || !stated(outDir_ / path, output.size, output.modified)) return false;
    entry.outputs.push_back(std::move(output));
  }
  return true;
}

std::vector<std::string> RedoManifest::finish(const KeptInputs& current, OutputError& written) const {
  std::vector<std::string> removed;
  if (state_ == ManifestState::Usable || state_ == ManifestState::Other) {
    // Collected over all current inputs before anything is deleted, because a path once made from
    // one input may now be made from another.
    std::set<std::string> claimed;
    for (const auto& [input, entry] : current) {
      for (const KeptOutput& output : entry.outputs) claimed.insert(output.path);
    }
    for (const auto& [input, entry] : kept_) {
      for (const KeptOutput& output : entry.outputs) {
        if (claimed.count(output.path) > 0) continue;
        const fs::path path = outDir_ / output.path;
        // Only a file still as it was made: one changed since (or put there by someone else) is kept.
        uint64_t size = 0;
        int64_t modified = 0;
        if (!stated(path, size, modified) || size != output.size || modified != output.modified) continue;
        std::error_code ec;
        // The manifest's own path is never deleted here, even if an entry names it. A file that
        // cannot be removed is passed over and not listed.
        if (path != file_ && fs::remove(path, ec)) {
          removed.push_back(output.path);
        }
      }
    }
  }
  // Nothing made and nothing kept before (a folder without models): no manifest either.
  if (current.empty() && state_ == ManifestState::Missing) return removed;
  nlohmann::json files = nlohmann::json::object();
  for (const auto& [input, entry] : current) {
    nlohmann::json outputs = nlohmann::json::array();
    for (const KeptOutput& output : entry.outputs) outputs.push_back({output.path, output.size, output.modified});
    nlohmann::json value = {{"hash", entry.hash}, {"outputs", std::move(outputs)}, {"result", entry.result}};
    // A name or message that is not UTF-8 cannot be kept in JSON: that input is redone next time.
    try {
      (void)nlohmann::json{{input, value}}.dump();
    } catch (const nlohmann::json::exception&) {
      continue;
    }
    files[input] = std::move(value);
  }
  // The hash must be taken over exactly the bytes that follow the first line, final newline
  // included, or the next load() reports Damaged.
  const std::string body = nlohmann::json{{"key", key_}, {"files", std::move(files)}}.dump() + "\n";
  const std::string text = kTag + hashText(body) + "\n" + body;
  written = writeOutputFile(file_.string(), {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  return removed;
}

size_t finishManifest(const RedoManifest& manifest, const KeptList& kept, const std::vector<char>& redone,
                      const char* program) {
  KeptInputs current;
  for (const auto& [input, entry] : kept) {
    // An input listed twice keeps its last entry.
    if (!entry.hash.empty()) current[input] = entry;
  }
  OutputError written;
  manifest.finish(current, written);
  if (written.failed()) {
    std::fprintf(stderr, "%s: %s; the next run redoes the files it cannot tell unchanged\n", program,
                 written.message.c_str());
  }
  size_t count = 0;
  for (char r : redone) count += r != 0 ? 1 : 0;
  return count;
}
