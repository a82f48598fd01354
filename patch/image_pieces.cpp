/*
 * Holds a result as a list of input ranges, new bytes and zeros, and reads or writes it from that
 * list. Changes to the list go through `add`, which keeps pieces non-empty and `size_` equal to
 * their summed lengths. A piece does not know its place in the result, so readers add up lengths
 * from the start to find it.
 */
#include "patch/image_pieces.h"

#include <algorithm>
#include <cstring>

namespace {

// The piece's part from `skip` bytes on, `length` bytes long.
ImagePiece partOf(const ImagePiece& piece, uint64_t skip, uint64_t length) {
  ImagePiece part = piece;
  // Zeros have no source to advance in, so their offset stays as it is.
  if (piece.kind != ImagePiece::Kind::kZeros) part.offset += skip;
  part.length = length;
  return part;
}

// The input's ranges go through a buffer of this size on their way to the output.
constexpr uint64_t kSliceBytes = uint64_t{1} << 20;

}  // namespace

void ImagePieces::add(ImagePiece piece) {
  if (piece.length == 0) return;
  size_ += piece.length;
  if (!pieces_.empty()) {
    ImagePiece& last = pieces_.back();
    // Neighbours that continue each other become one piece: input 0 to 100 followed by input 100
    // to 150 is a single piece of 150. This also lets `holdsInput` recognise a range that was
    // appended in parts.
    if (last.kind == piece.kind && (piece.kind == ImagePiece::Kind::kZeros || last.offset + last.length == piece.offset)) {
      last.length += piece.length;
      return;
    }
  }
  pieces_.push_back(piece);
}

void ImagePieces::appendInput(uint64_t offset, uint64_t length) { add({ImagePiece::Kind::kInput, offset, length}); }

void ImagePieces::appendZeros(uint64_t length) { add({ImagePiece::Kind::kZeros, 0, length}); }

bool ImagePieces::overwrite(uint64_t at, std::span<const uint8_t> bytes) {
  // Compared by subtraction because `at + bytes.size()` could wrap; the first test keeps `size_ -
  // at` from going below zero.
  if (at > size_ || bytes.size() > size_ - at) return false;
  if (bytes.empty()) return true;
  const uint64_t end = at + bytes.size();
  // Takes its offset before the insert, while `bytes_.size()` is still where the new bytes will
  // begin. Replaced bytes are not removed from `bytes_`, so older pieces' offsets stay valid.
  const ImagePiece fresh{ImagePiece::Kind::kBytes, bytes_.size(), bytes.size()};
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  std::vector<ImagePiece> old = std::move(pieces_);
  pieces_.clear();
  size_ = 0;
  uint64_t position = 0;
  bool placed = false;
  // Rebuilds the list around the new range. Writing 10 bytes at 40 over one input piece of 100
  // gives input 0 to 40, the new bytes, then input 50 to 100. Pieces wholly under the range are
  // dropped.
  for (const ImagePiece& piece : old) {
    const uint64_t start = position, stop = position + piece.length;
    position = stop;
    if (stop <= at || start >= end) {
      if (start >= end && !placed) {
        add(fresh);
        placed = true;
      }
      add(piece);
      continue;
    }
    if (start < at) add(partOf(piece, 0, at - start));
    // The range may cover several old pieces, but the new one goes in just once, at the first of
    // them.
    if (!placed) {
      add(fresh);
      placed = true;
    }
    if (stop > end) add(partOf(piece, end - start, stop - end));
  }
  if (!placed) add(fresh);
  return true;
}

bool ImagePieces::holdsInput(uint64_t at, uint64_t inputAt, uint64_t length) const {
  if (length == 0) return true;
  uint64_t position = 0;
  for (const ImagePiece& piece : pieces_) {
    const uint64_t stop = position + piece.length;
    // The first piece ending after `at` decides. False means only that no single input piece
    // proves the match; the bytes may still be equal.
    if (at < stop) {
      return piece.kind == ImagePiece::Kind::kInput && piece.offset + (at - position) == inputAt && length <= stop - at;
    }
    position = stop;
  }
  return false;
}

bool ImagePieces::read(ByteSource& input, uint64_t at, std::span<uint8_t> into) const {
  if (at > size_ || into.size() > size_ - at) return false;
  uint64_t position = 0;
  for (const ImagePiece& piece : pieces_) {
    if (into.empty()) break;
    const uint64_t stop = position + piece.length;
    if (at < stop) {
      const uint64_t skip = at - position;
      const size_t count = static_cast<size_t>(std::min<uint64_t>(into.size(), piece.length - skip));
      const std::span<uint8_t> part = into.first(count);
      switch (piece.kind) {
        case ImagePiece::Kind::kInput:
          if (!input.read(piece.offset + skip, part)) return false;
          break;
        case ImagePiece::Kind::kBytes:
          std::memcpy(part.data(), bytes_.data() + static_cast<size_t>(piece.offset + skip), count);
          break;
        case ImagePiece::Kind::kZeros:
          std::fill(part.begin(), part.end(), uint8_t{0});
          break;
      }
      into = into.subspan(count);
      // `at` now equals this piece's end if more is wanted, so the next piece is read with a skip
      // of 0.
      at += count;
    }
    position = stop;
  }
  return into.empty();
}

bool PiecesSource::read(uint64_t offset, std::span<uint8_t> into) {
  if (!inside(offset, into.size())) return false;
  if (pieces_.read(input_, offset, into)) return true;
  return fail(offset, into.size(), input_.failure());
}

std::vector<uint8_t> joinPieces(const ImagePieces& pieces, ByteSource& input, std::string& error) {
  std::vector<uint8_t> out(pieces.size());
  if (!pieces.read(input, 0, out)) {
    // `error` is set only on failure, so the caller should pass it in empty.
    error = input.failure();
    out.clear();
  }
  return out;
}

std::string writePieces(const std::string& path, const ImagePieces& pieces, ByteSource& input, LateSignals* hold) {
  OutputFile out;
  if (OutputError error = out.create(path); error.failed()) return error.message;
  std::vector<uint8_t> slice;
  for (const ImagePiece& piece : pieces.pieces()) {
    if (piece.kind == ImagePiece::Kind::kBytes) {
      if (OutputError error = out.write(std::span(pieces.bytes()).subspan(static_cast<size_t>(piece.offset), static_cast<size_t>(piece.length))); error.failed()) {
        return error.message;
      }
      continue;
    }
    for (uint64_t done = 0; done < piece.length;) {
      // The last slice is whatever remains: a piece of 2.5 MiB goes out as 1, 1 and 0.5 MiB.
      const size_t count = static_cast<size_t>(std::min(kSliceBytes, piece.length - done));
      if (piece.kind == ImagePiece::Kind::kZeros) {
        // `assign` clears what an earlier input slice left in the buffer; `resize` would keep it.
        slice.assign(count, 0);
      } else {
        slice.resize(count);
        if (!input.read(piece.offset + done, slice)) return input.failure();  // the output is abandoned
      }
      if (OutputError error = out.write(slice); error.failed()) return error.message;
      done += count;
    }
  }
  // Reached only after every piece has been written, since each failure above returns first.
  if (OutputError error = out.commit(hold); error.failed()) return error.message;
  return {};
}
