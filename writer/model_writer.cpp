/*
 * Turns a ModelDescription into the bytes of a model file and encodes corner fields for callers
 * that build one. writeModel first lays out the mesh section on paper, because its headers hold
 * offsets to tables that come later, and then writes it through a Placer. The texture section and
 * the auxiliary tables follow and are placed as they are written, with one running cursor leading
 * from part to part. The file header goes in last, once its offsets are known. Sizes computed in
 * the layout pass must match what the write helpers emit, so packetSize and skinBlockSize have to
 * change together with them.
 */
#include "writer/model_writer.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "viewer/model/model_format.h"
#include "viewer/model/value_readers.h"

namespace mf = model_format;

// For cornersBack = 2, r is 6 and floor(48 / 3) = 16 bytes, two corners of 8 bytes. The distance
// is or-ed into the flag, so 3 * cornersBack must stay clear of the flag's bits.
uint16_t vertexBackReference(uint32_t cornersBack) {
  // r steps back floor(8r / 3) bytes: r = 3k reaches the vertex word k corners back.
  return static_cast<uint16_t>(mf::kBackReference | (3 * cornersBack));
}

// cornersBack must be at least 1: with 0 the subtraction wraps and sets every bit. For 1, r is 2
// and floor(16 / 3) = 5 = 8 - 3 bytes.
uint16_t normalBackReference(uint32_t cornersBack) {
  // The normal is read one byte before the position reached; from a corner's start the normal
  // k corners back is 8k - 3 bytes away, which r = 3k - 1 steps.
  return static_cast<uint16_t>(mf::kBackReference | (3 * cornersBack - 1));
}

// The result is sign and magnitude in sixteenths of a texel, not two's complement: 1.5 gives
// 0x0018 and -1.5 gives 0x8018. The sign is read from the input, so a negative value that rounds
// to zero still gives 0x8000.
uint16_t texelsToFixed4(double texels) {
  // lround takes halves away from zero. The mask keeps the magnitude out of the sign bit, so it
  // wraps at 2048 texels: 2048 * 16 = 0x8000 becomes 0.
  const uint32_t magnitude = static_cast<uint32_t>(std::lround(std::fabs(texels) * 16.0)) & 0x7FFFu;
  return static_cast<uint16_t>((std::signbit(texels) ? 0x8000u : 0u) | magnitude);
}

namespace {

// The file under construction. Every byte written is marked; writing a different value over a
// marked byte is a layout conflict. Lead-ins and fillers are never marked and stay zero.
class Placer {
 public:
  std::vector<uint8_t> bytes;
  // Runs parallel to bytes, one flag per byte. grow resizes both together, so a position valid in
  // one is valid in the other.
  std::vector<uint8_t> marked;
  std::string error;

  // Reserves space without marking it, so a later table may still claim the bytes. It does not
  // shrink the file.
  void grow(uint64_t end) {
    if (end > bytes.size()) {
      bytes.resize(end, 0);
      marked.resize(end, 0);
    }
  }
  // Writing the same value twice is allowed, which lets tables share equal bytes. On a conflict
  // the new value still goes in, but the first message is kept and writeModel turns it into a
  // failure at the end.
  void put8(uint64_t pos, uint32_t value) {
    grow(pos + 1);
    const uint8_t b = static_cast<uint8_t>(value);
    if (marked[pos] && bytes[pos] != b && error.empty()) {
      error = "two tables need the byte at offset " + std::to_string(pos);
    }
    bytes[pos] = b;
    marked[pos] = 1;
  }
  // Low byte first. put8 cuts its argument to 8 bits, so callers can pass wider values and the
  // upper bits are dropped.
  void put16(uint64_t pos, uint32_t value) {
    put8(pos, value);
    put8(pos + 1, value >> 8);
  }
  // 0x12345678 is stored as 78 56 34 12.
  void put32(uint64_t pos, uint32_t value) {
    put16(pos, value);
    put16(pos + 2, value >> 16);
  }
  void putCorner(uint64_t pos, const WriterCorner& c) {
    put16(pos, c.vertex);
    put16(pos + 2, c.normal);
    put16(pos + 4, c.u);
    put16(pos + 6, c.v);
  }
};

// Returns false so that a caller can set the message and leave in one return statement.
bool fail(std::string& error, std::string text) {
  error = std::move(text);
  return false;
}

// Positions (from the file start) of the mesh section's parts, decided before writing.
struct MeshSpots {
  // groupData holds one position per group, in group order, even for groups that store no data.
  uint64_t vertices = 0, normals = 0, groupTable = 0;
  std::vector<uint64_t> groupData;
};

// Returns the packet's length in units, not bytes. A broken limit only sets error and the count is
// still returned, so the caller must look at error before using it.
uint64_t packetSize(const WriterPacket& packet, std::string& error) {
  uint64_t corners = 0;
  for (const auto& strip : packet.strips) corners += strip.size();
  // The corners start at a multiple of 8 from the packet start, so the header and the strip
  // lengths are rounded up before the corners are added.
  const uint64_t used = alignTo8(0, mf::kPacketHeaderSize + packet.strips.size()) + mf::kCornerSize * corners;
  // A nonzero sizeUnits is taken as given; otherwise the used bytes are rounded up to whole units,
  // so 40 bytes give (40 + 15) / 16 = 3.
  const uint64_t units = packet.sizeUnits != 0 ? packet.sizeUnits : (used + mf::kPacketUnit - 1) / mf::kPacketUnit;
  if (packet.strips.size() > 255) error = "a packet holds at most 255 strips";
  for (const auto& strip : packet.strips) {
    if (strip.size() > 255) error = "a strip holds at most 255 corners";
  }
  if (units > 255) error = "a packet is at most 255 units of 16 bytes";
  return units;
}

// Must give exactly the number of bytes writeSkinBlock emits for the same entry, since the next
// block is placed right after it, at the next multiple of 4.
uint64_t skinBlockSize(const WriterSkinEntry& entry) {
  uint64_t size = mf::kRigidHeaderSize + mf::kRigidRecordSize * entry.rigid.size();
  if (entry.wide) {
    return size + 2 * mf::kWideHeaderSize + mf::kWideRecordSize * (entry.first.size() + entry.added.size());
  }
  // Packed: one run per stretch of records sharing the high index byte, plus the terminator.
  for (const auto* section : {&entry.first, &entry.added}) {
    uint64_t runs = 0;
    // The start value matches no high index byte, so the first record opens a run.
    uint32_t high = 0x10000, length = 0;
    for (const auto& record : *section) {
      // A run ends when the high byte changes or when it is full, and records are not sorted:
      // indices 5, 6, 300, 7 have high bytes 0, 0, 1, 0 and make three runs. writeRuns must split
      // at the same places.
      if (uint32_t(record.index >> 8) != high || length == 0xFFFE) {
        ++runs;
        high = record.index >> 8;
        length = 0;
      }
      ++length;
    }
    // The extra header is the terminator, which an empty section has too.
    size += mf::kRunHeaderSize * (runs + 1) + mf::kRunRecordSize * section->size();
  }
  return size;
}

// Moves pos past the terminator, so the next section can be written straight after this one. A run
// stops at 0xFFFE records, so its count field cannot be 0xFFFF.
void writeRuns(Placer& out, uint64_t& pos, const std::vector<WriterSkinRecord>& records, uint16_t runEnd) {
  size_t i = 0;
  while (i < records.size()) {
    const uint32_t high = records[i].index >> 8;
    size_t end = i;
    while (end < records.size() && uint32_t(records[end].index >> 8) == high && end - i < 0xFFFE) ++end;
    out.put16(pos, static_cast<uint32_t>(end - i));
    out.put16(pos + 2, high);
    pos += mf::kRunHeaderSize;
    for (; i < end; ++i, pos += mf::kRunRecordSize) {
      const auto& r = records[i];
      out.put16(pos, static_cast<uint16_t>(r.x));
      out.put16(pos + 2, static_cast<uint16_t>(r.y));
      out.put16(pos + 4, static_cast<uint16_t>(r.z));
      out.put8(pos + 6, r.weight);
      // Only the low byte is stored here; the run header carries the high one. Index 300 = 0x012C
      // is split into 1 in the header and 0x2C in the record.
      out.put8(pos + 7, r.index);
    }
  }
  out.put16(pos, runEnd);
  out.put16(pos + 2, 0);
  pos += mf::kRunHeaderSize;
}

// Writes the rigid records first, then the first and added sections in either packed or wide form.
// pos is a copy, so the caller's block position does not move. Only the wide form depends on
// normalsTable, through its field order.
void writeSkinBlock(Placer& out, uint64_t pos, const WriterSkinEntry& entry, bool normalsTable) {
  // rigid section
  out.put16(pos, static_cast<uint32_t>(entry.rigid.size()));
  out.put16(pos + 2, 0);
  pos += mf::kRigidHeaderSize;
  for (const auto& r : entry.rigid) {
    out.put16(pos, static_cast<uint16_t>(r.x));
    out.put16(pos + 2, static_cast<uint16_t>(r.y));
    out.put16(pos + 4, static_cast<uint16_t>(r.z));
    out.put16(pos + 6, r.index);
    pos += mf::kRigidRecordSize;
  }
  if (!entry.wide) {
    writeRuns(out, pos, entry.first, entry.runEnd);
    writeRuns(out, pos, entry.added, entry.runEnd);
    return;
  }
  for (const auto* section : {&entry.first, &entry.added}) {
    out.put16(pos, static_cast<uint32_t>(section->size()));
    pos += mf::kWideHeaderSize;
    for (const auto& r : *section) {
      out.put16(pos, static_cast<uint16_t>(r.x));
      out.put16(pos + 2, static_cast<uint16_t>(r.y));
      out.put16(pos + 4, static_cast<uint16_t>(r.z));
      // Vertex records: index, weight; normal records: weight, index.
      out.put16(pos + 6, normalsTable ? r.weight : r.index);
      out.put16(pos + 8, normalsTable ? r.index : r.weight);
      pos += mf::kWideRecordSize;
    }
  }
}

uint64_t align4(uint64_t p) { return (p + 3) & ~uint64_t{3}; }

}  // namespace

// error must be empty on entry, because any text in it at the end counts as a failure. result is
// assigned only on success and keeps its old content otherwise. The limits checked first are those
// of the 16-bit count fields.
bool writeModel(const ModelDescription& d, std::vector<uint8_t>& result, std::string& error) {
  if (d.meshes.size() > 0xFFFF) return fail(error, "more than 65535 meshes");
  if (d.bones.size() > 0xFFFF) return fail(error, "more than 65535 bones");
  if (d.palettes.size() > 0xFFFF) return fail(error, "more than 65535 palettes");
  // The section header has a single entry count, which serves both tables.
  if (d.vertexSkins.size() != d.normalSkins.size()) {
    return fail(error, "the vertex and normal skin tables must hold the same number of entries");
  }
  if (d.vertexSkins.size() > 0xFFFF) return fail(error, "more than 65535 skin entries");
  for (const auto& mesh : d.meshes) {
    if (mesh.vertices.size() > 0xFFFF || mesh.normals.size() > 0xFFFF || mesh.groups.size() > 0xFFFF) {
      return fail(error, "a mesh holds at most 65535 vertices, normals and groups");
    }
  }
  // The floats' length is stored in bytes, and 3 extra bytes are the most that do not make up
  // another float.
  if (d.aux.floatExtraBytes > 3) return fail(error, "floatExtraBytes is at most 3");

  Placer out;
  // A copy, since offsets are filled in below. Words that no branch sets keep the caller's values,
  // including those of absent auxiliary tables.
  std::array<uint32_t, 26> header = d.header;

  // Mesh section: positions first, counted from the section start S.
  const uint64_t section = mf::kHeaderSize;
  uint64_t cursor = section + mf::kMeshSectionHeaderSize;
  const uint64_t meshTable = cursor;
  cursor += mf::kMeshEntrySize * d.meshes.size();
  std::vector<MeshSpots> spots(d.meshes.size());
  for (size_t m = 0; m < d.meshes.size(); ++m) {
    const WriterMesh& mesh = d.meshes[m];
    MeshSpots& s = spots[m];
    s.vertices = cursor;
    cursor += mf::kPointSize * mesh.vertices.size();
    s.normals = cursor;
    // The padding goes after the normals because the group table that follows has 32-bit fields.
    cursor = align4(cursor + mf::kPointSize * mesh.normals.size());
    s.groupTable = cursor;
    cursor += mf::kGroupEntrySize * mesh.groups.size();
    for (const WriterGroup& group : mesh.groups) {
      // Pushed for every kind, so that groupData[g] matches groups[g]. Groups that are neither
      // lists nor strips do not move the cursor.
      s.groupData.push_back(cursor);
      const uint32_t kind = group.flags & mf::kKindMask;
      if (kind == mf::kKindList) cursor += mf::kCornerSize * group.corners.size();
      if (kind == mf::kKindStrips) {
        for (const auto& packet : group.packets) cursor += mf::kPacketUnit * packetSize(packet, error);
        // Stops before a packet count that does not fit its byte can be written.
        if (!error.empty()) return false;
      }
    }
  }
  const uint64_t vertexSkinTable = cursor;
  cursor += mf::kSkinEntrySize * d.vertexSkins.size();
  const uint64_t normalSkinTable = cursor;
  cursor += mf::kSkinEntrySize * d.normalSkins.size();
  std::vector<uint64_t> vertexBlocks, normalBlocks;
  for (const auto& entry : d.vertexSkins) {
    vertexBlocks.push_back(cursor);
    cursor = align4(cursor + skinBlockSize(entry));
  }
  for (const auto& entry : d.normalSkins) {
    normalBlocks.push_back(cursor);
    cursor = align4(cursor + skinBlockSize(entry));
  }
  const uint64_t boneTable = cursor;
  cursor += mf::kBoneEntrySize * d.bones.size();
  // Offsets inside the mesh section count from its start, not from the file start. The cast can
  // only lose bits in a file that the 4 GiB check at the end rejects.
  auto rel = [&](uint64_t pos) { return static_cast<uint32_t>(pos - section); };

  // section header
  header[mf::kWordMeshSection] = static_cast<uint32_t>(section);
  // Reserves the whole header, so fields that no put below touches exist as zeros.
  out.grow(section + mf::kMeshSectionHeaderSize);
  out.put16(section + mf::kMeshCountAt, static_cast<uint32_t>(d.meshes.size()));
  out.put16(section + mf::kSkinEntryCountAt, static_cast<uint32_t>(d.vertexSkins.size()));
  out.put16(section + mf::kBoneCountAt, static_cast<uint32_t>(d.bones.size()));
  out.put32(section + mf::kMeshTableAt, rel(meshTable));
  out.put32(section + mf::kVertexSkinTableAt, rel(vertexSkinTable));
  out.put32(section + mf::kBoneTableAt, rel(boneTable));
  out.put32(section + mf::kNormalSkinTableAt, rel(normalSkinTable));

  for (size_t m = 0; m < d.meshes.size(); ++m) {
    const WriterMesh& mesh = d.meshes[m];
    const MeshSpots& s = spots[m];
    // mesh entry
    const uint64_t entry = meshTable + mf::kMeshEntrySize * m;
    out.grow(entry + mf::kMeshEntrySize);
    out.put16(entry + mf::kMeshDefaultBoneAt, mesh.defaultBone);
    out.put16(entry + mf::kMeshVertexCountAt, static_cast<uint32_t>(mesh.vertices.size()));
    out.put16(entry + mf::kMeshGroupCountAt, static_cast<uint32_t>(mesh.groups.size()));
    out.put32(entry + mf::kMeshVertexOffsetAt, rel(s.vertices));
    out.put32(entry + mf::kMeshNormalOffsetAt, rel(s.normals));
    out.put32(entry + mf::kMeshGroupTableAt, rel(s.groupTable));
    out.put16(entry + mf::kMeshNormalCountAt, static_cast<uint32_t>(mesh.normals.size()));
    // vertex and normal arrays
    for (size_t j = 0; j < mesh.vertices.size(); ++j) {
      for (int k = 0; k < 3; ++k) out.put16(s.vertices + mf::kPointSize * j + 2 * k, static_cast<uint16_t>(mesh.vertices[j][k]));
    }
    for (size_t j = 0; j < mesh.normals.size(); ++j) {
      for (int k = 0; k < 3; ++k) out.put16(s.normals + mf::kPointSize * j + 2 * k, static_cast<uint16_t>(mesh.normals[j][k]));
    }
    // group table and data
    for (size_t g = 0; g < mesh.groups.size(); ++g) {
      const WriterGroup& group = mesh.groups[g];
      const uint64_t at = s.groupTable + mf::kGroupEntrySize * g;
      const uint32_t kind = group.flags & mf::kKindMask;
      out.grow(at + mf::kGroupEntrySize);
      out.put8(at + mf::kGroupFlagsAt, group.flags);
      out.put8(at + mf::kGroupTextureAt, group.textureIndex);
      // Kinds other than list and strips write the caller's raw count and offset unchanged, with
      // no check.
      uint32_t count = group.rawCount;
      uint32_t dataOffset = group.rawDataOffset;
      if (kind == mf::kKindList) {
        count = static_cast<uint32_t>(group.corners.size());
        dataOffset = rel(s.groupData[g]);
        for (size_t c = 0; c < group.corners.size(); ++c) out.putCorner(s.groupData[g] + mf::kCornerSize * c, group.corners[c]);
      }
      if (kind == mf::kKindStrips) {
        count = static_cast<uint32_t>(group.packets.size());
        dataOffset = rel(s.groupData[g]);
        uint64_t packetPos = s.groupData[g];
        for (const WriterPacket& packet : group.packets) {
          // Gives the same value as in the layout pass, which has already ruled out an error here.
          const uint64_t units = packetSize(packet, error);
          out.grow(packetPos + mf::kPacketUnit * units);
          out.put8(packetPos, static_cast<uint32_t>(units));
          out.put8(packetPos + 2, static_cast<uint32_t>(packet.strips.size()));
          for (size_t i = 0; i < packet.strips.size(); ++i) {
            out.put8(packetPos + mf::kPacketHeaderSize + i, static_cast<uint32_t>(packet.strips[i].size()));
          }
          // filler up to 8 bytes from the packet start, then the corners of every strip in turn
          uint64_t pos = alignTo8(packetPos, packetPos + mf::kPacketHeaderSize + packet.strips.size());
          for (const auto& strip : packet.strips) {
            for (const WriterCorner& corner : strip) {
              out.putCorner(pos, corner);
              pos += mf::kCornerSize;
            }
          }
          // Steps by the declared size rather than by the end of the corners, so any rest of the
          // last unit stays zero filler.
          packetPos += mf::kPacketUnit * units;
        }
      }
      out.put32(at + mf::kGroupCountAt, count);
      out.put32(at + mf::kGroupDataAt, dataOffset);
    }
  }

  // skin tables and their blocks
  for (int table = 0; table < 2; ++table) {
    const bool normalsTable = table == 1;
    const auto& entries = normalsTable ? d.normalSkins : d.vertexSkins;
    const auto& blocks = normalsTable ? normalBlocks : vertexBlocks;
    const uint64_t base = normalsTable ? normalSkinTable : vertexSkinTable;
    for (size_t i = 0; i < entries.size(); ++i) {
      const uint64_t at = base + mf::kSkinEntrySize * i;
      out.grow(at + mf::kSkinEntrySize);
      out.put16(at + mf::kSkinBoneAt, entries[i].bone);
      out.put16(at + mf::kSkinMeshAt, entries[i].mesh);
      out.put16(at + mf::kSkinWideAt, entries[i].wide ? 1 : 0);
      out.put32(at + mf::kSkinDataAt, rel(blocks[i]));
      writeSkinBlock(out, blocks[i], entries[i], normalsTable);
    }
  }

  // bone table
  for (size_t b = 0; b < d.bones.size(); ++b) {
    const WriterBone& bone = d.bones[b];
    const uint64_t at = boneTable + mf::kBoneEntrySize * b;
    out.put16(at, bone.parent);
    for (int k = 0; k < 3; ++k) {
      // Rotation takes bytes 2 to 7, translation 8 to 13 and scale 14 to 19, after the 16-bit
      // parent.
      out.put16(at + 2 + 2 * k, static_cast<uint16_t>(bone.rotation[k]));
      out.put16(at + 8 + 2 * k, static_cast<uint16_t>(bone.translation[k]));
      out.put16(at + 14 + 2 * k, bone.scale[k]);
    }
  }

  // Texture section: entries, the bytes passed over, then palettes and images on the grid.
  const uint64_t textures = align4(cursor);
  // Unlike the mesh section's inner offsets, this one counts from the file start.
  header[mf::kWordTextureSection] = static_cast<uint32_t>(textures);
  out.grow(textures + mf::kTextureHeaderSize);
  out.put32(textures + mf::kTextureCountAt, static_cast<uint32_t>(d.textures.size()));
  out.put16(textures + mf::kPaletteCountAt, static_cast<uint32_t>(d.palettes.size()));
  out.put32(textures + mf::kImageCountAt, static_cast<uint32_t>(d.images.size()));
  const uint64_t entries = textures + mf::kTextureHeaderSize;
  for (size_t t = 0; t < d.textures.size(); ++t) {
    const uint64_t at = entries + mf::kTextureEntrySize * t;
    out.grow(at + mf::kTextureEntrySize);
    out.put8(at + mf::kTextureImageAt, d.textures[t].imageIndex);
    out.put8(at + mf::kTexturePaletteAt, d.textures[t].paletteIndex);
    out.put16(at + mf::kTextureWidthAt, d.textures[t].width);
    out.put16(at + mf::kTextureHeightAt, d.textures[t].height);
  }
  // The number of bytes passed over grows with the palette count, so adding a palette can move the
  // first one as well.
  uint64_t block = alignToBlock(entries + mf::kTextureEntrySize * d.textures.size() + mf::kPaletteSkipBase +
                                mf::kPaletteSkipEach * d.palettes.size());
  for (size_t p = 0; p < d.palettes.size(); ++p) {
    // palette: stored entry j holds display entry perm(j)
    const uint64_t data = block + mf::kBlockLeadIn;
    // Each palette supplies 256 entries of 4 bytes. The entries change places, but the bytes
    // within one keep their order.
    for (uint32_t j = 0; j < 256; ++j) {
      const uint32_t shown = mf::permutePaletteEntry(j);
      for (uint32_t c = 0; c < 4; ++c) out.put8(data + 4 * j + c, d.palettes[p][4 * shown + c]);
    }
    block = data + mf::kPaletteSize;
    // The gap lies only between palettes; the last one is followed directly by the image headers.
    if (p + 1 < d.palettes.size()) block += mf::kPaletteGap;
  }
  // Headers and pixels start from the same point: headers are packed one after another, while each
  // image's pixels go to the next grid position plus the lead-in. If headers run into pixels, the
  // Placer reports the bytes that differ.
  uint64_t imageHeader = block;
  uint64_t pixels = block;
  for (const WriterImage& image : d.images) {
    out.grow(imageHeader + mf::kImageHeaderSize);
    out.put16(imageHeader + mf::kImageWidthAt, static_cast<uint16_t>(image.width));
    out.put16(imageHeader + mf::kImageHeightAt, static_cast<uint16_t>(image.height));
    imageHeader += mf::kImageHeaderSize;
    pixels = alignToBlock(pixels) + mf::kBlockLeadIn;
    // An empty image keeps its header and its grid step but stores no pixels. Testing the signed
    // sizes here also keeps a negative one from becoming a huge unsigned product.
    if (image.width <= 0 || image.height <= 0) continue;
    const uint64_t size = uint64_t(image.width) * uint64_t(image.height);
    if (image.pixels.size() != size) return fail(error, "an image needs width * height pixels");
    for (uint64_t l = 0; l < size; ++l) out.put8(pixels + l, image.pixels[l]);
    pixels += size;
  }
  // The cursors can be ahead of the bytes written, for example after an empty image, so the
  // largest of the three is used.
  cursor = align4(std::max<uint64_t>(out.bytes.size(), std::max(imageHeader, pixels)));

  // auxiliary tables
  const WriterAux& aux = d.aux;
  // A table that is present but empty still gets its offset, with a count of 0; only an absent one
  // leaves the header words alone.
  if (aux.entries) {
    header[mf::kWordAuxEntries] = static_cast<uint32_t>(cursor);
    header[mf::kWordAuxEntries + 1] = static_cast<uint32_t>(aux.entries->size());
    for (const auto& values : *aux.entries) {
      out.put8(cursor, values[0]);
      out.put8(cursor + 1, values[1]);
      for (int k = 0; k < 7; ++k) out.put16(cursor + 2 + 2 * k, values[2 + k]);
      cursor += mf::kAuxEntrySize;
    }
  }
  if (aux.block) {
    header[mf::kWordAuxBlock] = static_cast<uint32_t>(cursor);
    header[mf::kWordAuxBlock + 1] = 1;
    auto values = aux.block->header;
    // The count comes from the list itself, so whatever the caller put in this slot is ignored.
    values[3] = static_cast<uint16_t>(aux.block->shorts.size());
    for (int k = 0; k < 6; ++k) out.put16(cursor + 2 * k, values[k]);
    cursor += mf::kAuxBlockHeaderSize;
    for (int16_t s : aux.block->shorts) {
      out.put16(cursor, static_cast<uint16_t>(s));
      cursor += 2;
    }
    out.grow(cursor);
    // An odd number of shorts can leave the cursor off a multiple of 4, where the 32-bit lists
    // that follow belong.
    cursor = align4(cursor);
  }
  // Holds pointers, so the lists are not copied. The order here is their order in the file.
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
    // This length is in bytes, unlike the element counts of the lists: 3 floats and 2 extra bytes
    // give 14.
    header[mf::kWordAuxFloats + 1] = static_cast<uint32_t>(4 * aux.floats->size() + aux.floatExtraBytes);
    for (float f : *aux.floats) {
      out.put32(cursor, std::bit_cast<uint32_t>(f));
      cursor += 4;
    }
    cursor += aux.floatExtraBytes;
    // Nothing is put into the extra bytes, so without this they would be missing from the end of
    // the file.
    out.grow(cursor);
  }

  // Comes last because the offsets were collected along the way; the space is free since the mesh
  // section starts after the header.
  for (uint32_t i = 0; i < mf::kHeaderWords; ++i) out.put32(4 * i, header[i]);
  if (!error.empty()) return false;
  // Byte conflicts do not stop the writing, so this is where they surface.
  if (!out.error.empty()) return fail(error, out.error);
  if (out.bytes.size() > 0xFFFFFFFFu) return fail(error, "the file would pass 4 GiB");
  result = std::move(out.bytes);
  return true;
}
