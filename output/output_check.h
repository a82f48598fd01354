// The checks every writing command makes on its output's name before any work, so that no program
// writes over one of its inputs or over a file a user keeps of another kind.
#pragma once

#include <span>
#include <string>

// What a command writes, by which its output's name and any file already there are judged.
enum class OutputKind { Png, Glb, Gltf, GltfBuffer, Bundle, Model, Html, ArchiveImage };

// Empty when `out` may be written as `kind`, else one line naming `out` and saying why not:
//  - the name lacks the extension of what is written (".png", ".glb", ".gltf", ".zvb", ".zvm", in
//    any letter case); an archive image may have any name but one of those or ".zva";
//  - `out` is the same file as one of `inputs` (same device and inode, whatever the spelling);
//  - `out` is a folder;
//  - a file already there holds another kind than `kind`, by its first bytes (a PNG, a GLB, a
//    gzip stream such as a Bundle, JSON such as a .gltf): only a file of its own kind is replaced
//    (an archive image is judged by existingImageRefusal instead);
//  - a glTF's buffer (".bin", a name archive images often carry too) replaces a file only when the
//    .gltf of the same name beside it names that file as its buffer.
std::string outputRefusal(const std::string& out, OutputKind kind, std::span<const std::string> inputs);

// An archive image is the file a user can least afford to lose, and its bytes tell nothing sure
// of what it is: an output image that exists, whatever it holds, is replaced only when asked
// (`replace`). Empty when `out` does not exist or may be replaced, else one line naming it and the
// ways out: another name, --force, and `otherWay` when given ("--in-place to patch IMAGE itself").
// One that may be replaced is still refused when it cannot be written (replacementRefusal).
std::string existingImageRefusal(const std::string& out, bool replace, const std::string& otherWay = {});

// A file name as a relative URI, as a .gltf names the files beside it: every byte but the
// unreserved ones percent-encoded, so names with spaces, "#" or "%" still lead to the file.
std::string fileNameUri(const std::string& fileName);

// The checks on a folder a command writes files into, before any work. A refusal is one line
// naming `dir`; the first kind is a mistake on the command line, the second one of the system.
//  - outputFolderRefusal: `dir` is a file (or something else that is not a folder), a folder on
//    its way is a file, or `dir` does not exist yet and its name ends in the extension of a file
//    the programs read or write (`zavel export dump hero.glb` meant one file);
//  - unwritableFolder: `dir`, or the nearest folder on its way that exists, takes no new file.
std::string outputFolderRefusal(const std::string& dir);
std::string unwritableFolder(const std::string& dir);
