/*
 * Carries the changes between a reference model file and an edited one into a copy of a base
 * file's bytes, without moving or resizing anything. patchModel loads all the files and checks
 * that their counts agree, then runs one pass each for vertex skins, normal skins, corners, bones
 * and textures. Each pass finds where the base stores a value, writes the new bytes through
 * Patcher and makes the same change in `meant`, a copy of the base's model. Finally the patched
 * bytes are loaded again and must equal `meant`. An edit that has no room in the base's layout
 * throws Misfit, which leaves only a message in the result.
 */
#include "formats/model/model_patch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "formats/bytes/fixed_point.h"
#include "formats/bytes/portable.h"
#include "formats/bytes/value_readers.h"
#include "formats/model/model.h"
#include "formats/model/model_format.h"
#include "formats/model/model_sections.h"
#include "formats/model/model_writer.h"

namespace mf = model_format;

namespace {

// The edit does not fit in place: thrown inside the patch only, caught where it starts.
struct Misfit {
  std::string line;
};
[[noreturn]] void misfit(std::string line) { throw Misfit{std::move(line)}; }

// Ten significant digits print the whole numbers of the format in full (32767 gives "32767") and
// still show why a value misfits, as 0.1f gives "0.1000000015". The longest such text, with sign,
// point and exponent, fits the 32 characters.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// One model file and what it loads as.
struct Side {
  ByteSpan bytes;
  Model model;
};

// A file that does not load becomes a misfit like any other, with `whose` in the place of the file
// name, so the line begins "the edit: " or "the base: ".
Side load(std::span<const uint8_t> bytes, const char* whose) {
  Side side{bytes, {}};
  if (auto error = loadModel(side.model, bytes.data(), bytes.size())) misfit(formatLoadError(whose, *error));
  return side;
}

// The original's bytes being patched, and the fields whose bytes changed.
struct Patcher {
  std::vector<uint8_t> bytes;
  // Counts put calls that altered at least one byte, not bytes: a palette entry of four bytes adds
  // 1, and writing a value that is already there adds 0.
  uint64_t changed = 0;

  // Writes the low `width` bytes of value, lowest byte first, so 0x1234 with width 2 is stored as
  // 34 12. The whole field is checked against the buffer before its first byte is written, and the
  // buffer is never resized, so positions computed from the base stay valid through all the
  // passes.
  void put(uint64_t at, uint32_t value, uint32_t width, const std::string& what) {
    if (!inside(bytes, at, width)) misfit(what + ": its field lies past the end of the base");
    bool differs = false;
    for (uint32_t i = 0; i < width; ++i) {
      const auto byte = static_cast<uint8_t>(value >> (8 * i));
      differs = differs || bytes[toSize(at + i)] != byte;
      bytes[toSize(at + i)] = byte;
    }
    changed += differs ? 1 : 0;
  }
};

// The passes index the meshes, bones, textures, vertices and normals of the edit and the reference
// with the base's indices and check nothing more, so this has to run before them. The mesh count
// comes before the loop because the loop reads other.meshes[m]. Group counts are not compared:
// triangles are paired by their corners and texture, so the other files may group or order them
// differently.
void checkCounts(const Model& base, const Model& other, const char* whose) {
  const auto same = [&](const std::string& what, uint64_t a, uint64_t b) {
    if (a != b) misfit(what + ": " + std::to_string(a) + " in the base, " + std::to_string(b) + " in " + whose);
  };
  same("meshes", base.meshes.size(), other.meshes.size());
  same("bones", base.bones.size(), other.bones.size());
  same("textures", base.textures.size(), other.textures.size());
  for (size_t m = 0; m < base.meshes.size(); ++m) {
    const Mesh &a = base.meshes[m], &b = other.meshes[m];
    const std::string mesh = "mesh " + std::to_string(m);
    same(mesh + " vertices", a.vertices.size(), b.vertices.size());
    same(mesh + " normals", a.normals.size(), b.normals.size());
    same(mesh + " triangles", a.triangles.size(), b.triangles.size());
  }
}

// ---- Skin records ----

// Where the original keeps one influence of a record: the skin record its tables leave the
// record with, or, for a record no entry names, the stored point the default binding takes as
// its offset.
struct InfluencePlace {
  uint64_t at = 0;  // the offset's x; y and z follow
  // kFull marks a place with no weight field: putWeight writes nothing there and accepts only the
  // full weight.
  WeightForm form = WeightForm::kFull;
  // When set, the offset's bytes are the mesh's own vertex or normal, so a change to the offset
  // has to change that point in the meant model as well.
  bool storedPoint = false;  // no weight of its own
};

// Per mesh, the place of every influence of its vertex (or normal) records, in the loaded order.
// The tables are applied again to records that hold nothing, as the reader applies them: a record
// ends with the last influenceCount influences logged for it, and what a later set discarded is
// never read.
std::vector<std::vector<InfluencePlace>> influencePlaces(const Side& o, bool normals) {
  // Gets the places by running readSkinTable a second time, on a scratch model that has the
  // header, the counts and the right number of empty records per mesh, while the logs note the
  // file position of each influence read. The record counts must match the loaded mesh, since the
  // results are matched up by record number.
  const Model& model = o.model;
  Model fresh;
  fresh.header = model.header;
  fresh.meshCount = model.meshCount;
  fresh.skinEntryCount = model.skinEntryCount;
  fresh.meshes.resize(model.meshes.size());
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const Mesh& mesh = model.meshes[m];
    (normals ? fresh.meshes[m].normalSkins : fresh.meshes[m].vertexSkins)
        .records.resize(normals ? mesh.normals.size() : mesh.vertices.size());
  }
  LoadContext ctx(o.bytes);
  std::vector<SkinLog> logs(model.meshes.size());
  const uint64_t section = model.header[mf::kWordMeshSection];
  const uint64_t table = section + (normals ? model.normalSkinTableOffset : model.vertexSkinTableOffset);
  if (!readSkinTable(ctx, fresh, logs, table, normals)) misfit("the base's skin tables do not read again");

  std::vector<std::vector<InfluencePlace>> places(model.meshes.size());
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const Mesh& mesh = model.meshes[m];
    const SkinTable& loaded = normals ? mesh.normalSkins : mesh.vertexSkins;
    const std::vector<SkinRecord>& named = (normals ? fresh.meshes[m].normalSkins : fresh.meshes[m].vertexSkins).records;
    std::vector<InfluencePlace>& out = places[m];
    // Runs parallel to loaded.influences: influence i of record j has its place at
    // records[j].first + i.
    out.resize(loaded.influences.size());
    const uint64_t points = section + (normals ? mesh.normalOffset : mesh.vertexOffset);
    for (size_t j = 0; j < named.size(); ++j) {
      // A record still empty after the tables are applied is one that the loaded model filled by
      // the default binding. Its single influence takes its offset from the stored point, 6 bytes
      // per point, so record 5 lies 30 bytes into the mesh's points.
      if (named[j].influenceCount == 0) out[loaded.records[j].first] = {points + uint64_t{mf::kPointSize} * j, WeightForm::kFull, true};
    }
    std::vector<int32_t> kept(named.size(), 0);
    const std::vector<LoggedInfluence>& entries = logs[m].entries;
    // Walks the log backwards and fills each record from its last slot down. With influenceCount 2
    // and entries A, B, C logged for the record, C takes slot 2 - 1 - 0 = 1, B takes slot 0, and A
    // is skipped because two are already kept.
    for (size_t e = entries.size(); e-- > 0;) {
      const LoggedInfluence& entry = entries[e];
      const int32_t count = named[entry.record].influenceCount;
      if (kept[entry.record] >= count) continue;
      const int32_t slot = count - 1 - kept[entry.record]++;
      out[loaded.records[entry.record].first + static_cast<uint32_t>(slot)] = {entry.position, entry.weightForm, false};
    }
  }
  return places;
}

bool sameInfluences(std::span<const Influence> a, std::span<const Influence> b) {
  // Order matters here: the same influences listed in another order compare as different. When
  // their bones are distinct, the pairing by bone in patchSkins then finds every value equal and
  // writes nothing.
  if (a.size() != b.size()) return false;
  // The pose pass reads the weight of a record of one influence nowhere.
  const bool weighted = a.size() > 1;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].boneIndex != b[i].boneIndex || a[i].offsetX != b[i].offsetX || a[i].offsetY != b[i].offsetY ||
        a[i].offsetZ != b[i].offsetZ || (weighted && a[i].weight != b[i].weight)) {
      return false;
    }
  }
  return true;
}

// For each influence of a, the one of b on the same bone, each taken once (the same place
// first, so that equal orders pair straight); nothing when the two hold other bones.
std::optional<std::vector<size_t>> pairByBone(std::span<const Influence> a, std::span<const Influence> b) {
  // Returns, for each index of a, an index of b. For bones 3, 7, 3 against 3, 3, 7 it gives 0, 2,
  // 1: the first pairs in place, 7 is searched for and found at 2, and the last 3 takes the one
  // still free at 1. Influences on one bone are interchangeable in this search, so it fails only
  // if the two lists do not hold the same bones equally often.
  if (a.size() != b.size()) return std::nullopt;
  std::vector<size_t> partner(a.size());
  std::vector<bool> taken(b.size(), false);
  for (size_t i = 0; i < a.size(); ++i) {
    size_t k = i;
    if (b[k].boneIndex != a[i].boneIndex || taken[k]) {
      k = 0;
      while (k < b.size() && (taken[k] || b[k].boneIndex != a[i].boneIndex)) ++k;
      if (k == b.size()) return std::nullopt;
    }
    taken[k] = true;
    partner[i] = k;
  }
  return partner;
}

std::string bonesOf(std::span<const Influence> list) {
  std::string text;
  for (const Influence& influence : list) text += (text.empty() ? "" : ", ") + std::to_string(influence.boneIndex);
  return text;
}

uint16_t shortOf(float value, const std::string& what) {
  // The range test is written as a negated "inside" so that a NaN, which fails every comparison,
  // is refused too. It also has to precede the cast, which is undefined for values outside the
  // integer's range. A negative offset goes out in two's complement: -2 becomes 0xFFFE.
  if (!(value >= -32768.0f && value <= 32767.0f) || value != std::floor(value)) {
    misfit(what + ": offset " + number(value) + " is no 16-bit integer");
  }
  return static_cast<uint16_t>(static_cast<int16_t>(value));
}

void putWeight(Patcher& patch, const InfluencePlace& place, double weight, const std::string& what) {
  // The record's form in the base decides which weights can be stored, since a record cannot
  // change its form in place. Wide records take any whole number from 0 to 65535, and vertex and
  // normal records keep it at different offsets.
  switch (place.form) {
    case WeightForm::kFull:
      if (weight != mf::kFullWeight) misfit(what + ": weight " + number(weight) + " in a rigid record of the base, always the full weight");
      return;
    case WeightForm::kWideVertex:
    case WeightForm::kWideNormal:
      if (!(weight >= 0 && weight <= 65535) || weight != std::floor(weight)) misfit(what + ": weight " + number(weight) + " does not fit a weight word");
      patch.put(place.at + (place.form == WeightForm::kWideVertex ? mf::kWideVertexWeightAt : mf::kWideNormalWeightAt),
                static_cast<uint32_t>(weight), 2, what);
      return;
    case WeightForm::kPacked:
      // The reader's own sum: byte x 10000 / 255 in doubles.
      for (uint32_t b = 0; b < 256; ++b) {
        // Tries each byte and compares exactly, with no rounding to the nearest one. Weight 2000
        // is byte 51 (51 x 10000 / 255), but 5000 would need byte 127.5 and is a misfit.
        if (b * mf::kFullWeight / 255.0 == weight) {
          patch.put(place.at + mf::kRunWeightAt, b, 1, what);
          return;
        }
      }
      misfit(what + ": weight " + number(weight) + " is no byte x 10000 / 255, as the base's packed record holds it");
  }
}

// Compares edit with reference value by value and writes only what differs between those two, so a
// base that already departs from the reference keeps its own values everywhere else. Bone indices
// are not written: a record whose bones in the edit are not the base's is a misfit. patchModel
// calls this once for vertices and once for normals.
void patchSkins(const Side& o, const Side& n, const Side& r, bool normals, Patcher& patch, Model& meant) {
  const std::vector<std::vector<InfluencePlace>> places = influencePlaces(o, normals);
  for (size_t m = 0; m < o.model.meshes.size(); ++m) {
    const auto table = [normals](const Mesh& mesh) -> const SkinTable& { return normals ? mesh.normalSkins : mesh.vertexSkins; };
    const SkinTable &base = table(o.model.meshes[m]), &edited = table(n.model.meshes[m]), &before = table(r.model.meshes[m]);
    Mesh& meantMesh = meant.meshes[m];
    SkinTable& meantSkins = normals ? meantMesh.normalSkins : meantMesh.vertexSkins;
    std::vector<Vec3d>& meantPoints = normals ? meantMesh.normals : meantMesh.vertices;
    for (size_t j = 0; j < base.size(); ++j) {
      const std::span<const Influence> e = edited.influencesOf(j), b = before.influencesOf(j);
      if (sameInfluences(e, b)) continue;
      const std::string what = "mesh " + std::to_string(m) + (normals ? " normal " : " vertex ") + std::to_string(j);
      const std::span<const Influence> was = base.influencesOf(j);
      const auto toEdit = pairByBone(was, e);
      if (!toEdit) misfit(what + ": on bones " + bonesOf(e) + " in the edit, " + bonesOf(was) + " in the base");
      // Without a pairing with the reference every value of the record counts as edited.
      const auto toBefore = pairByBone(e, b);
      for (size_t i = 0; i < was.size(); ++i) {
        // Two steps of indices: toEdit leads from the base's influence i to the edit's k, and
        // toBefore from k to the reference's. The file position and the meant influence go by the
        // base's order, whatever order the other two files use.
        const size_t k = (*toEdit)[i];
        const Influence& now = e[k];
        const Influence* then = toBefore ? &b[(*toBefore)[k]] : nullptr;
        const uint32_t index = base.records[j].first + static_cast<uint32_t>(i);
        const InfluencePlace& place = places[m][index];
        Influence& target = meantSkins.influences[index];
        const std::array<float, 3> value = {now.offsetX, now.offsetY, now.offsetZ};
        const std::array<float*, 3> into = {&target.offsetX, &target.offsetY, &target.offsetZ};
        for (int c = 0; c < 3; ++c) {
          if (then != nullptr && std::array<float, 3>{then->offsetX, then->offsetY, then->offsetZ}[c] == value[c]) continue;
          patch.put(place.at + 2 * c, shortOf(value[c], what), 2, what);
          *into[c] = value[c];
          // For a record bound by default the offset and the point are the same bytes in the file.
          // Without this line the read-back would find a moved vertex that `meant` does not know
          // of.
          if (place.storedPoint) meantPoints[j][c] = value[c];
        }
        // The weight of a lone influence is neither compared nor written, in line with
        // sameInfluences, and the meant weight keeps the base's value.
        if (was.size() > 1 && (then == nullptr || then->weight != now.weight)) {
          putWeight(patch, place, now.weight, what);
          target.weight = now.weight;
        }
      }
    }
  }
}

// ---- Corners ----

// A triangle as its corners' vertex and normal numbers, started at the least rotation, and its
// texture (-1 for one drawn untextured): what pairs the triangles of two files.
struct TriangleKey {
  int64_t texture = -1;
  std::array<std::pair<uint32_t, uint32_t>, 3> corners{};
  bool operator==(const TriangleKey&) const = default;
  // Spelled out: the WebAssembly build's C++ library has no <=> for arrays and pairs.
  bool operator<(const TriangleKey& other) const {
    return std::tie(texture, corners) < std::tie(other.texture, other.corners);
  }
};

// Tries the three rotations and keeps the least, so the same triangle gets one key whichever
// corner its file starts with. Looking at vertices only, 7, 2, 5 becomes 2, 5, 7. The mirrored 7,
// 5, 2 becomes 2, 7, 5, so triangles of opposite winding do not pair.
TriangleKey keyOf(const Model& model, const Triangle& t) {
  TriangleKey key;
  key.texture = usableTexture(model, t.textureIndex) ? int64_t{t.textureIndex} : -1;
  for (int turn = 0; turn < 3; ++turn) {
    std::array<std::pair<uint32_t, uint32_t>, 3> corners;
    for (int s = 0; s < 3; ++s) corners[s] = {t.vertex[(s + turn) % 3], t.normal[(s + turn) % 3]};
    if (turn == 0 || corners < key.corners) key.corners = corners;
  }
  return key;
}

// The triangles of one mesh by their keys, each key's taken one by one in file order.
class TriangleQueues {
 public:
  // Sorting by key and then by triangle number puts equal triangles side by side in file order,
  // which take relies on.
  TriangleQueues(const Model& model, const Mesh& mesh) {
    entries_.reserve(mesh.triangles.size());
    for (uint32_t t = 0; t < mesh.triangles.size(); ++t) entries_.push_back({keyOf(model, mesh.triangles[t]), t});
    std::sort(entries_.begin(), entries_.end());
    taken_.assign(entries_.size(), 0);
  }

  // The next triangle of the key, or nothing when none is left.
  std::optional<uint32_t> take(const TriangleKey& key) {
    // Number 0 is the least, so the search lands on the first entry of the key's run, and the
    // count kept there says how many of the run are used up. With two equal triangles at entries 4
    // and 5, the first call returns entry 4, the second entry 5, and the third finds another key
    // at 6 and returns nothing. A key greater than all the entries gives run == size, hence the
    // test before taken_ is read.
    const auto first = std::lower_bound(entries_.begin(), entries_.end(), std::pair<TriangleKey, uint32_t>{key, 0});
    const auto run = static_cast<size_t>(first - entries_.begin());
    const size_t at = run + (run < taken_.size() ? taken_[run] : 0);
    if (at >= entries_.size() || entries_[at].first != key) return std::nullopt;
    ++taken_[run];
    return entries_[at].second;
  }

 private:
  std::vector<std::pair<TriangleKey, uint32_t>> entries_;  // by key, then file order
  std::vector<uint32_t> taken_;                            // at the first entry of each key
};

[[noreturn]] void missingTriangle(const TriangleKey& key, const std::string& what, const char* whose) {
  std::string corners;
  for (const auto& [vertex, normal] : key.corners) corners += (corners.empty() ? "" : ", ") + std::to_string(vertex) + "/" + std::to_string(normal);
  misfit(what + ": no triangle of " + whose + " has its corners (vertex/normal " + corners + ") and texture");
}

// The slot of other that holds slot 0 of t: other's corners are t's turned by it.
int turnOf(const Triangle& t, const Triangle& other) {
  // For t with corners 7, 2, 5 and other with 5, 7, 2 the result is 1: slot s of t is slot (s + 1)
  // % 3 of other. Callers pass triangles with equal keys, which are rotations of each other, so
  // one of the three turns matches and the 0 after the loop is not reached.
  for (int turn = 0; turn < 3; ++turn) {
    bool same = true;
    for (int s = 0; s < 3; ++s) {
      same = same && other.vertex[(s + turn) % 3] == t.vertex[s] && other.normal[(s + turn) % 3] == t.normal[s];
    }
    if (same) return turn;
  }
  return 0;
}

// Per triangle of the mesh, in the loaded order, the file position of the stored corner of each
// slot: list corners a, b, c in slots 2, 1, 0; strip triangle t on corners t, t+1, t+2, slots 0
// and 2 exchanged on every odd one.
std::vector<std::array<uint64_t, 3>> cornerPlaces(const Side& o, const Mesh& mesh) {
  // The output is matched to mesh.triangles by position alone, so groups, packets and strips must
  // be walked in the loader's order. Groups of kind 0 and 1 add nothing.
  const uint64_t section = o.model.header[mf::kWordMeshSection];
  std::vector<std::array<uint64_t, 3>> out;
  out.reserve(mesh.triangles.size());
  for (const PrimitiveGroup& group : mesh.groups) {
    const uint32_t kind = group.flags & mf::kKindMask;
    const uint64_t data = section + group.dataOffset;
    if (kind == mf::kKindList) {
      for (size_t i = 0; i < group.listTriangles.size(); ++i) {
        // A list triangle takes 24 bytes, so triangle 2 starts 48 bytes in and its slots 0, 1, 2
        // lie at 64, 56 and 48.
        const uint64_t at = data + 3ull * mf::kCornerSize * i;
        out.push_back({at + 2 * mf::kCornerSize, at + mf::kCornerSize, at});
      }
    }
    if (kind != mf::kKindStrips) continue;
    uint64_t packetAt = data;
    for (const StripPacket& packet : group.stripPackets) {
      // The corners start at the aligned position after the 4 header bytes and one length byte per
      // strip; all strips of the packet then follow one another without gaps.
      uint64_t at = alignTo8(packetAt, packetAt + mf::kPacketHeaderSize + packet.stripCount);
      for (const std::vector<Corner>& strip : packet.strips) {
        // Adding 2 to c instead of subtracting it from the unsigned size keeps strips of fewer
        // than three corners from wrapping round to a huge bound. Five corners give c = 0, 1, 2,
        // three triangles.
        for (size_t c = 0; c + 2 < strip.size(); ++c) {
          std::array<uint64_t, 3> slots = {at + mf::kCornerSize * c, at + mf::kCornerSize * (c + 1), at + mf::kCornerSize * (c + 2)};
          if (c % 2 == 1) std::swap(slots[0], slots[2]);
          out.push_back(slots);
        }
        at += uint64_t{mf::kCornerSize} * strip.size();
      }
      // The next packet is found by the size byte in the file, in units of 16 bytes, not by the
      // end of the corners: a size of 5 moves on 80 bytes.
      packetAt += uint64_t{mf::kPacketUnit} * u8At(o.bytes, packetAt + mf::kPacketSizeAt);
    }
  }
  return out;
}

// For each base triangle, takes the matching one from the edit and from the reference, works out
// the word that each of its u and v fields should hold, and writes only after all triangles of the
// mesh are known, because strip triangles share corners.
void patchCorners(const Side& o, const Side& n, const Side& r, Patcher& patch, Model& meant) {
  for (size_t m = 0; m < o.model.meshes.size(); ++m) {
    const Mesh &base = o.model.meshes[m], &edited = n.model.meshes[m], &before = r.model.meshes[m];
    const std::string mesh = "mesh " + std::to_string(m);
    const auto triangleName = [&](size_t t) { return mesh + " triangle " + std::to_string(t); };
    const std::vector<std::array<uint64_t, 3>> places = cornerPlaces(o, base);
    // places[t] is read for every base triangle below, so one set of places per triangle is
    // required here.
    if (places.size() != base.triangles.size()) misfit(mesh + ": its triangles do not read again");
    TriangleQueues editedQueues(n.model, edited), beforeQueues(r.model, before);
    // The u and v words of every triangle's slots, and every word by its place: a corner strips
    // share must take one.
    struct Wanted {
      uint64_t at;
      uint32_t triangle;
      uint16_t word;
    };
    std::vector<Wanted> wanted;
    wanted.reserve(6 * base.triangles.size());
    for (size_t t = 0; t < base.triangles.size(); ++t) {
      const Triangle& was = base.triangles[t];
      const TriangleKey key = keyOf(o.model, was);
      // Both queues are drawn from for every base triangle, even one that turns out unchanged.
      // That way the second of two equal triangles pairs with the second one in the other files
      // too.
      const std::optional<uint32_t> nowAt = editedQueues.take(key), thenAt = beforeQueues.take(key);
      if (!nowAt) missingTriangle(key, triangleName(t), "the edit");
      if (!thenAt) missingTriangle(key, triangleName(t), "the reference");
      const Triangle &now = edited.triangles[*nowAt], &then = before.triangles[*thenAt];
      const int nowTurn = turnOf(was, now), thenTurn = turnOf(was, then);
      for (int s = 0; s < 3; ++s) {
        for (const bool isV : {false, true}) {
          const double value = (isV ? now.v : now.u)[(s + nowTurn) % 3];
          const double old = (isV ? then.v : then.u)[(s + thenTurn) % 3];
          const uint64_t at = places[t][s] + (isV ? mf::kCornerVAt : mf::kCornerUAt);
          uint16_t word = u16At(o.bytes, at);
          // The base's word stays unless the edit changed the value and the word does not already
          // read as the new one. The second test matters because two words can mean the same
          // position: in sign-magnitude, 0x0000 and 0x8000 are both zero.
          if (value != old && fixed4SignedToReal(word) != value) {
            word = texelsToFixed4(value);
            // Reading the new word back shows whether it holds the value exactly. With 4 fraction
            // bits the step is 1/16, so 2.5 fits as 40 sixteenths, while 2.53 and values out of
            // range do not.
            if (fixed4SignedToReal(word) != value) misfit(triangleName(t) + ": texel position " + number(value) + " does not fit a corner's word");
          }
          wanted.push_back({at, static_cast<uint32_t>(t), word});
        }
      }
    }
    // Sorts a copy, because the loop that fills the meant triangles needs `wanted` in its original
    // order. The triangle number as second key makes the triangle named in a misfit the same on
    // every run.
    std::vector<Wanted> byPlace = wanted;
    std::sort(byPlace.begin(), byPlace.end(), [](const Wanted& a, const Wanted& b) { return std::tie(a.at, a.triangle) < std::tie(b.at, b.triangle); });
    for (size_t i = 0; i < byPlace.size(); ++i) {
      // In a strip of five corners the third belongs to all three triangles, so its u appears
      // three times at one place. Triangles that did not change ask for the base's word, so moving
      // the corner in just one of them is a conflict. Comparing neighbours is enough once the list
      // is sorted, and the continue writes and counts each place once.
      if (i > 0 && byPlace[i].at == byPlace[i - 1].at) {
        if (byPlace[i].word != byPlace[i - 1].word) {
          misfit(triangleName(byPlace[i].triangle) + ": a corner it shares with another triangle would take two texel positions");
        }
        continue;
      }
      patch.put(byPlace[i].at, byPlace[i].word, 2, mesh + " corner");
    }
    for (size_t t = 0; t < base.triangles.size(); ++t) {
      Triangle& target = meant.meshes[m].triangles[t];
      for (size_t s = 0; s < 3; ++s) {
        // Each triangle added six words, u before v for slots 0, 1, 2: the u of triangle 2, slot 1
        // is at 14 and its v at 15.
        target.u[s] = fixed4SignedToReal(wanted[6 * t + 2 * s].word);
        target.v[s] = fixed4SignedToReal(wanted[6 * t + 2 * s + 1].word);
      }
    }
  }
}

// ---- Bones ----

uint64_t boneAt(const Model& model, size_t b) {
  return uint64_t{model.header[mf::kWordMeshSection]} + model.boneTableOffset + uint64_t{mf::kBoneEntrySize} * b;
}

void patchBones(const Side& o, const Side& n, const Side& r, Patcher& patch, Model& meant) {
  // Rotation, translation and scale: nine 16-bit fields one after the other.
  static_assert(mf::kBoneTranslationAt == mf::kBoneRotationAt + 6 && mf::kBoneScaleAt == mf::kBoneTranslationAt + 6);
  // Compares the 16-bit words of the edit and the reference, not the loaded floats, and copies the
  // word over unconverted. The edit's loaded float can then go into `meant` as it is, since the
  // same word loads as the same value.
  for (size_t b = 0; b < o.model.bones.size(); ++b) {
    const std::string what = "bone " + std::to_string(b);
    // Parents are compared but not written, so a changed hierarchy is refused.
    if (n.model.bones[b].parent != r.model.bones[b].parent) misfit(what + ": another parent in the edit");
    // Each file's own header and bone table offset are used, since the three may place the table
    // differently.
    const uint64_t at = boneAt(o.model, b), editedAt = boneAt(n.model, b), beforeAt = boneAt(r.model, b);
    const Bone& now = n.model.bones[b];
    Bone& target = meant.bones[b];
    for (uint32_t f = 0; f < 9; ++f) {
      // Field 7, for example, lies at 2 + 14 = 16, the second scale (14 + 2), and k = 7 % 3 = 1
      // picks the same component of the loaded scale.
      const uint32_t field = mf::kBoneRotationAt + 2 * f;
      const uint16_t value = u16At(n.bytes, editedAt + field);
      if (value == u16At(r.bytes, beforeAt + field)) continue;
      patch.put(at + field, value, 2, what);
      const uint32_t k = f % 3;
      if (f < 3) target.rotation[k] = now.rotation[k];
      else if (f < 6) target.translation[k] = now.translation[k];
      else target.scale[k] = now.scale[k];
    }
  }
}

// ---- Textures ----

// The file positions of every palette's data and every image's pixels, found as the reader finds
// them.
struct TexturePlaces {
  std::vector<uint64_t> palettes;
  std::vector<uint64_t> pixels;
};

TexturePlaces texturePlaces(const Side& o) {
  const Model& model = o.model;
  TexturePlaces out;
  // No offsets to this data are kept in the model, so the positions are added up from the
  // section's start: header, texture entries, the skipped bytes, then the palettes and the images.
  const uint64_t section = model.header[mf::kWordTextureSection];
  uint64_t block = alignToBlock(section + mf::kTextureHeaderSize + uint64_t{mf::kTextureEntrySize} * model.textureCount +
                                mf::kPaletteSkipBase + uint64_t{mf::kPaletteSkipEach} * model.paletteCount);
  for (uint32_t p = 0; p < model.paletteCount; ++p) {
    out.palettes.push_back(block + mf::kBlockLeadIn);
    block += mf::kBlockLeadIn + mf::kPaletteSize;
    // The gap lies between palettes only, so their data starts 32 + 1024 + 96 = 1152 bytes apart,
    // and the images follow the last palette directly.
    if (p + 1 < model.paletteCount) block += mf::kPaletteGap;
  }
  uint64_t pixels = block;
  for (const Image& image : model.images) {
    pixels = alignToBlock(pixels) + mf::kBlockLeadIn;
    // An image without pixels still gets a position, so that the list can be indexed by image
    // number.
    out.pixels.push_back(pixels);
    if (image.width > 0 && image.height > 0) pixels += uint64_t(image.width) * uint64_t(image.height);
  }
  return out;
}

uint32_t rgbaAt(const uint8_t* texels, size_t l) {
  // The integer's byte order is the machine's, which is fine for comparing colours and as a map
  // key. For the file, the four bytes are taken apart again and put in order explicitly.
  uint32_t value = 0;
  std::memcpy(&value, texels + 4 * l, 4);
  return value;
}

// The stored alpha (0..128 first) a texel's alpha comes from, when one gives it.
std::optional<uint8_t> storedAlpha(uint8_t alpha) {
  // Goes through the stored values upwards and returns the first that reads as this alpha: 255
  // comes from 128, and 127 from 64 (64 x 255 / 128, rounded down). Some alphas have no source,
  // such as 254, because 127 gives 253 and 128 already gives 255.
  for (uint32_t a = 0; a < 256; ++a) {
    if (std::min<uint32_t>(a * 255 / 128, 255) == alpha) return static_cast<uint8_t>(a);
  }
  return std::nullopt;
}

void patchTextures(const Side& o, const Side& n, const Side& r, Patcher& patch, Model& meant) {
  // Handles one texture after another on the meant images and palettes, so a later texture sees
  // the pixel indices and palette entries that earlier ones changed. Texels keep their index, move
  // to an entry that has the colour, or wait in `pending` for a new entry.
  const TexturePlaces places = texturePlaces(o);
  for (size_t t = 0; t < o.model.textures.size(); ++t) {
    const Texture &now = n.model.textures[t], &then = r.model.textures[t];
    if (now.width == then.width && now.height == then.height && now.pixels == then.pixels) continue;
    const std::string what = "texture " + std::to_string(t);
    Texture& target = meant.textures[t];
    if (now.width != target.width || now.height != target.height || now.pixels.size() != target.pixels.size()) {
      misfit(what + ": " + std::to_string(now.width) + " x " + std::to_string(now.height) + " in the edit, " +
             std::to_string(target.width) + " x " + std::to_string(target.height) + " in the base");
    }
    // If the reference has another number of texels, they cannot be compared one by one, and every
    // texel of the edit counts as changed.
    const bool sameSize = then.pixels.size() == now.pixels.size();
    Image& image = meant.images[target.imageIndex];
    Palette& palette = meant.palettes[target.paletteIndex];
    const size_t texels = now.pixels.size() / 4;
    // A texture may be larger than its image. Texels beyond the image have no index byte to
    // change, so an edit there is a misfit.
    const size_t readable = std::min(image.pixels.size(), texels);
    const std::array<uint8_t, 1024> colours = texelsOfPalette(palette);
    std::vector<size_t> changed, pending;
    for (size_t l = 0; l < texels; ++l) {
      const uint32_t colour = rgbaAt(now.pixels.data(), l);
      if (sameSize && colour == rgbaAt(then.pixels.data(), l)) continue;
      if (l >= readable) misfit(what + ": texel " + std::to_string(l) + " lies past its image's pixels");
      changed.push_back(l);
      // Only this texture's meant texels change here. Another texture on the same image keeps its
      // own until its turn, and the read-back catches it if they end up disagreeing with the
      // patched image.
      std::memcpy(target.pixels.data() + 4 * l, &colour, 4);
      // When the present index already shows the colour it stays, even if an earlier entry of the
      // palette holds the same colour.
      if (rgbaAt(colours.data(), image.pixels[l]) == colour) continue;
      size_t entry = 0;
      while (entry < 256 && rgbaAt(colours.data(), entry) != colour) ++entry;
      if (entry < 256) image.pixels[l] = static_cast<uint8_t>(entry);
      else pending.push_back(l);
    }
    if (!pending.empty()) {
      // Colours the palette lacks go to entries that no texel of a texture drawn with it reads,
      // the texels about to take them aside.
      std::vector<bool> aside(image.pixels.size(), false);
      for (size_t l : pending) aside[l] = true;
      std::array<bool, 256> read{};
      // Looks at every texture that uses this palette, on any image, this one included. Indices
      // reassigned above already count with their new value. An entry used only by the texels set
      // aside counts as unread and can be overwritten.
      for (const Texture& other : meant.textures) {
        if (other.paletteIndex != target.paletteIndex) continue;
        const Image& its = meant.images[other.imageIndex];
        const size_t count = std::min<size_t>(its.pixels.size(), size_t{other.width} * other.height);
        for (size_t l = 0; l < count; ++l) {
          if (other.imageIndex != target.imageIndex || !aside[l]) read[its.pixels[l]] = true;
        }
      }
      std::map<uint32_t, uint8_t> added;
      size_t free = 0;
      for (size_t l : pending) {
        const uint32_t colour = rgbaAt(now.pixels.data(), l);
        // Each new colour takes one entry, however many texels show it. `free` only moves forward,
        // past the entry just given out, so two new colours cannot get the same one.
        auto it = added.find(colour);
        if (it == added.end()) {
          while (free < 256 && read[free]) ++free;
          if (free == 256) {
            misfit(what + ": its new colours need more palette entries than palette " + std::to_string(target.paletteIndex) +
                   " has unread");
          }
          uint8_t rgba[4];
          std::memcpy(rgba, &colour, 4);
          const std::optional<uint8_t> alpha = storedAlpha(rgba[3]);
          if (!alpha) misfit(what + ": alpha " + std::to_string(rgba[3]) + " is none a palette holds");
          uint8_t* entry = palette.data() + 4 * free;
          entry[0] = rgba[0];
          entry[1] = rgba[1];
          entry[2] = rgba[2];
          entry[3] = *alpha;
          // The file stores the entries with bits 3 and 4 of the index exchanged: display entry 10
          // is stored entry 18, 72 bytes into the palette's data. The meant palette is in display
          // order and takes the entry at `free` itself.
          patch.put(places.palettes[target.paletteIndex] + 4 * mf::permutePaletteEntry(static_cast<uint32_t>(free)),
                    uint32_t{rgba[0]} | uint32_t{rgba[1]} << 8 | uint32_t{rgba[2]} << 16 | uint32_t{*alpha} << 24, 4, what);
          it = added.emplace(colour, static_cast<uint8_t>(free++)).first;
        }
        image.pixels[l] = it->second;
      }
    }
    // Written last because the indices of pending texels are settled only once their palette
    // entries are chosen. One byte per pixel, row after row, lets the texel number serve as the
    // offset.
    for (size_t l : changed) patch.put(places.pixels[target.imageIndex] + l, image.pixels[l], 1, what);
  }
}

// ---- Reading back ----

bool sameFloats(std::span<const float> a, std::span<const float> b) {
  // Bit for bit, NaNs too; an empty list may have no storage at all.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

// The first table in which the two models read otherwise, or nothing.
std::string firstDifference(const Model& a, const Model& b) {
  // Counts are compared before contents, at each level, because the loops below run over a's
  // tables and index b's with the same numbers.
  if (a.header != b.header || a.meshCount != b.meshCount || a.skinEntryCount != b.skinEntryCount ||
      a.boneCount != b.boneCount || a.meshTableOffset != b.meshTableOffset ||
      a.vertexSkinTableOffset != b.vertexSkinTableOffset || a.boneTableOffset != b.boneTableOffset ||
      a.normalSkinTableOffset != b.normalSkinTableOffset) {
    return "the headers";
  }
  if (a.textureCount != b.textureCount || a.paletteCount != b.paletteCount || a.imageCount != b.imageCount ||
      a.palettes != b.palettes) {
    return "the palettes";
  }
  for (size_t i = 0; i < a.images.size(); ++i) {
    const Image &x = a.images[i], &y = b.images[i];
    if (x.width != y.width || x.height != y.height || x.pixels != y.pixels) return "image " + std::to_string(i);
  }
  for (size_t t = 0; t < a.textures.size(); ++t) {
    const Texture &x = a.textures[t], &y = b.textures[t];
    if (x.imageIndex != y.imageIndex || x.paletteIndex != y.paletteIndex || x.width != y.width || x.height != y.height ||
        x.pixels != y.pixels) {
      return "texture " + std::to_string(t);
    }
  }
  for (size_t i = 0; i < a.bones.size(); ++i) {
    const Bone &x = a.bones[i], &y = b.bones[i];
    if (x.parent != y.parent || !sameFloats(x.rotation, y.rotation) || !sameFloats(x.translation, y.translation) ||
        !sameFloats(x.scale, y.scale)) {
      return "bone " + std::to_string(i);
    }
  }
  for (size_t m = 0; m < a.meshes.size(); ++m) {
    const Mesh &x = a.meshes[m], &y = b.meshes[m];
    const std::string mesh = "mesh " + std::to_string(m);
    if (x.defaultBone != y.defaultBone || x.vertexCount != y.vertexCount || x.normalCount != y.normalCount ||
        x.groupCount != y.groupCount || x.vertices != y.vertices || x.normals != y.normals) {
      return mesh + " vertices and normals";
    }
    // Only the groups' own fields are compared, not their corner lists: patchCorners updates the
    // triangles of the meant model, while its lists still hold the base's u and v. The triangles
    // further down cover the corners.
    for (size_t g = 0; g < x.groups.size(); ++g) {
      const PrimitiveGroup &p = x.groups[g], &q = y.groups[g];
      if (p.flags != q.flags || p.textureIndex != q.textureIndex || p.count != q.count || p.dataOffset != q.dataOffset) {
        return mesh + " group " + std::to_string(g);
      }
    }
    for (const bool normals : {false, true}) {
      const SkinTable &p = normals ? x.normalSkins : x.vertexSkins, &q = normals ? y.normalSkins : y.vertexSkins;
      bool same = p.records.size() == q.records.size() && p.influences.size() == q.influences.size();
      for (size_t j = 0; same && j < p.records.size(); ++j) {
        same = p.records[j].first == q.records[j].first && p.records[j].influenceCount == q.records[j].influenceCount &&
               p.records[j].defaultBound == q.records[j].defaultBound;
      }
      for (size_t i = 0; same && i < p.influences.size(); ++i) {
        const Influence &u = p.influences[i], &v = q.influences[i];
        same = u.offsetX == v.offsetX && u.offsetY == v.offsetY && u.offsetZ == v.offsetZ && u.boneIndex == v.boneIndex &&
               u.weight == v.weight;
      }
      if (!same) return mesh + (normals ? " normal skins" : " vertex skins");
    }
    if (x.triangles.size() != y.triangles.size()) return mesh + " triangles";
    for (size_t t = 0; t < x.triangles.size(); ++t) {
      const Triangle &p = x.triangles[t], &q = y.triangles[t];
      if (p.name != q.name || p.textureIndex != q.textureIndex || p.vertex != q.vertex || p.normal != q.normal ||
          p.u != q.u || p.v != q.v) {
        return mesh + " triangle " + std::to_string(t);
      }
    }
  }
  const auto sameWords = [](const std::optional<std::vector<uint32_t>>& x, const std::optional<std::vector<uint32_t>>& y) { return x == y; };
  bool auxSame = a.auxHeader == b.auxHeader && a.auxShorts == b.auxShorts && sameWords(a.auxWordsA, b.auxWordsA) &&
                 sameWords(a.auxWordsB, b.auxWordsB) && sameWords(a.auxWordsC, b.auxWordsC) &&
                 a.auxEntries.has_value() == b.auxEntries.has_value() && a.auxFloats.has_value() == b.auxFloats.has_value();
  if (auxSame && a.auxEntries) {
    for (size_t i = 0; auxSame && i < a.auxEntries->size(); ++i) auxSame = (*a.auxEntries)[i].values == (*b.auxEntries)[i].values;
  }
  if (auxSame && a.auxFloats) auxSame = sameFloats(*a.auxFloats, *b.auxFloats);
  return auxSame ? std::string() : "the auxiliary tables";
}

}  // namespace

// With an empty reference the base itself takes its place, so everything the passes compare is
// written where the edit differs from the base. With a reference, only what the edit changed
// against it is carried over: if the reference has 5, the edit 8 and the base 6, the base gets 8,
// but where edit and reference both have 5 the base keeps its 6.
ModelPatch patchModel(std::span<const uint8_t> original, std::span<const uint8_t> edited,
                      std::span<const uint8_t> reference) {
  ModelPatch out;
  try {
    const Side o = load(original, "the base");
    const Side n = load(edited, "the edit");
    std::optional<Side> loadedReference;
    if (!reference.empty()) loadedReference = load(reference, "the reference");
    const Side& r = loadedReference ? *loadedReference : o;
    checkCounts(o.model, n.model, "the edit");
    if (loadedReference) checkCounts(o.model, r.model, "the reference");

    Patcher patch{std::vector<uint8_t>(original.begin(), original.end())};
    // Starts as the base and receives each change next to its bytes, so it describes what the
    // patched file should load as.
    Model meant = o.model;
    patchSkins(o, n, r, false, patch, meant);
    patchSkins(o, n, r, true, patch, meant);
    patchCorners(o, n, r, patch, meant);
    patchBones(o, n, r, patch, meant);
    patchTextures(o, n, r, patch, meant);

    // Tables of the base may share bytes (any layout the reader accepts is the base's to have):
    // what the patched bytes read as must be what was meant, value for value.
    Model back;
    if (auto error = loadModel(back, patch.bytes.data(), patch.bytes.size())) {
      misfit("the patched bytes do not load: " + formatLoadError("model.zvm", *error));
    }
    // For instance, if two meshes of the base point at the same vertices, moving one in mesh 0
    // moves it in mesh 1 too. `meant` has the move in mesh 0 only, so the result names mesh 1 and
    // the patch is refused.
    if (const std::string differs = firstDifference(back, meant); !differs.empty()) {
      misfit(differs + " would read otherwise: the base's tables share bytes the edit changes");
    }
    out.bytes = std::move(patch.bytes);
    out.changedValues = patch.changed;
  } catch (const Misfit& m) {
    // Drops whatever was set, so a refused edit returns no bytes and no count, only the line that
    // says why. Exceptions of other types pass through to the caller.
    out = ModelPatch{};
    out.misfit = m.line;
  }
  return out;
}
