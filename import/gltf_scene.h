#pragma once
// The import's first step for glTF 2.0: the file's bytes to the plain scene (import/import_scene.h).
// The only place that knows the glTF library.

#include <cstdint>
#include <span>
#include <string>

#include "import/import_scene.h"

// Reads a binary glTF, or a text one whose separate files are read from `baseDir` (empty: none
// may be read) and below it only, each by a plain relative name, a buffer's file only when it
// holds its byteLength: any other is refused by name before it is read. Every accessor read is checked against its buffer view and buffer, every
// index against what it indexes, the node tree to be a tree; what cannot be read is refused
// (import/refusal.h) naming the element. Reads what the import uses and only that: the skin the
// meshes are drawn through, the meshes nodes draw, texel positions where a texture draws,
// influences where a skin does, clips where there are joints to move.
ImportScene readGltfScene(std::span<const uint8_t> bytes, const std::string& baseDir);
