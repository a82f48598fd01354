/*
 * Builds tube and box meshes with bone weights, then converts them and their skeleton into the
 * structures the model and animation writers take. addTube and addBox make grids of corners,
 * addVertex weighs each vertex against nearby bones, and emitGrid turns the grids into strips or
 * triangles. describeModel later reads the finished ModelBuild, and describeAnimationSet samples
 * pose functions over a Skeleton. Building works in floating point with Y and Z opposite to the
 * file's; toFile is applied only in the describe functions. Bones must be in place before meshes,
 * because weights are computed as vertices are added.
 */
#include "sample/sample_build.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace sample {

namespace {

constexpr double kPi = 3.14159265358979323846;
// How far back a corner looks for an earlier corner of the same vertex to refer to.
constexpr size_t kBackReferenceWindow = 48;
// Corner bytes of one strip packet before a new packet starts (a packet holds at most 4080).
constexpr size_t kPacketCornerBytes = 1600;

// A half turn about X. Being a rotation and not a mirror, it leaves the winding chosen in emitGrid
// valid.
Vec3 toFile(Vec3 p) { return {p.x, -p.y, -p.z}; }

// Tested before rounding; since both bounds are whole numbers, a value that passes cannot round
// out of range. NaN fails.
bool fitsS16(double v) { return v >= -32768.0 && v <= 32767.0; }

double pointSegmentDistance(Vec3 p, Vec3 a, Vec3 b) {
  const Vec3 ab = b - a;
  const double len2 = dot(ab, ab);
  double t = len2 > 0 ? dot(p - a, ab) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return length(p - (a + ab * t));
}

// Up to four influences from the nearest bone segments; far from a joint one bone wins alone.
std::vector<Influence> proximityInfluences(Vec3 p, const Skeleton& skeleton, const BoneSet& bones) {
  std::vector<Influence> all;
  for (int b : bones) {
    const BoneDef& bone = skeleton.bones[b];
    // The 150 added keeps the weight finite on the bone itself and sets how wide a joint blends.
    // Distances 0 and 50 give 1/150^4 against 1/200^4, about 0.76 to 0.24; distances 0 and 150
    // give 16 to 1, and the weaker falls under the 0.1 cut below.
    const double d = pointSegmentDistance(p, bone.head, bone.tail) + 150.0;
    all.push_back({b, 1.0 / (d * d * d * d)});
  }
  // Stable, so bones at equal distance keep the order of the bone set when the list is cut to
  // four.
  std::stable_sort(all.begin(), all.end(), [](const Influence& a, const Influence& b) { return a.weight > b.weight; });
  if (all.size() > 4) all.resize(4);
  auto normalize = [](std::vector<Influence>& list) {
    double sum = 0;
    for (const Influence& i : list) sum += i.weight;
    for (Influence& i : list) i.weight /= sum;
  };
  normalize(all);
  // At most four weights add up to 1, so the largest is at least 0.25 and survives the cut. The
  // second normalize restores the sum.
  std::erase_if(all, [](const Influence& i) { return i.weight < 0.1; });
  normalize(all);
  // describeModel relies on rising bone order: element 0 must be the lowest bone.
  std::sort(all.begin(), all.end(), [](const Influence& a, const Influence& b) { return a.bone < b.bone; });
  return all;
}

// The sum over the triangles of their winding against their vertex normals: negative when the
// slots run clockwise seen from outside, which is what the viewer draws as front faces.
double windingAgainstNormals(const MeshBuild& mesh, const Corner& a, const Corner& b, const Corner& c) {
  const Vertex& va = mesh.vertices[a.vertex];
  const Vertex& vb = mesh.vertices[b.vertex];
  const Vertex& vc = mesh.vertices[c.vertex];
  // The cross product is left at its full length, so large triangles weigh more and collapsed ones
  // at a tube's tip add nothing.
  const Vec3 n = cross(vb.position - va.position, vc.position - va.position);
  return dot(n, va.normal + vb.normal + vc.normal);
}

int addVertex(MeshBuild& mesh, const Skeleton& skeleton, const BoneSet& bones, Vec3 p, Vec3 n) {
  mesh.vertices.push_back({p, normalized(n), proximityInfluences(p, skeleton, bones)});
  return static_cast<int>(mesh.vertices.size()) - 1;
}

// A grid of rows x columns vertex indices (with u, v per corner) becomes strips (one per row
// band) or list triangles, each turned so that its front faces outwards.
void emitGrid(MeshBuild& mesh, int texture, bool strips, const std::vector<std::vector<Corner>>& grid) {
  Group group;
  group.texture = texture;
  group.strips = strips;
  for (size_t i = 0; i + 1 < grid.size(); ++i) {
    const std::vector<Corner>& a = grid[i];
    const std::vector<Corner>& b = grid[i + 1];
    // The sign is summed over the whole band, so a few thin triangles cannot decide it. Swapping
    // the two rows then reverses the band's triangles together.
    double winding = 0;
    for (size_t j = 0; j + 1 < a.size(); ++j) {
      winding += windingAgainstNormals(mesh, a[j], b[j], a[j + 1]);
      winding += windingAgainstNormals(mesh, b[j + 1], a[j + 1], b[j]);
    }
    const bool flip = winding > 0;
    const std::vector<Corner>& first = flip ? b : a;
    const std::vector<Corner>& second = flip ? a : b;
    if (strips) {
      std::vector<Corner> strip;
      for (size_t j = 0; j < a.size(); ++j) {
        strip.push_back(first[j]);
        strip.push_back(second[j]);
      }
      group.stripList.push_back(std::move(strip));
    } else {
      for (size_t j = 0; j + 1 < a.size(); ++j) {
        group.triangles.push_back({first[j], second[j], first[j + 1]});
        group.triangles.push_back({second[j + 1], first[j + 1], second[j]});
      }
    }
  }
  mesh.groups.push_back(std::move(group));
}

// 4096 stands for 1.0, so 0.5 gives 2048. Negative scales become 0 and anything from about 16 up
// becomes 65535.
uint16_t fixedScale(double s) { return static_cast<uint16_t>(std::clamp(std::lround(s * 4096.0), 0L, 65535L)); }

// Splits a unit weight list into integer parts that add up to exactly `total`.
std::vector<uint16_t> quantizeWeights(const std::vector<Influence>& influences, int total) {
  std::vector<uint16_t> out;
  int left = total;
  for (size_t i = 0; i < influences.size(); ++i) {
    // The last part takes what is left, so rounding errors cannot change the sum: three equal
    // weights of 10000 give 3333, 3333 and 3334.
    int w = i + 1 == influences.size() ? left : static_cast<int>(std::lround(influences[i].weight * total));
    // Needs left to be at least 1. The 0.1 floor in proximityInfluences sees to that, as the parts
    // still to come hold about a tenth of the total or more.
    w = std::clamp(w, 1, left);
    out.push_back(static_cast<uint16_t>(w));
    left -= w;
  }
  return out;
}

}  // namespace

double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(Vec3 a) { return std::sqrt(dot(a, a)); }
Vec3 normalized(Vec3 a) {
  const double len = length(a);
  return len > 0 ? a * (1.0 / len) : a;
}

int Skeleton::add(int parent, Vec3 head, Vec3 tail) {
  // Joints on a 10-unit grid keep the rest translations exact in the animation channels.
  auto snap = [](Vec3 p) { return Vec3{std::round(p.x / 10) * 10, std::round(p.y / 10) * 10, std::round(p.z / 10) * 10}; };
  bones.push_back({parent, snap(head), tail});
  return static_cast<int>(bones.size()) - 1;
}

// Needs at least two points and one radius of each kind per point. The end caps are three extra
// knots each, reaching 0.8 of the A radius beyond the end: for radius 100 they lie 80, 61 and 27
// units out with radii 0, 64 and 94.
std::vector<Knot> capsule(const std::vector<Vec3>& points, const std::vector<double>& radiiA,
                          const std::vector<double>& radiiB) {
  std::vector<Knot> knots;
  const size_t n = points.size();
  const Vec3 startDir = normalized(points[1] - points[0]);
  const Vec3 endDir = normalized(points[n - 1] - points[n - 2]);
  for (double angle : {0.0, 40.0, 70.0}) {
    const double c = std::cos(angle * kPi / 180), s = std::sin(angle * kPi / 180);
    knots.push_back({points[0] - startDir * (radiiA[0] * c * 0.8), radiiA[0] * s, radiiB[0] * s});
  }
  for (size_t i = 0; i < n; ++i) knots.push_back({points[i], radiiA[i], radiiB[i]});
  for (double angle : {70.0, 40.0, 0.0}) {
    const double c = std::cos(angle * kPi / 180), s = std::sin(angle * kPi / 180);
    knots.push_back({points[n - 1] + endDir * (radiiA[n - 1] * c * 0.8), radiiA[n - 1] * s, radiiB[n - 1] * s});
  }
  return knots;
}

// halfAxis gives both direction and half length. At the far tip the sine is only nearly 0, which
// addTube allows for by testing for radii under 1.
std::vector<Knot> ellipsoid(Vec3 centre, Vec3 halfAxis, double a, double b, int steps) {
  std::vector<Knot> knots;
  for (int i = 0; i <= steps; ++i) {
    const double phi = kPi * i / steps;
    knots.push_back({centre - halfAxis * std::cos(phi), a * std::sin(phi), b * std::sin(phi)});
  }
  return knots;
}

// Cuts the knots into rings, gives the rings tangents, places the points, then adds vertices. All
// positions must exist before the normals, which are taken from neighbouring points.
void addTube(MeshBuild& mesh, const Skeleton& skeleton, const BoneSet& bones, int texture, int texW, int texH,
             const std::vector<Knot>& knots, const TubeStyle& style) {
  // Rings: each span between knots cut into pieces no longer than the ring spacing.
  struct Ring {
    Vec3 centre;
    Vec3 tangent;
    double a, b, along;
  };
  std::vector<Ring> rings;
  double along = 0;
  for (size_t k = 0; k + 1 < knots.size(); ++k) {
    const Knot& p = knots[k];
    const Knot& q = knots[k + 1];
    const double span = length(q.centre - p.centre);
    // A span of 250 with spacing 100 gives 3 pieces. The minimum of 1 keeps the division below
    // valid when two knots coincide.
    const int pieces = std::max(1, static_cast<int>(std::ceil(span / style.ringSpacing)));
    for (int i = (k == 0 ? 0 : 1); i <= pieces; ++i) {
      const double t = static_cast<double>(i) / pieces;
      rings.push_back({p.centre + (q.centre - p.centre) * t, {}, p.radiusA + (q.radiusA - p.radiusA) * t,
                       p.radiusB + (q.radiusB - p.radiusB) * t, along + span * t});
    }
    along += span;
  }
  for (size_t i = 0; i < rings.size(); ++i) {
    const Vec3 before = rings[i > 0 ? i - 1 : i].centre;
    const Vec3 after = rings[i + 1 < rings.size() ? i + 1 : i].centre;
    rings[i].tangent = normalized(after - before);
  }

  // The first and last columns share a position but not a vertex, so the texture can run from 0 to
  // its full width without wrapping back at the seam.
  const int columns = style.segments + 1;
  std::vector<std::vector<Vec3>> positions(rings.size(), std::vector<Vec3>(columns));
  for (size_t i = 0; i < rings.size(); ++i) {
    const Ring& r = rings[i];
    Vec3 axisA = style.reference - r.tangent * dot(style.reference, r.tangent);
    // A tube running along the reference leaves nothing of it after the projection, so another
    // direction at right angles is used.
    if (length(axisA) < 1e-6) axisA = cross(r.tangent, Vec3{1, 0, 0});
    axisA = normalized(axisA);
    const Vec3 axisB = cross(r.tangent, axisA);
    for (int j = 0; j < columns; ++j) {
      const double theta = 2 * kPi * (static_cast<double>(j) / style.segments - style.uShift);
      positions[i][j] = r.centre + axisA * (r.a * std::cos(theta)) + axisB * (r.b * std::sin(theta));
    }
  }

  std::vector<std::vector<Corner>> grid(rings.size());
  for (size_t i = 0; i < rings.size(); ++i) {
    const Ring& r = rings[i];
    for (int j = 0; j < columns; ++j) {
      Vec3 n;
      // A ring shrunk to a point has no usable neighbours around it, so its normal is taken along
      // the axis: backwards on the first ring, forwards on the others.
      if (r.a < 1 && r.b < 1) {
        n = i == 0 ? r.tangent * -1.0 : r.tangent;
      } else {
        // Wraps past the seam: with 8 segments, columns 0 and 8 both use neighbours 7 and 1, so
        // the normal is the same on both sides of it.
        const int jl = (j + style.segments - 1) % style.segments;
        const int jr = (j + 1) % style.segments;
        const Vec3 around = positions[i][jr] - positions[i][jl];
        const Vec3 lengthwise = positions[std::min(i + 1, rings.size() - 1)][j] - positions[i > 0 ? i - 1 : 0][j];
        n = normalized(cross(around, lengthwise));
        if (dot(n, positions[i][j] - r.centre) < 0) n = n * -1.0;
      }
      const int v = addVertex(mesh, skeleton, bones, positions[i][j], n);
      // The coordinate along the tube follows true length, not ring number, so uneven spacing does
      // not stretch the texture.
      grid[i].push_back({v, static_cast<double>(j) / style.segments * texW * style.uRepeat,
                         r.along / std::max(along, 1.0) * texH * style.vRepeat});
    }
  }
  emitGrid(mesh, texture, style.strips, grid);
}

// Faces share no vertices, so edges stay sharp: divisions 2 gives 9 vertices per face, 54 in all.
// divisions must be at least 1, as it is divided by.
void addBox(MeshBuild& mesh, const Skeleton& skeleton, const BoneSet& bones, int texture, int texW, int texH,
            Vec3 centre, Vec3 half, int divisions, bool strips) {
  // Each face: its normal axis and the two axes spanning it.
  const std::array<std::array<Vec3, 3>, 6> faces = {{
      {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}},
      {{{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
      {{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}},
      {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
      {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
      {{{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}},
  }};
  auto scaled = [&](Vec3 axis) { return Vec3{axis.x * half.x, axis.y * half.y, axis.z * half.z}; };
  for (const auto& face : faces) {
    std::vector<std::vector<Corner>> grid(divisions + 1);
    for (int i = 0; i <= divisions; ++i) {
      for (int j = 0; j <= divisions; ++j) {
        const double s = 2.0 * i / divisions - 1, t = 2.0 * j / divisions - 1;
        const Vec3 p = centre + scaled(face[0]) + scaled(face[1]) * t + scaled(face[2]) * s;
        const int v = addVertex(mesh, skeleton, bones, p, face[0]);
        grid[i].push_back({v, (t + 1) / 2 * texW, (1 - (s + 1) / 2) * texH});
      }
    }
    emitGrid(mesh, texture, strips, grid);
  }
}

// Resets out and counts first, then fills both together; a failure leaves them partly filled with
// the reason in error.
bool describeModel(const ModelBuild& build, ModelDescription& out, ModelCounts& counts, std::string& error) {
  out = ModelDescription{};
  counts = ModelCounts{};
  const Skeleton& skeleton = build.skeleton;
  auto fail = [&](const std::string& text) {
    error = text;
    return false;
  };

  for (size_t b = 0; b < skeleton.bones.size(); ++b) {
    const BoneDef& bone = skeleton.bones[b];
    WriterBone wb;
    wb.parent = static_cast<uint16_t>(bone.parent);
    // Heads are in model space while the file wants offsets from the parent. Bone 0 is the root,
    // and its parent is not looked up.
    const Vec3 local = toFile(b == 0 ? bone.head : bone.head - skeleton.bones[bone.parent].head);
    if (!fitsS16(local.x) || !fitsS16(local.y) || !fitsS16(local.z)) return fail("bone translation out of range");
    wb.translation = {static_cast<int16_t>(std::lround(local.x)), static_cast<int16_t>(std::lround(local.y)),
                      static_cast<int16_t>(std::lround(local.z))};
    if (b == 0) {
      const Vec3 r = skeleton.rootRotation;
      // Root angles are in degrees, stored here in hundredths; Y and Z change sign as in toFile.
      wb.rotation = {static_cast<int16_t>(std::lround(r.x * 100)), static_cast<int16_t>(std::lround(-r.y * 100)),
                     static_cast<int16_t>(std::lround(-r.z * 100))};
    }
    out.bones.push_back(wb);
  }

  auto point = [&](Vec3 p, WriterPoint& w) {
    const Vec3 f = toFile(p);
    if (!fitsS16(f.x) || !fitsS16(f.y) || !fitsS16(f.z)) return false;
    w = {static_cast<int16_t>(std::lround(f.x)), static_cast<int16_t>(std::lround(f.y)),
         static_cast<int16_t>(std::lround(f.z))};
    return true;
  };

  for (size_t m = 0; m < build.meshes.size(); ++m) {
    const MeshBuild& mesh = build.meshes[m];
    WriterMesh wm;
    wm.defaultBone = static_cast<uint16_t>(mesh.defaultBone);
    const Vec3 defaultHead = skeleton.bones[mesh.defaultBone].head;
    for (const Vertex& v : mesh.vertices) {
      WriterPoint p{}, n{};
      // With defaultBinding the points are relative to the default bone's head, otherwise to the
      // model's origin. Unit normals are stored with 4096 as 1.
      if (!point(mesh.defaultBinding ? v.position - defaultHead : v.position, p) || !point(v.normal * 4096.0, n)) {
        return fail("mesh " + std::to_string(m) + ": vertex out of range");
      }
      wm.vertices.push_back(p);
      wm.normals.push_back(n);
    }
    counts.vertexTotal += static_cast<uint32_t>(mesh.vertices.size());

    for (const Group& group : mesh.groups) {
      WriterGroup wg;
      wg.flags = group.strips ? 3 : 2;
      ++(group.strips ? counts.stripGroups : counts.listGroups);
      wg.textureIndex = static_cast<uint8_t>(group.texture);
      // Corners already stored in the current run of contiguous corners, with whether their
      // normal word is literal (a normal chain is only followed one step from a corner start).
      std::vector<std::pair<int, bool>> recent;
      // Looks for the nearest earlier corner of the same vertex; k = 1 is the corner just before.
      // For vertex 4 met three times close together, the first is literal, the second refers back
      // for vertex and normal, and the third refers back for the vertex only, because the second's
      // normal is itself a reference.
      auto store = [&](const Corner& c) {
        WriterCorner wc{static_cast<uint16_t>(c.vertex), static_cast<uint16_t>(c.vertex), texelsToFixed4(c.u),
                        texelsToFixed4(c.v)};
        bool literalNormal = true;
        const size_t window = std::min(recent.size(), kBackReferenceWindow);
        for (size_t k = 1; k <= window; ++k) {
          const auto& [vertex, literal] = recent[recent.size() - k];
          if (vertex != c.vertex) continue;
          wc.vertex = vertexBackReference(static_cast<uint32_t>(k));
          ++counts.vertexBackReferences;
          // Every other shared corner also takes its normal from the earlier corner.
          if (literal && (c.vertex % 2) == 0) {
            wc.normal = normalBackReference(static_cast<uint32_t>(k));
            literalNormal = false;
            ++counts.normalBackReferences;
          }
          break;
        }
        recent.push_back({c.vertex, literalNormal});
        return wc;
      };
      if (group.strips) {
        WriterPacket packet;
        size_t bytes = 0;
        for (const std::vector<Corner>& strip : group.stripList) {
          // Corners take 8 bytes: with strips of 18 (144 bytes) eleven fit in 1600 and the twelfth
          // starts a new packet. An empty packet takes its first strip whatever its length, so a
          // strip is not split.
          if (!packet.strips.empty() && (bytes + 8 * strip.size() > kPacketCornerBytes || packet.strips.size() == 255)) {
            wg.packets.push_back(std::move(packet));
            packet = WriterPacket{};
            bytes = 0;
            // References count back within one packet, so the history starts afresh with it.
            recent.clear();
          }
          std::vector<WriterCorner> corners;
          for (const Corner& c : strip) corners.push_back(store(c));
          packet.strips.push_back(std::move(corners));
          bytes += 8 * strip.size();
          counts.triangleTotal += static_cast<uint32_t>(strip.size() - 2);
        }
        if (!packet.strips.empty()) wg.packets.push_back(std::move(packet));
      } else {
        // A list triangle's slots are its stored corners in reverse order.
        for (const auto& tri : group.triangles) {
          for (int k = 2; k >= 0; --k) wg.corners.push_back(store(tri[k]));
        }
        counts.triangleTotal += static_cast<uint32_t>(group.triangles.size());
      }
      wm.groups.push_back(std::move(wg));
    }
    out.meshes.push_back(std::move(wm));

    // Skin entries: one per bone of the mesh, in bone order, so that the entry holding a
    // vertex's first (lowest) bone comes before those that add the others.
    std::map<int, std::array<WriterSkinEntry, 2>> entries;  // vertex table, normal table
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
      const Vertex& v = mesh.vertices[i];
      // Such a vertex is already stored relative to its only bone, so it needs no skin record.
      if (mesh.defaultBinding && v.influences.size() == 1 && v.influences[0].bone == mesh.defaultBone) continue;
      const std::vector<uint16_t> weights = quantizeWeights(v.influences, mesh.packedSkin ? 255 : 10000);
      counts.blendedVertices += v.influences.size() > 1 ? 1 : 0;
      for (size_t k = 0; k < v.influences.size(); ++k) {
        const int bone = v.influences[k].bone;
        auto [it, fresh] = entries.try_emplace(bone);
        if (fresh) {
          for (WriterSkinEntry& e : it->second) {
            e.bone = static_cast<uint16_t>(bone);
            e.mesh = static_cast<uint16_t>(m);
            e.wide = !mesh.packedSkin;
            e.runEnd = (bone % 2 == 0) ? 0xFFFF : 0;
          }
        }
        WriterPoint offset{}, direction{};
        if (!point(v.position - skeleton.bones[bone].head, offset)) return fail("skin offset out of range");
        // The result is not needed: this normal already passed the same check when the mesh's
        // vertices were stored.
        point(v.normal * 4096.0, direction);
        const WriterSkinRecord vr{offset[0], offset[1], offset[2], static_cast<uint16_t>(i), weights[k]};
        const WriterSkinRecord nr{direction[0], direction[1], direction[2], static_cast<uint16_t>(i), weights[k]};
        auto& [ve, ne] = it->second;
        if (v.influences.size() == 1) {
          ve.rigid.push_back(vr);
          ne.rigid.push_back(nr);
        } else if (k == 0) {
          ve.first.push_back(vr);
          ne.first.push_back(nr);
        } else {
          ve.added.push_back(vr);
          ne.added.push_back(nr);
        }
      }
    }
    // The vertex and normal tables are moved out as pairs, so equal indices in vertexSkins and
    // normalSkins name the same bone and mesh.
    for (auto& [bone, pair] : entries) {
      ++(pair[0].wide ? counts.wideSkinEntries : counts.packedSkinEntries);
      out.vertexSkins.push_back(std::move(pair[0]));
      out.normalSkins.push_back(std::move(pair[1]));
    }
  }

  out.palettes = build.textures.palettes;
  for (const WriterPalette& palette : out.palettes) {
    for (size_t i = 3; i < palette.size(); i += 4) counts.translucentEntries += palette[i] > 0 && palette[i] < 128 ? 1 : 0;
  }
  out.images = build.textures.images;
  out.textures = build.textures.textures;

  counts.meshCount = static_cast<uint32_t>(out.meshes.size());
  counts.boneCount = static_cast<uint32_t>(out.bones.size());
  counts.skinEntryCount = static_cast<uint32_t>(out.vertexSkins.size());
  counts.textureCount = static_cast<uint32_t>(out.textures.size());
  counts.imageCount = static_cast<uint32_t>(out.images.size());
  counts.paletteCount = static_cast<uint32_t>(out.palettes.size());
  return true;
}

// Samples each plan's pose function frame by frame into integer channels, then encodes them. A
// refused channel stops the work, and animations finished before it stay in out.
bool describeAnimationSet(const Skeleton& skeleton, const std::vector<AnimationPlan>& plans,
                          AnimationSetDesc& out, std::string& error) {
  out = AnimationSetDesc{};
  for (const AnimationPlan& plan : plans) {
    AnimationDesc anim;
    anim.frameCount = plan.frameCount;
    const size_t boneCount = plan.boneCount == 0 ? skeleton.bones.size() : plan.boneCount;
    anim.boneCount = static_cast<uint16_t>(boneCount);
    const int frames = plan.frameCount;
    // values[channel][step]
    std::vector<std::vector<int>> values(9 * boneCount, std::vector<int>(frames));
    for (int step = 0; step < frames; ++step) {
      const double phase = frames > 1 ? static_cast<double>(step) / (frames - 1) : 0.0;
      for (size_t b = 0; b < boneCount; ++b) {
        const BoneDef& bone = skeleton.bones[b];
        BonePose pose = plan.pose(static_cast<int>(b), phase);
        // Poses are relative to the rest pose, so the root's own rotation is added here and the
        // rest translation below.
        if (b == 0) pose.rotation = pose.rotation + skeleton.rootRotation;
        const Vec3 rest = b == 0 ? bone.head : bone.head - skeleton.bones[bone.parent].head;
        // The channels hold this in units of 10. Heads sit on that grid, so it is pose.offset that
        // can lose precision.
        const Vec3 t = toFile(rest + pose.offset);
        // 4096 to a full turn, so 90 degrees gives 1024; angles of 360 and more are not wrapped.
        auto turn = [](double degrees) { return static_cast<int>(std::lround(degrees * 4096.0 / 360.0)); };
        const int row[9] = {turn(pose.rotation.x),
                            turn(-pose.rotation.y),
                            turn(-pose.rotation.z),
                            static_cast<int>(std::lround(t.x / 10)),
                            static_cast<int>(std::lround(t.y / 10)),
                            static_cast<int>(std::lround(t.z / 10)),
                            fixedScale(pose.scale.x),
                            fixedScale(pose.scale.y),
                            fixedScale(pose.scale.z)};
        // Nine channels per bone: turns 0 to 2, translation 3 to 5, scale 6 to 8. Translation Y of
        // bone 2 is channel 9 * 2 + 4 = 22.
        for (int c = 0; c < 9; ++c) values[9 * b + c][step] = row[c];
      }
    }
    for (size_t k = 0; k < values.size(); ++k) {
      const std::vector<double> codes(values[k].begin(), values[k].end());
      EncodedChannel channel = encodeChannel(static_cast<uint32_t>(k), codes);
      if (!channel.refusal.empty()) {
        error = plan.name + ": channel " + std::to_string(k) + " " + channel.refusal;
        return false;
      }
      anim.channels.push_back(std::move(channel.channel));
    }
    out.animations.push_back(std::move(anim));
  }
  return true;
}

}  // namespace sample
