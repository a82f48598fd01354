/*
 * Turns the bytes of a glTF into a plain ImportScene, and gives up through refuse when the
 * document contradicts itself or holds what the model file cannot. The separate files it names are
 * resolved first, into a table that the loader's file callbacks consult; then the loader parses
 * the document and decodes its images. The node tree is read before the meshes, which write into
 * the scene's nodes, and the skin before the clips, which keep tracks only when there are joints.
 * Geometry and key values pass through readAccessor, while the numbers recorded in extras are
 * optional and dropped when malformed.
 */
#include "import/gltf_scene.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include <tiny_gltf.h>

#include "export/gltf_export.h"
#include "formats/model/model_sections.h"
#include "import/refusal.h"

namespace {

// The values of an accessor as doubles, `components` per element, every byte checked to lie in
// its buffer view and buffer. Normalised integers become 0..1 (or -1..1).
std::vector<double> readAccessor(const tinygltf::Model& g, int index, int components, const std::string& what) {
  // refuse does not return, so each check below can rely on the ones before it: the index is in
  // range before the accessor is looked at, its view before the view's buffer.
  if (index < 0 || static_cast<size_t>(index) >= g.accessors.size()) refuse(what + ": accessor " + std::to_string(index) + " is not there");
  const tinygltf::Accessor& a = g.accessors[static_cast<size_t>(index)];
  const int have = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type));
  // The component count must match exactly, because callers find the number of elements by
  // dividing the result's size by it.
  if (have != components) refuse(what + ": accessor " + std::to_string(index) + " has " + std::to_string(have) + " components, not " + std::to_string(components));
  // A sparse accessor replaces some of its elements from a second list. Reading the base values
  // alone would give wrong numbers without a word, so it is refused.
  if (a.sparse.isSparse) refuse(what + ": accessor " + std::to_string(index) + " is sparse, which the import does not read");
  const int size = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType));
  if (size <= 0) refuse(what + ": accessor " + std::to_string(index) + " has an unknown component type");
  std::vector<double> out;
  // An empty accessor gives an empty list before its buffer view is looked at, and so needs none.
  // Callers that cannot do without values test for that themselves, as readTrack does with its
  // times.
  if (a.count == 0) return out;
  if (a.bufferView < 0 || static_cast<size_t>(a.bufferView) >= g.bufferViews.size()) {
    refuse(what + ": accessor " + std::to_string(index) + " has no buffer view");
  }
  const tinygltf::BufferView& v = g.bufferViews[static_cast<size_t>(a.bufferView)];
  if (v.buffer < 0 || static_cast<size_t>(v.buffer) >= g.buffers.size()) refuse(what + ": buffer view " + std::to_string(a.bufferView) + " has no buffer");
  const std::vector<unsigned char>& data = g.buffers[static_cast<size_t>(v.buffer)].data;
  const uint64_t element = static_cast<uint64_t>(size) * static_cast<uint64_t>(components);
  // A stride of 0 means that the elements lie next to each other.
  const uint64_t stride = v.byteStride != 0 ? v.byteStride : element;
  const uint64_t first = static_cast<uint64_t>(v.byteOffset) + a.byteOffset;
  // The last element needs only its own bytes, not a whole stride: three elements of 12 bytes at
  // stride 16 end at 2 * 16 + 12 = 44, not 48. The count is at least 1 here, so the subtraction
  // cannot wrap.
  const uint64_t end = first + stride * (static_cast<uint64_t>(a.count) - 1) + element;
  // The range has to end inside the view and also inside the bytes really loaded, since the view's
  // own length is only a claim of the document. A stride shorter than an element would make
  // neighbours overlap.
  if (a.count > (uint64_t{1} << 31) || stride < element || end > static_cast<uint64_t>(v.byteOffset) + v.byteLength ||
      end > data.size()) {
    refuse(what + ": accessor " + std::to_string(index) + " reads past its buffer (" + std::to_string(data.size()) + " bytes)");
  }
  out.reserve(a.count * static_cast<size_t>(components));
  for (size_t i = 0; i < a.count; ++i) {
    const uint8_t* e = data.data() + first + stride * i;
    for (int c = 0; c < components; ++c) {
      const uint8_t* p = e + size * c;
      double value = 0;
      switch (a.componentType) {
        // Copied with memcpy instead of read through a cast pointer: offset and stride come from
        // the document, so p need not be aligned for the type.
        case TINYGLTF_COMPONENT_TYPE_FLOAT: { float f; std::memcpy(&f, p, 4); value = f; break; }
        case TINYGLTF_COMPONENT_TYPE_DOUBLE: { double d; std::memcpy(&d, p, 8); value = d; break; }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: value = a.normalized ? p[0] / 255.0 : p[0]; break;
        // The signed range has one more step below zero than above: -128 / 127 is about -1.008,
        // which is held at -1. The 16-bit case below does the same for -32768.
        case TINYGLTF_COMPONENT_TYPE_BYTE: { const auto b = static_cast<int8_t>(p[0]); value = a.normalized ? std::max(b / 127.0, -1.0) : b; break; }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: { uint16_t u; std::memcpy(&u, p, 2); value = a.normalized ? u / 65535.0 : u; break; }
        case TINYGLTF_COMPONENT_TYPE_SHORT: { int16_t s; std::memcpy(&s, p, 2); value = a.normalized ? std::max(s / 32767.0, -1.0) : s; break; }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: { uint32_t u; std::memcpy(&u, p, 4); value = u; break; }
        case TINYGLTF_COMPONENT_TYPE_INT: { int32_t s; std::memcpy(&s, p, 4); value = s; break; }
        default: refuse(what + ": accessor " + std::to_string(index) + " has an unknown component type");
      }
      out.push_back(value);
    }
  }
  return out;
}

// The separate files a glTF names (buffers, images) are read from its folder only: every URI
// that is not a data: URI must be a plain relative path that stays in the folder (or below it),
// after percent-decoding and through any link, and is found there, never in the working folder.
// A buffer's file must hold the bytes its byteLength says, and no file may pass a cap, both
// checked before a byte is read. The loader is given callbacks that serve only the files
// resolved here, under the names it asks for.
constexpr uint64_t kMaxSeparateFileBytes = uint64_t{1} << 30;

// A lookup in two steps: the name the loader asks for leads to the resolved path, and that to the
// size. resolveSeparateFile fills both maps together, so a path found in byName has an entry in
// sizes, which fsRead counts on.
struct SeparateFiles {
  std::string dir;  // the glTF's folder as the loader joins names to it; empty: none
  std::map<std::string, std::string> byName;  // the loader's name for each file (its decoding) -> the file
  std::map<std::string, uint64_t> sizes;      // the file -> its size when resolved
};

// A URI's percent escapes decoded: as the glTF's URIs are (`plus` false: "+" stays), or as the
// loader decodes them (`plus` true: "+" is a space). Empty optional for a malformed escape.
std::optional<std::string> percentDecoded(const std::string& uri, bool plus) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] == '%') {
      // Both digits must lie within the text, so a "%4" at the end is malformed. "%2F" gives 2 <<
      // 4 | 15 = 0x2F, a slash; the extra step of 2 and the loop's own step then pass all three
      // characters.
      if (i + 2 >= uri.size() || hex(uri[i + 1]) < 0 || hex(uri[i + 2]) < 0) return std::nullopt;
      out.push_back(static_cast<char>(hex(uri[i + 1]) << 4 | hex(uri[i + 2])));
      i += 2;
    } else {
      out.push_back(plus && uri[i] == '+' ? ' ' : uri[i]);
    }
  }
  return out;
}

// Resolves one URI of `what` ("buffer 0", "image 2") against the folder, or refuses it by name.
// `needed` is the buffer's byteLength, when the glTF gives one.
void resolveSeparateFile(SeparateFiles& files, const std::string& what, const std::string& uri,
                         std::optional<uint64_t> needed) {
  namespace fs = std::filesystem;
  const std::string named = what + ": \"" + uri + "\" ";
  const std::string onlyInside = "; only files in the glTF's folder (or below it) are read";
  const size_t colon = uri.find(':');
  // A colon marks a scheme only when the text starts with a letter and no slash, question mark or
  // hash comes before the colon: "C:x.bin" counts as one, "a/b:c.bin" does not. Without any of the
  // three, find_first_of gives npos, which is greater than the colon's place.
  const bool scheme = colon != std::string::npos && colon > 0 && uri.find_first_of("/?#") > colon &&
                      std::isalpha(static_cast<unsigned char>(uri[0]));
  // Decoded before the path checks, so that "%2e%2e/x" is judged as the "../x" it means.
  const std::optional<std::string> name = percentDecoded(uri, false);
  // The question mark and hash are looked for in the undecoded text, where they would start a
  // query or fragment; written as "%23", a hash is part of the file's name. A zero byte would end
  // the name early for the system's file calls, and a slash at the end names a folder.
  if (scheme || uri.find_first_of("?#") != std::string::npos || !name || name->empty() ||
      name->find('\0') != std::string::npos || name->back() == '/') {
    refuse(named + "is not a plain relative file name" + onlyInside);
  }
  if (name->front() == '/') refuse(named + "is an absolute path" + onlyInside);
  // Normalising folds the inner steps together, so the first part alone tells whether the path
  // climbs out: "a/../b.bin" becomes "b.bin" and passes, "a/../../b.bin" becomes "../b.bin" and is
  // refused.
  const fs::path relative = fs::path(*name).lexically_normal();
  if (relative.empty() || *relative.begin() == "..") {
    refuse(named + "is outside the glTF's folder" + onlyInside);
  }
  std::error_code error;
  // canonical follows links and fails for a path that does not exist. When the folder itself
  // fails, the second call is skipped, so its error is kept and the refusal below reports it.
  const fs::path folder = fs::canonical(files.dir, error);
  const fs::path file = error ? fs::path() : fs::canonical(folder / relative, error);
  if (error) refuse(named + "cannot be read in the glTF's folder: " + error.message());
  // Compares whole path parts, not characters: with the folder /a/b, the file /a/bc/x differs at
  // the second name, though its text starts with "/a/b". The file must also have at least one part
  // more than the folder, or it would be the folder itself.
  const auto [inFolder, inFile] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  if (inFolder != folder.end() || inFile == file.end()) {
    refuse(named + "leads outside the glTF's folder (to " + file.string() + ")" + onlyInside);
  }
  // A pipe or device has no fixed size to hold against the byteLength or the cap.
  if (!fs::is_regular_file(file, error)) refuse(named + "is not a file");
  const uint64_t size = fs::file_size(file, error);
  if (error) refuse(named + "cannot be read: " + error.message());
  // Longer is refused as well as shorter. Images come without a length, so only the cap below
  // limits them.
  if (needed && size != *needed) {
    refuse(named + "holds " + std::to_string(size) + " bytes where the glTF says " + std::to_string(*needed) +
           " (its byteLength); it is not read");
  }
  if (size > kMaxSeparateFileBytes) {
    refuse(named + "holds " + std::to_string(size) + " bytes, past the 1 GiB a file the glTF names may take");
  }
  // Stored under the loader's spelling but pointing at the file found with the document's: for
  // "a+b.bin" the file on disk is "a+b.bin", while the loader asks for "a b.bin". The second
  // decoding cannot fail, since the first accepted the same escapes.
  files.byName[*percentDecoded(uri, true)] = file.string();
  files.sizes[file.string()] = size;
}

// The JSON of a text glTF or of a binary one's first chunk; discarded when it does not parse
// (the loader then says why).
nlohmann::json documentJson(std::span<const uint8_t> bytes) {
  // Builds the number byte by byte, so it depends on neither alignment nor the machine's byte
  // order. The caller has to make sure that four bytes are there.
  auto le32 = [&](size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
  };
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0) {
    // In a binary glTF the first chunk's length stands at byte 12, its type at 16 and its text
    // from 20 on. The size is tested first, so size() - 20 cannot wrap, and the length is held
    // against what is left.
    if (bytes.size() < 20 || std::memcmp(bytes.data() + 16, "JSON", 4) != 0 || le32(12) > bytes.size() - 20) {
      return nlohmann::json::value_t::discarded;
    }
    bytes = bytes.subspan(20, le32(12));
  }
  // The last argument turns exceptions off: text that does not parse gives a discarded value,
  // which is no object, so resolveSeparateFiles leaves it to the loader.
  return nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

// Every separate file the glTF names, resolved before the loader runs.
void resolveSeparateFiles(std::span<const uint8_t> bytes, SeparateFiles& files) {
  // Without a folder the table stays empty and resolvedFile finds nothing, so the document can use
  // only the data it carries itself.
  if (files.dir.empty()) return;
  const nlohmann::json json = documentJson(bytes);
  if (!json.is_object()) return;
  for (const char* kind : {"buffers", "images"}) {
    const auto list = json.find(kind);
    if (list == json.end() || !list->is_array()) continue;
    for (size_t i = 0; i < list->size(); ++i) {
      const nlohmann::json& entry = (*list)[i];
      // An entry without a text URI names no file: a buffer may be the binary glTF's own chunk,
      // and an image may lie in a buffer view.
      if (!entry.is_object() || !entry.contains("uri") || !entry["uri"].is_string()) continue;
      const std::string uri = entry["uri"].get<std::string>();
      if (uri.starts_with("data:")) continue;
      std::optional<uint64_t> needed;
      // A length that is negative, fractional or not a number leaves `needed` empty, so no size is
      // compared for it here. The kind is compared as a string because comparing two char pointers
      // would compare addresses.
      if (kind == std::string("buffers") && entry.contains("byteLength") &&
          entry["byteLength"].is_number_unsigned()) {
        needed = entry["byteLength"].get<uint64_t>();
      }
      resolveSeparateFile(files, (kind == std::string("buffers") ? "buffer " : "image ") + std::to_string(i),
                          uri, needed);
    }
  }
}

// File system access for the loader: only the files resolved above, under the folder's name as
// the loader joins it (its second try, the working folder, finds nothing); writes nothing.
const std::string* resolvedFile(const std::string& path, const SeparateFiles& files) {
  if (files.dir.empty()) return nullptr;
  // The loader puts a slash between folder and name unless the folder ends in one, and the same
  // prefix is taken off again: with the folder "models", "models/a.bin" is looked up as "a.bin". A
  // path that does not start with the folder finds nothing.
  const std::string prefix = files.dir.ends_with('/') ? files.dir : files.dir + "/";
  if (!path.starts_with(prefix)) return nullptr;
  const auto found = files.byName.find(path.substr(prefix.size()));
  return found == files.byName.end() ? nullptr : &found->second;
}
// Answers from the table without touching the disk; a file that has vanished since it was resolved
// shows up in fsRead.
bool fsExists(const std::string& path, void* user) {
  return resolvedFile(path, *static_cast<const SeparateFiles*>(user)) != nullptr;
}
// Gives the path back unchanged: expanding "~" or a variable would produce a name that the table
// does not hold.
std::string fsExpand(const std::string& path, void*) { return path; }
bool fsRead(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
  const auto* files = static_cast<const SeparateFiles*>(user);
  const std::string* file = resolvedFile(path, *files);
  if (file == nullptr) {
    if (err) *err += path + (files->dir.empty() ? ": separate files are not read here\n" : ": not in its folder\n");
    return false;
  }
  // Exactly the size checked when it was resolved: a file that grew since is not read further.
  const uint64_t size = files->sizes.at(*file);
  std::ifstream in(*file, std::ios::binary);
  out->resize(static_cast<size_t>(size));
  // The read fails when the file has shrunk or could not be opened, and the peek after the last
  // byte notices one that has grown. Either way the buffer is not passed off as the file that was
  // checked.
  if (!in || !in.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(size)) ||
      in.peek() != std::char_traits<char>::eof()) {
    if (err) *err += path + ": cannot be read, or changed while it was read\n";
    return false;
  }
  return true;
}
bool fsWrite(std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }

// An image's size from its PNG or JPEG header, read before anything is decoded: a damaged
// header must not make the decoder ask for gigabytes.
bool imageSize(const unsigned char* b, size_t n, uint32_t& width, uint32_t& height) {
  // Both PNG and JPEG store their numbers with the high byte first.
  auto be16 = [&](size_t at) { return uint32_t{b[at]} << 8 | b[at + 1]; };
  static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The 24 bytes cover the signature, the first chunk's length and type, and the two sizes at
  // bytes 16 and 20. Each size has 32 bits and is joined from two halves: 0x0001 and 0x0000 give
  // 65536.
  if (n >= 24 && std::memcmp(b, kPng, 8) == 0 && std::memcmp(b + 12, "IHDR", 4) == 0) {
    width = be16(16) << 16 | be16(18);
    height = be16(20) << 16 | be16(22);
    return true;
  }
  if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
  // JPEG: segments up to the first frame header, which holds the size.
  for (size_t at = 2; at + 9 <= n;) {
    if (b[at] != 0xFF) return false;
    const unsigned marker = b[at + 1];
    // Extra 0xFF bytes may stand before a marker. Moving on by one byte at a time ends with the
    // last 0xFF right before the marker.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    // Markers 0xC0 to 0xCF start a frame, except 0xC4, 0xC8 and 0xCC, which have other uses. The
    // height comes before the width, at 5 and 7 bytes from the marker's start, so the loop's
    // demand for 9 bytes covers both.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      width = be16(at + 7);
      height = be16(at + 5);
      return true;
    }
    // A segment's length counts its own two bytes but not the marker's two, hence the 2 added: a
    // length of 16 moves on by 18. Even a length of 0 moves forward, so the loop ends.
    at += 2 + be16(at + 2);
  }
  return false;
}

// The loader calls this for the encoded bytes of an image. It reads only the header itself and
// hands on to the loader's own decoder once the size is known to be acceptable.
bool loadImage(tinygltf::Image* image, const int index, std::string* err, std::string* warn, int width, int height,
               const unsigned char* bytes, int size, void* user) {
  uint32_t w = 0, h = 0;
  const std::string what = "image " + std::to_string(index);
  if (size <= 0 || !imageSize(bytes, static_cast<size_t>(size), w, h)) {
    if (err) *err += what + ": neither PNG nor JPEG\n";
    return false;
  }
  // Counted as RGBA, four bytes a texel, which is what readImages makes of an image whatever it
  // was stored as: 4096 x 4096 takes 64 MiB.
  if (w == 0 || h == 0 || w > 32767 || h > 32767 || uint64_t{4} * w * h > kMaxTextureBytes) {
    if (err) *err += what + ": " + std::to_string(w) + " x " + std::to_string(h) + ", past the file's 32767 texels a side or the 64 MiB the model's textures may take\n";
    return false;
  }
  return tinygltf::LoadImageData(image, index, err, warn, width, height, bytes, size, user);
}

tinygltf::Model loadDocument(std::span<const uint8_t> bytes, const std::string& baseDir) {
  tinygltf::TinyGLTF loader;
  loader.SetImageLoader(&loadImage, nullptr);
  // The callbacks get a pointer to this table, not a copy, so it has to stay alive and in place
  // until the load below is done.
  SeparateFiles files{baseDir, {}, {}};
  // Has to run before the load, as the callbacks serve only what is in the table by then. A name
  // that leads outside the folder is refused here, before the loader sees the document.
  resolveSeparateFiles(bytes, files);
  loader.SetFsCallbacks({&fsExists, &fsExpand, &fsRead, &fsWrite, &files});
  std::string err, warn;
  bool ok = false;
  // The loader takes the length as an unsigned int; a larger size would be cut by the cast below
  // and only part of the file read.
  if (bytes.size() > std::numeric_limits<unsigned int>::max()) refuse("the file is larger than 4 GiB");
  const auto length = static_cast<unsigned int>(bytes.size());
  tinygltf::Model g;
  // The first four bytes decide between binary and text; no file name is consulted.
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0) {
    ok = loader.LoadBinaryFromMemory(&g, &err, &warn, bytes.data(), length, baseDir);
  } else {
    ok = loader.LoadASCIIFromString(&g, &err, &warn, reinterpret_cast<const char*>(bytes.data()), length, baseDir);
  }
  if (!ok) {
    // The loader may report several lines, and a refusal is a single one, so line breaks become
    // spaces and those at the end are dropped. Warnings are not reported.
    std::string line = err.empty() ? std::string("not a glTF file") : err;
    std::replace(line.begin(), line.end(), '\n', ' ');
    while (!line.empty() && line.back() == ' ') line.pop_back();
    refuse("glTF: " + line);
  }
  return g;
}

// An integer of the extras, when it is there and one.
std::optional<int64_t> extrasInt(const tinygltf::Value& extras, const char* key) {
  if (!extras.IsObject() || !extras.Has(key)) return std::nullopt;
  const tinygltf::Value& v = extras.Get(key);
  if (!v.IsNumber()) return std::nullopt;
  const double d = v.GetNumberAsDouble();
  // Up to 1e15 a double holds whole numbers exactly and the cast to 64 bits cannot overflow: 7.0
  // gives 7, while 7.5 gives nothing. Callers see a malformed number just as they see a missing
  // one.
  if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 1e15) return std::nullopt;
  return static_cast<int64_t>(d);
}

// `count` whole numbers 0 to 1e9 of the extras, when they are there and that.
std::optional<std::vector<int64_t>> extrasInts(const tinygltf::Value& extras, const char* key, size_t count) {
  if (!extras.IsObject() || !extras.Has(key)) return std::nullopt;
  const tinygltf::Value& v = extras.Get(key);
  // The length must equal `count` because entry i belongs to vertex i. One bad entry drops the
  // whole list, as a list with gaps could no longer be matched to the vertices.
  if (!v.IsArray() || v.ArrayLen() != count) return std::nullopt;
  std::vector<int64_t> out(count);
  for (size_t i = 0; i < count; ++i) {
    const tinygltf::Value& e = v.Get(static_cast<int>(i));
    if (!e.IsNumber()) return std::nullopt;
    const double d = e.GetNumberAsDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < 0 || d > 1e9) return std::nullopt;
    out[i] = static_cast<int64_t>(d);
  }
  return out;
}

// The node tree: parents, an order with every node after its parent, rest transforms.
void readNodes(const tinygltf::Model& g, ImportScene& s) {
  const size_t n = g.nodes.size();
  s.nodes.resize(n);
  for (size_t i = 0; i < n; ++i) {
    for (int c : g.nodes[i].children) {
      if (c < 0 || static_cast<size_t>(c) >= n) refuse("node " + std::to_string(i) + ": child " + std::to_string(c) + " is not there");
      // The parent field also serves as the mark of a node already claimed, so a second claim is
      // caught even when the same node lists the child twice. This relies on the field being
      // negative from the start.
      if (s.nodes[static_cast<size_t>(c)].parent >= 0 || static_cast<size_t>(c) == i) refuse("node " + std::to_string(c) + ": more than one parent");
      s.nodes[static_cast<size_t>(c)].parent = static_cast<int>(i);
    }
  }
  // Every node after its parent; a cycle leaves nodes that never get a turn.
  std::vector<int> depthOrder;
  // Children are gathered from the parent fields, roots go straight into the order, and the loop
  // below appends each node's children behind it.
  std::vector<std::vector<int>> children(n);
  for (size_t i = 0; i < n; ++i) {
    if (s.nodes[i].parent < 0) depthOrder.push_back(static_cast<int>(i));
    else children[static_cast<size_t>(s.nodes[i].parent)].push_back(static_cast<int>(i));
  }
  // Goes by index because the list grows, and may move in memory, while it is walked. With 0 the
  // parent of 2 and 2 the parent of 1, it grows from 0 to 0, 2 and then 0, 2, 1.
  for (size_t k = 0; k < depthOrder.size(); ++k) {
    for (int c : children[static_cast<size_t>(depthOrder[k])]) depthOrder.push_back(c);
  }
  // Nodes on a cycle all have a parent, so none of them is a root and none is reached from one;
  // the order then comes out shorter than the node list.
  if (depthOrder.size() != n) refuse("nodes: the node tree has a cycle");
  s.order = std::move(depthOrder);
  for (size_t i = 0; i < n; ++i) {
    const tinygltf::Node& node = g.nodes[i];
    NodeTransform& r = s.nodes[i].rest;
    // The 16 numbers keep glTF's order, column after column. The optional matrix stays empty for a
    // node that gives none, so later steps can tell the two forms apart.
    if (node.matrix.size() == 16) {
      gltf::Mat m;
      for (int k = 0; k < 16; ++k) m[k] = node.matrix[static_cast<size_t>(k)];
      r.matrix = m;
    }
    // A part the node does not give keeps the default of NodeTransform. The rotation is copied in
    // glTF's order, x, y, z, w.
    if (node.translation.size() == 3) std::copy_n(node.translation.begin(), 3, r.t.begin());
    if (node.rotation.size() == 4) std::copy_n(node.rotation.begin(), 4, r.q.begin());
    if (node.scale.size() == 3) std::copy_n(node.scale.begin(), 3, r.s.begin());
    s.nodes[i].boneNumber = extrasInt(node.extras, "bone");
  }
}

// The skin the meshes are drawn through: with several, the one skinned mesh nodes name (meshes
// may share one skin only; more would need bones the file cannot tell apart); -1 without skins.
int chosenSkin(const tinygltf::Model& g) {
  if (g.skins.empty()) return -1;
  if (g.skins.size() == 1) return 0;
  std::set<int> used;
  for (size_t i = 0; i < g.nodes.size(); ++i) {
    const tinygltf::Node& n = g.nodes[i];
    // A skin counts only on a node that also draws a mesh; skins nobody draws through do not make
    // the choice ambiguous.
    if (n.mesh < 0 || n.skin < 0) continue;
    if (static_cast<size_t>(n.skin) >= g.skins.size()) refuse("node " + std::to_string(i) + ": skin " + std::to_string(n.skin) + " is not there");
    used.insert(n.skin);
  }
  if (used.size() > 1) refuse("skins: " + std::to_string(used.size()) + " skins used; the model file has one skeleton");
  // When no mesh is drawn through a skin, the first one is taken, so its joints can still serve as
  // the skeleton.
  return used.empty() ? 0 : *used.begin();
}

void readSkin(const tinygltf::Model& g, int chosen, ImportScene& s) {
  // Leaves the scene's skin empty, which readClips reads as having no joints.
  if (chosen < 0) return;
  const tinygltf::Skin& skin = g.skins[static_cast<size_t>(chosen)];
  SceneSkin& out = s.skin.emplace();
  const size_t n = skin.joints.size();
  std::set<int> seen;
  for (size_t j = 0; j < n; ++j) {
    const int node = skin.joints[j];
    if (node < 0 || static_cast<size_t>(node) >= g.nodes.size()) refuse("skin: joint " + std::to_string(j) + " names no node");
    // A node may be a joint only once, so that a node leads back to a single place in the joint
    // list.
    if (!seen.insert(node).second) refuse("skin: node " + std::to_string(node) + " is two joints");
  }
  out.joints = skin.joints;
  if (n == 0) return;
  // glTF takes identity for inverse bind matrices that are not given.
  if (skin.inverseBindMatrices < 0) {
    out.inverseBinds.assign(n, gltf::kIdentity);
    return;
  }
  const std::vector<double> values = readAccessor(g, skin.inverseBindMatrices, 16, "skin inverse bind matrices");
  // Surplus matrices are dropped, but missing ones are not made up: 15 matrices for 18 joints
  // leave 15, so code that goes by joint number has to look at this list's size too.
  out.inverseBinds.resize(std::min(values.size() / 16, n));
  for (size_t j = 0; j < out.inverseBinds.size(); ++j) {
    std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(16 * j), 16, out.inverseBinds[j].begin());
  }
}

// The texture a material draws with, or -1.
int materialTexture(const tinygltf::Model& g, int material) {
  // A material or texture number out of range counts as no texture and is not refused;
  // readPrimitive then leaves the texel positions unread.
  if (material < 0 || static_cast<size_t>(material) >= g.materials.size()) return -1;
  const int t = g.materials[static_cast<size_t>(material)].pbrMetallicRoughness.baseColorTexture.index;
  return t >= 0 && static_cast<size_t>(t) < g.textures.size() ? t : -1;
}

// The vertex and normal numbers the export recorded in the extras, or else as a second texel set.
void readVertexNumbers(const tinygltf::Model& g, const tinygltf::Primitive& p, int secondTexels, size_t count,
                       const std::string& what, ScenePrimitive& out) {
  out.vertexNumbers = extrasInts(p.extras, "vertices", count);
  out.normalNumbers = extrasInts(p.extras, "normals", count);
  // The second texel set is only a fallback: it is left unread when the extras gave both lists,
  // and just fills the missing one when they gave one.
  if ((out.vertexNumbers && out.normalNumbers) || secondTexels < 0) return;
  // The same numbers as a second texel set, rounded to nearest against float noise.
  const std::vector<double> ids = readAccessor(g, secondTexels, 2, what + " vertex numbers");
  // A set of the wrong length is ignored, as these numbers are only records and the geometry can
  // be read without them.
  if (ids.size() != 2 * count) return;
  std::vector<int64_t> vs(count), ns(count);
  bool whole = true;
  for (size_t i = 0; i < 2 * count && whole; ++i) {
    const double r = std::nearbyint(ids[i]);
    // Accepts a value within a quarter of a whole number: 41.9 counts as 42, but 41.6 is 0.4 away
    // and ends the loop, and then the whole set goes unused. The first texel coordinate is the
    // vertex number, the second the normal number.
    whole = r >= 0 && r <= 1e9 && std::fabs(ids[i] - r) < 0.25;
    (i % 2 == 0 ? vs : ns)[i / 2] = whole ? static_cast<int64_t>(r) : 0;
  }
  if (whole && !out.vertexNumbers) out.vertexNumbers = std::move(vs);
  if (whole && !out.normalNumbers) out.normalNumbers = std::move(ns);
}

// A primitive's triangles from its indices (or its vertices in order) and mode.
std::vector<uint32_t> readTriangles(const tinygltf::Model& g, const tinygltf::Primitive& p, int mode, size_t count,
                                    const std::string& what) {
  std::vector<double> idx;
  if (p.indices >= 0) {
    idx = readAccessor(g, p.indices, 1, what + " indices");
  } else {
    for (size_t i = 0; i < count; ++i) idx.push_back(static_cast<double>(i));
  }
  for (double x : idx) {
    // Written as the negation of the valid range, so that a NaN, for which both comparisons are
    // false, is refused too. After this the cast in `at` cannot overflow.
    if (!(x >= 0 && x < static_cast<double>(count))) refuse(what + ": index " + std::to_string(x) + " past its " + std::to_string(count) + " vertices");
  }
  std::vector<uint32_t> triangles;
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<size_t>(idx[k])); };
  auto add = [&](uint32_t a, uint32_t b, uint32_t c) { triangles.insert(triangles.end(), {a, b, c}); };
  if (mode == TINYGLTF_MODE_TRIANGLES) {
    // Indices left over at the end are dropped: 8 of them give 2 triangles. Testing k + 2 against
    // the size, and not k against size - 2, keeps short lists from wrapping.
    for (size_t k = 0; k + 2 < idx.size(); k += 3) add(at(k), at(k + 1), at(k + 2));
  } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
    // Each odd triangle swaps its first two corners, as a strip would otherwise turn every second
    // face around: indices 0 1 2 3 give (0, 1, 2) and (2, 1, 3).
    for (size_t k = 0; k + 2 < idx.size(); ++k) {
      if (k % 2 == 0) add(at(k), at(k + 1), at(k + 2));
      else add(at(k + 1), at(k), at(k + 2));
    }
  } else if (mode == TINYGLTF_MODE_TRIANGLE_FAN) {
    // Each triangle shares the first corner: 0 1 2 3 give (0, 1, 2) and (0, 2, 3).
    for (size_t k = 1; k + 1 < idx.size(); ++k) add(at(0), at(k), at(k + 1));
  } else {
    refuse(what + ": mode " + std::to_string(mode) + " is not a glTF primitive mode");
  }
  return triangles;
}

ScenePrimitive readPrimitive(const tinygltf::Model& g, const tinygltf::Primitive& p, bool skinned, const std::string& what) {
  // A negative mode means that none was given, and glTF's default is triangles.
  const int mode = p.mode < 0 ? TINYGLTF_MODE_TRIANGLES : p.mode;
  if (mode == TINYGLTF_MODE_POINTS) refuse(what + ": points; the model file holds triangles only");
  if (mode == TINYGLTF_MODE_LINE || mode == TINYGLTF_MODE_LINE_LOOP || mode == TINYGLTF_MODE_LINE_STRIP) refuse(what + ": lines; the model file holds triangles only");
  if (!p.targets.empty()) refuse(what + ": morph targets, which the model file cannot hold");
  auto attribute = [&](const std::string& name) {
    auto it = p.attributes.find(name);
    return it == p.attributes.end() ? -1 : it->second;
  };
  if (attribute("POSITION") < 0) refuse(what + ": no positions");
  ScenePrimitive out;
  out.positions = readAccessor(g, attribute("POSITION"), 3, what + " positions");
  // The positions set the vertex count, and the other attributes are held against it, so that
  // later steps can use one vertex number for all the lists.
  const size_t count = out.positions.size() / 3;
  if (attribute("NORMAL") >= 0) out.normals = readAccessor(g, attribute("NORMAL"), 3, what + " normals");
  if (!out.normals.empty() && out.normals.size() != out.positions.size()) refuse(what + ": normals and positions differ in number");
  out.texture = materialTexture(g, p.material);
  // Texel positions matter only with a texture to draw; without one the attribute is not read at
  // all, and the list stays empty.
  if (out.texture >= 0 && attribute("TEXCOORD_0") >= 0) out.texcoords = readAccessor(g, attribute("TEXCOORD_0"), 2, what + " texel positions");
  if (!out.texcoords.empty() && out.texcoords.size() / 2 != count) refuse(what + ": texel positions and positions differ in number");
  if (skinned) {
    // Influences come in sets of four, JOINTS_0 with WEIGHTS_0, then JOINTS_1 with WEIGHTS_1,
    // until either half is missing. A vertex with six bones thus takes two sets, and out.joints[k]
    // always pairs with out.weights[k].
    for (int set = 0;; ++set) {
      const int ja = attribute("JOINTS_" + std::to_string(set));
      const int wa = attribute("WEIGHTS_" + std::to_string(set));
      if (ja < 0 || wa < 0) break;
      out.joints.push_back(readAccessor(g, ja, 4, what + " joints"));
      out.weights.push_back(readAccessor(g, wa, 4, what + " weights"));
      if (out.joints.back().size() != 4 * count || out.weights.back().size() != 4 * count) refuse(what + ": joints or weights differ in number from the positions");
    }
  }
  readVertexNumbers(g, p, attribute("TEXCOORD_1"), count, what, out);
  out.triangles = readTriangles(g, p, mode, count, what);
  return out;
}

// Which meshes nodes draw, through which skin, and those meshes' primitives, each mesh once.
void readMeshes(const tinygltf::Model& g, int skin, ImportScene& s) {
  // One slot for each of the document's meshes, drawn or not, so that a node's mesh number can be
  // used as it is; a mesh that is not drawn keeps an empty slot.
  s.meshes.resize(g.meshes.size());
  std::vector<int> drawnSkinned(g.meshes.size(), -1);  // per mesh: -1 not drawn, 0 drawn, 1 drawn skinned
  for (size_t i = 0; i < g.nodes.size(); ++i) {
    const tinygltf::Node& node = g.nodes[i];
    if (node.mesh < 0) continue;
    if (static_cast<size_t>(node.mesh) >= g.meshes.size()) refuse("node " + std::to_string(i) + ": mesh " + std::to_string(node.mesh) + " is not there");
    // Also catches a skin number that does not exist when the document has one skin or none, since
    // chosenSkin returns early in those cases.
    if (node.skin >= 0 && node.skin != skin) refuse("node " + std::to_string(i) + ": a second skin");
    SceneNode& n = s.nodes[i];
    n.mesh = node.mesh;
    n.skinned = node.skin >= 0;
    int& drawn = drawnSkinned[static_cast<size_t>(node.mesh)];
    // Taking the maximum makes the skinned use win whatever the order of the nodes: a mesh drawn
    // once plainly and once through the skin ends at 1, and its joints and weights are read.
    drawn = std::max(drawn, n.skinned ? 1 : 0);
  }
  for (size_t m = 0; m < g.meshes.size(); ++m) {
    // A mesh no node draws is passed over before its content is looked at, so points or morph
    // targets in it do not stop the import.
    if (drawnSkinned[m] < 0) continue;
    const tinygltf::Mesh& mesh = g.meshes[m];
    SceneMesh& out = s.meshes[m];
    out.recordedNumber = extrasInt(mesh.extras, "mesh");
    for (size_t pi = 0; pi < mesh.primitives.size(); ++pi) {
      out.primitives.push_back(readPrimitive(g, mesh.primitives[pi], drawnSkinned[m] == 1, primitiveLabel(m, pi)));
    }
  }
}

// Every image as RGBA, 8 bits a channel; the texture each texture shows.
void readImages(const tinygltf::Model& g, ImportScene& s) {
  for (size_t number = 0; number < g.images.size(); ++number) {
    const tinygltf::Image& image = g.images[number];
    const std::string what = "image " + std::to_string(number);
    // An image can come out of the load without pixels; it is stopped here, before its size is
    // used.
    if (image.image.empty() || image.width <= 0 || image.height <= 0) refuse(what + ": no pixels (only PNG and JPEG images are read)");
    if (image.width > 32767 || image.height > 32767) refuse(what + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) + ", past the file's 32767 texels a side");
    const int comps = image.component;
    const int bytes = image.bits == 16 ? 2 : 1;
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    // This check keeps each sample read below inside the pixel data: 2 x 2 texels of four 16-bit
    // channels need 2 * 2 * 4 * 2 = 32 bytes.
    if (comps < 1 || comps > 4 || image.image.size() < count * static_cast<size_t>(comps * bytes)) refuse(what + ": pixels of an unknown layout");
    SceneImage& out = s.images.emplace_back();
    out.width = static_cast<uint32_t>(image.width);
    out.height = static_cast<uint32_t>(image.height);
    out.name = image.name;
    out.recordedTexture = extrasInt(image.extras, "texture");
    out.rgba.resize(4 * count);
    for (size_t i = 0; i < count; ++i) {
      uint8_t* c = out.rgba.data() + 4 * i;
      // Opaque unless the image has an alpha channel, which is the case with two or four
      // components.
      c[3] = 255;
      // The high byte of a 16-bit sample.
      auto sample = [&](int k) { return image.image[(i * static_cast<size_t>(comps) + static_cast<size_t>(k)) * static_cast<size_t>(bytes) + (bytes - 1)]; };
      // One component is grey and two are grey with alpha, so the first is spread over red, green
      // and blue.
      if (comps <= 2) {
        c[0] = c[1] = c[2] = sample(0);
        if (comps == 2) c[3] = sample(1);
      } else {
        for (int k = 0; k < 3; ++k) c[k] = sample(k);
        if (comps == 4) c[3] = sample(3);
      }
    }
  }
  // Several textures may share an image, so the list maps texture number to image number. A
  // texture without a valid image is refused even if no material uses it, as leaving it out would
  // shift the numbers after it.
  for (size_t t = 0; t < g.textures.size(); ++t) {
    const int source = g.textures[t].source;
    if (source < 0 || static_cast<size_t>(source) >= g.images.size()) refuse("texture " + std::to_string(t) + ": image " + std::to_string(source) + " is not there");
    s.textureImages.push_back(source);
  }
}

SceneTrack readTrack(const tinygltf::Model& g, const tinygltf::Animation& anim, size_t c, const std::string& clip) {
  const tinygltf::AnimationChannel& ch = anim.channels[c];
  const std::string what = clip + " channel " + std::to_string(c);
  if (ch.target_path == "weights") refuse(what + ": morph target weights, which the model file cannot hold");
  if (ch.sampler < 0 || static_cast<size_t>(ch.sampler) >= anim.samplers.size()) refuse(what + ": sampler " + std::to_string(ch.sampler) + " is not there");
  if (ch.target_node < 0 || static_cast<size_t>(ch.target_node) >= g.nodes.size()) refuse(what + ": node " + std::to_string(ch.target_node) + " is not there");
  const tinygltf::AnimationSampler& sm = anim.samplers[static_cast<size_t>(ch.sampler)];
  // A rotation is a quaternion of four numbers, the other two paths are vectors of three. The next
  // line refuses other paths before this count is used.
  const int comps = ch.target_path == "rotation" ? 4 : 3;
  if (ch.target_path != "rotation" && ch.target_path != "translation" && ch.target_path != "scale") refuse(what + ": path \"" + ch.target_path + "\" is not a node transform");
  SceneTrack t;
  t.node = ch.target_node;
  t.path = ch.target_path == "rotation" ? TrackPath::Rotation : ch.target_path == "translation" ? TrackPath::Translation : TrackPath::Scale;
  t.times = readAccessor(g, sm.input, 1, what + " times");
  t.values = readAccessor(g, sm.output, comps, what + " values");
  // An interpolation glTF does not name is taken as linear.
  t.interpolation = sm.interpolation == "CUBICSPLINE" ? Interpolation::CubicSpline : sm.interpolation == "STEP" ? Interpolation::Step : Interpolation::Linear;
  // A cubic spline stores three values per key: incoming tangent, value, outgoing tangent. Ten
  // rotation keys therefore need 10 * 3 * 4 = 120 numbers.
  const size_t keys = t.times.size() * (t.interpolation == Interpolation::CubicSpline ? 3 : 1);
  if (t.times.empty() || t.values.size() != keys * static_cast<size_t>(comps)) refuse(what + ": " + std::to_string(t.times.size()) + " times for " + std::to_string(t.values.size() / static_cast<size_t>(comps)) + " values");
  for (size_t k = 0; k < t.times.size(); ++k) {
    // Only a step backwards is refused. Two keys at the same time pass, so code that interpolates
    // between neighbours has to expect a span of zero.
    if (!std::isfinite(t.times[k]) || t.times[k] < 0 || (k > 0 && t.times[k] < t.times[k - 1])) refuse(what + ": times not rising from 0");
  }
  return t;
}

void readClips(const tinygltf::Model& g, ImportScene& s) {
  const bool joints = s.skin && !s.skin->joints.empty();
  for (size_t a = 0; a < g.animations.size(); ++a) {
    const tinygltf::Animation& anim = g.animations[a];
    SceneClip& clip = s.clips.emplace_back();
    clip.name = anim.name;
    clip.recordedSet = extrasInt(anim.extras, "set");
    clip.recordedAnimation = extrasInt(anim.extras, "animation");
    // Without joints a clip keeps its name and recorded numbers but no tracks, and its channels
    // are not checked. It is added to the list all the same, so that clip numbers stay the
    // document's animation numbers.
    if (!joints) continue;
    const std::string what = clipLabel(a, anim.name);
    for (size_t c = 0; c < anim.channels.size(); ++c) clip.tracks.push_back(readTrack(g, anim, c, what));
  }
}

// What the export recorded in the asset's extras.
void readRecords(const tinygltf::Model& g, SceneRecords& out) {
  const tinygltf::Value& extras = g.asset.extras;
  // A file without these records is normal input, and the fields then stay as they were.
  if (!extras.IsObject() || !extras.Has(kExtrasKey)) return;
  const tinygltf::Value& r = extras.Get(kExtrasKey);
  if (!r.IsObject()) return;
  // Taken as the number stands; its range is not checked here.
  if (r.Has("unitsPerMetre") && r.Get("unitsPerMetre").IsNumber()) out.unitsPerMetre = r.Get("unitsPerMetre").GetNumberAsDouble();
  out.influences = extrasInt(r, "influences");
  out.onlySet = extrasInt(r, "onlySet");
  if (!r.Has("sources") || !r.Get("sources").IsArray()) return;
  const tinygltf::Value& sources = r.Get("sources");
  // Created before the entries are looked at, so a list that is there but has no usable entry
  // stays distinct from no list at all.
  std::vector<SourceStamp>& stamps = out.sources.emplace();
  for (size_t i = 0; i < sources.ArrayLen(); ++i) {
    const tinygltf::Value& m = sources.Get(static_cast<int>(i));
    // An entry without a name or checksum, both as text, is skipped, so there may be fewer stamps
    // than entries and their positions need not agree.
    if (!m.IsObject() || !m.Has("name") || !m.Get("name").IsString() || !m.Has("crc32") || !m.Get("crc32").IsString()) continue;
    stamps.push_back({m.Get("name").Get<std::string>(), m.Get("crc32").Get<std::string>()});
  }
}

}  // namespace

ImportScene readGltfScene(std::span<const uint8_t> bytes, const std::string& baseDir) {
  const tinygltf::Model g = loadDocument(bytes, baseDir);
  ImportScene s;
  readNodes(g, s);
  readRecords(g, s.recorded);
  // Chosen once and passed to both readers, so that the joints in the scene belong to the skin the
  // meshes are checked against.
  const int skin = chosenSkin(g);
  readSkin(g, skin, s);
  readMeshes(g, skin, s);
  readImages(g, s);
  readClips(g, s);
  return s;
}
