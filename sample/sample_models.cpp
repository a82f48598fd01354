/*
 * Describes five sample models (a humanoid, a four-legged beast, a floating creature, a weapon and
 * a chest) as tables of rows and hands them to buildSampleModel. For each kind one function paints
 * the textures for a Look, others return the bone, part and animation rows, and a function-local
 * static KindRecipe gathers them. The tables are tied together by strings: parts name bones and
 * textures, animation rows name bones or patterns of bones, and each recipe ends with four lists
 * of animation names, so a rename must be carried through every table that uses the name. Images
 * store ramp and shade numbers rather than colours, so an image only makes sense with a palette
 * whose ramps stand in the expected order.
 */
#include "sample/sample_models.h"

#include <algorithm>
#include <cmath>

#include "sample/sample_recipe.h"
#include "sample/sample_textures.h"

namespace sample {

namespace {

// Used as the third argument of wave(), in radians. It is rounded, so a pair of limbs is opposed
// to within a few millionths of the swing, far below what can be seen. Some rows reach the same
// opposition by negating the amplitude instead, as the humanoid's walk does with its thighs at -28
// and 28.
constexpr double kHalfTurn = 3.14159;  // the phase of the far side of a pair of limbs

// Look holds its colours as byte triples, while ramps and mix() are fed Rgb values, so the Look
// colours pass through here first.
Rgb rgb(const std::array<uint8_t, 3>& c) { return {c[0], c[1], c[2]}; }

// Texture of cloth: a slight weave, vertical stripes, a trim band at the ends and a belt.
int clothImage(TextureSet& t, uint32_t seed, bool robe) {
  // The tests below overlap, so their order is the drawing order: the first that holds wins. The
  // buckle must come before the belt it lies on, and the emblem before the plain cloth, or they
  // would be painted over.
  return addImage(t, 64, 64, [&](int x, int y) {
    const double n = noise(seed, x, y, 4, 64);
    const bool trim = y < 5 || y > 58;
    // Rows 14 to 18, low in the image because y grows in the direction of the knots, which run
    // upwards on the torso. A robe gets neither belt nor buckle, since the buckle test below
    // requires the belt.
    const bool belt = !robe && y >= 14 && y <= 18;
    const bool buckle = belt && std::abs(x - 32) <= 3;
    // Four columns out of every sixteen: x = 0 to 3 give x / 4 = 0, a stripe, while x = 4 to 15
    // give 1 to 3, and x = 16 starts the next stripe.
    const bool stripe = (x / 4) % 4 == 0;
    // The sum of the two distances makes a diamond around (32, 42). Its shade falls by 2 per step,
    // from 48 in the middle to 36 at a distance of 6.
    const bool emblem = std::abs(x - 32) + std::abs(y - 42) <= 6;
    if (buckle) return shadeIndex(1, 55 - std::abs(x - 32) * 3);
    if (belt) return shadeIndex(2, 26 + n * 6);
    if (trim) return shadeIndex(1, 40 + ((x + y) % 4 == 0 ? 12 : 0));
    if (emblem) return shadeIndex(1, 48 - (std::abs(x - 32) + std::abs(y - 42)) * 2);
    // The last term alternates by one shade like a chessboard, which gives the weave; the stripes
    // are 6 shades lower than the cloth around them.
    return shadeIndex(0, 36 + n * 8 + (stripe ? -6 : 0) + ((x + y) % 2 ? 1 : -1));
  });
}

// The head: skin all round, a face at the front (u = 0.5), hair on the crown and the back.
int faceImage(TextureSet& t, uint32_t seed) {
  // The image is wrapped around the head, so dx = 0 is the middle of the face and both ends of dx
  // meet at the back of the head. Hair is tested first and the features next, leaving skin for
  // whatever remains.
  return addImage(t, 64, 64, [&](int x, int y) {
    const double n = noise(seed + 7, x, y, 2, 64);
    const int dx = x - 32;
    const bool back = std::abs(dx) > 20;
    // The hairline is a row limit that rises slightly to the sides and drops by 30 rows at the
    // back. In the middle hair begins above row 47, at |dx| = 20 above row 49 (20 / 8 is 2 in
    // whole numbers), and at |dx| = 21, where the back starts, already above row 19.
    const bool hair = y > 47 + std::abs(dx) / 8 - (back ? 30 : 0) || (y > 52);
    if (hair) return shadeIndex(3, 30 + n * 16 + ((x * 3 + y) % 5 == 0 ? 6 : 0));
    for (int side : {-1, 1}) {
      // The eyes are centred at x = 25 and x = 39 on row 36. Each is an ellipse 3 texels wide and
      // 2 high from its centre; the three middle columns, ex = -1 to 1, form the pupil, and both
      // shades come from ramp 2.
      const double ex = dx - side * 7, ey = y - 36;
      if (ex * ex / 9 + ey * ey / 4 <= 1) return std::abs(ex) < 1.5 ? shadeIndex(2, 4) : shadeIndex(2, 60);
      // With whole rows only ey = 4 passes, so a brow is a single line on row 40, seven texels
      // wide. It uses ramp 3, which the face palette fills with the hair colour.
      if (std::abs(ey - 4) < 1 && std::abs(ex) < 4) return shadeIndex(3, 14);  // brows
    }
    if (y == 23 && std::abs(dx) <= 5) return shadeIndex(2, 22);  // mouth
    if (y == 22 && std::abs(dx) <= 3) return shadeIndex(2, 30);
    // Taking |dx| draws both cheeks with one formula. The value is 1 at |dx| = 11 on row 28 and
    // reaches 0 about 3.5 texels away. The clamp at 0 matters: without it the value would turn
    // negative further out and the subtraction below would lighten the rest of the skin.
    const double blush = std::max(0.0, 1 - (std::pow(std::abs(dx) - 11, 2) + std::pow(y - 28, 2)) / 12);
    return shadeIndex(0, 38 + n * 5 - blush * 6);
  });
}

// Subtracting 0.5 centres the noise on shade 40, so spread is the full width of the variation:
// with a spread of 8, a noise value of 0 gives shade 36 and a value of 1 gives 44. The size also
// goes to noise() as its last argument, as it does in the other square images.
int plainImage(TextureSet& t, uint32_t seed, int size, int ramp, int cell, double spread) {
  return addImage(t, size, size, [&](int x, int y) { return shadeIndex(ramp, 40 + (noise(seed, x, y, cell, size) - 0.5) * spread); });
}

// Leather or hair in one ramp: streaks along v with stitches across.
int streakImage(TextureSet& t, uint32_t seed, int ramp) {
  // Scaling x by 4 makes the noise change four times faster across than along, which draws it out
  // into streaks along v. Every eighth row is a stitch line, broken at each third column, where
  // the streaks show through.
  return addImage(t, 32, 32, [&](int x, int y) {
    const double n = noise(seed, x * 4.0, y, 4, 32);
    if (y % 8 == 0 && x % 3 != 0) return shadeIndex(ramp, 18);
    return shadeIndex(ramp, 28 + n * 20);
  });
}

// Shorthands for the surface rows.
PointRow at(double x, double y, double z) { return {{x, y, z}}; }
// Ties a point to a bone's joint, so that a surface follows when the bone table is edited. For the
// beast, headOf("upper.FL", {0, 300, 0}) starts from the joint at (2900, 5600, 1200) and lies at
// height 5900. Points made with at() have to be edited by hand instead.
PointRow headOf(const char* bone, Vec3 offset = {}) { return {offset, bone, Anchor::Head}; }
PointRow tailOf(const char* bone, Vec3 offset = {}) { return {offset, bone, Anchor::Tail}; }

// Fills the fields shared by all surfaces. Tubes and capsules are complete after this call and
// keep the defaults of extent and steps, while ellipsoidPart and boxPart build on it and set those
// two afterwards. A part that is given no variant belongs to every one of them.
PartRow part(int mesh, Surface surface, std::vector<const char*> bones, const char* texture, std::vector<KnotRow> knots,
             StyleRow style, int variant = kEveryVariant) {
  PartRow row;
  row.mesh = mesh;
  row.surface = surface;
  row.bones = std::move(bones);
  row.texture = texture;
  row.knots = std::move(knots);
  row.style = style;
  row.variant = variant;
  return row;
}
// Carries the ellipsoid in a single knot: the centre with the section radii a and b, and the half
// axis in extent. The direction of the half axis matters as well as its length, because v runs
// along it: the humanoid's head points it up so that the hair rows land on the crown, and the
// floater's eye points it forwards so that the pupil rows do.
PartRow ellipsoidPart(int mesh, std::vector<const char*> bones, const char* texture, Vec3 centre, Vec3 halfAxis, double a,
                      double b, int steps, StyleRow style, int variant = kEveryVariant) {
  PartRow row = part(mesh, Surface::Ellipsoid, std::move(bones), texture, {{{centre}, a, b}}, style, variant);
  row.extent = halfAxis;
  row.steps = steps;
  return row;
}
// The knot only supplies the centre, and its radii stay 0 because the half sizes travel in extent.
// The centre is a PointRow rather than a Vec3 so that a box can hang from a bone, as the chest's
// feet do. Here steps means the grid divisions of a face.
PartRow boxPart(int mesh, std::vector<const char*> bones, const char* texture, PointRow centre, Vec3 half, int divisions,
                bool strips, int variant = kEveryVariant) {
  StyleRow style;
  style.strips = strips;
  PartRow row = part(mesh, Surface::Box, std::move(bones), texture, {{centre, 0, 0}}, style, variant);
  row.extent = half;
  row.steps = divisions;
  return row;
}

using enum Channel;
using enum Surface;

// ------------------------------------------------------------------------------------------
// Humanoid: 21 bones, about 16000 units tall, facing +Z and turned a little towards the viewer.

TextureNames humanoidTextures(const Look& look, TextureSet& tex) {
  // Texture names are the keys that the part rows look for, and the position of a ramp in a
  // palette is the ramp number the images were painted with. Reordering the ramps of a palette
  // therefore recolours every image shown with it.
  const Rgb skin = look.variant == 1 ? Rgb{150, 100, 70} : Rgb{235, 185, 150};
  const int pal0 = addPalette(tex, {{{rgb(look.main)}, {rgb(look.second)}, {rgb(look.third)}, {{250, 250, 245}}}});
  const int palFace = addPalette(tex, {{{skin}, {{120, 30, 30}}, {{25, 20, 30}}, {rgb(look.third)}}});
  // Serves three textures: the boots take ramp 2 (leather), the bare skin takes ramp 3, and the
  // trousers take ramps 0 to 2. Ramp 0 is the main colour blended with a dark tone, so that
  // trousers drawn from the same cloth image differ from the upper clothes.
  const int pal1 = addPalette(tex, {{{mix(rgb(look.main), {30, 30, 40}, 0.6)}, {rgb(look.second)}, {{60, 40, 30}}, {skin}}});
  // Variant 2 is the robed one, and its cloth is painted without a belt. The number must agree
  // with kRobed in humanoidParts, which adds the robe's surface.
  const int cloth = clothImage(tex, look.seed, look.variant == 2);
  TextureNames names;
  names["clothes"] = addTexture(tex, cloth, pal0);
  names["face"] = addTexture(tex, faceImage(tex, look.seed), palFace);
  // Boots and hair share one image: ramp 2 is leather in pal1 and hair in palHair.
  const int streaks = streakImage(tex, look.seed + 3, 2);
  names["boots"] = addTexture(tex, streaks, pal1);
  // The same colour fills all four ramps, so the hair comes out in it whichever ramp the shared
  // image was painted with.
  const int palHair = addPalette(tex, {{{rgb(look.third)}, {rgb(look.third)}, {rgb(look.third)}, {rgb(look.third)}}});
  names["hair"] = addTexture(tex, streaks, palHair);
  names["skin"] = addTexture(tex, plainImage(tex, look.seed + 5, 16, 3, 4, 8), pal1);
  // Adds no image: the cloth indices are shown again through pal1, so the belt, trim and emblem
  // appear on the trousers too, in that palette's colours.
  names["trousers"] = addTexture(tex, cloth, pal1);
  return names;
}

// Rows give name, parent, head and tail, with parents listed before their children. The order also
// matters to animations that name a last bone: "wave" stops at hand.R, the 13th row, and "hit" at
// head, the 5th. A bone inserted above those rows would be driven as well, and the legs and pony
// tail must stay below hand.R to keep out of "wave". A head need not touch its parent's tail:
// upper.L starts at x = 1650, the clavicle ends at 1600.
std::vector<BoneRow> humanoidBones() {
  return {
      {"root", nullptr, {0, 8800, 0}, {0, 9800, 0}},
      {"spine", "root", {0, 9800, 0}, {0, 11400, 0}},
      {"chest", "spine", {0, 11400, 0}, {0, 13000, 0}},
      {"neck", "chest", {0, 13200, 0}, {0, 14000, 0}},
      {"head", "neck", {0, 14000, 0}, {0, 16000, 0}},
      {"clavicle.L", "chest", {500, 12900, 0}, {1600, 12900, 0}},
      {"upper.L", "clavicle.L", {1650, 12850, 0}, {2100, 10400, 0}},
      {"fore.L", "upper.L", {2100, 10400, 0}, {2450, 8300, 300}},
      {"hand.L", "fore.L", {2450, 8300, 300}, {2600, 7300, 350}},
      {"clavicle.R", "chest", {-500, 12900, 0}, {-1600, 12900, 0}},
      {"upper.R", "clavicle.R", {-1650, 12850, 0}, {-2100, 10400, 0}},
      {"fore.R", "upper.R", {-2100, 10400, 0}, {-2450, 8300, 300}},
      {"hand.R", "fore.R", {-2450, 8300, 300}, {-2600, 7300, 350}},
      {"thigh.L", "root", {850, 8600, 0}, {900, 4800, 100}},
      {"shin.L", "thigh.L", {900, 4800, 100}, {950, 950, 0}},
      {"foot.L", "shin.L", {950, 950, 0}, {950, 300, 1300}},
      {"thigh.R", "root", {-850, 8600, 0}, {-900, 4800, 100}},
      {"shin.R", "thigh.R", {-900, 4800, 100}, {-950, 950, 0}},
      {"foot.R", "shin.R", {-950, 950, 0}, {-950, 300, 1300}},
      {"pony1", "head", {0, 15600, -900}, {0, 14300, -1400}},
      {"pony2", "pony1", {0, 14300, -1400}, {0, 12800, -1600}},
  };
}

std::vector<PartRow> humanoidParts() {
  // ringSpacing is an upper limit between rings, not a fixed step: the 900 units between the first
  // two torso knots need at least one ring in between to stay within 600. Closer rings give the
  // skinning more places to bend, at the cost of vertices.
  const StyleRow torso{.segments = 14, .ringSpacing = 600};
  // With half a texture height along its length, the robe shows the cloth at a larger scale than a
  // full repeat would.
  const StyleRow robe{.segments = 14, .ringSpacing = 600, .vRepeat = 0.5};
  const StyleRow neck{.segments = 10, .strips = false};
  const StyleRow head{.segments = 16, .ringSpacing = 300};
  const StyleRow small{.segments = 8, .strips = false};
  const StyleRow pony{.segments = 8, .ringSpacing = 500, .vRepeat = 2};
  const StyleRow arm{.segments = 10, .ringSpacing = 450, .vRepeat = 0.5};
  const StyleRow leg{.segments = 10, .ringSpacing = 500};
  // The boots run mostly along Z, from heel to toe, so the first axis of their section is set to
  // Y. A reference that nearly follows the tube's own direction could not fix the angle around it.
  const StyleRow boot{.segments = 10, .ringSpacing = 500, .reference = {0, 1, 0}, .strips = false};
  // The robe is added to the other rows, not swapped for them: the torso and the trousers belong
  // to every variant and remain underneath.
  constexpr int kRobed = 2;
  // The pieces are separate surfaces that overlap instead of sharing vertices: a sleeve starts at
  // x = 1300, inside a torso 1500 wide to each side there. The bone lists reach past the piece for
  // the same reason, such as the chest for a sleeve, so that it bends along with the body at the
  // joint. Left and right rows mirror x, and an edit to one side needs the same on the other.
  // Repeated knots of the robe, one of radius 0, close it with a flat disc.
  return {
      // 0: the body, with a robe over the legs for the robed variant.
      part(0, Capsule, {"root", "spine", "chest", "neck", "thigh.L", "thigh.R", "clavicle.L", "clavicle.R"}, "clothes",
           {{at(0, 8500, 0), 900, 1400}, {at(0, 9400, 0), 950, 1300}, {at(0, 10600, 50), 1000, 1350},
            {at(0, 12000, 100), 1150, 1800}, {at(0, 12900, 0), 900, 1500}},
           torso),
      part(0, Tube, {"root", "thigh.L", "thigh.R", "shin.L", "shin.R"}, "clothes",
           {{at(0, 9300, 0), 0, 0}, {at(0, 9300, 0), 1050, 1450}, {at(0, 6500, 0), 1500, 1900},
            {at(0, 3300, 0), 1900, 2300}, {at(0, 3300, 0), 0, 0}},
           robe, kRobed),
      part(0, Capsule, {"chest", "neck", "head"}, "skin", {{at(0, 12900, 0), 430, 450}, {at(0, 14300, 50), 400, 420}}, neck),
      // 1: the head, its nose and the pony tail.
      ellipsoidPart(1, {"neck", "head"}, "face", {0, 15000, 100}, {0, 1200, 0}, 1050, 900, 10, head),
      ellipsoidPart(1, {"head"}, "skin", {0, 14850, 1120}, {0, 0, 220}, 160, 130, 4, small),
      part(1, Capsule, {"head", "pony1", "pony2"}, "hair",
           {{at(0, 15500, -850), 380, 380}, {at(0, 14300, -1400), 320, 320}, {at(0, 12900, -1600), 140, 140}}, pony),
      // 2: the arms and hands.
      part(2, Capsule, {"chest", "clavicle.L", "upper.L", "fore.L", "hand.L"}, "clothes",
           {{at(1300, 12850, 0), 520, 520}, {at(2100, 10400, 0), 420, 440}, {at(2450, 8350, 300), 330, 330}}, arm),
      ellipsoidPart(2, {"fore.L", "hand.L"}, "skin", {2530, 7800, 330}, {80, 550, 20}, 300, 200, 6, small),
      part(2, Capsule, {"chest", "clavicle.R", "upper.R", "fore.R", "hand.R"}, "clothes",
           {{at(-1300, 12850, 0), 520, 520}, {at(-2100, 10400, 0), 420, 440}, {at(-2450, 8350, 300), 330, 330}}, arm),
      ellipsoidPart(2, {"fore.R", "hand.R"}, "skin", {-2530, 7800, 330}, {-80, 550, 20}, 300, 200, 6, small),
      // 3: the legs and boots.
      part(3, Capsule, {"root", "thigh.L", "shin.L", "foot.L"}, "trousers",
           {{at(800, 8700, 0), 700, 720}, {at(900, 4800, 100), 520, 540}, {at(950, 1300, 0), 420, 420}}, leg),
      part(3, Capsule, {"shin.L", "foot.L"}, "boots", {{at(950, 600, -350), 450, 450}, {at(950, 450, 900), 330, 380}}, boot),
      part(3, Capsule, {"root", "thigh.R", "shin.R", "foot.R"}, "trousers",
           {{at(-800, 8700, 0), 700, 720}, {at(-900, 4800, 100), 520, 540}, {at(-950, 1300, 0), 420, 420}}, leg),
      part(3, Capsule, {"shin.R", "foot.R"}, "boots", {{at(-950, 600, -350), 450, 450}, {at(-950, 450, 900), 330, 380}}, boot),
  };
}

// Rows give name, steps, the last bone driven (nullptr for the whole skeleton) and the channels.
// The last step repeats the pose of the first, so 33 steps make 32 intervals, and a curve must end
// where it began: waves use whole cycles, keyed curves repeat their first value, and ramp(360)
// ends on a full turn. Scale curves add 1 because the resting scale is 1, not 0. In "tread water"
// the shin phases 1 and 4.14 are half a turn apart.
std::vector<AnimationRow> humanoidAnimations() {
  return {
      {"idle", 49, nullptr,
       {{"root", OffY, lift(-40).scaled()},
        {"spine", RotX, wave(2)},
        {"chest", ScaleX, wave(0.03).plus(1)},
        {"chest", ScaleZ, wave(0.04).plus(1)},
        {"head", RotY, wave(14, 1, 0.5)},
        {"pony1", RotX, wave(6, 1, 1.0)},
        {"upper.L", RotZ, wave(2).plus(3)},
        {"upper.R", RotZ, wave(-2).plus(-3)}}},
      {"walk", 33, nullptr,
       {{"root", OffY, cosine(120, 2).scaled()},
        {"spine", RotY, wave(6)},
        {"pony1", RotX, wave(12, 2)},
        {"thigh.L", RotX, wave(-28)},
        {"thigh.R", RotX, wave(28)},
        {"shin.L", RotX, wave(18, 1, 1.2).plus(14)},
        {"shin.R", RotX, wave(18, 1, 1.2 + kHalfTurn).plus(14)},
        {"foot.L", RotX, wave(-8)},
        {"foot.R", RotX, wave(-8, 1, kHalfTurn)},
        {"upper.L", RotX, wave(24)},
        {"upper.L", RotZ, hold(4)},
        {"upper.R", RotX, wave(-24)},
        {"upper.R", RotZ, hold(-4)},
        {"fore.L", RotX, wave(-10).plus(-18)},
        {"fore.R", RotX, wave(-10, 1, kHalfTurn).plus(-18)}}},
      // Drives only the upper body (13 bones): the legs keep their rest pose.
      {"wave", 41, "hand.R",
       {{"upper.R", RotX, hold(-10)},
        {"upper.R", RotZ, hold(-150)},
        {"fore.R", RotZ, wave(25, 2).plus(-25)},
        {"head", RotX, hold(-6)},
        {"head", RotY, hold(-12)},
        {"upper.L", RotZ, hold(4)}}},
      {"battle stance", 33, nullptr,
       {{"root", OffY, wave(60, 2).plus(-450).scaledWhole()},
        {"spine", RotX, hold(10)},
        {"spine", RotY, wave(8)},
        {"thigh.*", RotX, hold(-22)},
        {"thigh.L", RotZ, hold(12)},
        {"thigh.R", RotZ, hold(-12)},
        {"shin.*", RotX, hold(35)},
        {"foot.*", RotX, hold(-12)},
        {"upper.*", RotX, wave(5, 2).plus(-45)},
        {"upper.L", RotZ, hold(15)},
        {"upper.R", RotZ, hold(-15)},
        {"fore.*", RotX, hold(-60)}}},
      {"slash", 25, nullptr,
       {{"spine", RotY, keyed({{0, 0}, {0.25, -30}, {0.45, 35}, {0.8, 35}, {1, 0}})},
        {"upper.R", RotX, keyed({{0, -20}, {0.25, -160}, {0.45, -10}, {0.8, -10}, {1, -20}})},
        {"upper.R", RotZ, hold(-10)},
        {"fore.R", RotX, keyed({{0, -30}, {0.25, -70}, {0.45, 0}, {0.8, 0}, {1, -30}})},
        {"thigh.L", RotX, hold(-20)},
        {"thigh.R", RotX, hold(15)}}},
      // Drives the root, spine, chest, neck and head only.
      {"hit", 17, "head",
       {{"root", OffZ, jolt(-350).scaled()}, {"spine", RotX, jolt(-22)}, {"head", RotX, jolt(-25)}}},
      {"swim", 41, nullptr,
       {{"root", RotX, hold(78)},
        {"root", OffY, hold(-4200).scaled()},
        {"head", RotX, hold(-35)},
        {"upper.L", RotX, ramp(360)},
        {"upper.R", RotX, ramp(360).plus(180)},
        {"thigh.L", RotX, wave(16, 3)},
        {"thigh.R", RotX, wave(16, 3, kHalfTurn)},
        {"pony1", RotX, hold(-40)}}},
      {"tread water", 33, nullptr,
       {{"root", OffY, wave(150, 2).plus(-3000).scaledWhole()},
        {"upper.L", RotZ, wave(20, 2).plus(45)},
        {"upper.R", RotZ, wave(-20, 2).plus(-45)},
        {"fore.*", RotX, hold(-20)},
        {"thigh.L", RotX, wave(20).plus(-25)},
        {"thigh.R", RotX, wave(20, 1, kHalfTurn).plus(-25)},
        {"shin.L", RotX, wave(20, 1, 1).plus(30)},
        {"shin.R", RotX, wave(20, 1, 4.14).plus(30)}}},
      {"water strike", 25, nullptr,
       {{"root", RotX, hold(30)},
        {"root", OffY, hold(-3500).scaled()},
        {"upper.R", RotX, keyed({{0, -30}, {0.3, -170}, {0.55, -60}, {0.85, -60}, {1, -30}})},
        {"upper.L", RotZ, hold(40)},
        {"thigh.L", RotX, wave(20, 2)},
        {"thigh.R", RotX, wave(20, 2, kHalfTurn)}}},
      // A roll to one side and back.
      {"water dodge", 29, nullptr,
       {{"root", RotX, hold(20)},
        {"root", RotZ, wave(25)},
        {"root", OffX, wave(900).scaled()},
        {"root", OffY, hold(-3300).scaled()},
        {"upper.L", RotZ, wave(-25).plus(60)},
        {"upper.R", RotZ, wave(25).plus(-60)},
        {"thigh.L", RotX, wave(15, 2).plus(-30)},
        {"thigh.R", RotX, wave(15, 2, kHalfTurn).plus(-30)}}},
  };
}

const KindRecipe& humanoid() {
  // Built on the first call and kept for the rest of the run; the language makes that first call
  // safe between threads. The entries are matched by position. The texture function is stored
  // uncalled, since its result depends on the Look. The fourth entry has one row for each mesh
  // number in the parts, 0 to 3, so a new mesh number needs a new row there.
  static const KindRecipe recipe{{{{0, 22, 0}, {0, -20, 0}, {0, 22, 0}}},
                                 humanoidBones(),
                                 humanoidTextures,
                                 {{"spine"}, {"head", true}, {"chest"}, {"root", true}},
                                 humanoidParts(),
                                 humanoidAnimations(),
                                 {{{"idle", "walk", "wave"},
                                   {"battle stance", "slash", "hit"},
                                   {"swim", "tread water"},
                                   {"water strike", "water dodge"}}}};
  return recipe;
}

// ------------------------------------------------------------------------------------------
// Four-legged beast: 23 bones, about 15000 units long, facing +X, seen a little from the front.

TextureNames beastTextures(const Look& look, TextureSet& tex) {
  // One palette serves all four textures: ramp 0 is the coat, ramp 1 the markings and eyes, ramp 2
  // a pale blend of the main colour for belly, muzzle and claws, ramp 3 a near black.
  const int pal0 = addPalette(tex, {{{rgb(look.main)}, {rgb(look.second)}, {mix(rgb(look.main), {255, 245, 225}, 0.6)}, {{20, 15, 15}}}});
  TextureNames names;
  names["fur"] = addTexture(tex, addImage(tex, 64, 64, [&](int x, int y) {
                              // Doubling y makes the patches half as long along the body as they
                              // are wide around it.
                              const double n = noise(look.seed, x, y * 2.0, 4, 64);
                              // Distance from the middle column, 0 at x = 32 and 1 at x = 0. It
                              // means back and belly only on tubes whose reference direction is
                              // up, which puts u = 0.5 on top, as the styles in beastParts do for
                              // the body, neck and tail.
                              const double belly = std::abs(x - 32) / 32.0;  // 0 on the back, 1 underneath
                              const double stripes = noise(look.seed + 1, x * 0.5, y, 4, 64);
                              // The belly covers the 23 or more columns' distance from the middle
                              // (0.7 * 32 = 22.4). Stripes already stop at 0.55, below 18 columns,
                              // so a plain strip of coat remains between the two.
                              if (belly > 0.7) return shadeIndex(2, 34 + n * 8);
                              if (stripes > 0.62 && belly < 0.55) return shadeIndex(1, 26 + n * 10);
                              return shadeIndex(0, 32 + n * 14 - belly * 6 + ((x * 7 + y * 3) % 11 == 0 ? 5 : 0));
                            }),
                            pal0);
  // The head runs from the neck (v = 0) to the snout (v = 1); its sides are u = 0.25 and 0.75.
  names["face"] = addTexture(tex, addImage(tex, 64, 64, [&](int x, int y) {
                               const double n = noise(look.seed + 2, x, y, 4, 64);
                               for (double eu : {16.0, 48.0}) {
                                 const double ex = x - eu, ey = y - 40;
                                 // The eye is a set of nested ellipses tested from the inside out.
                                 // At r = 1 the half axes are 4 and 3 texels: 2 texels to the side
                                 // gives 4 / 16 = 0.25, the pupil; 4 texels give 1, still the
                                 // iris; 5 texels give about 1.56, the dark rim. Testing a larger
                                 // limit first would swallow the smaller ones.
                                 const double r = ex * ex / 16 + ey * ey / 9;
                                 if (r <= 0.35) return shadeIndex(3, 2);
                                 if (r <= 1) return shadeIndex(1, 50);
                                 if (r <= 1.8) return shadeIndex(3, 10);
                               }
                               if (y > 58) return shadeIndex(3, 8 + n * 6);                    // nose
                               // Columns near both ends of u are the underside of the head, where
                               // the wrapped image meets, so this pale patch lies under the snout.
                               if (std::abs(x - 32) > 26 && y > 44) return shadeIndex(2, 40);  // muzzle
                               return shadeIndex(0, 32 + n * 12);
                             }),
                             pal0);
  // Goes from shade 20 to 50 along v, which runs from the back of the paw to its tip.
  names["claw"] = addTexture(tex, addImage(tex, 16, 16, [&](int, int y) { return shadeIndex(2, 20 + y * 2); }), pal0);
  names["inner"] = addTexture(tex, plainImage(tex, look.seed + 4, 16, 3, 4, 10), pal0);
  return names;
}

// Legs: front left, front right, back left, back right; three bones each, the front ones on the
// chest and the back ones on the root.
std::vector<BoneRow> beastBones() {
  // The suffixes are used by patterns in the animations: "upper.F*" drives both front legs and
  // "lower.B*" both back ones, so a new leg bone must follow the same naming. Each leg and the
  // tail are chains in which a link starts exactly where the one before it ends.
  return {
      {"root", nullptr, {-3500, 6000, 0}, {-1500, 6200, 0}},
      {"spine", "root", {-1500, 6200, 0}, {1000, 6400, 0}},
      {"chest", "spine", {1000, 6400, 0}, {3200, 6600, 0}},
      {"neck", "chest", {3200, 6600, 0}, {4600, 8200, 0}},
      {"head", "neck", {4600, 8200, 0}, {6800, 7700, 0}},
      {"jaw", "head", {5000, 7700, 0}, {6700, 7100, 0}},
      {"ear.L", "head", {4900, 8900, 500}, {4600, 10300, 900}},
      {"ear.R", "head", {4900, 8900, -500}, {4600, 10300, -900}},
      {"tail1", "root", {-4200, 6500, 0}, {-5600, 7300, 0}},
      {"tail2", "tail1", {-5600, 7300, 0}, {-7000, 7600, 0}},
      {"tail3", "tail2", {-7000, 7600, 0}, {-8300, 7100, 0}},
      {"upper.FL", "chest", {2900, 5600, 1200}, {3100, 3100, 1200}},
      {"lower.FL", "upper.FL", {3100, 3100, 1200}, {2900, 750, 1200}},
      {"paw.FL", "lower.FL", {2900, 750, 1200}, {3800, 200, 1200}},
      {"upper.FR", "chest", {2900, 5600, -1200}, {3100, 3100, -1200}},
      {"lower.FR", "upper.FR", {3100, 3100, -1200}, {2900, 750, -1200}},
      {"paw.FR", "lower.FR", {2900, 750, -1200}, {3800, 200, -1200}},
      {"upper.BL", "root", {-3300, 5600, 1200}, {-3700, 3100, 1200}},
      {"lower.BL", "upper.BL", {-3700, 3100, 1200}, {-3000, 750, 1200}},
      {"paw.BL", "lower.BL", {-3000, 750, 1200}, {-2100, 200, 1200}},
      {"upper.BR", "root", {-3300, 5600, -1200}, {-3700, 3100, -1200}},
      {"lower.BR", "upper.BR", {-3700, 3100, -1200}, {-3000, 750, -1200}},
      {"paw.BR", "lower.BR", {-3000, 750, -1200}, {-2100, 200, -1200}},
  };
}

std::vector<PartRow> beastParts() {
  // The body lies along X, so the section's first axis is set to Y. The first radius of a knot is
  // then half the height and the second half the width: the knot of 1950 and 1550 is 3900 tall and
  // 3100 wide. It also brings u = 0.5 to the back, which the fur texture counts on.
  const StyleRow body{.segments = 14, .ringSpacing = 700, .reference = {0, 1, 0}, .uRepeat = 1, .vRepeat = 2};
  const StyleRow neck{.segments = 10, .ringSpacing = 700, .reference = {0, 1, 0}};
  const StyleRow tail{.segments = 8, .ringSpacing = 500, .reference = {0, 1, 0}};
  const StyleRow head{.segments = 14, .ringSpacing = 350, .reference = {0, 1, 0}};
  const StyleRow ear{.segments = 6, .strips = false};
  const StyleRow jaw{.segments = 10, .ringSpacing = 350, .reference = {0, 1, 0}, .strips = false};
  // Legs run nearly along Y, so the direction used for the body would lie almost along the tube.
  // With X instead, the first radius of a leg knot is its depth from front to back.
  const StyleRow leg{.segments = 10, .ringSpacing = 500, .reference = {1, 0, 0}};
  const StyleRow paw{.segments = 10, .ringSpacing = 500, .reference = {0, 1, 0}, .strips = false};
  // The pieces are pushed into one another to hide their ends: the neck starts at x = 3000 while
  // the body reaches past 3700, and a leg starts 300 above its joint, inside the body. Legs take
  // their knots from the joints and so follow the bone table, but the body, neck, tail and head
  // are literal points and do not.
  return {
      // 0: the body, the neck and the tail.
      part(0, Capsule, {"root", "spine", "chest", "neck", "tail1", "upper.FL", "upper.FR", "upper.BL", "upper.BR"}, "fur",
           {{at(-4300, 6300, 0), 1700, 1400}, {at(-2500, 6200, 0), 1800, 1450}, {at(0, 6300, 0), 1750, 1400},
            {at(2600, 6700, 0), 1950, 1550}, {at(3700, 7200, 0), 1300, 1000}},
           body),
      part(0, Capsule, {"chest", "neck", "head"}, "fur", {{at(3000, 6900, 0), 1100, 950}, {at(4800, 8300, 0), 900, 800}}, neck),
      part(0, Capsule, {"root", "tail1", "tail2", "tail3"}, "fur",
           {{at(-4300, 6500, 0), 450, 450}, {at(-5600, 7300, 0), 380, 380}, {at(-7000, 7600, 0), 300, 300},
            {at(-8300, 7100, 0), 120, 120}},
           tail),
      // 1: the head from the neck to the snout, and the ears.
      part(1, Tube, {"neck", "head"}, "face",
           {{at(4300, 8200, 0), 0, 0}, {at(4500, 8250, 0), 800, 650}, {at(5000, 8300, 0), 1000, 850},
            {at(5600, 8150, 0), 850, 700}, {at(6600, 7800, 0), 520, 480}, {at(7100, 7650, 0), 380, 350},
            {at(7300, 7600, 0), 0, 0}},
           head),
      part(1, Capsule, {"head", "ear.L"}, "fur",
           {{at(4900, 8750, 500), 520, 170}, {at(4750, 9600, 750), 380, 130}, {at(4600, 10300, 900), 60, 40}}, ear),
      part(1, Capsule, {"head", "ear.R"}, "fur",
           {{at(4900, 8750, -500), 520, 170}, {at(4750, 9600, -750), 380, 130}, {at(4600, 10300, -900), 60, 40}}, ear),
      // 2: the jaw.
      part(2, Capsule, {"jaw"}, "inner", {{at(5200, 7550, 0), 300, 520}, {at(6800, 7250, 0), 200, 330}}, jaw),
      // 3: each leg from above its joint down to the paw, and the paw.
      part(3, Capsule, {"chest", "upper.FL", "lower.FL", "paw.FL"}, "fur",
           {{headOf("upper.FL", {0, 300, 0}), 750, 650}, {headOf("lower.FL"), 480, 420}, {headOf("paw.FL"), 360, 340}}, leg),
      part(3, Capsule, {"paw.FL"}, "claw",
           {{headOf("paw.FL", {-200, -300, 0}), 330, 420}, {tailOf("paw.FL", {0, 100, 0}), 250, 380}}, paw),
      part(3, Capsule, {"chest", "upper.FR", "lower.FR", "paw.FR"}, "fur",
           {{headOf("upper.FR", {0, 300, 0}), 750, 650}, {headOf("lower.FR"), 480, 420}, {headOf("paw.FR"), 360, 340}}, leg),
      part(3, Capsule, {"paw.FR"}, "claw",
           {{headOf("paw.FR", {-200, -300, 0}), 330, 420}, {tailOf("paw.FR", {0, 100, 0}), 250, 380}}, paw),
      part(3, Capsule, {"root", "upper.BL", "lower.BL", "paw.BL"}, "fur",
           {{headOf("upper.BL", {0, 300, 0}), 750, 650}, {headOf("lower.BL"), 480, 420}, {headOf("paw.BL"), 360, 340}}, leg),
      part(3, Capsule, {"paw.BL"}, "claw",
           {{headOf("paw.BL", {-200, -300, 0}), 330, 420}, {tailOf("paw.BL", {0, 100, 0}), 250, 380}}, paw),
      part(3, Capsule, {"root", "upper.BR", "lower.BR", "paw.BR"}, "fur",
           {{headOf("upper.BR", {0, 300, 0}), 750, 650}, {headOf("lower.BR"), 480, 420}, {headOf("paw.BR"), 360, 340}}, leg),
      part(3, Capsule, {"paw.BR"}, "claw",
           {{headOf("paw.BR", {-200, -300, 0}), 330, 420}, {tailOf("paw.BR", {0, 100, 0}), 250, 380}}, paw),
  };
}

std::vector<AnimationRow> beastAnimations() {
  // Pairs of phase and value. The three curves of the bite are timed together: the neck draws back
  // and the jaw is widest at 0.3, then at 0.5 the jaw is shut as the neck and the lunge reach
  // their extremes, held until 0.75. Moving a key in one curve means moving it in the others.
  // "water bite" uses the same three.
  const Keys bite = {{0, 0}, {0.3, 18}, {0.5, -25}, {0.75, -25}, {1, 0}};
  const Keys jaw = {{0, 0}, {0.3, -35}, {0.5, 0}, {1, 0}};
  const Keys lunge = {{0, 0}, {0.5, 600}, {0.75, 600}, {1, 0}};
  // A unitless shape, full before take-off at phase 0.2 and 0.7 on landing at 0.9. "pounce" scales
  // it separately for each channel: for the root's height, -900 gives a dip of 900 and then 630;
  // for the lower legs, 40 gives a fold of 40 degrees and then 28.
  const Shape crouch = keysShape({{0, 0}, {0.2, 1}, {0.3, 0}, {0.8, 0}, {0.9, 0.7}, {1, 0}});
  // The diagonal pairs of legs move together: front left with back right.
  return {
      {"idle", 49, nullptr,
       {{"chest", ScaleY, wave(0.04).plus(1)},
        {"chest", ScaleZ, wave(0.05).plus(1)},
        {"tail1", RotY, wave(18, 2)},
        {"tail2", RotY, wave(14, 2, -0.8)},
        {"head", RotZ, wave(4)},
        {"jaw", RotZ, wave(-4, 4).plus(-6)},
        {"ear.L", RotX, keyed({{0, 0}, {0.6, 0}, {0.65, 20}, {0.7, 0}})}}},
      {"walk", 33, nullptr,
       {{"root", OffY, cosine(100, 2).scaled()},
        {"neck", RotZ, wave(4, 2)},
        {"tail1", RotY, wave(12)},
        {"upper.FL", RotZ, wave(24)},
        {"lower.FL", RotZ, wave(18).then(1.6).positive()},
        {"upper.FR", RotZ, wave(24, 1, kHalfTurn)},
        {"lower.FR", RotZ, wave(18, 1, kHalfTurn).then(1.6).positive()},
        {"upper.BL", RotZ, wave(24, 1, kHalfTurn)},
        {"lower.BL", RotZ, wave(-18, 1, kHalfTurn).then(1.6).positive()},
        {"upper.BR", RotZ, wave(24)},
        {"lower.BR", RotZ, wave(-18).then(1.6).positive()}}},
      {"bite", 25, nullptr,
       {{"neck", RotZ, keyed(bite)},
        {"jaw", RotZ, keyed(jaw)},
        {"root", OffX, keyed(lunge).scaledWhole()},
        {"tail1", RotZ, arc(15)}}},
      {"pounce", 33, nullptr,
       {{"root", OffX, leap(1200).scaled()},
        {"root", OffY, leap(2600).adding(-900, crouch).scaledWhole()},
        {"spine", RotZ, leap(10)},
        {"upper.F*", RotZ, leap(50)},
        {"lower.F*", RotZ, leap(1).adding(1, crouch).times(-40)},
        {"upper.B*", RotZ, leap(-45)},
        {"lower.B*", RotZ, leap(1).adding(1, crouch).times(40)}}},
      {"swim", 41, nullptr,
       {{"root", OffY, hold(-4300).scaled()},
        {"neck", RotZ, hold(15)},
        {"tail1", RotY, wave(25, 2)},
        {"upper.FL", RotZ, wave(35, 2)},
        {"upper.FR", RotZ, wave(35, 2, kHalfTurn)},
        {"upper.BL", RotZ, wave(35, 2, kHalfTurn)},
        {"upper.BR", RotZ, wave(35, 2)}}},
      {"paddle", 49, nullptr,
       {{"root", OffY, wave(200).plus(-4300).scaledWhole()},
        {"neck", RotZ, hold(20)},
        {"tail1", RotY, wave(10)},
        {"upper.FL", RotZ, wave(12)},
        {"upper.FR", RotZ, wave(12, 1, kHalfTurn)},
        {"upper.BL", RotZ, wave(12, 1, kHalfTurn)},
        {"upper.BR", RotZ, wave(12)}}},
      // The bite, under water.
      {"water bite", 25, nullptr,
       {{"neck", RotZ, keyed(bite)},
        {"jaw", RotZ, keyed(jaw)},
        {"root", OffX, keyed(lunge).scaledWhole()},
        {"tail1", RotZ, arc(15)},
        {"root", OffY, hold(-4300).scaled()}}},
  };
}

const KindRecipe& beast() {
  // The same layout as the humanoid's recipe. An animation may stand in more than one of the
  // closing lists, as "paddle" does here, so removing one means checking each list.
  static const KindRecipe recipe{{{{0, -28, 0}, {0, -28, 0}, {0, -28, 0}}},
                                 beastBones(),
                                 beastTextures,
                                 {{"spine"}, {"head", true}, {"jaw"}, {"chest", true}},
                                 beastParts(),
                                 beastAnimations(),
                                 {{{"idle", "walk"}, {"bite", "pounce"}, {"swim", "paddle"}, {"water bite", "paddle"}}}};
  return recipe;
}

// ------------------------------------------------------------------------------------------
// Floating creature: a bell with one big eye and four translucent tentacles; 20 bones.

TextureNames floaterTextures(const Look& look, TextureSet& tex) {
  // The second value of a ramp is its alpha. ModelCounts treats alpha above 0 and below 128 as
  // translucent, so both 80 and 56 fall in that range. Ramps given without it share the palette
  // with these two, which lets a single texture mix both kinds.
  Ramp rim{rgb(look.second), 80};
  Ramp glass{mix(rgb(look.main), {255, 255, 255}, 0.5), 56};
  const int pal0 = addPalette(tex, {{{rgb(look.main)}, {rgb(look.second)}, rim, glass}});
  const int palEye = addPalette(tex, {{{{245, 245, 235}}, {rgb(look.second)}, {{10, 10, 20}}, {{200, 40, 40}}}});
  TextureNames names;
  // Bell: spots that glow, darker towards the top, translucent near the lower rim (v < 0.2).
  names["bell"] = addTexture(tex, addImage(tex, 64, 64, [&](int x, int y) {
                               const double n = noise(look.seed, x, y, 8, 64);
                               const double spot = noise(look.seed + 9, x, y, 6, 64);
                               // Tested before the spots so that none appear in the translucent
                               // rim, rows 0 to 8.
                               if (y < 9) return shadeIndex(2, 30 + y * 3 + n * 6);
                               // Starts at shade 44 where the noise crosses the limit and rises
                               // with it: a noise value of 0.78 gives 50, so a spot is brightest
                               // in its middle.
                               if (spot > 0.68) return shadeIndex(1, 44 + (spot - 0.68) * 60);
                               return shadeIndex(0, 26 + n * 14 + y * 0.15 + (y % 8 == 0 ? 6 : 0));
                             }),
                             pal0);
  names["tentacle"] = addTexture(tex, addImage(tex, 16, 64, [&](int x, int y) {
                                   // Three rows out of ten are bands in ramp 1, and the rest uses
                                   // the translucent ramp 3. The tentacle style repeats the image
                                   // three times along the arm, so the bands are closer together
                                   // than one image suggests.
                                   if (y % 10 < 3) return shadeIndex(1, 40 + x);
                                   return shadeIndex(3, 30 + noise(look.seed + 3, x, y, 4, 16) * 20);
                                 }),
                                 pal0);
  // The eye looks along +Z: its front pole is v = 1.
  names["eye"] = addTexture(tex, addImage(tex, 32, 32, [&](int x, int y) {
                              // Rows are rings around the line of sight, so plain row limits give
                              // concentric circles: pupil above row 28, iris for rows 23 to 28, a
                              // dark ring on rows 21 and 22, then the white. The tests must go
                              // from the pole outwards, as each one takes what the earlier ones
                              // left.
                              if (y > 28) return shadeIndex(2, 4);
                              if (y > 22) return shadeIndex(1, 30 + (y - 22) * 3 + ((x % 4) == 0 ? 8 : 0));
                              if (y > 20) return shadeIndex(2, 10);
                              return shadeIndex(0, 40 + (x % 8 == 0 && y > 12 ? -10 : 0) + y * 0.4);
                            }),
                            palEye);
  return names;
}

// The tentacles hang from the root on the four spokes, four links each, reaching out and down:
// their x is the distance along the spoke.
std::vector<BoneRow> floaterBones() {
  // The last two numbers are the spoke and the link, and they must agree with the digits in the
  // name, because the animations use both: patterns such as "arm0*" go by name, perSpoke and
  // perLink by number. The four arms repeat the same coordinates, as only the spoke tells them
  // apart.
  return {
      {"root", nullptr, {0, 8000, 0}, {0, 9000, 0}},
      {"bell", "root", {0, 9000, 0}, {0, 12500, 0}},
      {"eye", "bell", {0, 10300, 2300}, {0, 10300, 3300}},
      {"crown", "bell", {0, 12600, 0}, {0, 14200, -1500}},
      {"arm0.0", "root", {1700, 8100, 0}, {2050, 6500, 0}, 0, 0},
      {"arm0.1", "arm0.0", {2050, 6500, 0}, {2400, 4900, 0}, 0, 1},
      {"arm0.2", "arm0.1", {2400, 4900, 0}, {2750, 3300, 0}, 0, 2},
      {"arm0.3", "arm0.2", {2750, 3300, 0}, {3100, 1700, 0}, 0, 3},
      {"arm1.0", "root", {1700, 8100, 0}, {2050, 6500, 0}, 1, 0},
      {"arm1.1", "arm1.0", {2050, 6500, 0}, {2400, 4900, 0}, 1, 1},
      {"arm1.2", "arm1.1", {2400, 4900, 0}, {2750, 3300, 0}, 1, 2},
      {"arm1.3", "arm1.2", {2750, 3300, 0}, {3100, 1700, 0}, 1, 3},
      {"arm2.0", "root", {1700, 8100, 0}, {2050, 6500, 0}, 2, 0},
      {"arm2.1", "arm2.0", {2050, 6500, 0}, {2400, 4900, 0}, 2, 1},
      {"arm2.2", "arm2.1", {2400, 4900, 0}, {2750, 3300, 0}, 2, 2},
      {"arm2.3", "arm2.2", {2750, 3300, 0}, {3100, 1700, 0}, 2, 3},
      {"arm3.0", "root", {1700, 8100, 0}, {2050, 6500, 0}, 3, 0},
      {"arm3.1", "arm3.0", {2050, 6500, 0}, {2400, 4900, 0}, 3, 1},
      {"arm3.2", "arm3.1", {2400, 4900, 0}, {2750, 3300, 0}, 3, 2},
      {"arm3.3", "arm3.2", {2750, 3300, 0}, {3100, 1700, 0}, 3, 3},
  };
}

std::vector<PartRow> floaterParts() {
  const StyleRow bell{.segments = 18, .ringSpacing = 600};
  // The crown rises and leans back, and its first section axis is X. The small first radii and
  // large second ones therefore make a thin upright fin: 160 to each side against 700 the other
  // way at its base.
  const StyleRow crown{.segments = 8, .reference = {1, 0, 0}, .strips = false};
  // The eye's axis is Z, so the section needs a reference across it.
  const StyleRow eye{.segments = 14, .ringSpacing = 200, .reference = {0, 1, 0}};
  const StyleRow arm{.segments = 8, .ringSpacing = 450, .vRepeat = 3};
  // The bell starts and ends with a knot of radius 0, which closes it below and on top. Tentacle
  // knots are taken from the bones because the table holds distances along a spoke, not final
  // positions; literal points would miss the turn to the spoke. Their first knot lies 600 above
  // the joint, at height 8700, within the bell's radius of 2700 there.
  return {
      part(0, Tube, {"root", "bell", "crown"}, "bell",
           {{at(0, 7900, 0), 0, 0}, {at(0, 8200, 0), 1900, 1900}, {at(0, 8700, 0), 2700, 2700},
            {at(0, 10000, 0), 2950, 2950}, {at(0, 11300, 0), 2450, 2450}, {at(0, 12300, 0), 1400, 1400},
            {at(0, 12750, 0), 0, 0}},
           bell),
      part(0, Capsule, {"bell", "crown"}, "bell",
           {{at(0, 12300, 0), 160, 700}, {at(0, 13400, -600), 120, 450}, {at(0, 14200, -1500), 40, 100}}, crown),
      ellipsoidPart(1, {"eye"}, "eye", {0, 10300, 2350}, {0, 0, 900}, 850, 900, 10, eye),
      // 2: each tentacle from above its first joint along the ends of its links.
      part(2, Capsule, {"root", "arm0.0", "arm0.1", "arm0.2", "arm0.3"}, "tentacle",
           {{headOf("arm0.0", {0, 600, 0}), 520, 520}, {tailOf("arm0.0"), 440, 440}, {tailOf("arm0.1"), 340, 340},
            {tailOf("arm0.2"), 230, 230}, {tailOf("arm0.3"), 90, 90}},
           arm),
      part(2, Capsule, {"root", "arm1.0", "arm1.1", "arm1.2", "arm1.3"}, "tentacle",
           {{headOf("arm1.0", {0, 600, 0}), 520, 520}, {tailOf("arm1.0"), 440, 440}, {tailOf("arm1.1"), 340, 340},
            {tailOf("arm1.2"), 230, 230}, {tailOf("arm1.3"), 90, 90}},
           arm),
      part(2, Capsule, {"root", "arm2.0", "arm2.1", "arm2.2", "arm2.3"}, "tentacle",
           {{headOf("arm2.0", {0, 600, 0}), 520, 520}, {tailOf("arm2.0"), 440, 440}, {tailOf("arm2.1"), 340, 340},
            {tailOf("arm2.2"), 230, 230}, {tailOf("arm2.3"), 90, 90}},
           arm),
      part(2, Capsule, {"root", "arm3.0", "arm3.1", "arm3.2", "arm3.3"}, "tentacle",
           {{headOf("arm3.0", {0, 600, 0}), 520, 520}, {tailOf("arm3.0"), 440, 440}, {tailOf("arm3.1"), 340, 340},
            {tailOf("arm3.2"), 230, 230}, {tailOf("arm3.3"), 90, 90}},
           arm),
  };
}

std::vector<AnimationRow> floaterAnimations() {
  // Unitless: a draw back to -0.6, then the strike at 1, held from 0.5 to 0.8. "lash" scales it
  // for each bone: the root turns to -9 and then 15 degrees, arms 0 and 1 to 15 and then -25, arms
  // 2 and 3 to -4.5 and then 7.5. For the eye, positive() comes before plus(1), so it acts on the
  // change in size and not on the scale itself.
  const Keys strike = {{0, 0}, {0.3, -0.6}, {0.5, 1}, {0.8, 1}, {1, 0}};
  return {
      {"hover", 49, nullptr,
       {{"root", OffY, wave(450).scaled()},
        {"bell", ScaleX, wave(0.06, 2).plus(1)},
        {"bell", ScaleY, wave(-0.04, 2).plus(1)},
        {"bell", ScaleZ, wave(0.06, 2).plus(1)},
        {"crown", RotX, wave(8, 1, 1)},
        {"arm*", Bend, wave(10).perLink(-0.7).perSpoke(1)}}},
      {"drift", 65, nullptr,
       {{"root", RotX, wave(10, 2)}, {"root", RotY, ramp(360)}, {"arm*", Bend, wave(8, 2).perLink(-0.9).plus(6)}}},
      {"lash", 25, nullptr,
       {{"eye", ScaleX, keyed(strike, 0.2).positive().plus(1)},
        {"eye", ScaleY, keyed(strike, 0.2).positive().plus(1)},
        {"root", RotX, keyed(strike, 15)},
        {"arm0*", RotX, keyed(strike, -25)},
        {"arm1*", RotX, keyed(strike, -25)},
        {"arm2*", RotX, keyed(strike, 0.3 * 25)},
        {"arm3*", RotX, keyed(strike, 0.3 * 25)}}},
      {"dive", 33, nullptr,
       {{"root", RotX, ramp(360)}, {"root", OffY, arc(-2500).scaled()}, {"arm*", Bend, arc(-20)}}},
  };
}

const KindRecipe& floater() {
  // Three mesh rows here, for the bell with its crown, the eye and the tentacles. The four lists
  // share four animations among them, and "hover" stands in three.
  static const KindRecipe recipe{{{{8, 15, 0}, {8, 15, 0}, {8, 15, 0}}},
                                 floaterBones(),
                                 floaterTextures,
                                 {{"bell"}, {"eye", true}, {"root", true}},
                                 floaterParts(),
                                 floaterAnimations(),
                                 {{{"hover", "drift"}, {"lash", "hover"}, {"drift", "hover"}, {"dive", "lash"}}}};
  return recipe;
}

// ------------------------------------------------------------------------------------------
// Weapon: a sword (or an axe) standing on its pommel, with a tassel; 10 bones. The hilt is bound
// to the root at the origin without skin entries.

TextureNames weaponTextures(const Look& look, TextureSet& tex) {
  Ramp gem{rgb(look.second), 90};
  // Ramp 0 is steel, ramp 1 gold, ramp 2 the grip's wrapping and ramp 3 the translucent gem. Steel
  // and gold are fixed, so a Look changes only the wrapping and the gem in this palette.
  const int pal0 = addPalette(tex, {{{{190, 200, 215}}, {{215, 170, 60}}, {rgb(look.third)}, gem}});
  // The cloth image uses ramps 0 and 1 only, so the other two are left empty. An image that used
  // ramp 2 or 3 would need them filled first.
  const int palCloth = addPalette(tex, {{{rgb(look.main)}, {{240, 220, 120}}, {}, {}}});
  TextureNames names;
  names["blade"] = addTexture(tex, addImage(tex, 32, 64, [&](int x, int y) {
                                const double n = noise(look.seed, x, y, 4, 32);
                                // The remainder repeats the pattern twice over the 32 columns: dx
                                // is 0 at x = 8 and x = 24, and 8 at x = 0 and x = 16.
                                const int dx = std::abs(x % 16 - 8);  // 0 along the fuller in each face
                                if (dx <= 1 && y > 6 && y < 52) return shadeIndex(0, 26 + n * 4 + ((y / 5) % 2 ? 8 : 0));
                                return shadeIndex(0, 46 + n * 8 - dx);
                              }),
                              pal0);
  names["wrap"] = addTexture(tex, addImage(tex, 32, 32, [&](int x, int y) {
                               // Diagonal bands four texels wide. Within a light band the shade
                               // climbs 34, 37, 40, 43, which makes it look rounded. The pattern
                               // repeats every 8 texels and 32 is a multiple of that, so it tiles
                               // without a seam, also along the grip, where it is repeated three
                               // times.
                               return ((x + y) / 4) % 2 == 0 ? shadeIndex(2, 34 + (x + y) % 4 * 3) : shadeIndex(2, 18);
                             }),
                             pal0);
  names["gold"] = addTexture(tex, addImage(tex, 16, 16, [&](int x, int y) {
                               return (x % 8 == 0 || y % 8 == 0) ? shadeIndex(1, 30) : shadeIndex(1, 44 + x % 5);
                             }),
                             pal0);
  names["gem"] = addTexture(tex, addImage(tex, 16, 16, [&](int x, int y) { return shadeIndex(3, 30 + (x * y) % 24); }), pal0);
  names["cloth"] = addTexture(tex, addImage(tex, 16, 32, [&](int x, int y) {
                                // The last five rows are the fringe. They fall on the loose end of
                                // the tassel because its knots run from the pommel downwards.
                                if (y > 26) return shadeIndex(1, 40 + (x % 3) * 6);
                                return shadeIndex(0, 34 + ((x / 2) % 2) * 6);
                              }),
                              palCloth);
  return names;
}

std::vector<BoneRow> weaponBones() {
  // The root must stay at the origin: the hilt has no skin entries, so its vertices are taken as
  // positions in the root's frame and would shift with it. The last two numbers give the blade and
  // the tassel a link number for perLink, with -1 in place of a spoke. The three blade links are
  // 3400 long each, from 5300 to 15500.
  return {
      {"root", nullptr, {0, 0, 0}, {0, 2000, 0}},
      {"grip", "root", {0, 2400, 0}, {0, 4800, 0}},
      {"pommel", "grip", {0, 2400, 0}, {0, 1900, 0}},
      {"guard", "grip", {0, 4900, 0}, {0, 5300, 0}},
      {"blade0", "guard", {0, 5300, 0}, {0, 8700, 0}, -1, 0},
      {"blade1", "blade0", {0, 8700, 0}, {0, 12100, 0}, -1, 1},
      {"blade2", "blade1", {0, 12100, 0}, {0, 15500, 0}, -1, 2},
      {"tassel0", "pommel", {0, 1900, 0}, {250, 1350, 0}, -1, 0},
      {"tassel1", "tassel0", {250, 1350, 0}, {500, 800, 0}, -1, 1},
      {"tassel2", "tassel1", {500, 800, 0}, {750, 250, 0}, -1, 2},
  };
}

std::vector<PartRow> weaponParts() {
  // Values of Look's variant. Rows marked with one of them are left out for the other, which is
  // how the grip, gem and blade are exchanged while the knob and the tassel stay.
  constexpr int kSword = 0, kAxe = 1;
  const StyleRow grip{.segments = 8, .ringSpacing = 500, .vRepeat = 3};
  const StyleRow knob{.segments = 10, .strips = false};
  // Four segments give a diamond section. With radii of 130 and 700 it is a flat blade with two
  // edges.
  const StyleRow swordBlade{.segments = 4, .ringSpacing = 800, .uShift = 0};
  // The axe's blade is a tube lying along X, away from the haft, so its reference is Y: the first
  // radius is half the height of the blade and the second half its thickness.
  const StyleRow axeBlade{.segments = 4, .ringSpacing = 800, .reference = {0, 1, 0}, .uRepeat = 1, .uShift = 0};
  const StyleRow cloth{.segments = 6, .ringSpacing = 300};
  // The rows of mesh 0 list the root alone, which is what lets the hilt do without skin entries; a
  // vertex bound to another bone would need one. The axe's last blade knot has radii 2400 and 0,
  // so it closes to a line, the cutting edge, while the sword's last knot has both at 0 and ends
  // in a point.
  return {
      // 0: the hilt: the grip (the whole haft of an axe), the guard, the pommel's knob and a gem.
      part(0, Capsule, {"root"}, "wrap", {{at(0, 1900, 0), 280, 280}, {at(0, 14200, 0), 280, 280}}, grip, kAxe),
      part(0, Capsule, {"root"}, "wrap", {{at(0, 2400, 0), 300, 300}, {at(0, 4800, 0), 300, 300}}, grip, kSword),
      boxPart(0, {"root"}, "gold", at(0, 5000, 0), {1900, 220, 380}, 2, false, kSword),
      ellipsoidPart(0, {"root"}, "gold", {0, 2050, 0}, {0, 380, 0}, 420, 420, 6, knob),
      ellipsoidPart(0, {"root"}, "gem", {0, 12300, 300}, {0, 0, 200}, 260, 260, 5, knob, kAxe),
      ellipsoidPart(0, {"root"}, "gem", {0, 5000, 420}, {0, 0, 200}, 260, 260, 5, knob, kSword),
      // 1: the blade, or the axe's head and the knob on top.
      part(1, Tube, {"blade0", "blade1", "blade2"}, "blade",
           {{at(0, 12600, 0), 800, 300}, {at(1800, 12600, 0), 1300, 140}, {at(3600, 12600, 0), 2600, 80},
            {at(3900, 12600, 0), 2400, 0}},
           axeBlade, kAxe),
      ellipsoidPart(1, {"blade0", "blade1", "blade2"}, "gold", {0, 14300, 0}, {0, 500, 0}, 350, 350, 6, knob, kAxe),
      part(1, Tube, {"guard", "blade0", "blade1", "blade2"}, "blade",
           {{at(0, 5200, 0), 130, 700}, {at(0, 9000, 0), 125, 660}, {at(0, 13600, 0), 110, 600}, {at(0, 15900, 0), 0, 0}},
           swordBlade, kSword),
      // 2: the tassel along the ends of its links.
      part(2, Capsule, {"pommel", "tassel0", "tassel1", "tassel2"}, "cloth",
           {{tailOf("pommel"), 110, 110}, {tailOf("tassel0"), 140, 140}, {tailOf("tassel1"), 200, 200},
            {tailOf("tassel2"), 260, 260}},
           cloth),
  };
}

std::vector<AnimationRow> weaponAnimations() {
  // "blade*" and "tassel*" drive whole chains with one row, and perLink sets the links apart by
  // the numbers in the bone table. Rotations add up along a chain, so a small angle per link makes
  // a much larger one at the tip.
  return {
      {"spin", 49, nullptr, {{"root", RotY, ramp(360)}, {"root", OffY, lift(600).scaled()}, {"tassel*", RotZ, wave(25)}}},
      {"swing", 33, nullptr, {{"root", RotZ, wave(35)}, {"tassel*", RotZ, wave(-20, 1, -0.8).perLink(-0.4)}}},
      {"wobble", 25, nullptr,
       {{"blade*", RotZ, wave(3, 2).perLink(-1)},
        {"grip", ScaleX, wave(0.05, 2).plus(1)},
        {"grip", ScaleZ, wave(0.05, 2).plus(1)}}},
  };
}

const KindRecipe& weapon() {
  // The third value of the first mesh row turns on the binding without skin entries. It relies on
  // the root bone standing at the origin, so the two must be changed together.
  static const KindRecipe recipe{{{{0, 35, 0}, {0, 35, 8}, {0, 35, 0}}},
                                 weaponBones(),
                                 weaponTextures,
                                 {{"root", false, true}, {"blade0"}, {"tassel0", true}},
                                 weaponParts(),
                                 weaponAnimations(),
                                 {{{"spin", "swing", "wobble"}, {"swing"}, {"spin"}, {"wobble"}}}};
  return recipe;
}

// ------------------------------------------------------------------------------------------
// Chest with a lid that opens on a hinge at the back, a latch, handles, feet and a tongue;
// 12 bones. The body and its bands are bound to the root at the origin without skin entries.

TextureNames chestTextures(const Look& look, TextureSet& tex) {
  // Variant 1 is an iron chest. Only the image behind "wood" changes, so the parts keep that
  // texture name and need no variants of their own.
  const bool iron = look.variant == 1;
  const int pal0 = addPalette(tex, {{{rgb(look.third)}, {rgb(look.second)}, {{30, 25, 20}}, {{200, 60, 70}}}});
  TextureNames names;
  names["wood"] = addTexture(tex, addImage(tex, 64, 64, [&](int x, int y) {
                               // Stretching the noise along x and squeezing it along y gives long
                               // thin grain in the direction of the planks.
                               const double grain = noise(look.seed, x * 0.3, y * 3.0, 3, 64);
                               // Drawn before the choice of material, so the iron chest shows the
                               // same seams every 16 rows.
                               if (y % 16 == 0) return shadeIndex(2, 20);  // gaps between planks
                               // A rivet is one texel, 16 shades lighter, at column 3 of every 16
                               // and row 4 of every 8. That makes 4 across and 8 down, 32 in the
                               // image.
                               if (iron) return shadeIndex(1, 30 + grain * 10 + ((x % 16 == 3 && y % 8 == 4) ? 16 : 0));
                               return shadeIndex(0, 30 + grain * 16 + ((y / 16) % 2) * 3);
                             }),
                             pal0);
  names["metal"] = addTexture(tex, addImage(tex, 16, 16, [&](int x, int y) {
                                // The squared distance from the middle of each 8 by 8 cell. A
                                // limit of 2 takes in the corners at distance 1 + 1, so a rivet is
                                // a full block of 3 by 3 texels, and the image holds four.
                                const bool rivet = (x % 8 - 4) * (x % 8 - 4) + (y % 8 - 4) * (y % 8 - 4) <= 2;
                                return rivet ? shadeIndex(1, 58) : shadeIndex(1, 34 + (x + y) % 3 * 2);
                              }),
                              pal0);
  names["lock"] = addTexture(tex, addImage(tex, 16, 16, [&](int x, int y) {
                               const int dx = x - 8, dy = y - 7;
                               // The keyhole: a disc of radius 2 around (8, 7) and a slot one
                               // texel wide, on column 8, for the four rows after the centre.
                               if (dx * dx + dy * dy <= 4 || (std::abs(dx) <= 0 && dy > 0 && dy < 5)) return shadeIndex(2, 4);
                               return shadeIndex(1, 48 - std::abs(dx));
                             }),
                             pal0);
  names["flesh"] = addTexture(tex, plainImage(tex, look.seed + 1, 16, 3, 4, 16), pal0);
  return names;
}

std::vector<BoneRow> chestBones() {
  // The lid's head lies on the back edge, at z = -2900, because a bone turns about its head and
  // this is the hinge. The latch is a child of the lid and swings with it. The root stays at the
  // origin for the body, which has no skin entries. The tongue's links carry no link numbers, so
  // the animations address them one by one.
  return {
      {"root", nullptr, {0, 0, 0}, {0, 3000, 0}},
      {"lid", "root", {0, 4000, -2900}, {0, 4000, 2900}},
      {"latch", "lid", {0, 4000, 3000}, {0, 3200, 3000}},
      {"handle.L", "root", {4300, 3300, 0}, {4700, 2500, 0}},
      {"handle.R", "root", {-4300, 3300, 0}, {-4700, 2500, 0}},
      {"foot0", "root", {3600, 600, 2200}, {3600, 0, 2200}},
      {"foot1", "root", {-3600, 600, 2200}, {-3600, 0, 2200}},
      {"foot2", "root", {3600, 600, -2200}, {3600, 0, -2200}},
      {"foot3", "root", {-3600, 600, -2200}, {-3600, 0, -2200}},
      {"tongue0", "root", {0, 3600, -1800}, {0, 3600, -600}},
      {"tongue1", "tongue0", {0, 3600, -600}, {0, 3600, 600}},
      {"tongue2", "tongue1", {0, 3600, 600}, {0, 3600, 1800}},
  };
}

std::vector<PartRow> chestParts() {
  const StyleRow handle{.segments = 6, .reference = {0, 1, 0}, .strips = false};
  // The lid is straight and rigid on one bone, so wide ring spacing loses nothing: 8500 units need
  // only four spans. The half circle below the lid's top surface is hidden in the slab.
  const StyleRow roundTop{.segments = 16, .ringSpacing = 2200, .reference = {0, 1, 0}, .uShift = 0};
  const StyleRow tongue{.segments = 8, .ringSpacing = 400, .reference = {0, 1, 0}};
  // A feet's box stands on the ground under its joint.
  auto underFoot = [](const char* bone) { return PointRow{{0, 300, 0}, bone, Anchor::UnderHead}; };
  // Metal stands slightly proud of the wood, or the two would flicker where they coincide: the
  // body's bands have half sizes of 1750 and 2860 against 1700 and 2800, and the lid's bands have
  // radii of 1160 and 2900 against 1100 and 2850. The bands of body and lid span the same x, 2540
  // to 3060. The feet fill heights 0 to 600, where the body begins. On the rounded top, doubled
  // end knots with a radius of 0 make flat ends.
  return {
      // 0: the body, its two bands, the feet and the handles.
      boxPart(0, {"root"}, "wood", at(0, 2300, 0), {4200, 1700, 2800}, 3, false),
      boxPart(0, {"root"}, "metal", at(-2800, 2300, 0), {260, 1750, 2860}, 1, false),
      boxPart(0, {"root"}, "metal", at(2800, 2300, 0), {260, 1750, 2860}, 1, false),
      boxPart(0, {"foot0"}, "metal", underFoot("foot0"), {450, 300, 450}, 1, true),
      boxPart(0, {"foot1"}, "metal", underFoot("foot1"), {450, 300, 450}, 1, true),
      boxPart(0, {"foot2"}, "metal", underFoot("foot2"), {450, 300, 450}, 1, true),
      boxPart(0, {"foot3"}, "metal", underFoot("foot3"), {450, 300, 450}, 1, true),
      part(0, Capsule, {"handle.L"}, "metal",
           {{at(4400, 2700, -900), 130, 130}, {at(4400, 2600, 0), 130, 130}, {at(4400, 2700, 900), 130, 130}}, handle),
      part(0, Capsule, {"handle.R"}, "metal",
           {{at(-4400, 2700, -900), 130, 130}, {at(-4400, 2600, 0), 130, 130}, {at(-4400, 2700, 900), 130, 130}}, handle),
      // 1: the lid: a slab, its rounded top with two bands over it, and the latch.
      boxPart(1, {"lid"}, "wood", at(0, 4400, 0), {4250, 400, 2850}, 3, true),
      part(1, Tube, {"lid"}, "wood",
           {{at(-4250, 4750, 0), 0, 0}, {at(-4250, 4750, 0), 1100, 2850}, {at(4250, 4750, 0), 1100, 2850}, {at(4250, 4750, 0), 0, 0}},
           roundTop),
      part(1, Tube, {"lid"}, "metal",
           {{at(-3060, 4760, 0), 0, 0}, {at(-3060, 4760, 0), 1160, 2900}, {at(-2540, 4760, 0), 1160, 2900}, {at(-2540, 4760, 0), 0, 0}},
           roundTop),
      part(1, Tube, {"lid"}, "metal",
           {{at(2540, 4760, 0), 0, 0}, {at(2540, 4760, 0), 1160, 2900}, {at(3060, 4760, 0), 1160, 2900}, {at(3060, 4760, 0), 0, 0}},
           roundTop),
      boxPart(1, {"latch"}, "lock", at(0, 3700, 2900), {520, 620, 130}, 1, false),
      // 2: the tongue.
      part(2, Capsule, {"tongue0", "tongue1", "tongue2"}, "flesh",
           {{at(0, 3650, -1900), 220, 900}, {at(0, 3750, 0), 260, 1000}, {at(0, 3700, 1700), 200, 700}}, tongue),
  };
}

std::vector<AnimationRow> chestAnimations() {
  // The lid stays shut until 0.1, is fully open from 0.4 to 0.75 and shut again at 1. The tongue
  // multiplies this curve with its own wave, so it lies still while the lid is closed. The factors
  // 1, 2 and 3 give its links swings of up to 12, 24 and 36 degrees.
  const Keys opening = {{0, 0}, {0.1, 0}, {0.4, 1}, {0.75, 1}, {1, 0}};
  return {
      {"idle", 33, nullptr, {{"root", ScaleY, wave(0.015).plus(1)}, {"latch", RotX, wave(6)}}},
      // The tongue waves the more the further along it is.
      {"open", 49, nullptr,
       {{"lid", RotX, keyed(opening, -105)},
        {"latch", RotX, keyed(opening, 30)},
        {"handle.*", RotX, wave(10)},
        {"tongue0", RotX, keyed(opening, -12).times(waveShape(3))},
        {"tongue1", RotX, keyed(opening, -12).times(2).times(waveShape(3))},
        {"tongue2", RotX, keyed(opening, -12).times(3).times(waveShape(3))}}},
      {"chomp", 33, nullptr,
       {{"root", OffY, arc(700).magnitude().scaled()},
        {"lid", RotX, wave(-45).magnitude()},
        {"tongue0", RotX, wave(-15, 2, 0)},
        {"tongue1", RotX, wave(20, 2, 1)},
        {"tongue2", RotX, wave(20, 2, 2)},
        {"foot*", ScaleY, arc(-0.3).magnitude().plus(1)}}},
  };
}

const KindRecipe& chest() {
  // Three mesh rows: the body with its fittings, the lid with the latch, and the tongue. As for
  // the weapon, the flag in the first row depends on the root standing at the origin. The handles
  // and feet share that mesh but follow their own bones, so their vertices do get skin entries.
  static const KindRecipe recipe{{{{0, 28, 0}, {0, 28, 0}, {0, 28, 0}}},
                                 chestBones(),
                                 chestTextures,
                                 {{"root", false, true}, {"lid"}, {"tongue0", true}},
                                 chestParts(),
                                 chestAnimations(),
                                 {{{"idle", "open", "chomp"}, {"chomp"}, {"idle"}, {"open"}}}};
  return recipe;
}

}  // namespace

// The five makers differ only in the recipe they pass. The recipe is shared by every call for its
// kind, while the Look and the four flags, as many as the recipe's lists of animation names,
// belong to the single call.
SampleModel makeHumanoid(const Look& look, std::array<bool, 4> sets) { return buildSampleModel(humanoid(), look, sets); }
SampleModel makeBeast(const Look& look, std::array<bool, 4> sets) { return buildSampleModel(beast(), look, sets); }
SampleModel makeFloater(const Look& look, std::array<bool, 4> sets) { return buildSampleModel(floater(), look, sets); }
SampleModel makeWeapon(const Look& look, std::array<bool, 4> sets) { return buildSampleModel(weapon(), look, sets); }
SampleModel makeChest(const Look& look, std::array<bool, 4> sets) { return buildSampleModel(chest(), look, sets); }

}  // namespace sample
