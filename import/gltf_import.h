#pragma once
// Import of a glTF 2.0 file (binary or text with its own files) back into a model file and
// animation sets: the other half of export/gltf_export.h. Plain C++: no Qt, no OpenGL.
//
// The root's half turn and scale are undone (the scale is read back from what the export
// recorded, or given); each mesh becomes a model mesh with one triangle-list group per texture;
// the skin's joints become the bones, each parent before its child; every image becomes an image
// and a palette, exactly; every clip becomes an animation, sampled at every viewer tick and
// encoded with the format's key codes. What the export recorded in its extras (the members it
// came from, mesh, bone, texture and vertex numbers, set and animation numbers) is used only
// after it has been checked against what the file itself says.
//
// With a base (the file the glTF was exported from), a member whose import equals the import of
// the base's own export is the base's member, byte for byte: an unedited export gives the base
// back, and an edit of the geometry leaves the animation sets as they were, and the reverse. An
// edited model that keeps the base's counts and structure is patched into the base's bytes
// (formats/model/model_patch.h): every byte the edit does not change stays the base's.
//
// A base is refused when the glTF cannot have come from it: by the members the export recorded,
// or, where an editor kept none of its records, by the triangles at rest. An edit whose bones
// differ from the base's in number or parents is refused too, unless `newSkeleton`: that is most
// often an editor's save that made a bone of every node, not an edit.
//
// In steps: import/gltf_scene.h reads the file into a plain scene, the only step that knows glTF's
// library; import/import_members.h builds the members from the scene. Another input format would
// add its own first step and an entry beside this one.

#include <cstdint>
#include <span>
#include <string>

#include "formats/model/model.h"
#include "import/import_members.h"

// Imports the glTF held in bytes. `baseDir` is where a text glTF's separate files are looked
// for (empty: none may be read). Never crashes on damaged input: a file that cannot be read, or
// holds what the formats cannot, gives an error and no members.
ImportResult importGltf(std::span<const uint8_t> bytes, const std::string& baseDir, const ImportOptions& options,
                        const ImportBase* base = nullptr);
