#include "import/strip_packets.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>

#include <meshoptimizer.h>

#include "formats/model/model_format.h"

namespace mf = model_format;

// A list's triangles as strip packets through meshoptimizer's stripifier. A strip's even triangle
// c, c+1, c+2 and odd one c+1, c, c+2 wind as a list's stored c, b, a; strips longer than a length
// byte holds go on from an even triangle, and packets are filled up to 255 strips or 255 units.
std::vector<WriterPacket> stripPackets(const std::vector<WriterCorner>& list) {
  std::map<std::array<uint16_t, 4>, unsigned> ids;
  std::vector<WriterCorner> corners;
  std::vector<unsigned> indices;
  for (size_t t = 0; t + 2 < list.size(); t += 3) {
    for (size_t k : {t + 2, t + 1, t}) {
      const WriterCorner& c = list[k];
      auto [it, added] = ids.try_emplace({c.vertex, c.normal, c.u, c.v}, static_cast<unsigned>(corners.size()));
      if (added) corners.push_back(c);
      indices.push_back(it->second);
    }
  }
  constexpr unsigned kRestart = ~0u;
  std::vector<unsigned> strip(meshopt_stripifyBound(indices.size()));
  strip.resize(meshopt_stripify(strip.data(), indices.data(), indices.size(), corners.size(), kRestart));
  // The stripifier's strips, cut where it turns the winding with a triangle of no area (the
  // model would count it as a triangle): a part starts on an even triangle, or is one triangle.
  std::vector<std::vector<unsigned>> parts;
  for (size_t start = 0; start < strip.size();) {
    size_t end = start;
    while (end < strip.size() && strip[end] != kRestart) ++end;
    size_t open = SIZE_MAX;
    for (size_t t = start; t + 2 < end; ++t) {
      const unsigned a = strip[t], b = strip[t + 1], c = strip[t + 2];
      if (a == b || b == c || a == c) {
        if (open != SIZE_MAX) parts.emplace_back(strip.begin() + static_cast<std::ptrdiff_t>(open), strip.begin() + static_cast<std::ptrdiff_t>(t + 2));
        open = SIZE_MAX;
      } else if (open == SIZE_MAX) {
        if ((t - start) % 2 == 0) open = t;
        else parts.push_back({b, a, c});
      }
    }
    if (open != SIZE_MAX) parts.emplace_back(strip.begin() + static_cast<std::ptrdiff_t>(open), strip.begin() + static_cast<std::ptrdiff_t>(end));
    start = end + 1;
  }
  std::vector<std::vector<WriterCorner>> strips;
  constexpr size_t kLongest = 254;  // corners of a strip: a length byte, kept even so parts start even
  for (const std::vector<unsigned>& part : parts) {
    for (size_t from = 0; from + 2 < part.size(); from += kLongest - 2) {
      const size_t to = std::min(part.size(), from + kLongest);
      auto& out = strips.emplace_back();
      for (size_t k = from; k < to; ++k) out.push_back(corners[part[k]]);
      if (to == part.size()) break;
    }
  }
  std::vector<WriterPacket> packets;
  constexpr uint64_t kLargest = 255 * mf::kPacketUnit;
  uint64_t cornersIn = 0;
  for (auto& s : strips) {
    auto bytes = [](uint64_t stripCount, uint64_t cornerCount) {
      return (mf::kPacketHeaderSize + stripCount + 7) / 8 * 8 + mf::kCornerSize * cornerCount;
    };
    if (packets.empty() || packets.back().strips.size() == 255 ||
        bytes(packets.back().strips.size() + 1, cornersIn + s.size()) > kLargest) {
      packets.emplace_back();
      cornersIn = 0;
    }
    cornersIn += s.size();
    packets.back().strips.push_back(std::move(s));
  }
  return packets;
}
