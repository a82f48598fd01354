// A patched image as pieces: ranges of the input image and new bytes, in order. A patch changes
// the tables and the replaced entries and moves the rest by whole sectors, so its result is
// mostly the input's bytes; held as pieces it costs about the tables and the changed entries,
// whatever the image's size. The native writer writes the pieces into the output file; the web
// page makes its saved file of slices of the user's file and the new bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/archive/byte_source.h"
#include "output/output_file.h"

struct ImagePiece {
  enum class Kind : uint8_t {
    kInput,  // bytes of the input image from `offset` on
    kBytes,  // new bytes, from `offset` on in ImagePieces::bytes()
    kZeros,  // zero bytes (sectors put in)
  };
  Kind kind = Kind::kInput;
  uint64_t offset = 0;
  uint64_t length = 0;
};

class ImagePieces {
 public:
  uint64_t size() const { return size_; }
  bool empty() const { return pieces_.empty(); }
  const std::vector<ImagePiece>& pieces() const { return pieces_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  // Adds at the end.
  void appendInput(uint64_t offset, uint64_t length);
  void appendZeros(uint64_t length);
  // Puts `bytes` over the result's bytes from `at` on; false, with nothing changed, when they
  // would pass its end.
  bool overwrite(uint64_t at, std::span<const uint8_t> bytes);

  // Whether the result's bytes [at, at + length) are the input's [inputAt, inputAt + length) by
  // construction: one input piece holds them all.
  bool holdsInput(uint64_t at, uint64_t inputAt, uint64_t length) const;

  // Fills `into` with the result's bytes from `at` on, the input's read from `input`.
  bool read(ByteSource& input, uint64_t at, std::span<uint8_t> into) const;

 private:
  void add(ImagePiece piece);
  std::vector<ImagePiece> pieces_;
  std::vector<uint8_t> bytes_;
  uint64_t size_ = 0;
};

// The result as a byte source over the pieces, for reading it back as the dumper would.
class PiecesSource : public ByteSource {
 public:
  PiecesSource(const ImagePieces& pieces, ByteSource& input, std::string name)
      : ByteSource(std::move(name)), pieces_(pieces), input_(input) {}
  uint64_t size() const override { return pieces_.size(); }
  bool read(uint64_t offset, std::span<uint8_t> into) override;

 private:
  const ImagePieces& pieces_;
  ByteSource& input_;
};

// The result put together in memory.
std::vector<uint8_t> joinPieces(const ImagePieces& pieces, ByteSource& input, std::string& error);

// The result written as `path` through an output file (whole or not at all), the input's ranges
// read from `input` a slice at a time. The error line, else empty.
std::string writePieces(const std::string& path, const ImagePieces& pieces, ByteSource& input,
                        LateSignals* hold = nullptr);
