// The mesh section: its header, the meshes with their vertex and normal arrays and primitive groups,
// and the named triangles built from lists and strips. The skin tables are in skin_tables.cpp.

#include <string>

#include "formats/bytes/fixed_point.h"
#include "formats/model/model.h"
#include "formats/model/model_format.h"
#include "formats/model/model_sections.h"

namespace mf = model_format;

namespace {

std::string meshName(uint32_t m) { return "mesh " + std::to_string(m); }
std::string groupName(uint32_t m, uint32_t g) { return meshName(m) + " group " + std::to_string(g); }

// Decodes the corner at pos, following back-references, and checks the resolved indices.
bool decodeCorner(LoadContext& ctx, const Mesh& mesh, uint64_t pos, const std::string& where, Corner& corner) {
  if (!ctx.need(pos, mf::kCornerSize, where)) return false;
  // Inside the file, as just checked: the four words are read without checking each again.
  const uint8_t* bytes = ctx.file.data() + pos;
  const auto word = [bytes](uint32_t at) { return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8; };
  uint32_t vertex = word(mf::kCornerVertexAt);
  uint32_t normal = word(mf::kCornerNormalAt);
  corner.u = fixed4SignedToReal(word(mf::kCornerUAt));
  corner.v = fixed4SignedToReal(word(mf::kCornerVAt));

  // Every step with r >= 1 moves at least 2 bytes back and must stay at or after the file's
  // first byte, so the chain ends; r = 0 would read the same word again forever.
  uint64_t q = pos;
  while (vertex >= mf::kBackReference) {
    const uint64_t r = vertex - mf::kBackReference;
    if (r == 0) return ctx.fail(where, "endless vertex back-reference chain", q);
    const uint64_t step = r * 8 / 3;
    if (step > q) return ctx.fail(where, "vertex back-reference before the start of the file", q);
    q -= step;
    uint16_t next = 0;
    if (!readU16(ctx.file, q, next)) return ctx.need(q, 2, where);
    vertex = next;
  }
  // The normal is read one byte before the position the chain reached. The first step may be
  // r = 0 (it reads a new word at q - 1); a later r = 0 would read that same word again forever.
  q = pos;
  for (bool first = true; normal >= mf::kBackReference; first = false) {
    const uint64_t r = normal - mf::kBackReference;
    if (r == 0 && !first) return ctx.fail(where, "endless normal back-reference chain", q);
    const uint64_t step = r * 8 / 3;
    if (step + 1 > q) return ctx.fail(where, "normal back-reference before the start of the file", q);
    q -= step;
    uint16_t next = 0;
    if (!readU16(ctx.file, q - 1, next)) return ctx.need(q - 1, 2, where);
    normal = next;
  }
  if (vertex >= mesh.vertexCount) {
    return ctx.fail(where, "vertex " + std::to_string(vertex) + " out of range (" + std::to_string(mesh.vertexCount) +
                               " vertices)",
                    pos);
  }
  if (normal >= mesh.normalCount) {
    return ctx.fail(where, "normal " + std::to_string(normal) + " out of range (" + std::to_string(mesh.normalCount) +
                               " normals)",
                    pos + mf::kCornerNormalAt);
  }
  corner.vertex = vertex;
  corner.normal = normal;
  return true;
}

bool readListGroup(LoadContext& ctx, const Mesh& mesh, uint64_t data, const std::string& where,
                   PrimitiveGroup& group) {
  // Corners left over by the division are not read.
  group.count /= 3;
  if (group.count == 0) return true;
  if (!ctx.spend(ctx.cornerBudget, 3ull * group.count, where, "corners", data)) return false;
  if (!ctx.need(data, 3ull * mf::kCornerSize * group.count, where + " triangle list")) return false;
  group.listTriangles.resize(group.count);
  uint64_t pos = data;
  for (ListTriangle& triangle : group.listTriangles) {
    for (Corner& corner : triangle.corners) {
      if (!decodeCorner(ctx, mesh, pos, where, corner)) return false;
      pos += mf::kCornerSize;
    }
  }
  return true;
}

bool readStripGroup(LoadContext& ctx, const Mesh& mesh, uint64_t data, const std::string& where,
                    PrimitiveGroup& group) {
  if (group.count == 0) return true;
  if (!ctx.spend(ctx.packetBudget, group.count, where, "strip packets", data)) return false;
  group.stripPackets.resize(group.count);
  uint64_t packetPos = data;
  for (uint32_t k = 0; k < group.count; ++k) {
    const std::string packetWhere = where + " packet " + std::to_string(k);
    StripPacket& packet = group.stripPackets[k];
    // Only the size and strip count bytes of the packet header are read; what follows is read only
    // when there are strips and corners.
    if (!ctx.need(packetPos, mf::kPacketStripCountAt + 1, packetWhere)) return false;
    const uint32_t size = u8At(ctx.file, packetPos + mf::kPacketSizeAt);
    packet.stripCount = u8At(ctx.file, packetPos + mf::kPacketStripCountAt);
    if (packet.stripCount != 0 && !ctx.need(packetPos + mf::kPacketHeaderSize, packet.stripCount, packetWhere)) {
      return false;
    }
    packet.stripLengths.resize(packet.stripCount);
    uint64_t cornerTotal = 0;
    for (uint32_t i = 0; i < packet.stripCount; ++i) {
      packet.stripLengths[i] = u8At(ctx.file, packetPos + mf::kPacketHeaderSize + i);
      cornerTotal += packet.stripLengths[i];
    }
    uint64_t pos = alignTo8(packetPos, packetPos + mf::kPacketHeaderSize + packet.stripCount);
    if (!ctx.spend(ctx.cornerBudget, cornerTotal, packetWhere, "corners", packetPos)) return false;
    if (cornerTotal != 0 && !ctx.need(pos, cornerTotal * mf::kCornerSize, packetWhere + " corners")) return false;
    // The corners of each strip follow the previous strip's without a gap.
    packet.strips.resize(packet.stripCount);
    for (uint32_t i = 0; i < packet.stripCount; ++i) {
      packet.strips[i].resize(packet.stripLengths[i]);
      for (Corner& corner : packet.strips[i]) {
        if (!decodeCorner(ctx, mesh, pos, packetWhere, corner)) return false;
        pos += mf::kCornerSize;
      }
    }
    packetPos += uint64_t{mf::kPacketUnit} * size;
  }
  return true;
}

bool readPoints(LoadContext& ctx, uint64_t pos, uint32_t count, const std::string& where,
                std::vector<Vec3d>& points, SkinTable& skins) {
  if (count == 0) return true;
  if (!ctx.spend(ctx.pointBudget, count, where, "vertices and normals", pos)) return false;
  if (!ctx.need(pos, uint64_t{mf::kPointSize} * count, where)) return false;
  points.resize(count);
  skins.records.resize(count);
  for (uint32_t j = 0; j < count; ++j) {
    const uint64_t at = pos + uint64_t{mf::kPointSize} * j;
    points[j] = {double(s16At(ctx.file, at + mf::kPointXAt)), double(s16At(ctx.file, at + mf::kPointYAt)),
                 double(s16At(ctx.file, at + mf::kPointZAt))};
  }
  return true;
}

bool readMesh(LoadContext& ctx, uint64_t section, uint64_t entry, uint32_t m, Mesh& mesh) {
  const std::string where = meshName(m);
  mesh.defaultBone = u16At(ctx.file, entry + mf::kMeshDefaultBoneAt);
  mesh.vertexCount = u16At(ctx.file, entry + mf::kMeshVertexCountAt);
  mesh.groupCount = u16At(ctx.file, entry + mf::kMeshGroupCountAt);
  mesh.vertexOffset = u32At(ctx.file, entry + mf::kMeshVertexOffsetAt);
  mesh.normalOffset = u32At(ctx.file, entry + mf::kMeshNormalOffsetAt);
  mesh.groupTableOffset = u32At(ctx.file, entry + mf::kMeshGroupTableAt);
  mesh.normalCount = u16At(ctx.file, entry + mf::kMeshNormalCountAt);
  if (mesh.defaultBone >= kPoseTableSize) {
    return ctx.fail(where, "default bone " + std::to_string(mesh.defaultBone) + " beyond the pose tables (512)",
                    entry + mf::kMeshDefaultBoneAt);
  }
  if (!readPoints(ctx, section + mesh.vertexOffset, mesh.vertexCount, where + " vertices", mesh.vertices,
                  mesh.vertexSkins) ||
      !readPoints(ctx, section + mesh.normalOffset, mesh.normalCount, where + " normals", mesh.normals,
                  mesh.normalSkins)) {
    return false;
  }
  if (mesh.groupCount == 0) return true;
  const uint64_t table = section + mesh.groupTableOffset;
  if (!ctx.need(table, uint64_t{mf::kGroupEntrySize} * mesh.groupCount, where + " group table")) return false;
  mesh.groups.resize(mesh.groupCount);
  for (uint32_t g = 0; g < mesh.groupCount; ++g) {
    const uint64_t at = table + uint64_t{mf::kGroupEntrySize} * g;
    PrimitiveGroup& group = mesh.groups[g];
    group.flags = u8At(ctx.file, at + mf::kGroupFlagsAt);
    group.textureIndex = u8At(ctx.file, at + mf::kGroupTextureAt);
    group.count = u32At(ctx.file, at + mf::kGroupCountAt);
    group.dataOffset = u32At(ctx.file, at + mf::kGroupDataAt);
    const uint32_t kind = group.flags & mf::kKindMask;
    const uint64_t data = section + group.dataOffset;
    bool ok = true;
    if (kind == mf::kKindList) ok = readListGroup(ctx, mesh, data, groupName(m, g), group);
    if (kind == mf::kKindStrips) ok = readStripGroup(ctx, mesh, data, groupName(m, g), group);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

uint32_t countTriangles(const Mesh& mesh) {
  uint32_t total = 0;
  for (const PrimitiveGroup& group : mesh.groups) {
    const uint32_t kind = group.flags & mf::kKindMask;
    if (kind == mf::kKindList) total += static_cast<uint32_t>(group.listTriangles.size());
    if (kind != mf::kKindStrips) continue;
    for (const StripPacket& packet : group.stripPackets) {
      for (uint32_t length : packet.stripLengths) {
        if (length >= 3) total += length - 2;
      }
    }
  }
  return total;
}

namespace {

void putCorner(Triangle& triangle, int slot, const Corner& corner) {
  triangle.vertex[slot] = corner.vertex;
  triangle.normal[slot] = corner.normal;
  triangle.u[slot] = corner.u;
  triangle.v[slot] = corner.v;
}

void swapSlots02(Triangle& t) {
  std::swap(t.vertex[0], t.vertex[2]);
  std::swap(t.normal[0], t.normal[2]);
  std::swap(t.u[0], t.u[2]);
  std::swap(t.v[0], t.v[2]);
}

}  // namespace

void buildTriangles(Mesh& mesh, uint32_t firstName) {
  // Every field of every triangle is written once, so the array is reserved, not cleared first.
  mesh.triangles.clear();
  mesh.triangles.reserve(mesh.triangleCount);
  uint32_t next = firstName;
  for (const PrimitiveGroup& group : mesh.groups) {
    const uint32_t kind = group.flags & mf::kKindMask;
    if (kind == mf::kKindList) {
      // Stored corners a, b, c fill slots 2, 1, 0: lists wind the other way round from strips.
      for (const ListTriangle& list : group.listTriangles) {
        Triangle& t = mesh.triangles.emplace_back();
        t.name = next++;
        t.textureIndex = group.textureIndex;
        for (int l = 0; l < 3; ++l) putCorner(t, 2 - l, list.corners[l]);
      }
    }
    if (kind != mf::kKindStrips) continue;
    for (const StripPacket& packet : group.stripPackets) {
      for (const std::vector<Corner>& strip : packet.strips) {
        if (strip.size() < 3) continue;
        // Triangle t holds corners t, t+1, t+2; every odd one is turned to keep the winding.
        for (size_t c = 0; c + 2 < strip.size(); ++c) {
          Triangle& t = mesh.triangles.emplace_back();
          t.name = next++;
          t.textureIndex = group.textureIndex;
          for (int s = 0; s < 3; ++s) putCorner(t, s, strip[c + s]);
          if (c % 2 == 1) swapSlots02(t);
        }
      }
    }
  }
}

bool readMeshSection(LoadContext& ctx, Model& model) {
  const uint64_t section = model.header[mf::kWordMeshSection];
  // The header's last 32 bytes are never read.
  if (!ctx.need(section, mf::kNormalSkinTableAt + 4, "mesh section header")) return false;
  model.meshCount = u16At(ctx.file, section + mf::kMeshCountAt);
  model.skinEntryCount = u16At(ctx.file, section + mf::kSkinEntryCountAt);
  model.boneCount = u16At(ctx.file, section + mf::kBoneCountAt);
  model.meshTableOffset = u32At(ctx.file, section + mf::kMeshTableAt);
  model.vertexSkinTableOffset = u32At(ctx.file, section + mf::kVertexSkinTableAt);
  model.boneTableOffset = u32At(ctx.file, section + mf::kBoneTableAt);
  model.normalSkinTableOffset = u32At(ctx.file, section + mf::kNormalSkinTableAt);
  if (model.boneCount > kPoseTableSize) {
    return ctx.fail("mesh section header",
                    std::to_string(model.boneCount) + " bones, more than the pose tables hold (512)",
                    section + mf::kBoneCountAt);
  }

  if (model.meshCount != 0) {
    const uint64_t table = section + model.meshTableOffset;
    // An entry's last 16 bytes are never read, so the table may end 16 bytes short.
    const uint64_t tableSize = uint64_t{mf::kMeshEntrySize} * (model.meshCount - 1) + mf::kMeshNormalCountAt + 2;
    if (!ctx.need(table, tableSize, "mesh table")) return false;
    model.meshes.resize(model.meshCount);
    for (uint32_t m = 0; m < model.meshCount; ++m) {
      if (!readMesh(ctx, section, table + uint64_t{mf::kMeshEntrySize} * m, m, model.meshes[m])) return false;
    }
  }

  // The vertex table's records are laid out before the normal table is read, whose logs then
  // reuse the memory of the vertex table's.
  std::vector<SkinLog> logs(model.meshCount);
  for (const bool normals : {false, true}) {
    if (!readSkinTable(ctx, model, logs, section + (normals ? model.normalSkinTableOffset : model.vertexSkinTableOffset),
                       normals)) {
      return false;
    }
    for (uint32_t m = 0; m < model.meshCount; ++m) {
      Mesh& mesh = model.meshes[m];
      finishSkinTable(ctx.file, normals ? mesh.normalSkins : mesh.vertexSkins, logs[m],
                      normals ? mesh.normals : mesh.vertices, mesh.defaultBone);
      logs[m].entries.clear();
      logs[m].held = 0;
    }
  }

  uint32_t running = 0;
  for (Mesh& mesh : model.meshes) {
    mesh.triangleCount = countTriangles(mesh);
    buildTriangles(mesh, running);
    running += mesh.triangleCount;
  }
  return true;
}
