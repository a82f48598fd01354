/*
 * Collects glTF items and their binary data, then serialises them as one GLB or as JSON with a
 * separate buffer. Items refer to each other by the index append returns, so the arrays may only
 * grow at their end. Views point at buffer 0, whose JSON entry is written only on assembly, so
 * assembly comes after the last addition.
 */
#include "export/gltf_document.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace gltf {

namespace {

constexpr uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr uint32_t kGlbVersion = 2;
constexpr uint32_t kChunkJson = 0x4E4F534A;  // "JSON"
constexpr uint32_t kChunkBin = 0x004E4942;   // "BIN\0"

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  // Low byte first whatever the host's byte order, so kGlbMagic comes out as the characters
  // "glTF".
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

int append(Document& doc, const char* array, nlohmann::json item) {
  nlohmann::json& list = doc.json[array];
  if (list.is_null()) list = nlohmann::json::array();
  list.push_back(std::move(item));
  return static_cast<int>(list.size() - 1);
}

int addView(Document& doc, std::span<const uint8_t> bytes, int target) {
  while (doc.bin.size() % 4 != 0) doc.bin.push_back(0);
  // The offset is read after the padding and before the bytes go in. With 10 bytes in bin, a
  // 5-byte view gets byteOffset 12 and byteLength 5, and the padding belongs to no view.
  nlohmann::json view = {{"buffer", 0}, {"byteOffset", doc.bin.size()}, {"byteLength", bytes.size()}};
  if (target != 0) view["target"] = target;
  doc.bin.insert(doc.bin.end(), bytes.begin(), bytes.end());
  return append(doc, "bufferViews", std::move(view));
}

int addAccessor(Document& doc, int view, int componentType, size_t count, const char* type) {
  return append(doc, "accessors", {{"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}});
}

int addFloatAccessor(Document& doc, const std::vector<float>& values, int components, const char* type,
                     int target, bool minMax) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
  const int view = addView(doc, {bytes, values.size() * sizeof(float)}, target);
  // Elements, not floats: 12 values of 3 components count 4. components must be above 0 and divide
  // the number of values.
  const size_t count = values.size() / static_cast<size_t>(components);
  const int accessor = addAccessor(doc, view, kFloat, count, type);
  if (minMax) {
    // Starting from the infinities, the first element sets both bounds; minMax therefore needs at
    // least one element. (1, 5, 2) and (3, -1, 2) give min (1, -1, 2) and max (3, 5, 2).
    std::vector<float> low(components, std::numeric_limits<float>::infinity());
    std::vector<float> high(components, -std::numeric_limits<float>::infinity());
    for (size_t i = 0; i < values.size(); ++i) {
      const size_t c = i % static_cast<size_t>(components);
      low[c] = std::min(low[c], values[i]);
      high[c] = std::max(high[c], values[i]);
    }
    // Doubles that hold the floats exactly print as decimals that read back to the same floats,
    // which is what the bounds must equal.
    nlohmann::json& a = doc.json["accessors"][accessor];
    a["min"] = std::vector<double>(low.begin(), low.end());
    a["max"] = std::vector<double>(high.begin(), high.end());
  }
  return accessor;
}

std::vector<uint8_t> assembleGlb(Document& doc) {
  // A buffer may not be empty: a document without data has no buffer and no BIN chunk.
  const bool hasBin = !doc.bin.empty();
  if (hasBin) doc.json["buffers"] = nlohmann::json::array({{{"byteLength", doc.bin.size()}}});
  std::string text = doc.json.dump();
  while (text.size() % 4 != 0) text.push_back(' ');
  // Padded in a copy, so doc.bin and the byteLength in the JSON keep the unpadded size.
  std::vector<uint8_t> bin = doc.bin;
  while (bin.size() % 4 != 0) bin.push_back(0);

  std::vector<uint8_t> out;
  // The header holds the whole length, so it is summed before writing: 100 bytes of text and 40 of
  // data give 12 + 8 + 100 + 8 + 40 = 168. It must fit 32 bits.
  const size_t total = 12 + 8 + text.size() + (hasBin ? 8 + bin.size() : 0);
  out.reserve(total);
  putU32(out, kGlbMagic);
  putU32(out, kGlbVersion);
  putU32(out, static_cast<uint32_t>(total));
  putU32(out, static_cast<uint32_t>(text.size()));
  putU32(out, kChunkJson);
  out.insert(out.end(), text.begin(), text.end());
  if (!hasBin) return out;
  putU32(out, static_cast<uint32_t>(bin.size()));
  putU32(out, kChunkBin);
  out.insert(out.end(), bin.begin(), bin.end());
  return out;
}

std::string assembleGltf(Document& doc, const std::string& binUri, std::vector<uint8_t>& bin) {
  if (!doc.bin.empty()) doc.json["buffers"] = nlohmann::json::array({{{"byteLength", doc.bin.size()}, {"uri", binUri}}});
  bin = doc.bin;
  return doc.json.dump(1) + "\n";
}

}  // namespace gltf
