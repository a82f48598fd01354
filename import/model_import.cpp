/*
 * Turns mesh points into the description the model writer takes. buildModel settles bones, images
 * and textures first, because the triangle groups need the file's texture numbers, then runs
 * buildMesh per mesh. That welds and rounds the points, sorts the welded lists, renumbers the
 * corners to match and, for a skinned mesh, adds skin records. The records of all meshes collect
 * in one SkinEntries map, which buildModel lays out by bone at the end.
 */
#include "import/model_import.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "formats/model/model_format.h"
#include "import/refusal.h"
#include "import/strip_packets.h"
#include "import/texture_import.h"
#include "import/weld.h"

namespace mf = model_format;

namespace {

// One texture's triangles of a mesh, before the welded lists are put in order.
struct GroupCorners {
  int texture = -1;
  // These indices date from before the lists are sorted; buildMesh passes them through the remaps.
  std::vector<std::array<uint32_t, 2>> refs;  // welder index of vertex and normal
  std::vector<std::array<uint16_t, 2>> uv;
};

// One mesh's points after welding. Vertices and normals weld apart, so a corner carries an index
// into each list; both lists span all the mesh's primitives.
struct WeldedMesh {
  Welder vertices, normals;
  std::vector<GroupCorners> groups;  // in order of first use
};

WeldedMesh weldMesh(const MeshPoints& mesh) {
  WeldedMesh out;
  for (size_t pi = 0; pi < mesh.primitives.size(); ++pi) {
    const PrimitivePoints& p = mesh.primitives[pi];
    const std::string what = primitiveLabel(static_cast<size_t>(mesh.sceneMesh), pi);
    const size_t count = p.vertices.size();
    std::vector<uint32_t> vertexOf(count), normalOf(count);
    for (size_t i = 0; i < count; ++i) {
      const Point& v = p.vertices[i];
      std::array<int16_t, 3> stored{};
      for (int k = 0; k < 3; ++k) stored[k] = fitShort(v.value[k], what + " vertex " + std::to_string(i));
      vertexOf[i] = out.vertices.add(v, stored, wholeWeights(v.skin));
      const Point& n = p.normals[i];
      std::array<int16_t, 3> nstored{};
      // Rounded without the range check positions get: readPrimitive leaves each component between
      // -1 and 1.
      for (int k = 0; k < 3; ++k) nstored[k] = static_cast<int16_t>(std::nearbyint(n.value[k] * kNormalOne));
      normalOf[i] = out.normals.add(n, nstored, wholeWeights(n.skin));
    }
    // Primitives with the same texture share a group; untextured ones meet under -1.
    auto group = std::find_if(out.groups.begin(), out.groups.end(), [&](const GroupCorners& g) { return g.texture == p.texture; });
    if (group == out.groups.end()) {
      out.groups.push_back({p.texture, {}, {}});
      // push_back may move the vector's storage, so the iterator is taken afresh.
      group = out.groups.end() - 1;
    }
    for (size_t t = 0; t + 2 < p.triangles.size(); t += 3) {
      // A list's stored corners a, b, c are the viewer's clockwise c, b, a, which the export
      // writes as c, a, b: glTF's counter-clockwise order, started from its second corner.
      for (uint32_t c : {p.triangles[t + 1], p.triangles[t + 2], p.triangles[t]}) {
        // Corners 7, 8, 9 are pushed as 8, 9, 7, a rotation that keeps the winding.
        group->refs.push_back({vertexOf[c], normalOf[c]});
        group->uv.push_back(p.texels[c]);
      }
    }
  }
  return out;
}

// Per mesh and bone, the records of both skin tables.
using SkinEntries = std::map<std::pair<uint16_t, uint16_t>, std::pair<WriterSkinEntry, WriterSkinEntry>>;  // (mesh, bone)

// Skin records: the first influence (lowest bone) sets a record, the others add to it, so the
// entries go by bone; a single influence is rigid.
void addSkinRecords(Welder& welded, bool normalTable, const RestPose& rest, uint16_t meshNumber, const std::string& meshWhat,
                    WriterMesh& mesh, SkinEntries& entries) {
  // Comes before the copy below, which replaces the list buildMesh filled with the stored values
  // as they stand after settling, so that offsets and values agree.
  const auto offsets = settledOffsets(welded, normalTable, rest, meshWhat);
  (normalTable ? mesh.normals : mesh.vertices) = welded.stored;
  for (uint32_t r = 0; r < welded.points.size(); ++r) {
    const Point& p = welded.points[r];
    const std::vector<uint16_t> weight = wholeWeights(p.skin);
    for (size_t k = 0; k < p.skin.list.size(); ++k) {
      const uint16_t bone = p.skin.list[k].first;
      const std::array<int16_t, 3>& o = offsets[r][k];
      WriterSkinRecord rec{o[0], o[1], o[2], static_cast<uint16_t>(r), weight[k]};
      // The first use creates the entries of both tables, so a bone with records in one table has
      // an entry, perhaps empty, in the other.
      auto& entry = entries[{meshNumber, bone}];
      WriterSkinEntry& e = normalTable ? entry.second : entry.first;
      // A point on bones 2 and 5 puts its bone 2 record in first and its bone 5 record in added; a
      // point on bone 2 alone goes to rigid.
      if (p.skin.list.size() == 1) e.rigid.push_back(rec);
      else if (k == 0) e.first.push_back(rec);
      else e.added.push_back(rec);
    }
  }
}

WriterMesh buildMesh(const MeshPoints& points, size_t meshNumber, const std::vector<size_t>& fileTexture, uint8_t untextured,
                     const RestPose& rest, bool strips, SkinEntries& entries) {
  WeldedMesh welded = weldMesh(points);
  const std::vector<uint32_t> vertexRemap = welded.vertices.sortByIdentity();
  const std::vector<uint32_t> normalRemap = welded.normals.sortByIdentity();
  const std::string meshWhat = "mesh " + std::to_string(meshNumber);
  // Both limits are checked before corner and record indices are narrowed to 16 bits.
  if (welded.vertices.points.size() > 0x8000) refuse(meshWhat + ": " + std::to_string(welded.vertices.points.size()) + " vertices, past the file's 32768");
  if (welded.normals.points.size() > 0x8000) refuse(meshWhat + ": " + std::to_string(welded.normals.points.size()) + " normals, past the file's 32768");
  WriterMesh wm;
  for (const auto& v : welded.vertices.stored) wm.vertices.push_back(v);
  for (const auto& n : welded.normals.stored) wm.normals.push_back(n);
  for (const GroupCorners& g : welded.groups) {
    WriterGroup wg;
    wg.flags = static_cast<uint8_t>(mf::kKindList);
    wg.textureIndex = g.texture >= 0 ? static_cast<uint8_t>(fileTexture[static_cast<size_t>(g.texture)]) : untextured;
    for (size_t c = 0; c < g.refs.size(); ++c) {
      wg.corners.push_back({static_cast<uint16_t>(vertexRemap[g.refs[c][0]]), static_cast<uint16_t>(normalRemap[g.refs[c][1]]), g.uv[c][0], g.uv[c][1]});
    }
    if (strips) {
      // Packets are made from the renumbered corners and then replace them; the kind flag has to
      // change with them.
      wg.packets = stripPackets(wg.corners);
      wg.corners.clear();
      wg.flags = static_cast<uint8_t>(mf::kKindStrips);
    }
    wm.groups.push_back(std::move(wg));
  }
  if (wm.groups.size() > 65535) refuse(meshWhat + ": too many groups");
  if (points.skinned) {
    addSkinRecords(welded.vertices, false, rest, static_cast<uint16_t>(meshNumber), meshWhat, wm, entries);
    addSkinRecords(welded.normals, true, rest, static_cast<uint16_t>(meshNumber), meshWhat, wm, entries);
  }
  return wm;
}

}  // namespace

ModelDescription buildModel(const ImportScene& scene, const ImportSkeleton& skeleton, const RestPose& rest,
                            const std::vector<MeshPoints>& meshes, const ModelChoices& choices) {
  ModelDescription d;
  for (const RestBone& r : skeleton.rest) d.bones.push_back(r.bone);
  ImportedTextures textures = importTextures(scene, choices.quantize);
  d.images = std::move(textures.images);
  d.palettes = std::move(textures.palettes);
  // Copied rather than moved, because its size is read again for the untextured index.
  d.textures = textures.textures;
  // One past the last texture: with textures 0 to 2, an untextured group names 3.
  const auto untextured = static_cast<uint8_t>(std::min<size_t>(textures.textures.size(), 255));
  SkinEntries entries;
  for (size_t mi = 0; mi < meshes.size(); ++mi) {
    d.meshes.push_back(buildMesh(meshes[mi], mi, textures.fileTexture, untextured, rest, choices.strips, entries));
  }
  if (entries.size() > 65535) refuse("skin tables: " + std::to_string(entries.size()) + " entries, past the file's 65535");
  // Entries by bone, so that a record is set before anything adds to it.
  std::vector<std::pair<std::pair<uint16_t, uint16_t>, std::pair<WriterSkinEntry, WriterSkinEntry>*>> byBone;
  for (auto& [key, pair] : entries) byBone.push_back({key, &pair});
  // Stability keeps the meshes in order within a bone: (mesh, bone) keys (0, 1), (0, 4), (1, 1)
  // become (0, 1), (1, 1), (0, 4).
  std::stable_sort(byBone.begin(), byBone.end(), [](auto& a, auto& b) { return a.first.second < b.first.second; });
  for (auto& [key, pair] : byBone) {
    for (WriterSkinEntry* e : {&pair->first, &pair->second}) {
      e->mesh = key.first;
      e->bone = key.second;
      e->wide = true;
    }
    // Both tables get an entry per mesh and bone, so they stay parallel even where one side has no
    // records.
    d.vertexSkins.push_back(pair->first);
    d.normalSkins.push_back(pair->second);
  }
  return d;
}
