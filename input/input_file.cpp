/*
 * Tells an input file's kind from its name, reads its bytes into one buffer and finds the model
 * and the animation sets in them. readInputFile asks fileKind first, then reads a bare file whole
 * or takes the stream that loadBundle gives. It leaves plain pointers into that buffer, so they
 * hold only while the InputFile keeps it. loadInputModel parses the model bytes afterwards and
 * needs a readInputFile that succeeded on a kind that holds a model.
 */
#include "input/input_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "formats/bundle/bundle.h"

// The dot counts towards the length: "a/model.zvm" has its dot at 7 of 11 characters, so ".zvm" is
// 4 long, becomes ".ZVM" and gives Model.
FileKind fileKind(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.size() - dot > kMaxExtensionLength) return FileKind::Other;
  std::string extension(path.substr(dot));
  // toupper is undefined for negative values, which a plain char above 127 can be, hence the cast
  // to unsigned char first.
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& [known, kind] : kFileKindExtensions) {
    if (extension == known) return kind;
  }
  return FileKind::Other;
}

// The buffer and size are written only on success, so a failed read leaves the caller's old ones
// as they were.
bool readWholeFile(const std::string& path, std::unique_ptr<uint8_t[]>& buffer, size_t& size,
                   std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  long length = -1;
  // The length is found by seeking to the end, so a pipe, which cannot seek, is refused here. A
  // failed seek leaves -1 and shares the branch of a failed ftell.
  if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
  if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    error = path + ": cannot read: " + std::strerror(errno);
    std::fclose(file);
    return false;
  }
  // Checked before the allocation, so an oversized file costs no memory. The cast is sound because
  // negative lengths have already returned.
  if (static_cast<unsigned long>(length) > kMaxInputFileSize) {
    error = path + ": file too large (" + std::to_string(length) + " bytes)";
    std::fclose(file);
    return false;
  }
  // One byte more, so an empty file still has a buffer to point at.
  auto bytes = std::make_unique<uint8_t[]>(static_cast<size_t>(length) + 1);
  const size_t got = std::fread(bytes.get(), 1, static_cast<size_t>(length), file);
  const bool readError = std::ferror(file) != 0;
  std::fclose(file);
  // A file that shrank after it was measured ends up here even though the stream reports no error.
  if (readError || got != static_cast<size_t>(length)) {
    error = path + ": cannot read: short read (" + std::to_string(got) + " of " + std::to_string(length) +
            " bytes)";
    return false;
  }
  buffer = std::move(bytes);
  size = got;
  return true;
}

bool readInputFile(const std::string& path, InputFile& input, std::string& error) {
  // Clears what an earlier read left, so no pointer into the old buffer outlives it.
  input = InputFile{};
  input.path = path;
  input.kind = fileKind(path);
  // A directory opens for reading like a file and fails only later, with a puzzling reason.
  struct stat info {};
  if (input.kind != FileKind::Other && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    error = path + ": is a directory, not a file";
    return false;
  }
  switch (input.kind) {
    case FileKind::Model:
      if (!readWholeFile(path, input.buffer, input.size, error)) return false;
      input.modelData = input.buffer.get();
      input.modelSize = input.size;
      input.modelName = path;
      return true;
    // The set's bytes are the whole buffer; modelData stays null and the sets array stays empty.
    case FileKind::AnimationSet:
      return readWholeFile(path, input.buffer, input.size, error);
    case FileKind::Bundle: {
      LoadedBundle bundle = loadBundle(path);
      if (!bundle.error.empty()) {
        error = bundle.error;
        return false;
      }
      const uint8_t* buffer = bundle.buffer.get();
      const char* modelMember = kBundleMemberNames[0];
      input.cut = bundleCutReason(bundle);
      input.modelData = bundleMemberData(buffer, modelMember, bundle.length);
      if (input.modelData == nullptr) {
        error = path + ": " + bundleMemberMissingReason(bundle, modelMember);
        return false;
      }
      // Moving the unique_ptr hands over ownership without moving the bytes, so modelData and the
      // spans taken through the raw pointer stay valid.
      input.buffer = std::move(bundle.buffer);
      input.size = bundle.length;
      input.modelSize = static_cast<size_t>(bundleMemberSize(buffer, modelMember, bundle.length));
      input.modelName = path + ": " + modelMember;
      // Name 0 is the model, so set k has name k + 1. An absent member leaves its own slot empty
      // and does not shift the later ones.
      for (size_t k = 0; k < input.sets.size(); ++k) {
        const char* member = kBundleMemberNames[k + 1];
        const uint8_t* data = bundleMemberData(buffer, member, bundle.length);
        if (data != nullptr) {
          input.sets[k] = {data, static_cast<size_t>(bundleMemberSize(buffer, member, bundle.length))};
        }
      }
      return true;
    }
    case FileKind::Other:
      break;
  }
  error = path + ": not a model file (.zvm), Bundle (.zvb) or animation set (.zva)";
  return false;
}

bool loadInputModel(const InputFile& input, Model& model, std::string& error) {
  if (const std::optional<LoadError> failure = loadModel(model, input.modelData, input.modelSize)) {
    error = input.cut.empty() ? formatLoadError(input.modelName, *failure)
                              : input.path + ": " + input.cut + "; " +
                                    formatLoadError(kBundleMemberNames[0], *failure);
    return false;
  }
  return true;
}
