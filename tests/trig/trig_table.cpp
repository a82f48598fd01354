// sinf and cosf on every angle the formats can hold (every rest rotation code and every channel
// rotation code, as the pose pass turns them into floats), folded into one digest that must be
// glibc's on every platform the programs are built for: a bone turned by a last bit more or less
// writes other bytes. Exit status 0 when the digest is the expected one.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "formats/bytes/units.h"

namespace {

// glibc 2.36's digest (Debian 12), the reference every build is held to.
constexpr uint64_t kExpected = EXPECTED_DIGEST;

void fold(uint64_t& digest, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) {
    digest ^= (bits >> (8 * i)) & 0xff;
    digest *= 0x100000001b3ull;  // FNV-1a
  }
}

}  // namespace

int main() {
  uint64_t digest = 0xcbf29ce484222325ull;
  for (uint32_t code = 0; code < 65536; ++code) {
    const float rest = restRotationRadians(static_cast<int16_t>(code));
    const auto channel = static_cast<float>(channelRotationRadians(static_cast<uint16_t>(code)));
    for (const float angle : {rest, channel}) {
      fold(digest, std::sin(angle));
      fold(digest, std::cos(angle));
    }
  }
  std::printf("%016llx\n", static_cast<unsigned long long>(digest));
  return digest == kExpected ? 0 : 1;
}
