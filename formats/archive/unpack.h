// The archive decompressor: packed entries of type 0 (stored), 1 and 2 (LZ with run-length
// fills; 11-bit or 12-bit distances). The decoders stay inside both buffers: output that would
// pass the destination's end and tokens that would read past the packed bytes stop the decode
// with a status saying which, and the caller decides what to report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

enum class UnpackStatus {
  kOk,          // the end token (or the type 0 count) was reached
  kOutputFull,  // the stream wanted to write past the destination; cut at its end
  kInputShort,  // the stream ran past the packed bytes without an end token
  kBadType,     // the packing type is not 0, 1 or 2; nothing was written
};

struct UnpackResult {
  UnpackStatus status = UnpackStatus::kOk;
  size_t outputBytes = 0;  // bytes written from the destination's start
  size_t inputOffset = 0;  // packed-entry offset of the end token or of the token that failed
};

// Decode a type 1 / type 2 token stream that starts 5 bytes into `packed`. Back-references
// reaching before the destination's start read zeros.
UnpackResult unpackType1(std::span<const uint8_t> packed, std::span<uint8_t> destination);
UnpackResult unpackType2(std::span<const uint8_t> packed, std::span<uint8_t> destination);

// Unpacks one packed entry by its type byte. Its progress lines, "Unpack type N" and "Unpack
// done", or "Bad unpack type in unpackData1Sub1!" for an unknown type (the dumper then ends the run
// with status 1), are added to the end of `progress` for the caller to print in their turn:
// nothing here writes to standard output, so entries can be read on any thread, in any order.
UnpackResult unpackData1Sub1(std::span<uint8_t> destination, std::span<const uint8_t> packed,
                             std::string& progress);

// A short description of a status for warnings.
const char* unpackStatusText(UnpackStatus status);
