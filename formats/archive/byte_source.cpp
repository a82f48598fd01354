/*
 * Serves byte ranges out of memory or a stdio file. Both read methods ask inside() before they
 * touch any data, and failures go through fail(), which stores the message and returns false so
 * that a caller can return its result directly. A later success does not clear the message, so it
 * is worth reading only right after a false.
 */
#include "formats/archive/byte_source.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

bool ByteSource::fail(uint64_t offset, uint64_t count, const std::string& reason) {
  char text[96];
  std::snprintf(text, sizeof text, ": cannot read %llu bytes at offset 0x%llx: ", static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(offset));
  failure_ = name_ + text + reason;
  return false;
}

bool ByteSource::inside(uint64_t offset, uint64_t count) {
  const uint64_t total = size();
  // Subtracting from the total avoids the overflow that offset + count could have.
  if (offset <= total && count <= total - offset) return true;
  return fail(offset, count, "past the end of its " + std::to_string(total) + " bytes");
}

bool MemorySource::read(uint64_t offset, std::span<uint8_t> into) {
  if (!inside(offset, into.size())) return false;
  // An empty span may hold a null pointer, which memcpy must not get even for zero bytes.
  if (!into.empty()) std::memcpy(into.data(), bytes_.data() + offset, into.size());
  return true;
}

FileSource::FileSource(std::FILE* file, uint64_t size, std::string name)
    : ByteSource(std::move(name)), file_(file), size_(size) {}

FileSource::~FileSource() {
  if (file_ != nullptr) std::fclose(file_);
}

std::unique_ptr<FileSource> FileSource::open(const std::string& path, std::string& error, bool* opened) {
  // fopen opens a directory for reading, whose reads then fail with a puzzling reason.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    error = path + ": is a directory, not an archive image";
    return nullptr;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": cannot open: " + std::strerror(errno);
    return nullptr;
  }
  // Set before the size is measured, so a caller can tell a failed open from a failed seek.
  if (opened != nullptr) *opened = true;
  if (fseeko(file, 0, SEEK_END) != 0) {
    error = path + ": cannot seek in the image";
    std::fclose(file);
    return nullptr;
  }
  const off_t end = ftello(file);
  if (end < 0) {
    error = path + ": cannot tell the image size";
    std::fclose(file);
    return nullptr;
  }
  // The constructor is private, out of make_unique's reach.
  return std::unique_ptr<FileSource>(new FileSource(file, static_cast<uint64_t>(end), path));
}

bool FileSource::read(uint64_t offset, std::span<uint8_t> into) {
  if (!inside(offset, into.size())) return false;
  if (into.empty()) return true;
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return fail(offset, into.size(), std::strerror(errno));
  if (std::fread(into.data(), 1, into.size(), file_) != into.size()) {
    // Asked before clearerr, which resets the flag.
    const bool atEnd = std::feof(file_) != 0;
    std::clearerr(file_);
    return fail(offset, into.size(), atEnd ? "the file ends early (did it change while read?)" : std::strerror(errno));
  }
  return true;
}
