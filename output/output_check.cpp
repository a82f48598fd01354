/*
 * Decides, before anything is written, whether an output file or folder may be written at a given
 * path. The checks only look at names, file status and contents; an empty string means no
 * objection, and other results are the message to show. For a file, the name is judged first, then
 * whatever already stands at the path: an input, a folder, or contents of another kind. For a
 * folder, the checks climb to the nearest ancestor that exists and judge that.
 */
#include "output/output_check.h"

#include "output/path_separator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "output/output_file.h"

namespace {

struct KindName {
  OutputKind kind;
  std::string_view extension;
  const char* what;  // as a refusal names it
};

// Each kind here must be written under its one extension. A kind without a row is handled by
// outputRefusal as an archive image, which may take a name outside kKeptExtensions.
constexpr std::array<KindName, 7> kNamed = {{
    {OutputKind::Png, ".png", "a PNG"},
    {OutputKind::Glb, ".glb", "a GLB"},
    {OutputKind::Gltf, ".gltf", "a glTF (JSON)"},
    {OutputKind::GltfBuffer, ".bin", "a glTF buffer"},
    {OutputKind::Bundle, ".zvb", "a Bundle"},
    {OutputKind::Model, ".zvm", "a model file"},
    {OutputKind::Html, ".html", "an HTML page"},
}};

// The extensions an archive image may not take: those of every other file the programs read or write.
constexpr std::array<std::string_view, 6> kKeptExtensions = {".png", ".glb", ".gltf", ".zvb", ".zvm", ".zva"};

// The extension with its dot, in lower case: "a/B.PNG" gives ".png". A dot in a folder's name does
// not count, so "v1.2/model" gives an empty string.
std::string lowerExtension(const std::string& path) {
  const size_t slash = lastSeparator(path);
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = path.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

const KindName* named(OutputKind kind) {
  for (const KindName& k : kNamed) {
    if (k.kind == kind) return &k;
  }
  return nullptr;
}

// What a file holds by its first bytes, as far as it tells; null when it does not.
const char* heldKind(const std::string& path, OutputKind& kind) {
  // A file that cannot be opened or has no known signature returns null and leaves kind as the
  // caller set it. The view covers only the bytes read, so an empty file matches nothing.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  unsigned char head[8] = {};
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  const std::string_view bytes(reinterpret_cast<const char*>(head), got);
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) {
    kind = OutputKind::Png;
    return "a PNG";
  }
  if (bytes.starts_with("glTF")) {
    kind = OutputKind::Glb;
    return "a GLB";
  }
  if (bytes.starts_with("\x1f\x8b")) {
    kind = OutputKind::Bundle;
    return "gzip data (a Bundle)";
  }
  if (bytes.starts_with("{")) {
    kind = OutputKind::Gltf;
    return "JSON (a glTF)";
  }
  return nullptr;
}

// Whether the .gltf beside a buffer file names it: its JSON holds the buffer's name as a string
// (the name is plain or percent-encoded there, as the export writes it).
bool namedByItsGltf(const std::string& bin) {
  // Cutting four characters relies on the path ending in ".bin" in some case, which outputRefusal
  // has checked before it calls this: "a/m.bin" leads to "a/m.gltf", then to "a/m.GLTF" if the
  // first does not open.
  const size_t slash = lastSeparator(bin);
  const std::string name = bin.substr(slash == std::string::npos ? 0 : slash + 1);
  std::FILE* file = nullptr;
  for (const char* extension : {".gltf", ".GLTF"}) {
    if (file == nullptr) file = std::fopen((bin.substr(0, bin.size() - 4) + extension).c_str(), "rb");
  }
  if (file == nullptr) return false;
  std::string text;
  char chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
  std::fclose(file);
  // A plain text search, without parsing the JSON. The quotes make the whole string match, so a
  // reference to "my_m.bin" does not vouch for "m.bin".
  return text.starts_with("{") && (text.find("\"" + name + "\"") != std::string::npos ||
                                   text.find("\"" + fileNameUri(name) + "\"") != std::string::npos);
}

}  // namespace

std::string fileNameUri(const std::string& fileName) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri;
  // Works byte by byte, so a space becomes %20 and a two-byte UTF-8 letter becomes two escapes.
  // The unsigned copy keeps the table index within 0 to 15 for bytes above 127.
  for (const char c : fileName) {
    const auto byte = static_cast<unsigned char>(c);
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alnum || c == '-' || c == '.' || c == '_' || c == '~') {
      uri.push_back(c);
    } else {
      uri += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return uri;
}

std::string outputRefusal(const std::string& out, OutputKind kind, std::span<const std::string> inputs) {
  const std::string extension = lowerExtension(out);
  if (const KindName* name = named(kind)) {
    if (extension != name->extension) {
      return out + ": the name must end in " + std::string(name->extension) + ": " + name->what + " is written";
    }
  } else if (std::find(kKeptExtensions.begin(), kKeptExtensions.end(), extension) != kKeptExtensions.end()) {
    return out + ": an archive image may not be named " + extension + ", the name of another kind of file";
  }
  struct stat target {};
  // With nothing found at the path, the name was the last thing to check. stat follows links, so a
  // link is judged by the file it leads to.
  if (::stat(out.c_str(), &target) != 0) return {};
  for (const std::string& input : inputs) {
#ifdef _WIN32
    // Windows gives every file the same st_ino (0): the system's own file identity instead.
    std::error_code ec;
    const bool same = std::filesystem::equivalent(input, out, ec);
#else
    // Device and inode together identify a file, so an input is recognised through another
    // spelling of its path, a hard link or a symbolic link. An input that cannot be examined
    // matches nothing.
    struct stat source {};
    const bool same = ::stat(input.c_str(), &source) == 0 && source.st_dev == target.st_dev &&
                      source.st_ino == target.st_ino;
#endif
    if (same) return out + ": is the input " + input + "; it is never written over";
  }
  if (S_ISDIR(target.st_mode)) return out + ": is a folder; a file is written here";
  // Devices and pipes are accepted here, before the checks below would open them and read.
  if (!S_ISREG(target.st_mode)) return {};
  // A buffer has no signature of its own, so the .gltf beside it has to vouch for it.
  if (kind == OutputKind::GltfBuffer && !namedByItsGltf(out)) {
    return out + ": is not the buffer of the .gltf beside it; it is never written over";
  }
  if (kind == OutputKind::ArchiveImage) return {};
  // Starts as the wanted kind, so only recognised contents of another kind refuse: a GLB is not
  // written over a PNG, but may replace an empty file.
  OutputKind held = kind;
  if (const char* what = heldKind(out, held); what != nullptr && held != kind) {
    // A Bundle is only ever replaced by a Bundle, which the name already ensures.
    return out + ": holds " + what + ", not what is written; it is replaced only by a file of its own kind";
  }
  return {};
}

std::string existingImageRefusal(const std::string& out, bool replace, const std::string& otherWay) {
  // The name itself, a link to nowhere too.
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(out, ec))) return {};
  if (replace) return replacementRefusal(out);
  return out + ": exists, and an archive image is replaced only when asked: give another name, " +
         (otherWay.empty() ? "or --force to replace it" : "--force to replace it, or " + otherWay);
}

namespace {

// `dir` if it exists, else the nearest folder on its way that does ("." for a relative name).
std::filesystem::path nearestExisting(const std::filesystem::path& dir, struct stat& info) {
  // For "a/b/c" where only "a" exists, tries "a/b/c", "a/b", then "a", and leaves the status of
  // "a" in info. The root and "." are their own parents here, which ends the loop; no stat has
  // then succeeded, so callers pass info zeroed and it does not read as a folder.
  std::filesystem::path at = dir;
  while (::stat(at.string().c_str(), &info) != 0) {
    std::filesystem::path up = at.parent_path();
    if (up.empty()) up = ".";
    if (up == at) break;
    at = up;
  }
  return at;
}

}  // namespace

std::string outputFolderRefusal(const std::string& dir) {
  struct stat info {};
  const std::filesystem::path existing = nearestExisting(dir, info);
  // A folder that already exists is accepted whatever its name; the extension test below applies
  // only to one still to be made.
  if (existing == std::filesystem::path(dir)) {
    return S_ISDIR(info.st_mode) ? "" : dir + ": is a file, not a folder; a folder of files is written here";
  }
  if (!S_ISDIR(info.st_mode)) return dir + ": cannot be made: " + existing.string() + " is a file, not a folder";
  const std::string extension = lowerExtension(std::filesystem::path(dir).filename().string());
  if (std::find(kKeptExtensions.begin(), kKeptExtensions.end(), extension) != kKeptExtensions.end()) {
    return dir + ": a folder of files is written here, and a new folder is not named " + extension +
           " (the name of one file)";
  }
  return {};
}

std::string unwritableFolder(const std::string& dir) {
  struct stat info {};
  const std::filesystem::path existing = nearestExisting(dir, info);
#ifdef _WIN32
  constexpr int kEnterable = 0;  // a folder has no such permission there
#else
  constexpr int kEnterable = X_OK;
#endif
  // Adding a file to a folder takes both write and search permission. A path that leads to
  // something other than a folder gets no message here, since outputFolderRefusal words that case.
  if (!S_ISDIR(info.st_mode) || ::access(existing.string().c_str(), W_OK | kEnterable) == 0) return {};
  // errno is read before the messages are built, as that work could change it.
  const std::string reason = std::strerror(errno);
  if (existing == std::filesystem::path(dir)) return dir + ": the folder cannot be written: " + reason;
  return dir + ": cannot be made: " + existing.string() + " cannot be written: " + reason;
}
