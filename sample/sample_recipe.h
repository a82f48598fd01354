#pragma once
// A kind of sample model as data: its bones, the surfaces of its meshes and its animations as
// tables, and one builder that turns a kind and a look into a SampleModel. Lengths in the tables are
// design units of a model of size 1 (the builder multiplies them by the look's size); angles are
// degrees. Only the textures stay code: they are pictures drawn texel by texel.
//
// The builder keeps the order of every table (bones, textures, surfaces and animation rows are
// written in the order given), and computes each value with the same operations in the same order
// each time, so a recipe gives the same bytes on every run and on every machine.

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sample/sample_models.h"
#include "sample/sample_textures.h"

namespace sample {

// ---- Bones ---------------------------------------------------------------------------------

// One bone: its joint (head) and the end of its segment (tail) at rest. `parent` is another bone's
// name, earlier in the table; the root has none. A bone on a spoke (0..3, four spokes around Y,
// each half a step off the axes) has its x as a distance along the spoke and its z unused; tracks
// that bend a bone turn it across its spoke. `link` is the bone's place along its chain, which
// tracks can shift their phase by.
struct BoneRow {
  const char* name = "";
  const char* parent = nullptr;
  Vec3 head;
  Vec3 tail;
  int spoke = -1;
  int link = 0;
};

// ---- Surfaces ------------------------------------------------------------------------------

// Where a point is: a design point, or one relative to a bone of the skeleton as built (joints
// snap to the 10-unit grid, ends do not).
enum class Anchor {
  None,     // `at` itself
  Head,     // the bone's joint, moved by `at`
  Tail,     // the bone's end, moved by `at`
  UnderHead // the joint's x and z at the height at.y
};
struct PointRow {
  Vec3 at;
  const char* bone = nullptr;
  Anchor anchor = Anchor::None;
};

// A cross-section of a tube: its centre and its radii along the section's two axes.
struct KnotRow {
  PointRow centre;
  double radiusA = 0;
  double radiusB = 0;
};

// The tube style of sample_build.h with its spacing in design units; a spacing of 0 keeps the
// kit's own (700 units whatever the look's size).
struct StyleRow {
  int segments = 10;
  double ringSpacing = 0;
  Vec3 reference{0, 0, 1};
  double uRepeat = 1;
  double vRepeat = 1;
  double uShift = 0.5;
  bool strips = true;
};

enum class Surface {
  Tube,       // through the knots as given
  Capsule,    // through the knots' centres with rounded ends
  Ellipsoid,  // about the first knot, its half axis `extent`, `steps` sections
  Box         // centred on the first knot, half size `extent`, each face `steps` by `steps` quads
};

inline constexpr int kEveryVariant = -1;

// One surface of a mesh, skinned by proximity to `bones` (one bone: rigid on it).
struct PartRow {
  int mesh = 0;
  Surface surface = Surface::Tube;
  std::vector<const char*> bones;
  const char* texture = "";
  std::vector<KnotRow> knots;
  StyleRow style;
  Vec3 extent;
  int steps = 0;
  int variant = kEveryVariant;  // only for looks of this variant
};

struct MeshRow {
  const char* defaultBone = "";
  bool packedSkin = false;
  bool defaultBinding = false;  // vertices bound only to the default bone get no skin entry
};

// ---- Animations ----------------------------------------------------------------------------

// How a value moves over one cycle (phase 0..1); step N shows phase 1, the same pose as step 1.
enum class Motion {
  Hold,    // 1
  Wave,    // sin(2 pi (phase x cycles) + shift + then)
  Cosine,  // cos(2 pi (phase x cycles))
  Lift,    // 1 - cos(2 pi (phase x cycles)): from rest up and back
  Ramp,    // phase: a whole turn for 360
  Keys,    // smooth steps between (phase, value) keys; the last key holds to the end
  Arc,     // sin(3.14159 phase): out and back once over the cycle
  Jolt,    // Arc fading to half by the end
  Leap     // a pounce's time in the air: an arc from phase 0.2 to 0.8, else 0
};

using Keys = std::vector<std::pair<double, double>>;  // (phase, value)

struct Shape {
  Motion motion = Motion::Hold;
  double cycles = 1;
  double shift = 0;  // radians, added to the wave's angle
  double then = 0;   // radians, added after the shift
  Keys keys;
  bool positive = false;   // negative values become 0
  bool magnitude = false;  // the value without its sign
};

// Which lengths grow with the look's size.
enum class Sized { No, Amplitude, Whole };

// A channel's value at a phase:
//   amplitude x shape  [+ alsoAmplitude x also]  [x factor]  [x product]  [base +]  [size x]
// with the amplitude times the look's size first when Sized::Amplitude. A wave's shift grows by
// shiftPerLink and shiftPerSpoke for each step of the bone along its chain and around its spokes.
struct Curve {
  Shape shape;
  double amplitude = 1;
  Shape also;
  double alsoAmplitude = 0;
  double factor = 1;
  Shape product;
  double base = 0;
  Sized sized = Sized::No;
  double shiftPerLink = 0;
  double shiftPerSpoke = 0;

  // Modifiers for writing a row on one line.
  Curve plus(double b) const { Curve c = *this; c.base = b; return c; }
  Curve scaled() const { Curve c = *this; c.sized = Sized::Amplitude; return c; }
  Curve scaledWhole() const { Curve c = *this; c.sized = Sized::Whole; return c; }
  Curve positive() const { Curve c = *this; c.shape.positive = true; return c; }
  Curve magnitude() const { Curve c = *this; c.shape.magnitude = true; return c; }
  Curve then(double radians) const { Curve c = *this; c.shape.then = radians; return c; }
  Curve adding(double a, Shape s) const { Curve c = *this; c.alsoAmplitude = a; c.also = std::move(s); return c; }
  Curve times(double f) const { Curve c = *this; c.factor = f; return c; }
  Curve times(Shape s) const { Curve c = *this; c.product = std::move(s); return c; }
  Curve perLink(double radians) const { Curve c = *this; c.shiftPerLink = radians; return c; }
  Curve perSpoke(double radians) const { Curve c = *this; c.shiftPerSpoke = radians; return c; }
};

inline Shape waveShape(double cycles = 1, double shift = 0) { return {Motion::Wave, cycles, shift, 0, {}, false, false}; }
inline Shape keysShape(Keys keys) { return {Motion::Keys, 1, 0, 0, std::move(keys), false, false}; }
inline Shape motion(Motion m) { return {m, 1, 0, 0, {}, false, false}; }

inline Curve curve(Shape shape, double amplitude) {
  Curve c;
  c.shape = std::move(shape);
  c.amplitude = amplitude;
  return c;
}

// The curves the tables are written with.
inline Curve hold(double value) { return curve(motion(Motion::Hold), value); }
inline Curve wave(double amplitude, double cycles = 1, double shift = 0) { return curve(waveShape(cycles, shift), amplitude); }
inline Curve cosine(double amplitude, double cycles = 1) { return curve({Motion::Cosine, cycles, 0, 0, {}, false, false}, amplitude); }
inline Curve lift(double amplitude) { return curve(motion(Motion::Lift), amplitude); }
inline Curve ramp(double amplitude) { return curve(motion(Motion::Ramp), amplitude); }
inline Curve keyed(Keys keys, double amplitude = 1) { return curve(keysShape(std::move(keys)), amplitude); }
inline Curve arc(double amplitude) { return curve(motion(Motion::Arc), amplitude); }
inline Curve jolt(double amplitude) { return curve(motion(Motion::Jolt), amplitude); }
inline Curve leap(double amplitude) { return curve(motion(Motion::Leap), amplitude); }

// Rotation (degrees), offset from the rest translation (design units) and scale; Bend turns a bone
// on a spoke about the level axis across its spoke, as a tentacle bends out and back.
enum class Channel { RotX, RotY, RotZ, OffX, OffY, OffZ, ScaleX, ScaleY, ScaleZ, Bend };

// One channel of the bones named `bone`, or of every bone whose name starts with what comes before
// a final "*". A later row for the same bone and channel wins.
struct TrackRow {
  const char* bone = "";
  Channel channel = Channel::RotX;
  Curve curve;
};

struct AnimationRow {
  const char* name = "";
  uint16_t frameCount = 0;
  const char* lastBone = nullptr;  // the animation drives the bones up to this one; none: every bone
  std::vector<TrackRow> tracks;
};

// ---- A kind --------------------------------------------------------------------------------

using TextureNames = std::map<std::string, int>;

struct KindRecipe {
  std::array<Vec3, 3> rootRotation{};  // by the look's variant: degrees about X, Y, Z
  std::vector<BoneRow> bones;
  TextureNames (*textures)(const Look& look, TextureSet& set) = nullptr;
  std::vector<MeshRow> meshes;
  std::vector<PartRow> parts;
  std::vector<AnimationRow> animations;
  std::array<std::vector<const char*>, 4> sets;  // animation names of "1.zva" .. "4.zva"
};

// The model a kind makes for a look, with the sets asked for; its animation plans read the kind's
// tracks, so the kind outlives them (the five kinds are never destroyed). A name in the tables that
// names nothing is a fault of the recipe: the builder stops the program with a message naming it.
SampleModel buildSampleModel(const KindRecipe& kind, const Look& look, std::array<bool, 4> sets);

}  // namespace sample
