#pragma once
// An edited model written into the bytes of the model file it was made from, so that every byte
// the edit does not change stays as it was: the fields the reader passes over, the auxiliary
// tables, the layout, back-references, the wide or packed skin forms, filler and the order of the
// sections.
//
// Three files take part. The original is the file the edit started from, laid out by any tool in
// any way the reader accepts. The edited file and the reference are two models in the same terms,
// the edited one after the edit and the reference before it (for `zavel import --base`: the import
// of the edited glTF, and the import of the original's own export). A value the two agree on is the
// original's, whatever either holds, so what only their common path changed (rounding, welding,
// normals skinned as their vertices) stays the original's. A value they differ on is written where
// the reader of the original reads it, in the form the original stores it:
//
// - a skin influence's offset x, y, z and, for a record of more than one influence, its weight, in
//   the record the original's skin tables leave the vertex or normal with (a record a later set
//   discards is never read, and stays); the influences are paired by bone;
// - the stored point of a vertex or normal that no skin entry names (the pose pass takes it as its
//   offset on the mesh's default bone); the stored points of the others are not read by the pose
//   pass, and stay;
// - a corner's u and v words, triangles paired by texture and by their corners' vertex and normal
//   numbers, whatever order and first corner either file gives them; a corner that strips share
//   takes one value or the edit does not fit;
// - a bone's rest rotation, translation and scale;
// - a repainted texel as an index of the original's palette holding its colour, or else in an entry
//   of that palette no texel of any texture reads.
//
// The edit does not fit when the three differ in counts (meshes, vertices, normals, triangles,
// bones, textures), when an edited value has no place (another bone on a record, another parent,
// a triangle's corner numbers or texture, a weight the packed form's 255ths cannot hold exactly, a
// new colour with no free palette entry) or when the original's tables share bytes so that a write
// would change a value the edit keeps. The patched bytes are read back and checked against the
// values meant, so a layout the checks above miss still never gives a file that reads otherwise.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct ModelPatch {
  std::vector<uint8_t> bytes;   // the original's bytes with the edit's values in place; empty when it does not fit
  uint64_t changedValues = 0;   // fields (a coordinate, a weight, a u or v word, a pixel, a palette entry) changed
  std::string misfit;           // why the edit does not fit in place, one line; empty when it fits
  bool fits() const { return misfit.empty(); }
};

// original, edited and reference are whole model files; reference empty stands for the original
// itself (the edited file is then compared with the original's values directly). A file that does
// not load gives a misfit naming it.
ModelPatch patchModel(std::span<const uint8_t> original, std::span<const uint8_t> edited,
                      std::span<const uint8_t> reference = {});
