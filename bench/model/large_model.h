// A large generated model for the load benchmark: 4 meshes of 1000 vertices (4000 in all) with
// up to 4 influences each, 20 000 triangles from lists and strips, 8 textures of 256 x 256.
#pragma once

#include <vector>

#include "formats/model/model_writer.h"

// Builds a whole ModelDescription from index arithmetic, with no random source, so repeated calls
// give equal models. Bones come first, then each mesh with its list group, strip group and skin
// entries, then palettes, images and textures. These parts refer to each other by index, so a
// changed count means checking the bone, mesh and texture numbers derived from it.
inline ModelDescription largeModel() {
  constexpr int kMeshes = 4, kVertices = 1000, kBones = 24;
  ModelDescription d;
  for (int b = 0; b < kBones; ++b) {
    // A binary tree: bone 5 hangs from bone 2, and bone 0 names itself.
    d.bones.push_back({static_cast<uint16_t>(b == 0 ? 0 : (b - 1) / 2), {int16_t(b * 100), 0, 0}, {0, int16_t(b * 10), 0}, {4096, 4096, 4096}});
  }
  auto cornerAt = [](int i) {
    const uint16_t k = static_cast<uint16_t>(i % kVertices);
    // Corner 1003 wraps to vertex and normal 3, with texel coordinates 235 and 143.
    return WriterCorner{k, k, texelsToFixed4(i % 256), texelsToFixed4((i / 7) % 256)};
  };
  for (int m = 0; m < kMeshes; ++m) {
    WriterMesh mesh;
    mesh.defaultBone = static_cast<uint16_t>(m);
    for (int j = 0; j < kVertices; ++j) {
      mesh.vertices.push_back({int16_t(j % 97 * 10), int16_t(j / 97 * 10), int16_t(m * 100)});
      mesh.normals.push_back({int16_t(j % 3 == 0 ? 4096 : 0), int16_t(j % 3 == 1 ? 4096 : 0), int16_t(j % 3 == 2 ? 4096 : 0)});
    }
    // 2500 list triangles
    WriterGroup list;
    // Mesh m takes textures 2m and 2m + 1, so the four meshes use all eight.
    list.textureIndex = static_cast<uint8_t>(2 * m);
    for (int i = 0; i < 3 * 2500; ++i) list.corners.push_back(cornerAt(i * 7));
    // 2500 strip triangles: packets of 4 strips of 52 corners (50 triangles each)
    WriterGroup strips;
    strips.flags = 3;
    strips.textureIndex = static_cast<uint8_t>(2 * m + 1);
    for (int p = 0; p < 12; ++p) {
      WriterPacket packet;
      // Twelve packets of four cover strips 0 to 47; strips 48 and 49 go into the packet after the
      // loop.
      for (int s = 0; s < 4 && p * 4 + s < 50; ++s) {
        std::vector<WriterCorner> strip;
        for (int c = 0; c < 52; ++c) strip.push_back(cornerAt((p * 4 + s) * 52 + c));
        packet.strips.push_back(strip);
      }
      if (!packet.strips.empty()) strips.packets.push_back(packet);
    }
    // Starts with two empty strips, so that strips[0] and strips[1] exist to be filled.
    WriterPacket last{{{}, {}}, 0};
    for (int c = 0; c < 52; ++c) last.strips[0].push_back(cornerAt(48 * 52 + c));
    for (int c = 0; c < 52; ++c) last.strips[1].push_back(cornerAt(49 * 52 + c));
    strips.packets.push_back(last);
    mesh.groups = {list, strips};
    d.meshes.push_back(mesh);

    // Per mesh: one wide entry setting every vertex, three packed entries adding an influence
    // each, and the normals the same way.
    for (int e = 0; e < 4; ++e) {
      WriterSkinEntry entry;
      // The four entries of a mesh name four different bones; mesh 1 uses 4 to 7.
      entry.bone = static_cast<uint16_t>((m * 4 + e) % kBones);
      entry.mesh = static_cast<uint16_t>(m);
      entry.wide = e == 0;
      for (int j = 0; j < kVertices; ++j) {
        WriterSkinRecord r{int16_t(j % 50), int16_t(e), int16_t(-j % 70), uint16_t(j), uint16_t(e == 0 ? 4000 : 51)};
        (e == 0 ? entry.first : entry.added).push_back(r);
      }
      d.vertexSkins.push_back(entry);
      d.normalSkins.push_back(entry);
    }
  }
  for (int p = 0; p < 8; ++p) {
    WriterPalette palette{};
    // Every fourth byte stays within 0 to 128; the others wrap at 256.
    for (int i = 0; i < 1024; ++i) palette[i] = static_cast<uint8_t>(i % 4 == 3 ? (i / 4) % 129 : i * (p + 1));
    d.palettes.push_back(palette);
    WriterImage image{256, 256, std::vector<uint8_t>(256 * 256)};
    for (size_t l = 0; l < image.pixels.size(); ++l) image.pixels[l] = static_cast<uint8_t>(l * (p + 3) / 5);
    d.images.push_back(image);
    d.textures.push_back({static_cast<uint8_t>(p), static_cast<uint8_t>(p), 256, 256});
  }
  return d;
}
