/*
 * Turns the tables of one model kind and a look into a skeleton, skinned meshes and animation
 * plans. Bones are placed first because mesh points can hang on them, then textures are drawn
 * because each part needs its texture's index and size, then parts are added and plans made. Rows
 * refer to one another by name, and a name that is not found ends the program with a message.
 * Poses are not stored: a plan carries a function that works out one bone's pose at a phase from
 * the recipe's curves.
 */
#include "sample/sample_recipe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace sample {

namespace {

constexpr double kTwoPi = 6.28318530717958647692;
// The half turn the sample's arcs were drawn with, kept as it was so the keys stay the same.
constexpr double kArcPi = 3.14159;

[[noreturn]] void recipeFault(const char* what, const char* name) {
  std::fprintf(stderr, "sample recipe: no %s named \"%s\"\n", what, name);
  std::abort();
}

// The first match wins. The result is a row position that is also used as an index into the
// skeleton, so both must keep the same bone order.
int boneIndex(const std::vector<BoneRow>& bones, const char* name) {
  for (size_t b = 0; b < bones.size(); ++b) {
    if (std::string_view(bones[b].name) == name) return static_cast<int>(b);
  }
  recipeFault("bone", name);
}

// Which bones a track names: one by its name, or all that start with the text before a final "*".
bool trackNames(const char* pattern, const char* bone) {
  const std::string_view p(pattern), b(bone);
  // "Leg*" matches "Leg" and "LegLeft", and "*" alone matches every bone.
  if (!p.empty() && p.back() == '*') return b.substr(0, p.size() - 1) == p.substr(0, p.size() - 1);
  return p == b;
}

// The angle of a spoke: four around Y, half a step off the axes.
double spokeAngle(int spoke) { return kTwoPi * (spoke + 0.5) / 4; }

Vec3 sizedPoint(Vec3 p, double k) { return {p.x * k, p.y * k, p.z * k}; }
bool isZero(Vec3 p) { return p.x == 0 && p.y == 0 && p.z == 0; }

// ---- Bones and surfaces ----------------------------------------------------------------

void buildSkeleton(const KindRecipe& kind, const Look& look, Skeleton& skeleton) {
  const double k = look.size;
  // The look's variant is used as an index without a check, so the kind needs a root rotation for
  // it.
  skeleton.rootRotation = kind.rootRotation[static_cast<size_t>(look.variant)];
  for (const BoneRow& row : kind.bones) {
    Vec3 head = row.head, tail = row.tail;
    // On a spoke row x is the distance from the Y axis and z is ignored. With spoke 0 the angle is
    // 45 degrees, so x = 1 lands at about (0.707, y, 0.707).
    if (row.spoke >= 0) {
      const double a = spokeAngle(row.spoke);
      const double cx = std::cos(a), cz = std::sin(a);
      head = {cx * row.head.x, row.head.y, cz * row.head.x};
      tail = {cx * row.tail.x, row.tail.y, cz * row.tail.x};
    }
    const int parent = row.parent == nullptr ? 0 : boneIndex(kind.bones, row.parent);
    skeleton.add(parent, sizedPoint(head, k), sizedPoint(tail, k));
  }
}

// Bone ends were scaled when the skeleton was built, so only the row's own numbers are multiplied
// by k here. UnderHead takes x and z from the bone's head and reads the row's y as a height of its
// own, not as an offset.
Vec3 pointOf(const PointRow& point, const KindRecipe& kind, const Skeleton& skeleton, double k) {
  if (point.anchor == Anchor::None) return sizedPoint(point.at, k);
  const BoneDef& bone = skeleton.bones[boneIndex(kind.bones, point.bone)];
  if (point.anchor == Anchor::UnderHead) return {bone.head.x, point.at.y * k, bone.head.z};
  const Vec3 end = point.anchor == Anchor::Head ? bone.head : bone.tail;
  return isZero(point.at) ? end : end + sizedPoint(point.at, k);
}

std::vector<Knot> knotsOf(const PartRow& part, const KindRecipe& kind, const Skeleton& skeleton, double k) {
  std::vector<Knot> knots;
  for (const KnotRow& row : part.knots) {
    knots.push_back({pointOf(row.centre, kind, skeleton, k), row.radiusA * k, row.radiusB * k});
  }
  if (part.surface == Surface::Capsule) {
    std::vector<Vec3> points;
    std::vector<double> radiiA, radiiB;
    for (const Knot& knot : knots) {
      points.push_back(knot.centre);
      radiiA.push_back(knot.radiusA);
      radiiB.push_back(knot.radiusB);
    }
    return capsule(points, radiiA, radiiB);
  }
  // Only the first knot counts, so the row needs at least one. Its radii already carry the factor
  // k from the loop above.
  if (part.surface == Surface::Ellipsoid) {
    return ellipsoid(knots[0].centre, sizedPoint(part.extent, k), knots[0].radiusA, knots[0].radiusB, part.steps);
  }
  return knots;
}

TubeStyle tubeStyle(const StyleRow& row, double k) {
  TubeStyle style;
  style.segments = row.segments;
  // Zero leaves the spacing that TubeStyle starts with, unscaled.
  if (row.ringSpacing != 0) style.ringSpacing = row.ringSpacing * k;
  style.reference = row.reference;
  style.uRepeat = row.uRepeat;
  style.vRepeat = row.vRepeat;
  style.uShift = row.uShift;
  style.strips = row.strips;
  return style;
}

void buildMeshes(const KindRecipe& kind, const Look& look, const TextureNames& textures, ModelBuild& build) {
  const double k = look.size;
  // Every mesh is made before any part, in row order, since parts pick theirs by index.
  for (const MeshRow& row : kind.meshes) {
    MeshBuild mesh;
    mesh.defaultBone = boneIndex(kind.bones, row.defaultBone);
    mesh.packedSkin = row.packedSkin;
    mesh.defaultBinding = row.defaultBinding;
    build.meshes.push_back(std::move(mesh));
  }
  for (const PartRow& part : kind.parts) {
    if (part.variant != kEveryVariant && part.variant != look.variant) continue;
    MeshBuild& mesh = build.meshes[static_cast<size_t>(part.mesh)];
    BoneSet bones;
    for (const char* name : part.bones) bones.push_back(boneIndex(kind.bones, name));
    const auto texture = textures.find(part.texture);
    if (texture == textures.end()) recipeFault("texture", part.texture);
    const WriterTexture& drawn = build.textures.textures[static_cast<size_t>(texture->second)];
    const int texW = drawn.width, texH = drawn.height;
    // A box has one centre, from its first knot, and uses nothing of the style but strips.
    if (part.surface == Surface::Box) {
      const Vec3 centre = pointOf(part.knots[0].centre, kind, build.skeleton, k);
      addBox(mesh, build.skeleton, bones, texture->second, texW, texH, centre, sizedPoint(part.extent, k), part.steps,
             part.style.strips);
    } else {
      addTube(mesh, build.skeleton, bones, texture->second, texW, texH, knotsOf(part, kind, build.skeleton, k),
              tubeStyle(part.style, k));
    }
  }
}

// ---- Animations ------------------------------------------------------------------------

// Piecewise smooth steps between (phase, value) keys; the last key holds to the end.
double keysAt(const Keys& points, double phase) {
  // Reads the first key unchecked, so the list must not be empty, and phases must not decrease.
  auto it = points.begin();
  auto previous = *it;
  if (phase <= previous.first) return previous.second;
  for (++it; it != points.end(); ++it) {
    if (phase <= it->first) {
      // For keys (0, 0) and (0.5, 10), phase 0.125 gives t = 0.25 and the value 1.5625. Two keys
      // at one phase make a jump without a division by zero, because phase is already past the
      // previous key here.
      const double t = (phase - previous.first) / (it->first - previous.first);
      return previous.second + (it->second - previous.second) * t * t * (3 - 2 * t);
    }
    previous = *it;
  }
  return previous.second;
}

// The shift acts on Wave alone. Lift runs from 0 to 2, not to 1, and Leap stays at 0 until phase
// 0.2, peaks at 0.5 and is down again at 0.8.
double shapeAt(const Shape& shape, double phase, double shift) {
  double v = 1;
  switch (shape.motion) {
    case Motion::Hold: break;
    case Motion::Wave: v = std::sin(kTwoPi * (phase * shape.cycles) + shift + shape.then); break;
    case Motion::Cosine: v = std::cos(kTwoPi * (phase * shape.cycles)); break;
    case Motion::Lift: v = 1 - std::cos(kTwoPi * (phase * shape.cycles)); break;
    case Motion::Ramp: v = phase; break;
    case Motion::Keys: v = keysAt(shape.keys, phase); break;
    case Motion::Arc: v = std::sin(kArcPi * phase); break;
    case Motion::Jolt: v = std::sin(kArcPi * phase) * (1 - phase * 0.5); break;
    case Motion::Leap: v = std::max(0.0, std::sin(kArcPi * std::clamp((phase - 0.2) / 0.6, 0.0, 1.0))); break;
  }
  if (shape.positive) v = std::max(0.0, v);
  if (shape.magnitude) v = std::abs(v);
  return v;
}

// A track made ready for one bone: its wave shift for the bone's place and the bone's spoke.
struct BoneTrack {
  Channel channel = Channel::RotX;
  const Curve* curve = nullptr;
  double shift = 0;
  double spoke = 0;  // radians
};

// The order of steps matters. Amplitude 2, factor 0.5 and base 3 on a Hold shape with k = 2 give 4
// unsized, 5 when the amplitude is sized and 8 when the whole is. The second shape and the product
// get no shift.
double curveAt(const BoneTrack& track, double phase, double k) {
  const Curve& c = *track.curve;
  double v = shapeAt(c.shape, phase, track.shift);
  v = (c.sized == Sized::Amplitude ? c.amplitude * k : c.amplitude) * v;
  if (c.alsoAmplitude != 0) v = v + c.alsoAmplitude * shapeAt(c.also, phase, 0);
  if (c.factor != 1) v = v * c.factor;
  if (c.product.motion != Motion::Hold) v = v * shapeAt(c.product, phase, 0);
  if (c.base != 0) v = c.base + v;
  if (c.sized == Sized::Whole) v = k * v;
  return v;
}

// Values are set, not added, so of two tracks on the same channel the later one wins.
void setChannel(BonePose& pose, const BoneTrack& track, double v) {
  switch (track.channel) {
    case Channel::RotX: pose.rotation.x = v; break;
    case Channel::RotY: pose.rotation.y = v; break;
    case Channel::RotZ: pose.rotation.z = v; break;
    case Channel::OffX: pose.offset.x = v; break;
    case Channel::OffY: pose.offset.y = v; break;
    case Channel::OffZ: pose.offset.z = v; break;
    case Channel::ScaleX: pose.scale.x = v; break;
    case Channel::ScaleY: pose.scale.y = v; break;
    case Channel::ScaleZ: pose.scale.z = v; break;
    // Splits v along the horizontal direction at right angles to the spoke. It replaces the whole
    // rotation, including what earlier tracks set; a bone without a spoke gets all of v on z.
    case Channel::Bend: pose.rotation = {-std::sin(track.spoke) * v, 0, std::cos(track.spoke) * v}; break;
  }
}

// Sorts the tracks by bone once, keeping row order, so that a pose runs only its own bone's
// tracks. A bone that no track names gets the default pose.
AnimationPlan planOf(const KindRecipe& kind, const AnimationRow& row, double k) {
  // Kept alive by the plan's pose function; it points into the recipe, which outlives every plan.
  auto byBone = std::make_shared<std::vector<std::vector<BoneTrack>>>(kind.bones.size());
  for (const TrackRow& track : row.tracks) {
    bool named = false;
    for (size_t b = 0; b < kind.bones.size(); ++b) {
      const BoneRow& bone = kind.bones[b];
      if (!trackNames(track.bone, bone.name)) continue;
      named = true;
      const Curve& c = track.curve;
      // With 0.5 per link, a bone at link 2 is shifted by 1 radian. A negative spoke, meaning
      // none, counts as 0 so that it adds no shift.
      const double shift = c.shape.shift + c.shiftPerLink * bone.link + c.shiftPerSpoke * std::max(bone.spoke, 0);
      (*byBone)[b].push_back({track.channel, &c, shift, bone.spoke >= 0 ? spokeAngle(bone.spoke) : 0.0});
    }
    if (!named) recipeFault("bone", track.bone);
  }
  // A count, hence one more than the last bone's index; 0 when the row names no last bone.
  const uint16_t boneCount = row.lastBone == nullptr ? 0 : static_cast<uint16_t>(boneIndex(kind.bones, row.lastBone) + 1);
  return {row.name, row.frameCount, boneCount, [byBone, k](int bone, double phase) {
            BonePose pose;
            for (const BoneTrack& track : (*byBone)[static_cast<size_t>(bone)]) setChannel(pose, track, curveAt(track, phase, k));
            return pose;
          }};
}

}  // namespace

SampleModel buildSampleModel(const KindRecipe& kind, const Look& look, std::array<bool, 4> sets) {
  SampleModel out;
  buildSkeleton(kind, look, out.build.skeleton);
  const TextureNames textures = kind.textures(look, out.build.textures);
  buildMeshes(kind, look, textures, out.build);
  for (size_t s = 0; s < sets.size(); ++s) {
    // A set not asked for stays empty as an optional, while one asked for with no names still gets
    // an empty list.
    if (!sets[s]) continue;
    std::vector<AnimationPlan> plans;
    for (const char* name : kind.sets[s]) {
      const auto row = std::find_if(kind.animations.begin(), kind.animations.end(),
                                    [&](const AnimationRow& a) { return std::string_view(a.name) == name; });
      if (row == kind.animations.end()) recipeFault("animation", name);
      plans.push_back(planOf(kind, *row, look.size));
    }
    out.sets[s] = std::move(plans);
  }
  return out;
}

}  // namespace sample
