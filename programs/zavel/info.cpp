/*
 * Reports what a Bundle, an animation set or a model file holds, as JSON or as plain text.
 * loadInfoInput comes first: it reads the file, lists a Bundle's members and loads the model
 * unless the file is an animation set. infoJson and printInfo then work from the filled InfoInput
 * and leave the animation part, and with it their own result and error, to addAnimationInfo and
 * printAnimationInfo. In the JSON, palettes and pixels appear as CRC-32 values instead of their
 * bytes, so two reports can be compared without carrying the data.
 */
#include "programs/zavel/info.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>

namespace {

// Passes each element through floatJson, so a float prints in its short form and a non-finite one
// becomes null.
template <size_t N, typename T>
nlohmann::json floats(const std::array<T, N>& values) {
  nlohmann::json out = nlohmann::json::array();
  for (T v : values) out.push_back(floatJson(v));
  return out;
}

// These values are doubles already and go in directly, without floatJson's detour. The three
// numbers in braces make one nested array per point.
nlohmann::json points(const std::vector<Vec3d>& values) {
  nlohmann::json out = nlohmann::json::array();
  for (const Vec3d& p : values) out.push_back({p[0], p[1], p[2]});
  return out;
}

nlohmann::json skins(const SkinTable& table) {
  nlohmann::json out = nlohmann::json::array();
  for (const SkinRecord& r : table.records) {
    nlohmann::json influences = nlohmann::json::array();
    for (const Influence& i : table.influencesOf(r)) {
      // The default binding never sets its weight.
      nlohmann::json weight = r.defaultBound ? nlohmann::json(nullptr) : nlohmann::json(i.weight);
      // Offsets are whole numbers as the file stores them, printed as the doubles they equal.
      const nlohmann::json offset = {double{i.offsetX}, double{i.offsetY}, double{i.offsetZ}};
      influences.push_back({{"bone", i.boneIndex}, {"offset", offset}, {"weight", weight}});
    }
    // Pushed even when the record has no influences, so that position n of the output stays record
    // n of the table.
    out.push_back(std::move(influences));
  }
  return out;
}

// Keeps an absent list (null) apart from one that is present but empty ([]).
template <typename T>
nlohmann::json optionalList(const std::optional<std::vector<T>>& list) {
  if (!list) return nullptr;
  return nlohmann::json(*list);
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 127 can have.
std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

using FoundHeaders = std::array<const uint8_t*, kBundleMemberCount>;

// Why the Bundle reader passes over the member whose header is at `header`.
const char* ignoredReason(const std::string& name, const uint8_t* header, const FoundHeaders& found) {
  // Exact names are tried first. With two members of one name at offsets 0 and 4096, the search
  // found the one at 0, so the one at 4096 is a "later duplicate". If the search found none of
  // that name, or one further on, the member is "not reached". The pointers can be ordered because
  // both point into the same buffer.
  for (uint32_t k = 0; k < kBundleMemberCount; ++k) {
    if (name == kBundleMemberNames[k]) return found[k] != nullptr && found[k] < header ? "later duplicate" : "not reached";
  }
  // Only the member's name is lowered, so a name in the table has to be lower case itself to match
  // here.
  for (const char* known : kBundleMemberNames) {
    if (lowerCase(name) == known) return "other letter case";
  }
  return "foreign name";
}

// Every member of the stream, marked with what the Bundle reader takes it for: the first member
// its search finds for each of the five names is read, every other one is passed over.
void listMembers(const uint8_t* buffer, uint32_t length, InfoInput& input) {
  FoundHeaders found{};
  // Asks findBundleMember for each known name instead of guessing from the listing. The two
  // results are matched below by header address, and a null entry means that no member was found.
  for (uint32_t k = 0; k < kBundleMemberCount; ++k) found[k] = findBundleMember(buffer, kBundleMemberNames[k], length);
  const BundleListing listing = listBundleMembers(buffer, length);
  input.membersEnd = listing.end;
  input.membersEndOffset = listing.endOffset;
  for (const BundleListedMember& listed : listing.members) {
    BundleMemberInfo member{listed.name, listed.size, listed.heldSize, listed.headerOffset, "", ""};
    const uint8_t* header = buffer + listed.headerOffset;
    for (uint32_t k = 0; k < kBundleMemberCount; ++k) {
      // Sets are numbered from 0 because the model takes index 0 of the names: k = 1 gives "set 0"
      // and k = 4 gives "set 3".
      if (found[k] == header) member.readAs = k == 0 ? "model" : "set " + std::to_string(k - 1);
    }
    // ignoredReason returns a non-empty text on each path, so a listed member ends up with exactly
    // one of readAs and ignored filled.
    if (member.readAs.empty()) member.ignored = ignoredReason(listed.name, header, found);
    input.members.push_back(std::move(member));
  }
}

// EndOfStream leaves the switch and shares the return after it, which also gives an unexpected
// value a name.
const char* listingEndName(BundleListingEnd end) {
  switch (end) {
    case BundleListingEnd::EndOfArchive: return "endOfArchive";
    case BundleListingEnd::NotAHeader: return "notAHeader";
    case BundleListingEnd::EndOfStream: break;
  }
  return "endOfStream";
}

// The longest result is "0x" with 16 digits and the terminator, 19 characters, which fits the 24
// of the buffer.
std::string hexOffset(uint64_t offset) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(offset));
  return text;
}

}  // namespace

// JSON has no number for infinity or NaN, hence the null. Widening 0.1f directly would print
// 0.10000000149011612; going through the text "0.1" gives the double that prints as 0.1.
nlohmann::json floatJson(float value) {
  if (!std::isfinite(value)) return nullptr;
  // The shortest decimal for the float, read back as the double nearest to it: that double
  // prints as the same short decimal.
  char text[32];
  // std::to_chars writes no terminator, but strtod needs one. The range stops one short of the
  // buffer to leave room for it.
  const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
  *end = 0;
  return std::strtod(text, nullptr);
}

uint32_t crc32Of(const uint8_t* data, size_t size) {
  // This call yields zlib's starting value, 0, which is also the result for empty data: the loop
  // is then skipped and data is not touched, even if it is null.
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    // zlib takes the length as a uInt, which can be narrower than size_t, so the data goes in
    // pieces of at most 1 GiB. 2.5 GiB takes three rounds, and the carried crc makes the result
    // the same as for one pass.
    const uInt chunk = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    crc = crc32(crc, data, chunk);
    data += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(crc);
}

// Fills input step by step and returns false with error set by the step that failed. input may
// then be partly filled, so it should be used only after true.
bool loadInfoInput(const std::string& path, InfoInput& input, std::string& error) {
  input.path = path;
  if (!readInputFile(path, input.file, error)) return false;
  // infoJson and printInfo compare this number with 3 for a Bundle and 2 for an animation set, so
  // the values of FileKind have to keep matching those literals.
  input.kind = static_cast<int>(input.file.kind);
  if (input.file.kind == FileKind::Bundle) {
    listMembers(input.file.buffer.get(), static_cast<uint32_t>(input.file.size), input);
  }
  // An animation set has no model to load, so this is a success that leaves hasModel unset.
  if (input.file.kind == FileKind::AnimationSet) return true;
  if (!loadInputModel(input.file, input.model, error)) return false;
  // Set only after the model has loaded; the report functions test it before they read
  // input.model.
  input.hasModel = true;
  return true;
}

// The counts are the model's own fields, not the lengths of the arrays written beside them, so a
// difference between the two would show in the output. Finished arrays are moved into the result
// to avoid copying large meshes.
nlohmann::json modelJson(const Model& model) {
  nlohmann::json j;
  j["header"] = model.header;
  j["meshCount"] = model.meshCount;
  j["skinEntryCount"] = model.skinEntryCount;
  j["boneCount"] = model.boneCount;
  j["triangleTotal"] = getTriangleTotal(model);

  nlohmann::json bones = nlohmann::json::array();
  for (const Bone& b : model.bones) {
    bones.push_back({{"parent", b.parent},
                     {"rotation", floats(b.rotation)},
                     {"translation", floats(b.translation)},
                     {"scale", floats(b.scale)}});
  }
  j["bones"] = std::move(bones);

  nlohmann::json meshes = nlohmann::json::array();
  for (const Mesh& mesh : model.meshes) {
    nlohmann::json groups = nlohmann::json::array();
    for (const PrimitiveGroup& g : mesh.groups) {
      groups.push_back({{"flags", g.flags}, {"textureIndex", g.textureIndex}, {"count", g.count}});
    }
    nlohmann::json triangles = nlohmann::json::array();
    for (const Triangle& t : mesh.triangles) {
      triangles.push_back({{"name", t.name},
                           {"textureIndex", t.textureIndex},
                           {"vertex", t.vertex},
                           {"normal", t.normal},
                           {"u", t.u},
                           {"v", t.v}});
    }
    meshes.push_back({{"defaultBone", mesh.defaultBone},
                      {"vertexCount", mesh.vertexCount},
                      {"normalCount", mesh.normalCount},
                      {"groups", std::move(groups)},
                      {"vertices", points(mesh.vertices)},
                      {"normals", points(mesh.normals)},
                      {"vertexSkins", skins(mesh.vertexSkins)},
                      {"normalSkins", skins(mesh.normalSkins)},
                      {"triangles", std::move(triangles)}});
  }
  j["meshes"] = std::move(meshes);

  j["paletteCount"] = model.paletteCount;
  j["imageCount"] = model.imageCount;
  j["textureCount"] = model.textureCount;
  nlohmann::json palettes = nlohmann::json::array();
  // Each palette becomes a bare checksum, in the palettes' order, so that a texture's paletteIndex
  // can be looked up in this array.
  for (const Palette& p : model.palettes) palettes.push_back(crc32Of(p.data(), p.size()));
  j["palettes"] = std::move(palettes);
  nlohmann::json images = nlohmann::json::array();
  for (const Image& image : model.images) {
    images.push_back({{"width", image.width},
                      {"height", image.height},
                      {"pixelsCrc32", crc32Of(image.pixels.data(), image.pixels.size())}});
  }
  j["images"] = std::move(images);
  nlohmann::json textures = nlohmann::json::array();
  for (const Texture& t : model.textures) {
    // This checksum covers the texture's own pixels and is separate from pixelsCrc32, which covers
    // those of the image that imageIndex names.
    textures.push_back({{"imageIndex", t.imageIndex},
                        {"paletteIndex", t.paletteIndex},
                        {"width", t.width},
                        {"height", t.height},
                        {"rgbaCrc32", crc32Of(t.pixels.data(), t.pixels.size())}});
  }
  j["textures"] = std::move(textures);

  nlohmann::json aux;
  if (model.auxEntries) {
    aux["entries"] = nlohmann::json::array();
    for (const AuxEntry& e : *model.auxEntries) aux["entries"].push_back(e.values);
  } else {
    aux["entries"] = nullptr;
  }
  aux["header"] = model.auxHeader;
  aux["shorts"] = optionalList(model.auxShorts);
  aux["wordsA"] = optionalList(model.auxWordsA);
  aux["wordsB"] = optionalList(model.auxWordsB);
  aux["wordsC"] = optionalList(model.auxWordsC);
  // optionalList would widen these floats directly and print their long decimals, so they go
  // through floatJson one by one. Null still means absent and [] empty.
  if (model.auxFloats) {
    aux["floats"] = nlohmann::json::array();
    for (float f : *model.auxFloats) aux["floats"].push_back(floatJson(f));
  } else {
    aux["floats"] = nullptr;
  }
  j["aux"] = std::move(aux);
  return j;
}

// Starts out as a fresh object, dropping what the caller had in it. If the animation part fails,
// out keeps the parts already added, so the result has to be checked before out is used.
bool infoJson(const InfoInput& input, const InfoOptions& options, nlohmann::json& out, std::string& error) {
  out = nlohmann::json::object();
  out["kind"] = input.kind == 3 ? "bundle" : input.kind == 2 ? "animation" : "model";
  if (input.kind == 3) {
    out["members"] = nlohmann::json::array();
    // Turns the empty one of readAs and ignored into null, so a consumer can test for null to see
    // whether the member was read.
    auto orNull = [](const std::string& text) { return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text); };
    for (const BundleMemberInfo& m : input.members) {
      out["members"].push_back({{"name", m.name},
                                {"size", m.size},
                                {"heldSize", m.heldSize},
                                {"headerOffset", m.headerOffset},
                                {"readAs", orNull(m.readAs)},
                                {"ignored", orNull(m.ignored)}});
    }
    out["membersEnd"] = {{"reason", listingEndName(input.membersEnd)}, {"offset", input.membersEndOffset}};
  }
  // For an animation set the key "model" is missing altogether, not null.
  if (input.hasModel) out["model"] = modelJson(input.model);
  return addAnimationInfo(out, input, options, error);
}

// Writes to out as it goes, so when the animation part fails at the end, the text before it has
// already been written.
bool printInfo(std::ostream& out, const InfoInput& input, const InfoOptions& options, std::string& error) {
  const Model& model = input.model;
  out << input.path << ": " << (input.kind == 3 ? "Bundle" : input.kind == 2 ? "animation set" : "model file") << "\n";
  if (input.kind == 3) {
    out << "members:\n";
    for (const BundleMemberInfo& m : input.members) {
      out << "  " << m.name << "  " << m.size << " bytes";
      // A member of 5000 bytes in a stream that holds just 1200 of them reads "5000 bytes (1200
      // held: the stream ends early)".
      if (m.heldSize < m.size) out << " (" << m.heldSize << " held: the stream ends early)";
      if (!m.readAs.empty()) out << "  read: " << m.readAs;
      if (!m.ignored.empty()) out << "  ignored: " << m.ignored;
      out << "\n";
    }
    const std::string at = hexOffset(input.membersEndOffset);
    switch (input.membersEnd) {
      case BundleListingEnd::EndOfArchive: out << "  end-of-archive block at " << at << "\n"; break;
      case BundleListingEnd::EndOfStream: out << "  end of the stream at " << at << "\n"; break;
      case BundleListingEnd::NotAHeader:
        out << "  block at " << at << " is not a tar header: the listing stops there\n";
        break;
    }
  }
  if (input.hasModel) {
    out << "meshes: " << model.meshCount << ", bones: " << model.boneCount
        << ", triangles: " << getTriangleTotal(model) << ", skin entries: " << model.skinEntryCount << "\n";
    // The loop runs over the meshes actually held, while the line above prints the model's
    // meshCount field. The images and textures below are handled the same way.
    for (size_t m = 0; m < model.meshes.size(); ++m) {
      const Mesh& mesh = model.meshes[m];
      out << "  mesh " << m << ": " << mesh.vertexCount << " vertices, " << mesh.normalCount << " normals, "
          << mesh.groupCount << " groups, " << mesh.triangleCount << " triangles, default bone " << mesh.defaultBone
          << "\n";
    }
    out << "palettes: " << model.paletteCount << "\n";
    out << "images: " << model.imageCount << "\n";
    for (size_t i = 0; i < model.images.size(); ++i) {
      out << "  image " << i << ": " << model.images[i].width << " x " << model.images[i].height << "\n";
    }
    out << "textures: " << model.textureCount << "\n";
    for (size_t t = 0; t < model.textures.size(); ++t) {
      const Texture& tex = model.textures[t];
      out << "  texture " << t << ": " << tex.width << " x " << tex.height << ", image " << tex.imageIndex
          << ", palette " << tex.paletteIndex << "\n";
    }
    // Prints "-" for an absent list and "0" for an empty one. The parameter is generic because the
    // lists are optionals of different element types.
    auto count = [](const auto& list) { return list ? std::to_string(list->size()) : std::string("-"); };
    out << "auxiliary: entries " << count(model.auxEntries) << ", block list " << count(model.auxShorts)
        << ", words A " << count(model.auxWordsA) << ", B " << count(model.auxWordsB) << ", C "
        << count(model.auxWordsC) << ", floats " << count(model.auxFloats) << "\n";
  }
  return printAnimationInfo(out, input, options, error);
}
