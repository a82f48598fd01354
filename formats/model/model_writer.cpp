/*
 * Turns a ModelDescription into the bytes of a model file. writeModel checks the counts, then
 * planMeshSection fixes the position of each part of the mesh section in a MeshLayout before a
 * byte of it is written, so tables can store offsets to data that comes later. The write functions
 * then fill those positions, and the texture section and auxiliary tables follow, each starting
 * where the one before ended. The file header goes in last, once the section positions are known.
 * Planning and writing compute sizes separately and must agree: a change to a written form needs
 * the same change in its size function.
 */
#include "formats/model/model_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "formats/bytes/portable.h"
#include "formats/model/model_format.h"
#include "formats/bytes/value_readers.h"
#include "formats/bytes/byte_writer.h"

namespace mf = model_format;

// With cornersBack 2, r is 6 and floor(48 / 3) gives 16 bytes, two corners of 8. The distance
// shares the word with the marker, so 3 * cornersBack must not reach the marker's bits.
uint16_t vertexBackReference(uint32_t cornersBack) {
  // r steps back floor(8r / 3) bytes: r = 3k reaches the vertex word k corners back.
  return static_cast<uint16_t>(mf::kBackReference | (3 * cornersBack));
}

// With cornersBack 2, r is 5 and floor(40 / 3) gives 13, which is 8 * 2 - 3. cornersBack must be
// at least 1: at 0 the unsigned subtraction wraps and sets all the bits of the word.
uint16_t normalBackReference(uint32_t cornersBack) {
  // The normal is read one byte before the position reached; from a corner's start the normal
  // k corners back is 8k - 3 bytes away, which r = 3k - 1 steps.
  return static_cast<uint16_t>(mf::kBackReference | (3 * cornersBack - 1));
}

// Sign and magnitude with 4 fraction bits, not two's complement: -2.5 gives magnitude 40 and the
// word 0x8028.
uint16_t texelsToFixed4(double texels) {
  // Rounding works on the magnitude, so halves go away from zero for both signs. Only 15 bits are
  // kept, so the largest magnitude that fits is 2047.9375 texels; 2048 would wrap to 0.
  const uint32_t magnitude = static_cast<uint32_t>(std::lround(std::fabs(texels) * 16.0)) & 0x7FFFu;
  // The sign comes from signbit rather than a comparison, so negative zero, or a negative value
  // that rounds to zero, gives 0x8000.
  return static_cast<uint16_t>((std::signbit(texels) ? 0x8000u : 0u) | magnitude);
}

namespace {

// The casts keep the two's complement bits of a signed coordinate: -1 is stored as 0xFFFF.
void putPoint(ByteWriter& out, uint64_t pos, int16_t x, int16_t y, int16_t z) {
  out.put16(pos + mf::kPointXAt, static_cast<uint16_t>(x));
  out.put16(pos + mf::kPointYAt, static_cast<uint16_t>(y));
  out.put16(pos + mf::kPointZAt, static_cast<uint16_t>(z));
}

// The four words go out unchanged, so u and v must already be in their stored form and a
// back-reference must already be encoded in the vertex or normal word.
void putCorner(ByteWriter& out, uint64_t pos, const WriterCorner& c) {
  out.put16(pos + mf::kCornerVertexAt, c.vertex);
  out.put16(pos + mf::kCornerNormalAt, c.normal);
  out.put16(pos + mf::kCornerUAt, c.u);
  out.put16(pos + mf::kCornerVAt, c.v);
}

// Returns false so that a bool function can record its error and leave in one statement.
bool fail(std::string& error, std::string text) {
  error = std::move(text);
  return false;
}

// Positions (from the file start) of the mesh section's parts, decided before writing.
struct MeshSpots {
  uint64_t vertices = 0, normals = 0, groupTable = 0;
  // One position per group in group order, pushed even for a group that has no data of its own, so
  // that writeGroup can index it by group number.
  std::vector<uint64_t> groupData;
};

// The packet's size in units, not bytes. A limit that is passed is reported only through error
// while a number still comes back, so the caller must test error before relying on the result.
uint64_t packetSize(const WriterPacket& packet, std::string& error) {
  uint64_t corners = 0;
  for (const auto& strip : packet.strips) corners += strip.size();
  // The corners start at the first multiple of 8 from the packet's own start, after the header and
  // one length byte per strip; writeGroup places them by the same rule.
  const uint64_t used = alignTo8(0, mf::kPacketHeaderSize + packet.strips.size()) + mf::kCornerSize * corners;
  // A nonzero sizeUnits replaces the computed size. Otherwise the bytes used are rounded up to
  // whole units: six corners starting at byte 8 use 56 bytes, so (56 + 15) / 16 gives 4 units.
  const uint64_t units = packet.sizeUnits != 0 ? packet.sizeUnits : (used + mf::kPacketUnit - 1) / mf::kPacketUnit;
  if (packet.strips.size() > 255) error = "a packet holds at most 255 strips";
  for (const auto& strip : packet.strips) {
    if (strip.size() > 255) error = "a strip holds at most 255 corners";
  }
  if (units > 255) error = "a packet is at most 255 units of 16 bytes";
  return units;
}

// Bytes that writeSkinBlock will write for this entry. The two must match exactly, because the
// next block is placed right after this size, rounded up to 4.
uint64_t skinBlockSize(const WriterSkinEntry& entry) {
  uint64_t size = mf::kRigidHeaderSize + mf::kRigidRecordSize * entry.rigid.size();
  if (entry.wide) {
    return size + 2 * mf::kWideHeaderSize + mf::kWideRecordSize * (entry.first.size() + entry.added.size());
  }
  // Packed: one run per stretch of records sharing the high index byte, plus the terminator.
  for (const auto* section : {&entry.first, &entry.added}) {
    // Runs are counted in record order without sorting: indices 0x00FE, 0x00FF, 0x0100 take 2
    // runs, while 0x0001, 0x0101, 0x0002 take 3 because the high byte changes back.
    uint64_t runs = 0;
    // No high byte can equal 0x10000, so the first record always opens a run.
    uint32_t high = 0x10000, length = 0;
    for (const auto& record : *section) {
      // The cap of 0xFFFE records must be the one writeRuns uses, or the planned size and the
      // written runs part.
      if (uint32_t(record.index >> 8) != high || length == 0xFFFE) {
        ++runs;
        high = record.index >> 8;
        length = 0;
      }
      ++length;
    }
    // The added 1 is the terminator, which has the size of a run header and is there even when the
    // section has no records.
    size += mf::kRunHeaderSize * (runs + 1) + mf::kRunRecordSize * section->size();
  }
  return size;
}

// Writes one section as runs and its terminator, moving pos past them so that the next section can
// follow directly. An empty section is the terminator alone.
void writeRuns(ByteWriter& out, uint64_t& pos, const std::vector<WriterSkinRecord>& records, uint16_t runEnd) {
  size_t i = 0;
  while (i < records.size()) {
    // The run header carries the high byte of the index for all its records, and each record only
    // the low byte: index 0x0123 is stored as 0x23 in a run headed 0x01.
    const uint32_t high = records[i].index >> 8;
    size_t end = i;
    while (end < records.size() && uint32_t(records[end].index >> 8) == high && end - i < 0xFFFE) ++end;
    out.put16(pos + mf::kRunCountAt, static_cast<uint32_t>(end - i));
    out.put16(pos + mf::kRunHighIndexAt, high);
    pos += mf::kRunHeaderSize;
    for (; i < end; ++i, pos += mf::kRunRecordSize) {
      const auto& r = records[i];
      putPoint(out, pos, r.x, r.y, r.z);
      out.put8(pos + mf::kRunWeightAt, r.weight);
      out.put8(pos + mf::kRunLowIndexAt, r.index);
    }
  }
  // The terminator puts runEnd where a run has its count, with a high byte of 0.
  out.put16(pos + mf::kRunCountAt, runEnd);
  out.put16(pos + mf::kRunHighIndexAt, 0);
  pos += mf::kRunHeaderSize;
}

// A block is the rigid records, then the first section, then the added one. In the wide form a
// count leads each section; in the packed form a terminator closes it. Both sections are written
// even when empty, which skinBlockSize also counts.
void writeSkinBlock(ByteWriter& out, uint64_t pos, const WriterSkinEntry& entry, bool normalsTable) {
  // rigid section
  out.put16(pos + mf::kRigidCountAt, static_cast<uint32_t>(entry.rigid.size()));
  out.put16(pos + 2, 0);  // filler
  pos += mf::kRigidHeaderSize;
  for (const auto& r : entry.rigid) {
    putPoint(out, pos, r.x, r.y, r.z);
    out.put16(pos + mf::kRigidIndexAt, r.index);
    pos += mf::kRigidRecordSize;
  }
  if (!entry.wide) {
    writeRuns(out, pos, entry.first, entry.runEnd);
    writeRuns(out, pos, entry.added, entry.runEnd);
    return;
  }
  for (const auto* section : {&entry.first, &entry.added}) {
    out.put16(pos + mf::kWideCountAt, static_cast<uint32_t>(section->size()));
    pos += mf::kWideHeaderSize;
    for (const auto& r : *section) {
      putPoint(out, pos, r.x, r.y, r.z);
      // The places of the index and weight words depend on whether the block belongs to the vertex
      // or the normal table. The packed form has no such difference, so writeRuns is not told
      // which table it serves.
      out.put16(pos + (normalsTable ? mf::kWideNormalIndexAt : mf::kWideVertexIndexAt), r.index);
      out.put16(pos + (normalsTable ? mf::kWideNormalWeightAt : mf::kWideVertexWeightAt), r.weight);
      pos += mf::kWideRecordSize;
    }
  }
}

// Rounds up to a multiple of 4: 13 becomes 16, and 16 stays.
uint64_t align4(uint64_t p) { return (p + 3) & ~uint64_t{3}; }

// Positions (from the file start) of the mesh section's tables and blocks, decided before writing.
struct MeshLayout {
  uint64_t section = 0;
  uint64_t meshTable = 0;
  std::vector<MeshSpots> meshes;
  uint64_t vertexSkinTable = 0, normalSkinTable = 0;
  // Indexed like d.vertexSkins and d.normalSkins, one block for each table entry.
  std::vector<uint64_t> vertexBlocks, normalBlocks;
  uint64_t boneTable = 0;
  uint64_t end = 0;

  // The positions here count from the file start, but offsets stored inside the mesh section count
  // from the section's start; every such offset goes through this conversion.
  uint32_t rel(uint64_t pos) const { return static_cast<uint32_t>(pos - section); }
};

// Walks one cursor through the section in file order and records where each part begins. It writes
// nothing, and fails only when a packet passes a limit.
bool planMeshSection(const ModelDescription& d, uint64_t section, MeshLayout& layout, std::string& error) {
  layout.section = section;
  uint64_t cursor = section + mf::kMeshSectionHeaderSize;
  layout.meshTable = cursor;
  cursor += mf::kMeshEntrySize * d.meshes.size();
  layout.meshes.resize(d.meshes.size());
  for (size_t m = 0; m < d.meshes.size(); ++m) {
    const WriterMesh& mesh = d.meshes[m];
    MeshSpots& s = layout.meshes[m];
    s.vertices = cursor;
    cursor += mf::kPointSize * mesh.vertices.size();
    s.normals = cursor;
    // Vertices and normals are packed together without filler between them; the alignment comes
    // after both, so that the group table starts on a multiple of 4.
    cursor = align4(cursor + mf::kPointSize * mesh.normals.size());
    s.groupTable = cursor;
    cursor += mf::kGroupEntrySize * mesh.groups.size();
    for (const WriterGroup& group : mesh.groups) {
      s.groupData.push_back(cursor);
      // Only lists and strips take data space. For other kinds the cursor stays, so the recorded
      // position is also that of whatever comes next.
      const uint32_t kind = group.flags & mf::kKindMask;
      if (kind == mf::kKindList) cursor += mf::kCornerSize * group.corners.size();
      if (kind == mf::kKindStrips) {
        for (const auto& packet : group.packets) cursor += mf::kPacketUnit * packetSize(packet, error);
        // Any text already in error counts as a failure here, so error must be empty when
        // writeModel is called.
        if (!error.empty()) return false;
      }
    }
  }
  layout.vertexSkinTable = cursor;
  cursor += mf::kSkinEntrySize * d.vertexSkins.size();
  layout.normalSkinTable = cursor;
  cursor += mf::kSkinEntrySize * d.normalSkins.size();
  for (const auto& entry : d.vertexSkins) {
    layout.vertexBlocks.push_back(cursor);
    // Aligned after each block, so the next block, or the bone table after the last one, starts on
    // a multiple of 4.
    cursor = align4(cursor + skinBlockSize(entry));
  }
  for (const auto& entry : d.normalSkins) {
    layout.normalBlocks.push_back(cursor);
    cursor = align4(cursor + skinBlockSize(entry));
  }
  layout.boneTable = cursor;
  cursor += mf::kBoneEntrySize * d.bones.size();
  layout.end = cursor;
  return true;
}

// Writes a group's table entry and its data, which lie apart: the entry at s.groupTable, the data
// at the position planned for group g.
void writeGroup(ByteWriter& out, const MeshLayout& layout, const MeshSpots& s, size_t g, const WriterGroup& group,
                std::string& error) {
  const uint64_t at = s.groupTable + mf::kGroupEntrySize * g;
  const uint32_t kind = group.flags & mf::kKindMask;
  out.grow(at + mf::kGroupEntrySize);
  out.put8(at + mf::kGroupFlagsAt, group.flags);
  out.put8(at + mf::kGroupTextureAt, group.textureIndex);
  // A group that is neither a list nor strips keeps the raw count and offset from the description
  // as they are. The other two kinds replace both with the real count and the planned position.
  uint32_t count = group.rawCount;
  uint32_t dataOffset = group.rawDataOffset;
  if (kind == mf::kKindList) {
    count = static_cast<uint32_t>(group.corners.size());
    dataOffset = layout.rel(s.groupData[g]);
    for (size_t c = 0; c < group.corners.size(); ++c)
      putCorner(out, s.groupData[g] + mf::kCornerSize * c, group.corners[c]);
  }
  if (kind == mf::kKindStrips) {
    count = static_cast<uint32_t>(group.packets.size());
    dataOffset = layout.rel(s.groupData[g]);
    uint64_t packetPos = s.groupData[g];
    for (const WriterPacket& packet : group.packets) {
      // The same calculation as in planning, so the packets land inside the space reserved for the
      // group.
      const uint64_t units = packetSize(packet, error);
      // Covers the whole declared size, since the corners may end before the last unit does, above
      // all when sizeUnits asks for more than they need.
      out.grow(packetPos + mf::kPacketUnit * units);
      out.put8(packetPos + mf::kPacketSizeAt, static_cast<uint32_t>(units));
      out.put8(packetPos + mf::kPacketStripCountAt, static_cast<uint32_t>(packet.strips.size()));
      for (size_t i = 0; i < packet.strips.size(); ++i) {
        out.put8(packetPos + mf::kPacketHeaderSize + i, static_cast<uint32_t>(packet.strips[i].size()));
      }
      // filler up to 8 bytes from the packet start, then the corners of every strip in turn
      uint64_t pos = alignTo8(packetPos, packetPos + mf::kPacketHeaderSize + packet.strips.size());
      for (const auto& strip : packet.strips) {
        for (const WriterCorner& corner : strip) {
          putCorner(out, pos, corner);
          pos += mf::kCornerSize;
        }
      }
      // Steps by the declared size, not by where the corners ended.
      packetPos += mf::kPacketUnit * units;
    }
  }
  out.put32(at + mf::kGroupCountAt, count);
  out.put32(at + mf::kGroupDataAt, dataOffset);
}

// The counts are narrowed to 16 bits here without a check, relying on writeModel having refused
// larger meshes first.
void writeMesh(ByteWriter& out, const MeshLayout& layout, size_t m, const WriterMesh& mesh, std::string& error) {
  const MeshSpots& s = layout.meshes[m];
  // mesh entry
  const uint64_t entry = layout.meshTable + mf::kMeshEntrySize * m;
  out.grow(entry + mf::kMeshEntrySize);
  out.put16(entry + mf::kMeshDefaultBoneAt, mesh.defaultBone);
  out.put16(entry + mf::kMeshVertexCountAt, static_cast<uint32_t>(mesh.vertices.size()));
  out.put16(entry + mf::kMeshGroupCountAt, static_cast<uint32_t>(mesh.groups.size()));
  out.put32(entry + mf::kMeshVertexOffsetAt, layout.rel(s.vertices));
  out.put32(entry + mf::kMeshNormalOffsetAt, layout.rel(s.normals));
  out.put32(entry + mf::kMeshGroupTableAt, layout.rel(s.groupTable));
  out.put16(entry + mf::kMeshNormalCountAt, static_cast<uint32_t>(mesh.normals.size()));
  // vertex and normal arrays
  for (size_t j = 0; j < mesh.vertices.size(); ++j) {
    const WriterPoint& p = mesh.vertices[j];
    putPoint(out, s.vertices + mf::kPointSize * j, p[0], p[1], p[2]);
  }
  for (size_t j = 0; j < mesh.normals.size(); ++j) {
    const WriterPoint& n = mesh.normals[j];
    putPoint(out, s.normals + mf::kPointSize * j, n[0], n[1], n[2]);
  }
  // group table and data
  for (size_t g = 0; g < mesh.groups.size(); ++g) writeGroup(out, layout, s, g, mesh.groups[g], error);
}

// Both tables use the same entry form; they differ in their positions and in the word order of
// wide records, which is why normalsTable is passed on.
void writeSkinTables(ByteWriter& out, const ModelDescription& d, const MeshLayout& layout) {
  for (const bool normalsTable : {false, true}) {
    const auto& entries = normalsTable ? d.normalSkins : d.vertexSkins;
    const auto& blocks = normalsTable ? layout.normalBlocks : layout.vertexBlocks;
    const uint64_t base = normalsTable ? layout.normalSkinTable : layout.vertexSkinTable;
    for (size_t i = 0; i < entries.size(); ++i) {
      const uint64_t at = base + mf::kSkinEntrySize * i;
      out.grow(at + mf::kSkinEntrySize);
      out.put16(at + mf::kSkinBoneAt, entries[i].bone);
      out.put16(at + mf::kSkinMeshAt, entries[i].mesh);
      out.put16(at + mf::kSkinWideAt, entries[i].wide ? 1 : 0);
      out.put32(at + mf::kSkinDataAt, layout.rel(blocks[i]));
      writeSkinBlock(out, blocks[i], entries[i], normalsTable);
    }
  }
}

// The mesh section at layout.section: its header, meshes, skin tables and blocks.
void writeMeshSection(ByteWriter& out, const ModelDescription& d, const MeshLayout& layout, std::string& error) {
  const uint64_t section = layout.section;
  out.grow(section + mf::kMeshSectionHeaderSize);
  out.put16(section + mf::kMeshCountAt, static_cast<uint32_t>(d.meshes.size()));
  // This one count stands for both skin tables, as the header gets no separate one for normals.
  // That is why writeModel insists that they have equal sizes.
  out.put16(section + mf::kSkinEntryCountAt, static_cast<uint32_t>(d.vertexSkins.size()));
  out.put16(section + mf::kBoneCountAt, static_cast<uint32_t>(d.bones.size()));
  out.put32(section + mf::kMeshTableAt, layout.rel(layout.meshTable));
  out.put32(section + mf::kVertexSkinTableAt, layout.rel(layout.vertexSkinTable));
  out.put32(section + mf::kBoneTableAt, layout.rel(layout.boneTable));
  out.put32(section + mf::kNormalSkinTableAt, layout.rel(layout.normalSkinTable));
  for (size_t m = 0; m < d.meshes.size(); ++m) writeMesh(out, layout, m, d.meshes[m], error);
  writeSkinTables(out, d, layout);
}

// Fills the bone table, the last part of the mesh section. Its place comes from the layout, so
// planMeshSection must have run.
void writeBones(ByteWriter& out, const ModelDescription& d, const MeshLayout& layout) {
  for (size_t b = 0; b < d.bones.size(); ++b) {
    const WriterBone& bone = d.bones[b];
    const uint64_t at = layout.boneTable + mf::kBoneEntrySize * b;
    out.put16(at + mf::kBoneParentAt, bone.parent);
    for (int k = 0; k < 3; ++k) {
      out.put16(at + mf::kBoneRotationAt + 2 * k, static_cast<uint16_t>(bone.rotation[k]));
      out.put16(at + mf::kBoneTranslationAt + 2 * k, static_cast<uint16_t>(bone.translation[k]));
      out.put16(at + mf::kBoneScaleAt + 2 * k, bone.scale[k]);
    }
  }
}

// The texture section at `section`: entries, the bytes passed over, then palettes and images on the
// grid. Returns the first position after it, or nothing with error set.
std::optional<uint64_t> writeTextureSection(ByteWriter& out, const ModelDescription& d, uint64_t section,
                                            std::string& error) {
  out.grow(section + mf::kTextureHeaderSize);
  out.put32(section + mf::kTextureCountAt, static_cast<uint32_t>(d.textures.size()));
  out.put16(section + mf::kPaletteCountAt, static_cast<uint32_t>(d.palettes.size()));
  out.put32(section + mf::kImageCountAt, static_cast<uint32_t>(d.images.size()));
  const uint64_t entries = section + mf::kTextureHeaderSize;
  for (size_t t = 0; t < d.textures.size(); ++t) {
    const uint64_t at = entries + mf::kTextureEntrySize * t;
    out.grow(at + mf::kTextureEntrySize);
    out.put8(at + mf::kTextureImageAt, d.textures[t].imageIndex);
    out.put8(at + mf::kTexturePaletteAt, d.textures[t].paletteIndex);
    out.put16(at + mf::kTextureWidthAt, d.textures[t].width);
    out.put16(at + mf::kTextureHeightAt, d.textures[t].height);
  }
  // The skipped bytes grow with the number of palettes and come before the rounding to the block
  // grid, so adding a palette can move all the palettes and images.
  uint64_t block = alignToBlock(entries + mf::kTextureEntrySize * d.textures.size() + mf::kPaletteSkipBase +
                                mf::kPaletteSkipEach * d.palettes.size());
  for (size_t p = 0; p < d.palettes.size(); ++p) {
    // palette: stored entry j holds display entry perm(j)
    const uint64_t data = block + mf::kBlockLeadIn;
    for (uint32_t j = 0; j < 256; ++j) {
      const uint32_t shown = mf::permutePaletteEntry(j);
      for (uint32_t c = 0; c < 4; ++c) out.put8(data + 4 * j + c, d.palettes[p][4 * shown + c]);
    }
    block = data + mf::kPaletteSize;
    // The gap stands only between palettes; after the last one the image headers follow at once.
    if (p + 1 < d.palettes.size()) block += mf::kPaletteGap;
  }
  // Headers and pixels advance separately: headers lie one after another from here, while each
  // image's pixels start at the next grid position plus the lead-in.
  uint64_t imageHeader = block;
  uint64_t pixels = block;
  for (const WriterImage& image : d.images) {
    out.grow(imageHeader + mf::kImageHeaderSize);
    out.put16(imageHeader + mf::kImageWidthAt, static_cast<uint16_t>(image.width));
    out.put16(imageHeader + mf::kImageHeightAt, static_cast<uint16_t>(image.height));
    imageHeader += mf::kImageHeaderSize;
    pixels = alignToBlock(pixels) + mf::kBlockLeadIn;
    // An image without area still gets its header and has already moved the pixel cursor to its
    // own slot. Only the pixels and their size check are passed over.
    if (image.width <= 0 || image.height <= 0) continue;
    const uint64_t size = uint64_t(image.width) * uint64_t(image.height);
    // Checked before the copy, which reads size bytes from the vector and would run past its end
    // if it held fewer.
    if (image.pixels.size() != size) {
      fail(error, "an image needs width * height pixels");
      return std::nullopt;
    }
    out.putBytes(pixels, image.pixels.data(), size);
    pixels += size;
  }
  // Either cursor may be the further one, and bytes may already reach beyond both, so the section
  // ends at the largest of the three.
  return std::max<uint64_t>(out.bytes.size(), std::max(imageHeader, pixels));
}

// The auxiliary tables from cursor on, each recorded in header.
void writeAuxTables(ByteWriter& out, const WriterAux& aux, uint64_t cursor, std::array<uint32_t, 26>& header) {
  if (aux.entries) {
    header[mf::kWordAuxEntries] = static_cast<uint32_t>(cursor);
    header[mf::kWordAuxEntries + 1] = static_cast<uint32_t>(aux.entries->size());
    for (const auto& values : *aux.entries) {
      for (uint32_t k = 0; k < mf::kAuxEntryBytes; ++k) out.put8(cursor + k, values[k]);
      for (uint32_t k = 0; k < mf::kAuxEntryWords; ++k)
        out.put16(cursor + mf::kAuxEntryWordsAt + 2 * k, values[mf::kAuxEntryBytes + k]);
      cursor += mf::kAuxEntrySize;
    }
  }
  if (aux.block) {
    header[mf::kWordAuxBlock] = static_cast<uint32_t>(cursor);
    header[mf::kWordAuxBlock + 1] = 1;
    auto values = aux.block->header;
    // The count in the block's header is taken from the shorts actually written, whatever the
    // description's header holds there.
    values[mf::kAuxBlockCountValue] = static_cast<uint16_t>(aux.block->shorts.size());
    for (uint32_t k = 0; k < mf::kAuxBlockValues; ++k) out.put16(cursor + 2 * k, values[k]);
    cursor += mf::kAuxBlockHeaderSize;
    for (int16_t s : aux.block->shorts) {
      out.put16(cursor, static_cast<uint16_t>(s));
      cursor += 2;
    }
    out.grow(cursor);
    // An odd number of shorts can leave the cursor off a multiple of 4, and the tables that follow
    // hold 32-bit values.
    cursor = align4(cursor);
  }
  const std::pair<const std::optional<std::vector<uint32_t>>*, uint32_t> lists[] = {
      {&aux.wordsA, mf::kWordAuxWordsA}, {&aux.wordsB, mf::kWordAuxWordsB}, {&aux.wordsC, mf::kWordAuxWordsC}};
  for (const auto& [list, word] : lists) {
    if (!*list) continue;
    header[word] = static_cast<uint32_t>(cursor);
    header[word + 1] = static_cast<uint32_t>((*list)->size());
    for (uint32_t value : **list) {
      out.put32(cursor, value);
      cursor += 4;
    }
  }
  if (aux.floats) {
    header[mf::kWordAuxFloats] = static_cast<uint32_t>(cursor);
    // Unlike the word lists, this records a size in bytes: 5 floats and 2 extra bytes give 22.
    header[mf::kWordAuxFloats + 1] = static_cast<uint32_t>(4 * aux.floats->size() + aux.floatExtraBytes);
    for (float f : *aux.floats) {
      out.put32(cursor, bitCast<uint32_t>(f));
      cursor += 4;
    }
    // The extra bytes take space after the last float but no value is put in them.
    cursor += aux.floatExtraBytes;
    out.grow(cursor);
  }
}

}  // namespace

// On success the file is moved into result. On any failure result is left as it was, and error
// holds the reason.
bool writeModel(const ModelDescription& d, std::vector<uint8_t>& result, std::string& error) {
  // These limits come first because the counts are later narrowed to 16-bit fields without another
  // check.
  if (d.meshes.size() > 0xFFFF) return fail(error, "more than 65535 meshes");
  if (d.bones.size() > 0xFFFF) return fail(error, "more than 65535 bones");
  if (d.palettes.size() > 0xFFFF) return fail(error, "more than 65535 palettes");
  if (d.vertexSkins.size() != d.normalSkins.size()) {
    return fail(error, "the vertex and normal skin tables must hold the same number of entries");
  }
  if (d.vertexSkins.size() > 0xFFFF) return fail(error, "more than 65535 skin entries");
  for (const auto& mesh : d.meshes) {
    if (mesh.vertices.size() > 0xFFFF || mesh.normals.size() > 0xFFFF || mesh.groups.size() > 0xFFFF) {
      return fail(error, "a mesh holds at most 65535 vertices, normals and groups");
    }
  }
  // Up to 3 extra bytes can never make up another whole float.
  if (d.aux.floatExtraBytes > 3) return fail(error, "floatExtraBytes is at most 3");

  // The sections in the reader's order: the mesh section with its bone table, textures, the
  // auxiliary tables, then the header that points at them.
  ByteWriter out(true);
  // Starts from the description's header, so words that no section sets below are written just as
  // given.
  std::array<uint32_t, 26> header = d.header;
  MeshLayout layout;
  if (!planMeshSection(d, mf::kHeaderSize, layout, error)) return false;
  header[mf::kWordMeshSection] = static_cast<uint32_t>(layout.section);
  writeMeshSection(out, d, layout, error);
  writeBones(out, d, layout);

  // The texture section starts on a multiple of 4 after the bone table, and its position must be
  // known before anything in it is placed.
  const uint64_t textures = align4(layout.end);
  header[mf::kWordTextureSection] = static_cast<uint32_t>(textures);
  const std::optional<uint64_t> texturesEnd = writeTextureSection(out, d, textures, error);
  if (!texturesEnd) return false;

  writeAuxTables(out, d.aux, align4(*texturesEnd), header);

  // Written last, because the section and table positions are filled in while the rest is laid
  // out.
  for (uint32_t i = 0; i < mf::kHeaderWords; ++i) out.put32(4 * i, header[i]);
  // The write functions report through error without stopping, so it is read once more before the
  // bytes are handed over.
  if (!error.empty()) return false;
  if (!out.conflict.empty()) return fail(error, out.conflict);
  // Positions were cut to 32 bits as they were stored, so they are right only if the finished file
  // stays within that range; the final size settles it for all of them at once.
  if (out.bytes.size() > 0xFFFFFFFFu) return fail(error, "the file would pass 4 GiB");
  result = std::move(out.bytes);
  return true;
}
