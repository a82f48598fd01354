/*
 * Imports in two steps: the bytes are read into a scene, where a Refusal becomes an error result,
 * and importMembers builds the result.
 */
#include "import/gltf_import.h"

#include "import/gltf_scene.h"
#include "import/refusal.h"

ImportResult importGltf(std::span<const uint8_t> bytes, const std::string& baseDir, const ImportOptions& options,
                        const ImportBase* base) {
  ImportScene scene;
  try {
    scene = readGltfScene(bytes, baseDir);
  } catch (const Refusal& r) {
    ImportResult result;
    result.error = r.line;
    return result;
  }
  return importMembers(scene, options, base);
}
