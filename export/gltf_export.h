#pragma once
// Export of a loaded Model with its animation sets as one binary glTF 2.0 file (GLB), and the
// report that says how closely the file follows the viewer. The steps it runs are reusable on
// their own: sampling clips (export/clip_sampling.h), building primitives (export/primitives.h)
// and writing glTF (export/gltf_writer.h).
//
// The file: a root node turns the model half about X as the viewer draws it and scales it to
// metres; each bone is an outer node (translation, scale) holding an inner joint node (rotation),
// since a bone is parent * T * S * Rz * Ry * Rx and a glTF node T * R * S; one skin whose inverse
// bind matrices invert the rest pose; per mesh one primitive per texture, the corners unwelded
// per distinct (vertex, normal, u, v) and wound so the viewer's front faces are glTF's; every
// texture as a PNG in the binary chunk; and per animation of every offered set one clip of one
// key per viewer tick, starting at the selection.
//
// The report: per clip the largest distance between the file, evaluated at each key with glTF's
// skinning formula, and the pose pass at the same tick; the vertices the skin cannot carry
// exactly, and what was left out. Plain C++ on the model and pose code: no Qt, no OpenGL; each
// call has its own animation state and pose tables, so calls may run on several threads.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "export/clip_sampling.h"
#include "export/gltf_writer.h"
#include "export/primitives.h"
#include "formats/model/model.h"
#include "session/session.h"

// Model units per metre unless --scale says otherwise.
inline constexpr double kDefaultUnitsPerMetre = 10000.0;
// Exact means within this fraction of the model's size (its rest-pose bounding box diagonal).
inline constexpr double kExactTolerance = 1e-4;
// Influences per vertex: four by default, at most kMaxExportInfluences (two JOINTS/WEIGHTS sets).
inline constexpr int kDefaultInfluences = 4;

// A clip is named "<set name> <number>", by the sets' names of the session (kAnimationSetNames).

// One file the export came from ("model.zvm", "1.zva" ...): recorded in the file's extras so that
// an import can tell whether a base it is given is that file.
struct SourceMember {
  std::string name;
  uint64_t size = 0;
  uint32_t crc32 = 0;
};
SourceMember stampMember(std::string name, std::span<const uint8_t> bytes);

// The key under which the asset's extras hold what the export records.
inline constexpr const char* kExtrasKey = "zavel";

struct ExportOptions {
  int onlySet = -1;  // 0..3: export only this set's animations; -1: every set
  int maxInfluences = kDefaultInfluences;
  bool step = false;  // STEP interpolation instead of LINEAR
  double unitsPerMetre = kDefaultUnitsPerMetre;
  std::vector<SourceMember> sources;  // the members the model and sets came from, if known
};

// One clip (or the bind pose, set -1) and how far the file strays from the pose pass in it.
struct ClipReport {
  std::string name;
  int set = -1;
  int animation = 0;
  uint32_t keys = 0;
  double maxDistance = 0.0;              // model units, over every exported vertex and key
  double maxDistanceExactVertices = 0.0; // the same over the vertices not listed as inexact
};

// A vertex whose influences the skin cannot carry exactly, and why.
struct VertexNote {
  uint32_t mesh = 0;
  uint32_t vertex = 0;
  int influences = 0;          // in the skin record
  int kept = 0;                // joints the file gives it
  double droppedWeight = 0.0;  // weight of the influences beyond those kept (1 = all)
  double bindSpread = 0.0;     // largest distance between the influences' rest positions (units)
  double weightSum = 1.0;      // the record's weights as the pose pass adds them
  std::vector<int> missingBones;  // influences on bones the model does not have
  bool singularBone = false;   // an influence on a bone whose rest matrix has no inverse
  double maxDistance = 0.0;    // largest distance from the pose pass over every key (units)
};

struct ExportCounts {
  uint32_t meshes = 0;      // glTF meshes: the model's meshes that have triangles
  uint32_t primitives = 0;  // one per texture (or untextured) of each mesh
  uint32_t joints = 0;      // the model's bones
  uint32_t clips = 0;
  uint32_t keys = 0;        // over all clips
  uint32_t images = 0;      // textures of nonzero size
  uint32_t vertices = 0;    // exported corners (glTF vertices)
};

struct ExportReport {
  double modelSize = 0.0;
  bool exact = true;  // every clip and the bind pose within kExactTolerance of the model's size
  ExportCounts counts;
  std::vector<ClipReport> clips;  // the bind pose first
  std::vector<VertexNote> vertices;
  std::vector<std::string> leftOut;
};

// Exports model with the set members sets (those present) as a GLB into glb.
// Never fails on a Model that loadModel accepted: what cannot be carried is reported. A set the
// viewer would not offer (16 bytes or fewer, or failing the animation reader's checks for the
// model's bones) is left out and named in the report.
void exportGltf(const Model& model, const AnimSetMembers& sets, const ExportOptions& options,
                std::vector<uint8_t>& glb, ExportReport& report);

// The same export as a JSON .gltf with its buffer and PNG images as files beside it, named after
// `stem` (see gltf::writeGltf); the .gltf comes first.
void exportGltfFiles(const Model& model, const AnimSetMembers& sets, const ExportOptions& options,
                     const std::string& stem, std::vector<gltf::File>& files, ExportReport& report);

// The report as one JSON object, and as lines of text (each ending in a newline).
nlohmann::json reportJson(const ExportReport& report);
std::string reportText(const ExportReport& report);

// Every texture of nonzero size as a PNG, by texture number (empty for a texture of size 0).
// False with a message when libpng refuses one.
bool texturePngs(const Model& model, std::vector<std::vector<uint8_t>>& pngs, std::string& error);
