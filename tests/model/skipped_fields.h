// Bytes of a model file that the reader passes over, given values no writer of ours gives them, as
// another tool might leave them: what a patch into the file must keep. No test framework.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/bytes/value_readers.h"
#include "formats/model/model.h"
#include "formats/model/model_format.h"

// Fills, in a file laid out by our writer (no table shares a byte with another): the mesh section
// header's unread words, every mesh entry's and group entry's unread fields, every strip packet's
// unread bytes and filler, every skin entry's unread word, and the texture section header's and
// texture entries' unread words. The file reads as before.
inline void fillSkippedFields(std::vector<uint8_t>& bytes) {
  namespace mf = model_format;
  Model model;
  if (loadModel(model, bytes.data(), bytes.size())) return;
  uint8_t next = 0xA1;
  const auto fill = [&](uint64_t at, uint64_t count) {
    for (uint64_t i = 0; i < count && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<uint8_t>(next++ | 0x81);
  };
  const uint64_t section = model.header[mf::kWordMeshSection];
  fill(section, mf::kMeshCountAt);
  fill(section + 12, 4);
  fill(section + 24, 4);
  fill(section + 32, 4);
  fill(section + 40, mf::kMeshSectionHeaderSize - 40);
  for (uint32_t m = 0; m < model.meshCount; ++m) {
    const Mesh& mesh = model.meshes[m];
    const uint64_t entry = section + model.meshTableOffset + uint64_t{mf::kMeshEntrySize} * m;
    fill(entry + 2, 2);
    fill(entry + 20, 2);
    fill(entry + 24, mf::kMeshEntrySize - 24);
    for (uint32_t g = 0; g < mesh.groupCount; ++g) {
      const uint64_t at = section + mesh.groupTableOffset + uint64_t{mf::kGroupEntrySize} * g;
      fill(at + 1, 1);
      fill(at + 3, 1);
      const PrimitiveGroup& group = mesh.groups[g];
      if ((group.flags & mf::kKindMask) != mf::kKindStrips) continue;
      uint64_t packet = section + group.dataOffset;
      for (const StripPacket& p : group.stripPackets) {
        fill(packet + 1, 1);
        fill(packet + 3, 1);
        const uint64_t lengths = packet + mf::kPacketHeaderSize + p.stripCount;
        fill(lengths, alignTo8(packet, lengths) - lengths);
        packet += uint64_t{mf::kPacketUnit} * u8At(bytes, packet + mf::kPacketSizeAt);
      }
    }
  }
  for (const uint32_t table : {model.vertexSkinTableOffset, model.normalSkinTableOffset}) {
    for (uint32_t i = 0; i < model.skinEntryCount; ++i) fill(section + table + uint64_t{mf::kSkinEntrySize} * i + 4, 2);
  }
  const uint64_t textures = model.header[mf::kWordTextureSection];
  fill(textures, 4);
  fill(textures + 10, 2);
  fill(textures + 16, 16);
  for (uint32_t t = 0; t < model.textureCount; ++t) {
    const uint64_t entry = textures + mf::kTextureHeaderSize + uint64_t{mf::kTextureEntrySize} * t;
    fill(entry, 4);
    fill(entry + 6, 2);
    fill(entry + 12, 4);
  }
}
