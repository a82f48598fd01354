/*
 * Feeds hand-built packed entries to unpackData1Sub1 and checks the bytes written, the status, the
 * input offset and the progress text. A helper puts an entry together from a type byte, a count
 * and a body, so a case can pin down one rule of the format without relying on the packer. One
 * loop checks decoding in buffers of exact size; a second checks the lines added for each type and
 * for types that are refused.
 */
#include "formats/archive/unpack.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The header is the type byte and a 32-bit count, low byte first: 7 becomes 07 00 00 00. The count
// limits what type 0 copies, while types 1 and 2 stop at a zero token and are given 0 here.
std::vector<uint8_t> packed(uint8_t type, std::vector<uint8_t> body, uint32_t count = 0) {
  std::vector<uint8_t> bytes(5 + body.size());
  bytes[0] = type;
  for (int i = 0; i < 4; ++i) bytes[1 + i] = static_cast<uint8_t>(count >> (8 * i));
  std::copy(body.begin(), body.end(), bytes.begin() + 5);
  return bytes;
}

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

struct DecodeCase {
  const char* label;
  std::vector<uint8_t> packed;
  size_t destinationSize;
  std::vector<uint8_t> expected;  // the first outputBytes of the destination
  UnpackStatus status;
  // Counted from the start of the header, so the body begins at 5. For types 1 and 2 it rests on
  // the token that ended or stopped the decoding, not after it: an end token right behind the
  // header gives 5. For type 0 it is the place after the last byte taken. A header cut to 3 bytes
  // gives 5 for type 1 but 3 for type 0.
  size_t inputOffset;
};

}  // namespace

TEST(Unpack, TokenStreamCases) {
  const std::vector<uint8_t> zeros18(18, 0);
  // A token of 0x80 or more is a back-reference with a second byte. Type 1 has four length bits
  // and eleven distance bits, so 0x98 0x01 is length 3 + 3 = 6 and distance 1 + 1 = 2; type 2 has
  // three and twelve, so 0xf0 0x01 is length 7 + 3 = 10 and distance 2. Hence the longest reaches
  // are 2048 and 4096. Below 0x80, 1 to 125 starts a literal run, 126 a fill of n + 4 bytes and
  // 127 a fill with a 16-bit count, low byte first.
  const DecodeCase cases[] = {
      // Edge cases of the format.
      {"end token alone (type 1)", packed(1, {0x00}), 8, {}, UnpackStatus::kOk, 5},
      {"end token alone (type 2)", packed(2, {0x00}), 8, {}, UnpackStatus::kOk, 5},
      {"type 1 longest reach before the start reads zeros", packed(1, {0xff, 0xff, 0x00}), 18,
       zeros18, UnpackStatus::kOk, 7},
      {"type 2 longest reach before the start reads zeros", packed(2, {0xff, 0xff, 0x00}), 10,
       std::vector<uint8_t>(10, 0), UnpackStatus::kOk, 7},
      {"type 1 distance 1 length 3 first", packed(1, {0x80, 0x00, 0x00}), 3, {0, 0, 0},
       UnpackStatus::kOk, 7},
      {"overlapping copy repeats", packed(1, {0x02, 'a', 'b', 0x98, 0x01, 0x00}), 8,
       bytes("abababab"), UnpackStatus::kOk, 10},
      {"type 2 fields: length 10 distance 2", packed(2, {0x02, 'x', 'y', 0xf0, 0x01, 0x00}), 12,
       bytes("xyxyxyxyxyxy"), UnpackStatus::kOk, 10},
      {"back-reference straddling the start", packed(1, {0x01, 'q', 0x88, 0x01, 0x00}), 5,
       {'q', 0, 'q', 0, 'q'}, UnpackStatus::kOk, 9},
      {"short fill n = 0 writes 4", packed(1, {126, 0, 'z', 0x00}), 4, bytes("zzzz"), UnpackStatus::kOk, 8},
      {"short fill n = 255 writes 259", packed(2, {126, 255, 'z', 0x00}), 259,
       std::vector<uint8_t>(259, 'z'), UnpackStatus::kOk, 8},
      {"long fill count 0 writes nothing", packed(1, {127, 0, 0, 'z', 0x01, 'k', 0x00}), 1,
       bytes("k"), UnpackStatus::kOk, 11},
      {"long fill 0x0102", packed(1, {127, 0x02, 0x01, 7, 0x00}), 258, std::vector<uint8_t>(258, 7),
       UnpackStatus::kOk, 9},
      {"literal run of 125", [] {
         // 125 is the longest literal run, as 126 and 127 are fills; the end token then lies at 5
         // + 1 + 125 = 131.
         std::vector<uint8_t> body = {125};
         body.insert(body.end(), 125, 'L');
         body.push_back(0);
         return packed(2, body);
       }(), 125, std::vector<uint8_t>(125, 'L'), UnpackStatus::kOk, 131},
      {"type 0 copies its count", packed(0, bytes("abcdefgXYZ"), 7), 16, bytes("abcdefg"),
       UnpackStatus::kOk, 12},
      {"stream ending before the destination is full", packed(1, {0x01, 'a', 0x00}), 8, bytes("a"),
       UnpackStatus::kOk, 7},
      // Output that would pass the destination is cut at its end.
      {"fill past the end", packed(1, {126, 10, 'f', 0x00}), 5, bytes("fffff"), UnpackStatus::kOutputFull, 5},
      {"long fill past the end", packed(1, {127, 0xff, 0xff, 'f', 0x00}), 3, bytes("fff"),
       UnpackStatus::kOutputFull, 5},
      {"literal past the end", packed(1, {0x04, 'a', 'b', 'c', 'd', 0x00}), 2, bytes("ab"),
       UnpackStatus::kOutputFull, 5},
      {"back-reference past the end", packed(1, {0x02, 'a', 'b', 0xf8, 0x01, 0x00}), 6, bytes("ababab"),
       UnpackStatus::kOutputFull, 8},
      {"type 0 count past the destination", packed(0, bytes("abcdefgh"), 8), 3, bytes("abc"),
       UnpackStatus::kOutputFull, 8},
      {"empty destination", packed(2, {0x01, 'a', 0x00}), 0, {}, UnpackStatus::kOutputFull, 5},
      // Streams that run past the packed bytes stop where the bytes end.
      {"no end token", packed(1, {0x01, 'a'}), 8, bytes("a"), UnpackStatus::kInputShort, 7},
      {"literal run cut short", packed(1, {0x05, 'a', 'b'}), 8, {}, UnpackStatus::kInputShort, 5},
      {"back-reference missing its second byte", packed(2, {0x01, 'a', 0x80}), 8, bytes("a"),
       UnpackStatus::kInputShort, 7},
      {"short fill cut short", packed(1, {126, 1}), 8, {}, UnpackStatus::kInputShort, 5},
      {"long fill cut short", packed(1, {127, 1, 0}), 8, {}, UnpackStatus::kInputShort, 5},
      {"header cut short", {1, 0, 0}, 8, {}, UnpackStatus::kInputShort, 5},
      {"type 0 count past the packed bytes", packed(0, bytes("abc"), 0xffffffff), 8, bytes("abc"),
       UnpackStatus::kInputShort, 8},
      {"type 0 header cut short", {0, 7, 0}, 8, {}, UnpackStatus::kInputShort, 3},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Exact-size heap copies, so any overrun shows under AddressSanitizer.
    std::unique_ptr<uint8_t[]> input(new uint8_t[c.packed.size()]);
    std::copy(c.packed.begin(), c.packed.end(), input.get());
    std::unique_ptr<uint8_t[]> output(new uint8_t[c.destinationSize]());
    std::string progress;
    UnpackResult result = unpackData1Sub1({output.get(), c.destinationSize}, {input.get(), c.packed.size()}, progress);
    // A literal run or fill that lacks input writes none of its bytes, whereas one that lacks room
    // is written up to the end of the destination.
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.inputOffset, c.inputOffset);
    // Has to stop the test on a mismatch, since the next line reads outputBytes bytes from the
    // buffer.
    ASSERT_EQ(result.outputBytes, c.expected.size());
    EXPECT_EQ(std::vector<uint8_t>(output.get(), output.get() + result.outputBytes), c.expected);
  }
}

TEST(Unpack, ProgressLines) {
  struct LinesCase {
    std::vector<uint8_t> packed;
    const char* lines;
    UnpackStatus status;
  };
  // A stream that runs short still gets its done line, while a refused type gets the error line
  // alone and an empty entry no line. Type 0x80 shows that the whole byte is compared, high bit
  // included.
  const LinesCase cases[] = {
      {packed(0, {1, 2}, 2), "Unpack type 0\nUnpack done\n", UnpackStatus::kOk},
      {packed(1, {0}), "Unpack type 1\nUnpack done\n", UnpackStatus::kOk},
      {packed(2, {0}), "Unpack type 2\nUnpack done\n", UnpackStatus::kOk},
      {packed(2, {0x7f, 0xff}), "Unpack type 2\nUnpack done\n", UnpackStatus::kInputShort},
      {packed(3, {0}), "Bad unpack type in unpackData1Sub1!\n", UnpackStatus::kBadType},
      {packed(0x80, {0}), "Bad unpack type in unpackData1Sub1!\n", UnpackStatus::kBadType},
      {{}, "", UnpackStatus::kInputShort},
  };
  for (const LinesCase& c : cases) {
    std::vector<uint8_t> output(16, 0xaa);
    std::string progress = "before\n";  // the lines are added, not put in its place
    testing::internal::CaptureStdout();
    UnpackResult result = unpackData1Sub1(output, c.packed, progress);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // handed back, never printed
    EXPECT_EQ(progress, std::string("before\n") + c.lines);
    EXPECT_EQ(result.status, c.status);
    if (c.status == UnpackStatus::kBadType) {
      EXPECT_EQ(output, std::vector<uint8_t>(16, 0xaa));  // nothing of that entry is written
    }
  }
}
