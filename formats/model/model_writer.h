#pragma once
// The model file writer: lays out a model described in file terms (raw corner words, stored
// skin records, palettes in display order) so that loadModel reads it back. Used by the tests
// for their fixtures, by the benchmarks and by the sample maker.
//
// Sections: header, mesh section (section header, mesh table, per mesh its vertex and normal
// arrays, group table and group data, then both skin tables with their data blocks and the bone
// table), texture section (entries, then palettes and images on the 128-byte grid), then the
// auxiliary tables. Every byte is placed once; a layout that would need one byte to hold two
// different values (more image headers than fit before the first pixel block) is an error.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One stored corner: the four words as they lie in the file, back-references included.
struct WriterCorner {
  uint16_t vertex = 0;
  uint16_t normal = 0;
  uint16_t u = 0;  // sign-magnitude, four fraction bits: texelsToFixed4
  uint16_t v = 0;
};

// A vertex word that takes the vertex of the corner k corners back (k >= 1).
uint16_t vertexBackReference(uint32_t cornersBack);
// A normal word that takes the normal of the corner k corners back (k >= 1). This holds for the
// first step of a chain only: a later step moves on from 3 bytes into a corner.
uint16_t normalBackReference(uint32_t cornersBack);
// A texel position as 16-bit sign-magnitude with four fraction bits (rounded to sixteenths).
uint16_t texelsToFixed4(double texels);

struct WriterPacket {
  std::vector<std::vector<WriterCorner>> strips;
  uint8_t sizeUnits = 0;  // packet size in 16-byte units; 0 = just large enough
};

struct WriterGroup {
  uint8_t flags = 2;  // kind = flags & 3
  uint8_t textureIndex = 0;
  std::vector<WriterCorner> corners;  // kind 2: count = corners.size() (a remainder is not read)
  std::vector<WriterPacket> packets;  // kind 3
  // Kinds 0 and 1: written as they are; the reader never looks at them.
  uint32_t rawCount = 0;
  uint32_t rawDataOffset = 0;
};

using WriterPoint = std::array<int16_t, 3>;

struct WriterMesh {
  uint16_t defaultBone = 0;
  std::vector<WriterPoint> vertices;
  std::vector<WriterPoint> normals;
  std::vector<WriterGroup> groups;
};

// One stored skin record. Wide form: weight is the weight word. Packed form: only its low 8 bits
// are stored (255 = full weight) and the index is split into a run's high byte and a low byte.
struct WriterSkinRecord {
  int16_t x = 0;
  int16_t y = 0;
  int16_t z = 0;
  uint16_t index = 0;
  uint16_t weight = 0;
};

struct WriterSkinEntry {
  uint16_t bone = 0;
  uint16_t mesh = 0;
  bool wide = true;
  std::vector<WriterSkinRecord> rigid;  // weights unused
  std::vector<WriterSkinRecord> first;
  std::vector<WriterSkinRecord> added;
  uint16_t runEnd = 0xFFFF;  // packed form: the run header count that ends a section, 0 or 0xFFFF
};

struct WriterBone {
  uint16_t parent = 0;
  std::array<int16_t, 3> rotation{};     // hundredths of a degree
  std::array<int16_t, 3> translation{};  // model units
  std::array<uint16_t, 3> scale{4096, 4096, 4096};
};

struct WriterImage {
  int16_t width = 0;
  int16_t height = 0;
  std::vector<uint8_t> pixels;  // width * height indices when both are positive, else nothing
};

struct WriterTexture {
  uint8_t imageIndex = 0;
  uint8_t paletteIndex = 0;
  uint16_t width = 0;
  uint16_t height = 0;
};

using WriterPalette = std::array<uint8_t, 1024>;  // display order, alpha 0..128; stored exchanged

struct WriterAuxBlock {
  std::array<uint16_t, 6> header{};  // header[3] is replaced by shorts.size()
  std::vector<int16_t> shorts;
};

struct WriterAux {
  std::optional<std::vector<std::array<uint32_t, 9>>> entries;  // byte, byte, 7 x u16
  std::optional<WriterAuxBlock> block;
  std::optional<std::vector<uint32_t>> wordsA;
  std::optional<std::vector<uint32_t>> wordsB;
  std::optional<std::vector<uint32_t>> wordsC;
  std::optional<std::vector<float>> floats;
  uint32_t floatExtraBytes = 0;  // 0..3 bytes counted in the size word but holding no float
};

struct ModelDescription {
  // Header words the writer does not set (0-3, 5, 7, 10, 11, 20, 21, 24, 25, and the offset word
  // of an absent auxiliary table) are written from here.
  std::array<uint32_t, 26> header{};
  std::vector<WriterMesh> meshes;
  // Both skin tables hold the same number of entries (one count in the file).
  std::vector<WriterSkinEntry> vertexSkins;
  std::vector<WriterSkinEntry> normalSkins;
  std::vector<WriterBone> bones;
  std::vector<WriterPalette> palettes;
  std::vector<WriterImage> images;
  std::vector<WriterTexture> textures;
  WriterAux aux;
};

// Writes the model file into out. Returns false with a one-line reason when the description
// cannot be stored (counts past their field widths, skin tables of different lengths, a packet
// over 255 units, overlapping bytes).
bool writeModel(const ModelDescription& description, std::vector<uint8_t>& out, std::string& error);
