#pragma once
// The one loader of the files the programs are given: a bare model file (.zvm), an animation set
// (.zva) or a Bundle (.zvb). The viewer and zavel both read through it, so they take the same bytes
// from a file and offer the same animation sets.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "formats/model/model.h"

// By the text from the last "." of the whole path to its end, upper-cased.
enum class FileKind : int { Other = 0, Model = 1, AnimationSet = 2, Bundle = 3 };

// The extensions of the kinds but Other, as fileKind compares them.
inline constexpr std::array<std::pair<const char*, FileKind>, 3> kFileKindExtensions = {
    {{".ZVM", FileKind::Model}, {".ZVA", FileKind::AnimationSet}, {".ZVB", FileKind::Bundle}}};

// An extension longer than this, or no "." at all, is of kind Other.
inline constexpr size_t kMaxExtensionLength = 100;
// The largest bare model or set file read whole; the formats' offsets are 32-bit.
inline constexpr size_t kMaxInputFileSize = size_t{1} << 30;

FileKind fileKind(std::string_view path);

// Whether a file of this kind holds a model: a bare model file or a Bundle. An animation set alone
// does not, so nothing shows or exports it.
inline bool holdsModel(FileKind kind) { return kind == FileKind::Model || kind == FileKind::Bundle; }

// Reads a whole file (at most kMaxInputFileSize bytes) into one heap buffer. False with a message
// naming the file and the system's reason.
bool readWholeFile(const std::string& path, std::unique_ptr<uint8_t[]>& buffer, size_t& size,
                   std::string& error);

// A Bundle's members "1.zva" to "4.zva" as spans into the bytes that hold them; a null data() when
// absent.
using AnimSetMembers = std::array<std::span<const uint8_t>, 4>;

// The bytes of one input file. Every pointer points into buffer.
struct InputFile {
  std::string path;
  FileKind kind = FileKind::Other;
  std::unique_ptr<uint8_t[]> buffer;  // the whole file, or a Bundle's decompressed stream
  size_t size = 0;
  // The model file's bytes: the whole file, or a Bundle's "model.zvm". Null for a set file.
  const uint8_t* modelData = nullptr;
  size_t modelSize = 0;
  std::string modelName;  // how load errors name the model: the path, with ": model.zvm" in a Bundle
  // A Bundle's set members, spans into buffer.
  AnimSetMembers sets{};
  // A Bundle that stops short: why, in bundleCutReason's words ("the file is cut: ..."); else empty.
  // What it holds is read all the same, as the members' held bytes.
  std::string cut;
};

// Reads path as its kind says. Kind Other, a file that cannot be read and a Bundle without
// "model.zvm" fail with a one-line message naming the file.
bool readInputFile(const std::string& path, InputFile& input, std::string& error);

// loadModel on the input's model bytes. False with the loader's message (file, table, offset), led
// by the cut when the Bundle is cut: the damage then most likely is the cut's.
bool loadInputModel(const InputFile& input, Model& model, std::string& error);
