#include "import/import_members.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "export/clip_sampling.h"
#include "export/gltf_export.h"
#include "formats/anim/anim_patch.h"
#include "formats/anim/animation.h"
#include "formats/model/model_patch.h"
#include "formats/model/model_writer.h"
#include "import/base_snap.h"
#include "import/gltf_scene.h"
#include "import/mesh_points.h"
#include "import/model_import.h"
#include "import/refusal.h"
#include "import/set_import.h"
#include "import/skeleton_import.h"

namespace {

double unitsPerMetreOf(const ImportScene& s, const ImportOptions& options) {
  if (options.unitsPerMetre) return *options.unitsPerMetre;
  if (const auto& k = s.recorded.unitsPerMetre; k && std::isfinite(*k) && *k > 0) return *k;
  return kDefaultUnitsPerMetre;
}

// What the import reads of a scene before anything is rounded: what a base's values may replace.
struct ReadValues {
  double unitsPerMetre = kDefaultUnitsPerMetre;
  ImportSkeleton skeleton;
  std::vector<MeshPoints> meshes;
};

ReadValues readValues(const ImportScene& s, const ImportOptions& options) {
  ReadValues v;
  v.unitsPerMetre = unitsPerMetreOf(s, options);
  const gltf::Mat unroot = gltf::unrootMatrix(v.unitsPerMetre);
  v.skeleton = readSkeleton(s, unroot);
  v.meshes = readMeshPoints(s, v.skeleton, unroot);
  return v;
}

// The values rounded and written: the model file and the sets.
ImportedMembers writeMembers(const ImportScene& s, const ReadValues& v, const ImportOptions& options,
                             std::vector<std::string>& notes) {
  const RestPose rest = restPose(v.skeleton);
  const ModelDescription description = buildModel(s, v.skeleton, rest, v.meshes, {options.quantize, options.strips});
  ImportedMembers out;
  std::string error;
  if (!writeModel(description, out.model, error)) refuse("model: " + error);
  out.sets = buildSets(s, v.skeleton, rest, gltf::unrootMatrix(v.unitsPerMetre), notes);
  return out;
}

ImportedMembers importOnce(const ImportScene& s, const ImportOptions& options, std::vector<std::string>& notes) {
  return writeMembers(s, readValues(s, options), options, notes);
}

// Rounding to the file's integers can put a value on the other side of a half once the file's
// export is read back (a normal normalised again, a bind position skinned from rounded offsets).
// The import settles on a file whose own export imports as itself, so that importing the export
// of an import changes nothing. settledOffsets has already done most of it in process, so the
// first round mostly confirms; a value the glTF's single-precision floats put on the other side of
// a half takes another.
constexpr int kSettleRounds = 8;

// The export of `model` with `members`' sets, read back as a scene: what an unedited round trip
// of those members gives the import.
ImportScene exportAgain(const Model& model, const ImportedMembers& members, const ExportOptions& options) {
  AnimSetMembers sets{};
  for (size_t k = 0; k < 4; ++k) {
    if (members.sets[k]) sets[k] = *members.sets[k];
  }
  std::vector<uint8_t> glb;
  ExportReport report;
  exportGltf(model, sets, options, glb, report);
  return readGltfScene(glb, "");
}

// `members`, the import of `s`, settled: the rounds import the import's own exports. Where they
// run out first, a note says so: the file's own export would import as another file.
ImportedMembers settle(const ImportScene& s, ImportedMembers members, const ImportOptions& options, std::vector<std::string>& notes) {
  ExportOptions again;
  again.unitsPerMetre = unitsPerMetreOf(s, options);
  again.maxInfluences = kMaxExportInfluences;
  ImportOptions same = options;
  same.unitsPerMetre = again.unitsPerMetre;
  for (int round = 0; round < kSettleRounds; ++round) {
    Model model;
    if (loadModel(model, members.model.data(), members.model.size())) return members;
    const ImportScene exported = exportAgain(model, members, again);
    std::vector<std::string> unused;
    ImportedMembers next = importOnce(exported, same, unused);
    if (next == members) return members;
    members = std::move(next);
  }
  notes.push_back("not settled in " + std::to_string(kSettleRounds) +
                  " rounds: the file's own export imports as another file, so a second round trip changes it");
  return members;
}

// What a base the glTF was not exported from is refused with, however that is found.
std::string notExportedFrom(const ImportBase& base, const std::string& member) {
  return base.name + ": its " + member + " is not the one the glTF was exported from";
}

// The base's members checked against the stamps the export recorded; false when it recorded none.
bool checkBase(const ImportScene& s, const ImportBase& base) {
  if (!s.recorded.sources) return false;
  for (const SourceStamp& m : *s.recorded.sources) {
    const std::string& name = m.name;
    const std::vector<uint8_t>* bytes = nullptr;
    if (name.size() == 5 && name[0] >= '1' && name[0] <= '4' && name.substr(1) == ".zva") {
      const auto& set = base.members.sets[static_cast<size_t>(name[0] - '1')];
      if (!set) refuse(base.name + ": has no " + name + ", which the glTF was exported with");
      bytes = &*set;
    } else {
      bytes = &base.members.model;
    }
    const SourceMember stamp = stampMember(name, *bytes);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", stamp.crc32);
    if (m.crc32 != crc) refuse(notExportedFrom(base, name));
  }
  return true;
}

// Every triangle's corners at rest, where the viewer puts them, the meshes one after another.
std::vector<std::array<Vec3d, 3>> restTriangles(const Model& model) {
  std::vector<std::array<Vec3d, 3>> out;
  sampleClip(model, {}, false, [&](const TickPose& pose) {
    for (size_t m = 0; m < model.meshes.size(); ++m) {
      const std::span<const Vec3d> at = pose.positions[m];
      for (const Triangle& t : model.meshes[m].triangles) out.push_back({at[t.vertex[0]], at[t.vertex[1]], at[t.vertex[2]]});
    }
  });
  return out;
}

// How far a corner at rest may lie from the base's and still be its own. An editor that turns the
// bones (Blender's default import points each at its child) has them rounded to the file's
// hundredths of a degree, which moves a corner a metre out by up to 1.7 units: measured, up to 2.4
// units on the sample models. The nearest triangle of another sample model lies 30 units away.
constexpr double kRestCornerNoise = 4.0;  // units, each axis

// Where an editor kept none of the export's records, the triangles at rest tell whether the glTF
// can have come from the base: mesh numbers and vertex numbers may be gone, places stay. An edit
// moves, adds or removes some triangles; a glTF of another model shares few or none, so more than
// half of the edit's triangles must lie on the base's.
void checkRestTriangles(const ImportBase& base, const Model& was, const Model& edited) {
  const std::vector<std::array<Vec3d, 3>> ours = restTriangles(was), theirs = restTriangles(edited);
  if (theirs.empty()) return;
  // The base's triangles by the cell of their centre; a match's centre lies in a neighbouring cell.
  constexpr double kCell = 8 * kRestCornerNoise;
  const auto cellOf = [&](const std::array<Vec3d, 3>& t) {
    std::array<int64_t, 3> c{};
    for (size_t i = 0; i < 3; ++i) c[i] = static_cast<int64_t>(std::floor((t[0][i] + t[1][i] + t[2][i]) / 3 / kCell));
    return c;
  };
  std::map<std::array<int64_t, 3>, std::vector<size_t>> cells;
  for (size_t k = 0; k < ours.size(); ++k) cells[cellOf(ours[k])].push_back(k);
  const auto near = [](const Vec3d& a, const Vec3d& b) {
    return std::fabs(a[0] - b[0]) <= kRestCornerNoise && std::fabs(a[1] - b[1]) <= kRestCornerNoise && std::fabs(a[2] - b[2]) <= kRestCornerNoise;
  };
  const auto same = [&](const std::array<Vec3d, 3>& a, const std::array<Vec3d, 3>& b) {
    return std::all_of(a.begin(), a.end(), [&](const Vec3d& p) {
      return std::any_of(b.begin(), b.end(), [&](const Vec3d& q) { return near(p, q); });
    });
  };
  size_t found = 0;
  for (const auto& t : theirs) {
    const std::array<int64_t, 3> c = cellOf(t);
    bool match = false;
    for (int64_t dx = -1; dx <= 1 && !match; ++dx) {
      for (int64_t dy = -1; dy <= 1 && !match; ++dy) {
        for (int64_t dz = -1; dz <= 1 && !match; ++dz) {
          const auto it = cells.find({c[0] + dx, c[1] + dy, c[2] + dz});
          if (it == cells.end()) continue;
          match = std::any_of(it->second.begin(), it->second.end(), [&](size_t k) { return same(t, ours[k]); });
        }
      }
    }
    found += match ? 1 : 0;
  }
  if (2 * found <= theirs.size()) refuse(notExportedFrom(base, "model.zvm"));
}

// The edit's bones against the base's, in number and then parents; empty when they agree.
std::string skeletonDifference(const Model& was, const Model& edited) {
  if (edited.bones.size() != was.bones.size()) {
    return std::to_string(edited.bones.size()) + " bones where the base has " + std::to_string(was.bones.size());
  }
  for (size_t b = 0; b < was.bones.size(); ++b) {
    if (edited.bones[b].parent != was.bones[b].parent) {
      return "bone " + std::to_string(b) + "'s parent is bone " + std::to_string(edited.bones[b].parent) + " where the base's is bone " +
             std::to_string(was.bones[b].parent);
    }
  }
  return "";
}

// Bones whose frame at rest turned a quarter turn or more about the place the base has it: what
// Blender's glTF import does with its default Bone Dir, which points each bone at its child and
// saves the turned frames, the model staying where it was. Carried over, every skin offset and
// rest value changes, and the edit's rest values no longer apply the base's animations.
std::vector<size_t> turnedBones(const Model& was, const Model& edited) {
  std::vector<Matrix4> a, b;
  sampleClip(was, {}, false, [&](const TickPose& pose) { a.assign(pose.boneMatrices.begin(), pose.boneMatrices.end()); });
  sampleClip(edited, {}, false, [&](const TickPose& pose) { b.assign(pose.boneMatrices.begin(), pose.boneMatrices.end()); });
  std::vector<size_t> turned;
  for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
    const auto& p = a[k].m;
    const auto& q = b[k].m;
    if (std::hypot(p[12] - q[12], p[13] - q[13], p[14] - q[14]) > kRestCornerNoise) continue;
    // The cosine of the turn between the two frames, their axes taken at unit length.
    double trace = 0;
    for (int axis = 0; axis < 3; ++axis) {
      double dot = 0, la = 0, lb = 0;
      for (int i = 0; i < 3; ++i) {
        dot += double{p[4 * axis + i]} * q[4 * axis + i];
        la += double{p[4 * axis + i]} * p[4 * axis + i];
        lb += double{q[4 * axis + i]} * q[4 * axis + i];
      }
      trace += la > 0 && lb > 0 ? dot / std::sqrt(la * lb) : 1;
    }
    if ((trace - 1) / 2 < 0.01) turned.push_back(k);
  }
  return turned;
}

// An edited model written into the base's own bytes when it keeps the base's structure, so that
// every byte the edit does not change stays; otherwise the import's own file stays, and a note
// says why. The reference is what the base's unedited export imports as: values the edit and it
// agree on are the base's.
void patchIntoBase(const ImportBase& base, const ImportedMembers& reference, ImportResult& result) {
  ModelPatch patch = patchModel(base.members.model, result.members.model, reference.model);
  if (!patch.fits()) {
    result.notes.push_back("model.zvm: written anew, not patched into the base: " + patch.misfit);
    return;
  }
  result.notes.push_back("model.zvm: patched into the base, " + std::to_string(patch.changedValues) + " values changed");
  result.modelPatched = true;
  result.fromBase[0] = patch.bytes == base.members.model;
  result.members.model = std::move(patch.bytes);
}

// An edited set: the animations the edit changed appended to the base's set and its entries
// turned to them, every other byte the base's; otherwise the import's own set, and a note says why.
void patchSetIntoBase(const ImportBase& base, const ImportedMembers& reference, size_t k, ImportResult& result) {
  const auto& was = base.members.sets[k];
  const auto& ref = reference.sets[k];
  auto& now = result.members.sets[k];
  if (!was || !ref || !now) return;
  const std::string name = std::to_string(k + 1) + ".zva";
  AnimSetPatch patch = patchAnimationSet(*was, *now, *ref);
  if (!patch.fits()) {
    result.notes.push_back(name + ": written anew, not patched into the base: " + patch.misfit);
    return;
  }
  result.notes.push_back(name + ": patched into the base, " + std::to_string(patch.changedAnimations) +
                         (patch.changedAnimations == 1 ? " animation" : " animations") + " changed");
  now = std::move(patch.bytes);
}

// An animation whose length differs from the base's (as its own export imports, so that a length
// the export cannot give back is not taken for an edit): the import has refused keys between the
// ticks (a clip saved at another frame rate), so this is a clip retimed on purpose, and a note
// says so rather than a tick going unnoticed.
void noteRetimedClips(const ImportedMembers& reference, const ImportedMembers& edit, std::vector<std::string>& notes) {
  for (size_t k = 0; k < 4; ++k) {
    if (!reference.sets[k] || !edit.sets[k]) continue;
    const std::string name = std::to_string(k + 1) + ".zva";
    AnimationSet was, now;
    if (readAnimationSet(*reference.sets[k], name, was) || readAnimationSet(*edit.sets[k], name, now)) continue;
    for (size_t a = 0; a < std::min(was.animations.size(), now.animations.size()); ++a) {
      const uint16_t before = was.animations[a].frameCount, after = now.animations[a].frameCount;
      if (before == after) continue;
      notes.push_back(name + " animation " + std::to_string(a) + ": " + std::to_string(after) + " ticks where the base has " +
                      std::to_string(before) + ", its keys on the ticks: taken as retimed on purpose");
    }
  }
}

// The import against a base: what the base's own export imports as is the reference; members
// that import the same are the base's, and edited ones are patched into its bytes where they fit.
void importOnBase(const ImportScene& s, const ImportOptions& options, const ImportBase& base, ImportResult& result) {
  const bool stamped = checkBase(s, base);
  Model model;
  if (auto error = loadModel(model, base.members.model.data(), base.members.model.size())) {
    refuse(formatLoadError(base.name, *error));
  }
  ExportOptions exportOptions;
  exportOptions.unitsPerMetre = unitsPerMetreOf(s, options);
  if (auto n = s.recorded.influences; n && *n >= 1 && *n <= kMaxExportInfluences) exportOptions.maxInfluences = static_cast<int>(*n);
  if (auto n = s.recorded.onlySet; n && *n >= -1 && *n < 4) exportOptions.onlySet = static_cast<int>(*n);
  const ImportScene again = exportAgain(model, base.members, exportOptions);
  const ReadValues baseValues = readValues(again, options);
  const BaseSnap snap(baseValues.skeleton, baseValues.meshes);
  std::vector<std::string> unused;
  const ImportedMembers reference = settle(again, writeMembers(again, baseValues, options, unused), options, unused);
  ReadValues edit = readValues(s, options);
  const size_t taken = snap.snap(edit.skeleton, edit.meshes);
  result.members = settle(s, writeMembers(s, edit, options, result.notes), options, result.notes);
  noteRetimedClips(reference, result.members, result.notes);
  Model edited;
  if (!loadModel(edited, result.members.model.data(), result.members.model.size())) {
    if (!stamped) checkRestTriangles(base, model, edited);
    if (const std::string differs = skeletonDifference(model, edited); !differs.empty()) {
      // Blender makes a bone of every node and its glTF export leaves the nodes' extras out
      // unless asked: the import then cannot fold a bone's placing node into the bone, and
      // every bone number shifts. A skeleton changed on purpose is the rarer case.
      if (!options.newSkeleton) {
        refuse("model.zvm: " + differs + ", most likely a glTF saved by Blender with its default glTF export settings, which"
               " leave out the bones' numbers: export with Include > Custom Properties on, or through the zavel add-on;"
               " --new-skeleton keeps the edit's bones");
      }
      result.notes.push_back("model.zvm: " + differs + ": the edit's bones kept (--new-skeleton)");
    }
    if (const std::vector<size_t> turned = turnedBones(model, edited); turned.size() >= 2 && !options.newSkeleton) {
      std::string list;
      for (size_t b : turned) list += (list.empty() ? "" : ", ") + std::to_string(b);
      refuse("model.zvm: bones " + list + " turned a quarter turn or more at rest where the base has them, most likely a glTF that"
             " Blender imported with Bone Dir at its default (Temperance): import it in Blender with Bone Dir \"Blender (best for"
             " re-importing)\", or use the zavel add-on; --new-skeleton keeps the edit's bones");
    }
  }
  if (taken > 0 && reference.model != result.members.model) {
    result.notes.push_back(std::to_string(taken) + " bone, vertex and normal values within an editor's rounding noise of the base's taken as the base's");
  }
  if (reference.model == result.members.model) {
    result.members.model = base.members.model;
    result.fromBase[0] = true;
  } else {
    patchIntoBase(base, reference, result);
  }
  for (size_t k = 0; k < 4; ++k) {
    if (reference.sets[k] == result.members.sets[k]) {
      result.members.sets[k] = base.members.sets[k];
      result.fromBase[k + 1] = true;
    } else {
      patchSetIntoBase(base, reference, k, result);
    }
  }
}

}  // namespace

ImportResult importMembers(const ImportScene& scene, const ImportOptions& options, const ImportBase* base) {
  ImportResult result;
  try {
    if (base == nullptr) result.members = settle(scene, importOnce(scene, options, result.notes), options, result.notes);
    else importOnBase(scene, options, *base, result);
  } catch (const Refusal& r) {
    result.members = {};
    result.error = r.line;
  }
  return result;
}
