// Where an archive image's bytes come from: a file, bytes in memory, or anything else that can
// hand over a range of bytes on request (the web page reads the user's file by slices). The
// archive reader and the patch read only through this, so none of them needs the whole image in
// memory, and none knows where the bytes lie.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

class ByteSource {
 public:
  explicit ByteSource(std::string name) : name_(std::move(name)) {}
  virtual ~ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // How messages name the source: the image's path.
  const std::string& name() const { return name_; }

  // The number of bytes the source holds.
  virtual uint64_t size() const = 0;

  // Fills all of `into` with the bytes from `offset` on. False when they cannot all be read (a
  // range past the end, or the system's failure); failure() then says why.
  virtual bool read(uint64_t offset, std::span<uint8_t> into) = 0;

  // The last failed read, in one line: "NAME: cannot read N bytes at offset 0x...: reason".
  const std::string& failure() const { return failure_; }

 protected:
  // Records a failed read of `count` bytes at `offset`, and returns false.
  bool fail(uint64_t offset, uint64_t count, const std::string& reason);
  // Whether [offset, offset + count) lies inside `size` bytes; records the failure when it does not.
  bool inside(uint64_t offset, uint64_t count);

 private:
  std::string name_;
  std::string failure_;
};

// Bytes in memory, which must outlive the source.
class MemorySource : public ByteSource {
 public:
  MemorySource(std::span<const uint8_t> bytes, std::string name) : ByteSource(std::move(name)), bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  bool read(uint64_t offset, std::span<uint8_t> into) override;

 private:
  std::span<const uint8_t> bytes_;
};

// A file, read at an offset as asked (64-bit offsets), never held whole.
class FileSource : public ByteSource {
 public:
  ~FileSource() override;
  // Opens `path` for reading. Null, with one line in `error`, when it cannot be read: "PATH: is a
  // directory, not an archive image", "PATH: cannot open: reason", or, once open (`opened` set),
  // its size cannot be told (a pipe).
  static std::unique_ptr<FileSource> open(const std::string& path, std::string& error, bool* opened = nullptr);
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, std::span<uint8_t> into) override;

 private:
  FileSource(std::FILE* file, uint64_t size, std::string name);
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
};
