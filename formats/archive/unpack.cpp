/*
 * Decodes one packed entry into a buffer the caller supplies. unpackData1Sub1 chooses by the
 * entry's first byte between a bounded copy and the token decoder, which is instantiated once per
 * bit layout. The decoder advances an input and an output position together, and each exit reports
 * both with a status. It ignores the 32-bit count in the header, which only the stored path reads.
 */
#include "formats/archive/unpack.h"

#include "formats/archive/archive_format.h"

#include <algorithm>
#include <cstring>

namespace {

// One decoder for both token layouts; the layout is a template argument so the field
// extraction compiles to constant shifts and masks.
template <const TokenLayout& kLayout>
UnpackResult unpackTokens(std::span<const uint8_t> packed, std::span<uint8_t> destination) {
  const uint8_t* in = packed.data();
  const size_t inSize = packed.size();
  uint8_t* out = destination.data();
  const size_t outSize = destination.size();
  // A packed span shorter than the header needs no test here: the first check in the loop catches
  // it.
  size_t ip = kPackedHeaderBytes;
  size_t op = 0;
  // Captures by reference, so it reports the positions at the moment of the call. ip moves only
  // after a token succeeds, so on failure it still names that token.
  auto stop = [&](UnpackStatus status) { return UnpackResult{status, op, ip}; };

  // Every token consumes at least one input byte, so the loop ends within inSize steps.
  for (;;) {
    if (ip >= inSize) return stop(UnpackStatus::kInputShort);
    const uint32_t control = in[ip];
    if (control >= kTokenBackReference) {
      if (inSize - ip < 2) return stop(UnpackStatus::kInputShort);
      // The stored distance is one less than the real one: high bits 1 and low byte 0x05 give
      // 0x105 + 1 = 262.
      const size_t distance = (((control & kLayout.distanceMask) << 8) | in[ip + 1]) + 1;
      size_t length = ((control >> kLayout.lengthShift) & kLayout.lengthMask) + kMinMatchLength;
      // op never exceeds outSize, so the subtraction cannot wrap. The part that fits is still
      // written before the stop below.
      const bool cut = length > outSize - op;
      if (cut) length = outSize - op;
      // With op 2, distance 5 and length 6, positions 2 to 4 become zero and 5 to 7 copy positions
      // 0 to 2.
      if (distance > op) {
        // Only near the start: positions before the destination read as zero.
        for (size_t i = 0; i < length; ++i, ++op) out[op] = op >= distance ? out[op - distance] : 0;
      } else if (distance >= length) {
        // memcpy requires separate ranges, which distance >= length guarantees.
        std::memcpy(out + op, out + op - distance, length);
        op += length;
      } else {
        // Overlapping copy: byte by byte in increasing order repeats the bytes just written.
        for (size_t i = 0; i < length; ++i, ++op) out[op] = out[op - distance];
      }
      if (cut) return stop(UnpackStatus::kOutputFull);
      ip += 2;
    } else if (control == kTokenEnd) {
      return stop(UnpackStatus::kOk);
    } else if (control <= kMaxLiteralRun) {
      // Input is checked before anything is copied, so a run cut off by the input's end writes
      // none of its bytes.
      if (inSize - ip - 1 < control) return stop(UnpackStatus::kInputShort);
      const size_t count = std::min<size_t>(control, outSize - op);
      std::memcpy(out + op, in + ip + 1, count);
      op += count;
      if (count < control) return stop(UnpackStatus::kOutputFull);
      ip += 1 + control;
    } else {
      const bool isShort = control == kTokenShortFill;
      const size_t tokenBytes = isShort ? 3 : 4;
      if (inSize - ip < tokenBytes) return stop(UnpackStatus::kInputShort);
      // The long form is little-endian and has no bias: bytes 0x34 0x12 mean 4660.
      const size_t wanted = isShort ? in[ip + 1] + size_t{kShortFillBias}
                                    : in[ip + 1] + (size_t{in[ip + 2]} << 8);
      const uint8_t value = in[ip + tokenBytes - 1];
      const size_t count = std::min(wanted, outSize - op);
      std::memset(out + op, value, count);
      op += count;
      if (count < wanted) return stop(UnpackStatus::kOutputFull);
      ip += tokenBytes;
    }
  }
}

UnpackResult unpackStored(std::span<const uint8_t> packed, std::span<uint8_t> destination) {
  if (packed.size() < kPackedHeaderBytes) return {UnpackStatus::kInputShort, 0, packed.size()};
  const size_t count = packed[1] | (size_t{packed[2]} << 8) | (size_t{packed[3]} << 16) |
                       (size_t{packed[4]} << 24);
  const size_t available = packed.size() - kPackedHeaderBytes;
  // The smallest of the three bounds keeps the copy inside both buffers, whatever count the header
  // claims.
  size_t copied = std::min({count, available, destination.size()});
  if (copied > 0) std::memcpy(destination.data(), packed.data() + kPackedHeaderBytes, copied);
  // When the count is not met, the status names whichever buffer ran out first.
  UnpackStatus status = UnpackStatus::kOk;
  if (copied < count) {
    // On a tie the destination is named: count 10 with 6 bytes available and room for 6 gives
    // kOutputFull.
    status = copied == destination.size() ? UnpackStatus::kOutputFull : UnpackStatus::kInputShort;
  }
  return {status, copied, kPackedHeaderBytes + copied};
}

}  // namespace

UnpackResult unpackType1(std::span<const uint8_t> packed, std::span<uint8_t> destination) {
  return unpackTokens<kType1Layout>(packed, destination);
}

UnpackResult unpackType2(std::span<const uint8_t> packed, std::span<uint8_t> destination) {
  return unpackTokens<kType2Layout>(packed, destination);
}

UnpackResult unpackData1Sub1(std::span<uint8_t> destination, std::span<const uint8_t> packed, std::string& progress) {
  auto say = [&progress](const char* line) { progress.append(line); };
  if (packed.empty()) return {UnpackStatus::kInputShort, 0, 0};
  UnpackResult result;
  switch (packed[0]) {
    case kPackStored:
      say("Unpack type 0\n");
      result = unpackStored(packed, destination);
      break;
    case kPackType1:
      say("Unpack type 1\n");
      result = unpackType1(packed, destination);
      break;
    case kPackType2:
      say("Unpack type 2\n");
      result = unpackType2(packed, destination);
      break;
    default:
      say("Bad unpack type in unpackData1Sub1!\n");
      return {UnpackStatus::kBadType, 0, 0};
  }
  // Added for any status of a known type, so only the returned status tells whether decoding was
  // complete.
  say("Unpack done\n");
  return result;
}

const char* unpackStatusText(UnpackStatus status) {
  switch (status) {
    case UnpackStatus::kOk: return "ok";
    case UnpackStatus::kOutputFull: return "token stream writes past the unpacked size; cut there";
    case UnpackStatus::kInputShort: return "token stream runs past the packed bytes; cut there";
    case UnpackStatus::kBadType: return "unknown packing type";
  }
  return "unknown status";
}
