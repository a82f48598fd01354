#include "compare/compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "export/clip_sampling.h"

namespace {

// One triangle with its corners' positions at rest, in the model's winding.
struct Tri {
  uint32_t mesh = 0;
  uint32_t index = 0;  // within the mesh's triangles, lists and strips alike
  std::array<uint32_t, 3> vertex{};
  std::array<Vec3d, 3> p{};
  std::array<double, 3> u{}, v{};
  int texture = -1;  // -1: drawn without texels (no such texture, or one of no size)
  Vec3d centre{};
};

// The length of (x, y, z), each divided by the largest magnitude before it is squared so that
// nothing overflows: the arithmetic written out, so that every C++ library and machine gives the
// same bits (the libraries' own three-argument hypot round differently).
template <typename T>
T length3(T x, T y, T z) {
  x = std::fabs(x);
  y = std::fabs(y);
  z = std::fabs(z);
  const T a = x < y ? (y < z ? z : y) : (x < z ? z : x);
  if (a == 0) return 0;
  return a * std::sqrt((x / a) * (x / a) + (y / a) * (y / a) + (z / a) * (z / a));
}

double distance(const Vec3d& a, const Vec3d& b) { return length3(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// The arc cosine of c in [0, 1], in arithmetic and a square root only: the C libraries' acos differ
// in the last bit between each other and, within one library, between machines with and without
// fused multiply-add. The classic rational approximation of asin on [0, 1/4] (error under one
// unit in the last place): acos c = pi/2 - asin c below 1/2, 2 asin sqrt((1 - c) / 2) above.
double arcCosine(double c) {
  constexpr double pio2Hi = 1.57079632679489655800e+00, pio2Lo = 6.12323399573676603587e-17;
  constexpr double p0 = 1.66666666666666657415e-01, p1 = -3.25565818622400915405e-01, p2 = 2.01212532134862925881e-01,
                   p3 = -4.00555345006794114027e-02, p4 = 7.91534994289814532176e-04, p5 = 3.47933107596021167570e-05;
  constexpr double q1 = -2.40339491173441421878e+00, q2 = 2.02094576023350569471e+00, q3 = -6.88283971605453293030e-01,
                   q4 = 7.70381505559019352791e-02;
  const auto ratio = [&](double z) {
    const double p = z * (p0 + z * (p1 + z * (p2 + z * (p3 + z * (p4 + z * p5)))));
    const double q = 1.0 + z * (q1 + z * (q2 + z * (q3 + z * q4)));
    return p / q;
  };
  if (c >= 1) return 0;
  if (c < 0.5) {
    if (c < 0x1.00001p-57) return pio2Hi;
    return pio2Hi - (c - (pio2Lo - c * ratio(c * c)));
  }
  const double z = (1 - c) * 0.5;
  const double s = std::sqrt(z);
  // s with its low 32 bits cleared: df * df is exact, and cc carries what it drops.
  uint64_t bits = 0;
  std::memcpy(&bits, &s, sizeof bits);
  bits &= 0xFFFFFFFF00000000ULL;
  double df = 0;
  std::memcpy(&df, &bits, sizeof df);
  const double cc = (z - df * df) / (s + df);
  const double w = ratio(z) * s + cc;
  return 2 * (df + w);
}

// Figures to three digits; positions, mostly whole units, to six.
std::string number(double value, int digits = 3) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

std::string point(const Vec3d& p) {
  return "(" + number(p[0], 6) + ", " + number(p[1], 6) + ", " + number(p[2], 6) + ")";
}

// Per mesh, per vertex: where the model puts it at rest, in the model's frame. The stored array
// cannot stand for that: the pose pass reads it only for vertices no skin entry names, and then in
// the default bone's frame, so two files of the same shape may store quite different arrays.
using Positions = std::vector<std::vector<Vec3d>>;
Positions bindPositions(const Model& model) {
  Positions out(model.meshes.size());
  sampleClip(model, {}, false, [&](const TickPose& pose) {
    for (size_t m = 0; m < out.size() && m < pose.positions.size(); ++m) {
      out[m].assign(pose.positions[m].begin(), pose.positions[m].end());
    }
  });
  return out;
}

// B's positions at rest on A's skeleton when both have the same bones, so that a changed rest
// value is named by its bone alone, not again by every vertex it carries.
Positions bindPositionsOn(const Model& model, const Model& skeleton) {
  if (model.boneCount != skeleton.boneCount || model.bones.size() != skeleton.bones.size()) return bindPositions(model);
  Model moved = model;
  for (size_t i = 0; i < moved.bones.size(); ++i) {
    moved.bones[i].rotation = skeleton.bones[i].rotation;
    moved.bones[i].translation = skeleton.bones[i].translation;
    moved.bones[i].scale = skeleton.bones[i].scale;
  }
  return bindPositions(moved);
}

std::vector<Tri> trianglesOf(const Model& model, const Positions& positions) {
  std::vector<Tri> out;
  for (uint32_t m = 0; m < model.meshes.size(); ++m) {
    const Mesh& mesh = model.meshes[m];
    for (uint32_t t = 0; t < mesh.triangles.size(); ++t) {
      const Triangle& source = mesh.triangles[t];
      Tri tri;
      tri.mesh = m;
      tri.index = t;
      tri.vertex = source.vertex;
      tri.u = source.u;
      tri.v = source.v;
      tri.texture = usableTexture(model, source.textureIndex) ? static_cast<int>(source.textureIndex) : -1;
      for (int c = 0; c < 3; ++c) {
        tri.p[c] = positions.at(m).at(source.vertex[c]);
        for (int k = 0; k < 3; ++k) tri.centre[k] += tri.p[c][k] / 3.0;
      }
      out.push_back(tri);
    }
  }
  return out;
}

// Cells of one unit: corners within half a unit put the centres within half a unit, so a match
// lies in the centre's cell or a neighbour.
using Cell = std::array<int64_t, 3>;
struct CellHash {
  size_t operator()(const Cell& c) const {
    return std::hash<int64_t>()(c[0] * 73856093 ^ c[1] * 19349663 ^ c[2] * 83492791);
  }
};
Cell cellOf(const Vec3d& p) {
  return {static_cast<int64_t>(std::floor(p[0])), static_cast<int64_t>(std::floor(p[1])),
          static_cast<int64_t>(std::floor(p[2]))};
}

// Corner c of `from` is corner (c + turn) % 3 of the match.
struct Match {
  int to = -1;
  int turn = 0;
};

class Matcher {
 public:
  Matcher(const std::vector<Tri>& to, double tolerance) : to_(to), used_(to.size(), false), tolerance_(tolerance) {
    for (size_t i = 0; i < to.size(); ++i) cells_[cellOf(to[i].centre)].push_back(static_cast<int>(i));
  }

  bool used(size_t i) const { return used_[i]; }

  // An unused triangle of `to` with the same corners in the same turning order, preferring one
  // that `better` approves of; it is then used.
  template <typename Better>
  Match take(const Tri& from, const Better& better) {
    Match found;
    const Cell c = cellOf(from.centre);
    for (int64_t dx = -1; dx <= 1; ++dx) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        for (int64_t dz = -1; dz <= 1; ++dz) {
          const auto it = cells_.find({c[0] + dx, c[1] + dy, c[2] + dz});
          if (it == cells_.end()) continue;
          for (const int i : it->second) {
            if (used_[i]) continue;
            const int turn = turnOf(from, to_[i]);
            if (turn < 0) continue;
            if (better(from, to_[i], turn)) {
              used_[i] = true;
              return {i, turn};
            }
            if (found.to < 0) found = {i, turn};
          }
        }
      }
    }
    if (found.to >= 0) used_[found.to] = true;
    return found;
  }

 private:
  int turnOf(const Tri& a, const Tri& b) const {
    for (int turn = 0; turn < 3; ++turn) {
      bool same = true;
      for (int k = 0; k < 3 && same; ++k) same = distance(a.p[k], b.p[(k + turn) % 3]) <= tolerance_;
      if (same) return turn;
    }
    return -1;
  }

  const std::vector<Tri>& to_;
  std::vector<bool> used_;
  double tolerance_;
  std::unordered_map<Cell, std::vector<int>, CellHash> cells_;
};

double rotationDegrees(const BoneLocal& a, const BoneLocal& b) {
  double dot = 0;
  for (int k = 0; k < 4; ++k) dot += static_cast<double>(a.q[k]) * b.q[k];
  return 2.0 * arcCosine(std::min(1.0, std::fabs(dot))) * 180.0 / std::numbers::pi;
}
double translationApart(const BoneLocal& a, const BoneLocal& b) {
  return length3(a.t[0] - b.t[0], a.t[1] - b.t[1], a.t[2] - b.t[2]);
}
double scaleApart(const BoneLocal& a, const BoneLocal& b) {
  double most = 0;
  for (int k = 0; k < 3; ++k) most = std::max(most, std::fabs(static_cast<double>(a.s[k]) - b.s[k]));
  return most;
}

// "tick 4", "ticks 3 to 5", "ticks 1, 3 to 5 and 9".
std::string tickList(const std::vector<uint32_t>& ticks) {
  std::vector<std::string> runs;
  for (size_t i = 0; i < ticks.size();) {
    size_t j = i;
    while (j + 1 < ticks.size() && ticks[j + 1] == ticks[j] + 1) ++j;
    runs.push_back(j == i ? std::to_string(ticks[i]) : std::to_string(ticks[i]) + " to " + std::to_string(ticks[j]));
    i = j + 1;
  }
  std::string text = ticks.size() == 1 ? "tick " : "ticks ";
  for (size_t r = 0; r < runs.size(); ++r) text += (r == 0 ? "" : r + 1 == runs.size() ? " and " : ", ") + runs[r];
  return text;
}

class Comparison {
 public:
  Comparison(const CompareSide& a, const CompareSide& b, const CompareTolerances& tolerances)
      : a_(a), b_(b), tol_(tolerances) {}

  std::vector<Difference> run() {
    geometry();
    for (const auto& pair : pairs_) pairIds_.push_back(pair.first);
    bones();
    animations();
    return std::move(out_);
  }

 private:
  using VertexId = std::pair<uint32_t, uint32_t>;  // mesh, vertex

  void add(const std::string& kind, const std::string& text, nlohmann::json detail) {
    detail["text"] = text;
    out_.push_back({kind, text, std::move(detail)});
  }

  // Triangles as sets of positions; the moves of single vertices that explain unmatched ones;
  // what is left, only on one side; then texture coordinates and texels of the matched ones.
  void geometry() {
    const Positions pa = bindPositions(*a_.model);
    const Positions pb = bindPositionsOn(*b_.model, *a_.model);
    const std::vector<Tri> ta = trianglesOf(*a_.model, pa);
    const std::vector<Tri> tb = trianglesOf(*b_.model, pb);
    Matcher matcher(tb, tol_.position);
    std::vector<Match> matches(ta.size());
    const auto texelsAgree = [&](const Tri& x, const Tri& y, int turn) {
      if (!sameTexture(x.texture, y.texture)) return false;
      for (int c = 0; c < 3; ++c) {
        const int d = (c + turn) % 3;
        if (std::fabs(x.u[c] - y.u[d]) > tol_.texel || std::fabs(x.v[c] - y.v[d]) > tol_.texel) return false;
      }
      return true;
    };
    for (size_t i = 0; i < ta.size(); ++i) matches[i] = matcher.take(ta[i], texelsAgree);

    // A vertex of an unmatched triangle that B holds elsewhere, under the same mesh and number:
    // with B's positions of such vertices the triangle may match.
    std::map<VertexId, Vec3d> movedTo;
    for (size_t i = 0; i < ta.size(); ++i) {
      if (matches[i].to >= 0) continue;
      Tri moved = ta[i];
      std::vector<VertexId> changed;
      for (int c = 0; c < 3; ++c) {
        const VertexId id{moved.mesh, moved.vertex[c]};
        if (id.first >= pb.size() || id.second >= pb[id.first].size()) continue;
        const Vec3d& there = pb[id.first][id.second];
        if (distance(there, moved.p[c]) <= tol_.position) continue;
        moved.p[c] = there;
        changed.push_back(id);
      }
      if (changed.empty()) continue;
      moved.centre = {0, 0, 0};
      for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 3; ++k) moved.centre[k] += moved.p[c][k] / 3.0;
      }
      matches[i] = matcher.take(moved, texelsAgree);
      if (matches[i].to < 0) continue;
      for (const VertexId& id : changed) movedTo[id] = pb[id.first][id.second];
    }
    for (const auto& [id, to] : movedTo) {
      const Vec3d& from = pa[id.first][id.second];
      add("vertex", "vertex " + std::to_string(id.second) + " of mesh " + std::to_string(id.first) + " moved by " +
                        number(distance(from, to)) + " units, from " + point(from) + " to " + point(to),
          {{"mesh", id.first}, {"vertex", id.second}, {"from", from}, {"to", to}, {"distance", distance(from, to)}});
      moved_.insert(id);
    }

    for (size_t i = 0; i < ta.size(); ++i) {
      if (matches[i].to < 0) onlyOn("A", ta[i]);
    }
    for (size_t i = 0; i < tb.size(); ++i) {
      if (!matcher.used(i)) onlyOn("B", tb[i]);
    }

    std::set<std::pair<int, int>> texturePairs;
    std::set<std::tuple<uint32_t, uint32_t, double, double, double, double>> coordinatesNamed;
    for (size_t i = 0; i < ta.size(); ++i) {
      if (matches[i].to < 0) continue;
      const Tri& x = ta[i];
      const Tri& y = tb[static_cast<size_t>(matches[i].to)];
      for (int c = 0; c < 3; ++c) {
        const int d = (c + matches[i].turn) % 3;
        if (!moved_.count({x.mesh, x.vertex[c]})) pairs_.emplace(VertexId{x.mesh, x.vertex[c]}, VertexId{y.mesh, y.vertex[d]});
        if (x.texture < 0 || y.texture < 0) continue;
        if (std::fabs(x.u[c] - y.u[d]) <= tol_.texel && std::fabs(x.v[c] - y.v[d]) <= tol_.texel) continue;
        if (!coordinatesNamed.insert({x.mesh, x.vertex[c], x.u[c], x.v[c], y.u[d], y.v[d]}).second) continue;
        add("texture coordinates",
            "texture coordinates of vertex " + std::to_string(x.vertex[c]) + " of mesh " + std::to_string(x.mesh) +
                " in triangle " + std::to_string(x.index) + ": (" + number(x.u[c], 6) + ", " + number(x.v[c], 6) +
                ") in A, (" + number(y.u[d], 6) + ", " + number(y.v[d], 6) + ") in B",
            {{"mesh", x.mesh}, {"vertex", x.vertex[c]}, {"triangle", x.index}, {"a", {x.u[c], x.v[c]}}, {"b", {y.u[d], y.v[d]}}});
      }
      if (x.texture != -1 || y.texture != -1) texturePairs.insert({x.texture, y.texture});
    }
    for (const auto& [ta_, tb_] : texturePairs) textures(ta_, tb_);
  }

  void onlyOn(const char* side, const Tri& t) {
    add("triangle",
        "triangle " + std::to_string(t.index) + " of mesh " + std::to_string(t.mesh) + " only in " + side + ": " +
            point(t.p[0]) + " " + point(t.p[1]) + " " + point(t.p[2]),
        {{"side", side}, {"mesh", t.mesh}, {"triangle", t.index}, {"corners", t.p}});
  }

  bool sameTexture(int x, int y) {
    if (x < 0 || y < 0) return x == y;
    const auto key = std::make_pair(x, y);
    if (const auto it = sameTextures_.find(key); it != sameTextures_.end()) return it->second;
    const Texture& p = a_.model->textures[static_cast<size_t>(x)];
    const Texture& q = b_.model->textures[static_cast<size_t>(y)];
    return sameTextures_[key] = p.width == q.width && p.height == q.height && p.pixels == q.pixels;
  }

  void textures(int x, int y) {
    if (sameTexture(x, y)) return;
    const std::string name = "texture " + (x < 0 ? std::string("none") : std::to_string(x)) + " (texture " +
                             (y < 0 ? std::string("none") : std::to_string(y)) + " in B)";
    nlohmann::json detail = {{"a", x}, {"b", y}};
    if (x < 0 || y < 0) {
      add("texels", name + ": drawn " + (x < 0 ? "without texels in A" : "without texels in B"), detail);
      return;
    }
    const Texture& p = a_.model->textures[static_cast<size_t>(x)];
    const Texture& q = b_.model->textures[static_cast<size_t>(y)];
    if (p.width != q.width || p.height != q.height) {
      add("texels", name + ": " + std::to_string(p.width) + " x " + std::to_string(p.height) + " in A, " +
                        std::to_string(q.width) + " x " + std::to_string(q.height) + " in B",
          detail);
      return;
    }
    std::string listed;
    nlohmann::json texels = nlohmann::json::array();
    size_t count = 0;
    for (size_t i = 0; i < p.pixels.size(); i += 4) {
      if (std::equal(p.pixels.begin() + i, p.pixels.begin() + i + 4, q.pixels.begin() + i)) continue;
      ++count;
      const uint32_t px = static_cast<uint32_t>(i / 4 % p.width), py = static_cast<uint32_t>(i / 4 / p.width);
      texels.push_back({{"x", px}, {"y", py}, {"a", std::vector<int>(p.pixels.begin() + i, p.pixels.begin() + i + 4)},
                        {"b", std::vector<int>(q.pixels.begin() + i, q.pixels.begin() + i + 4)}});
      if (count <= 4) listed += (count == 1 ? " at (" : ", (") + std::to_string(px) + ", " + std::to_string(py) + ")";
    }
    detail["texels"] = std::move(texels);
    add("texels", name + ": " + std::to_string(count) + (count == 1 ? " texel differs" : " texels differ") + listed +
                      (count > 4 ? " and more" : ""),
        detail);
  }

  // The hierarchy and the rest values, bone by bone.
  void bones() {
    const uint32_t na = a_.model->boneCount, nb = b_.model->boneCount;
    if (na != nb) {
      add("bone", std::to_string(na) + " bones in A, " + std::to_string(nb) + " in B", {{"a", na}, {"b", nb}});
    }
    const std::vector<BoneLocal> ra = restLocals(*a_.model), rb = restLocals(*b_.model);
    for (uint32_t i = 0; i < std::min(na, nb); ++i) {
      const uint32_t pa = a_.model->bones[i].parent, pb = b_.model->bones[i].parent;
      // The root's parent field is never read.
      if (i > 0 && pa != pb) {
        add("bone", "bone " + std::to_string(i) + "'s parent is bone " + std::to_string(pa) + " in A, bone " +
                        std::to_string(pb) + " in B",
            {{"bone", i}, {"a", pa}, {"b", pb}});
      }
      boneValues(ra[i], rb[i], i, "rest", nlohmann::json::object());
    }
  }

  // Names each channel of one bone that differs; true when one does.
  bool boneValues(const BoneLocal& x, const BoneLocal& y, uint32_t bone, const std::string& where, nlohmann::json detail) {
    bool any = false;
    const auto check = [&](const char* channel, double apart, double tolerance, const char* unit) {
      if (apart <= tolerance) return;
      any = true;
      nlohmann::json d = detail;
      d["bone"] = bone;
      d["channel"] = channel;
      d["by"] = apart;
      add("bone", "bone " + std::to_string(bone) + " " + where + " " + channel + " differs by " + number(apart) + " " + unit,
          std::move(d));
    };
    check("rotation", rotationDegrees(x, y), tol_.rotationDegrees, "degrees");
    check("translation", translationApart(x, y), tol_.translation, "units");
    check("scale", scaleApart(x, y), tol_.scale, "");
    return any;
  }

  // What one side poses at one tick: per bone its values, per paired vertex its position.
  struct TickCopy {
    std::vector<BoneLocal> bones;
    std::vector<Vec3d> paired;
  };

  std::vector<TickCopy> sample(const CompareSide& side, std::span<const uint8_t> set, int animation, bool first) {
    std::vector<TickCopy> ticks;
    sampleClip(*side.model, {set, animation}, false, [&](const TickPose& pose) {
      TickCopy copy;
      copy.bones.assign(pose.bones.begin(), pose.bones.end());
      for (const auto& [va, vb] : pairs_) {
        const VertexId& id = first ? va : vb;
        copy.paired.push_back(pose.positions.at(id.first)[id.second]);
      }
      ticks.push_back(std::move(copy));
    });
    return ticks;
  }

  // The bind pose, then every animation of every set offered on both sides.
  void animations() {
    clip("the bind pose", {}, {}, 0, -1);
    for (int s = 0; s < 4; ++s) {
      int ca = 0, cb = 0;
      std::string whyA, whyB;
      const bool inA = offeredSet(*a_.model, a_.sets[s], s, ca, whyA);
      const bool inB = offeredSet(*b_.model, b_.sets[s], s, cb, whyB);
      const std::string set = "set " + std::to_string(s);
      if (inA != inB) {
        const std::string why = inA ? whyB : whyA;
        add("animation", set + " (" + setMemberName(s) + ") is offered only in " + (inA ? "A" : "B") +
                             (why.empty() ? "" : ": " + why),
            {{"set", s}, {"a", inA}, {"b", inB}});
        continue;
      }
      if (!inA) continue;
      if (ca != cb) {
        add("animation", set + ": " + std::to_string(ca) + " animations in A, " + std::to_string(cb) + " in B",
            {{"set", s}, {"a", ca}, {"b", cb}});
      }
      for (int n = 0; n < std::min(ca, cb); ++n) {
        clip(set + " animation " + std::to_string(n), a_.sets[s], b_.sets[s], n, s);
      }
    }
    for (const auto& [id, worst] : posedApart_) {
      add("pose", "vertex " + std::to_string(id.second) + " of mesh " + std::to_string(id.first) + " is posed " +
                      number(worst.first) + " units apart at " + worst.second,
          {{"mesh", id.first}, {"vertex", id.second}, {"distance", worst.first}, {"where", worst.second}});
    }
  }

  void clip(const std::string& name, std::span<const uint8_t> setA, std::span<const uint8_t> setB, int n, int s) {
    const bool bindPose = s < 0;
    const std::vector<TickCopy> xa = sample(a_, setA, n, true), xb = sample(b_, setB, n, false);
    if (xa.size() != xb.size()) {
      add("animation", name + ": " + std::to_string(xa.size()) + " ticks in A, " + std::to_string(xb.size()) + " in B",
          {{"set", s}, {"animation", n}, {"a", xa.size()}, {"b", xb.size()}});
    }
    // Per bone and channel, the ticks where they differ and by how much at most.
    std::map<std::pair<uint32_t, std::string>, std::pair<std::vector<uint32_t>, double>> keys;
    const size_t bones = std::min(a_.model->boneCount, b_.model->boneCount);
    for (uint32_t k = 0; k < std::min(xa.size(), xb.size()); ++k) {
      bool bonesDiffer = a_.model->boneCount != b_.model->boneCount;
      for (uint32_t bone = 0; bone < bones; ++bone) {
        const BoneLocal& x = xa[k].bones[bone];
        const BoneLocal& y = xb[k].bones[bone];
        const std::pair<const char*, double> channels[] = {
            {"rotation", rotationDegrees(x, y) > tol_.rotationDegrees ? rotationDegrees(x, y) : -1},
            {"translation", translationApart(x, y) > tol_.translation ? translationApart(x, y) : -1},
            {"scale", scaleApart(x, y) > tol_.scale ? scaleApart(x, y) : -1}};
        for (const auto& [channel, apart] : channels) {
          if (apart < 0) continue;
          bonesDiffer = true;
          auto& entry = keys[{bone, channel}];
          entry.first.push_back(k);
          entry.second = std::max(entry.second, apart);
        }
      }
      // A tick whose bones differ is named by them; the vertices they carry are not named again.
      if (bonesDiffer) continue;
      for (size_t i = 0; i < pairs_.size(); ++i) {
        const double apart = distance(xa[k].paired[i], xb[k].paired[i]);
        if (apart <= tol_.posed) continue;
        auto& worst = posedApart_[pairIds_[i]];
        if (apart > worst.first) worst = {apart, bindPose ? name : "tick " + std::to_string(k) + " of " + name};
      }
    }
    // The bind pose's bones are the rest values, named with the bones already.
    if (bindPose) return;
    for (const auto& [bc, entry] : keys) {
      const char* unit = bc.second == "rotation" ? " degrees" : bc.second == "translation" ? " units" : "";
      add("animation",
          "bone " + std::to_string(bc.first) + " " + bc.second + " at " + tickList(entry.first) + " of " + name +
              " (by up to " + number(entry.second) + unit + ")",
          {{"set", s}, {"animation", n}, {"bone", bc.first}, {"channel", bc.second}, {"ticks", entry.first}, {"by", entry.second}});
    }
  }

  const CompareSide& a_;
  const CompareSide& b_;
  CompareTolerances tol_;
  std::vector<Difference> out_;
  std::set<VertexId> moved_;
  std::map<std::pair<int, int>, bool> sameTextures_;  // texture of A, texture of B
  // The vertices matched triangles pair, A's to B's (a moved vertex is named once, as moved); the
  // posed check walks them in this order.
  std::map<VertexId, VertexId> pairs_;
  std::vector<VertexId> pairIds_;
  // Per vertex of A, the largest distance posed beyond the tolerance and where.
  std::map<VertexId, std::pair<double, std::string>> posedApart_;
};

}  // namespace

std::vector<Difference> compareModels(const CompareSide& a, const CompareSide& b, const CompareTolerances& tolerances) {
  return Comparison(a, b, tolerances).run();
}

nlohmann::json differencesJson(const std::string& a, const std::string& b, const std::vector<Difference>& differences) {
  nlohmann::json list = nlohmann::json::array();
  for (const Difference& d : differences) {
    nlohmann::json entry = d.detail;
    entry["kind"] = d.kind;
    list.push_back(std::move(entry));
  }
  return {{"a", a}, {"b", b}, {"agree", differences.empty()}, {"differences", std::move(list)}};
}
