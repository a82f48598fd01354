#pragma once
// From a plain scene (import/import_scene.h) to a Bundle's members: the steps that build the
// model (import/skeleton_import.h, import/mesh_points.h, import/model_import.h) and the sets
// (import/set_import.h), settled so that the file's own export imports as itself; and, with a
// base, the base's members where the import agrees with the import of the base's own export, its
// values where an editor's noise is all that differs (import/base_snap.h), and an edit patched
// into its bytes. Each input format adds only a first step that reads its files into the scene.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "import/import_scene.h"

struct ImportOptions {
  std::optional<double> unitsPerMetre;  // --scale: overrides what the export recorded
  bool quantize = false;  // images of more than 256 colours (or alphas the palette lacks) reduced
  bool strips = false;    // triangles as strip packets instead of lists
  bool newSkeleton = false;  // --new-skeleton: with a base, the edit's bones may differ from its (count, parents)
};

// The members a Bundle holds: "model.zvm", then "1.zva" to "4.zva" (absent ones empty).
struct ImportedMembers {
  std::vector<uint8_t> model;
  std::array<std::optional<std::vector<uint8_t>>, 4> sets;
  bool operator==(const ImportedMembers&) const = default;
};

// The file that was exported: its members and what names them in messages.
struct ImportBase {
  std::string name;
  ImportedMembers members;
};

struct ImportResult {
  ImportedMembers members;
  std::string error;                // one line naming the element and the limit; empty on success
  std::vector<std::string> notes;   // what the import decided, a line each
  std::array<bool, 5> fromBase{};   // per member (model, sets): taken from the base unchanged
  bool modelPatched = false;        // the model is the base's bytes with the edit's values in place
};

// Imports a scene read from a file (import/gltf_scene.h). Never crashes on what the scene holds:
// what the formats cannot hold gives an error and no members.
ImportResult importMembers(const ImportScene& scene, const ImportOptions& options, const ImportBase* base = nullptr);
