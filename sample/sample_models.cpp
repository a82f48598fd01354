#include "sample/sample_models.h"

#include <algorithm>
#include <cmath>

#include "sample/sample_textures.h"

namespace sample {

namespace {

constexpr double kTwoPi = 6.28318530717958647692;

double wave(double phase, double cycles = 1, double shift = 0) { return std::sin(kTwoPi * (phase * cycles) + shift); }

// Piecewise smooth steps between (phase, value) keys; the last key holds to the end.
double keys(std::initializer_list<std::pair<double, double>> points, double phase) {
  auto it = points.begin();
  auto previous = *it;
  if (phase <= previous.first) return previous.second;
  for (++it; it != points.end(); ++it) {
    if (phase <= it->first) {
      const double t = (phase - previous.first) / (it->first - previous.first);
      return previous.second + (it->second - previous.second) * t * t * (3 - 2 * t);
    }
    previous = *it;
  }
  return previous.second;
}

Rgb rgb(const std::array<uint8_t, 3>& c) { return {c[0], c[1], c[2]}; }

// Texture of cloth: a slight weave, vertical stripes, a trim band at the ends and a belt.
int clothImage(TextureSet& t, uint32_t seed, bool robe) {
  return addImage(t, 64, 64, [&](int x, int y) {
    const double n = noise(seed, x, y, 4, 64);
    const bool trim = y < 5 || y > 58;
    const bool belt = !robe && y >= 14 && y <= 18;
    const bool buckle = belt && std::abs(x - 32) <= 3;
    const bool stripe = (x / 4) % 4 == 0;
    const bool emblem = std::abs(x - 32) + std::abs(y - 42) <= 6;
    if (buckle) return shadeIndex(1, 55 - std::abs(x - 32) * 3);
    if (belt) return shadeIndex(2, 26 + n * 6);
    if (trim) return shadeIndex(1, 40 + ((x + y) % 4 == 0 ? 12 : 0));
    if (emblem) return shadeIndex(1, 48 - (std::abs(x - 32) + std::abs(y - 42)) * 2);
    return shadeIndex(0, 36 + n * 8 + (stripe ? -6 : 0) + ((x + y) % 2 ? 1 : -1));
  });
}

// The head: skin all round, a face at the front (u = 0.5), hair on the crown and the back.
int faceImage(TextureSet& t, uint32_t seed) {
  return addImage(t, 64, 64, [&](int x, int y) {
    const double n = noise(seed + 7, x, y, 2, 64);
    const int dx = x - 32;
    const bool back = std::abs(dx) > 20;
    const bool hair = y > 47 + std::abs(dx) / 8 - (back ? 30 : 0) || (y > 52);
    if (hair) return shadeIndex(3, 30 + n * 16 + ((x * 3 + y) % 5 == 0 ? 6 : 0));
    for (int side : {-1, 1}) {
      const double ex = dx - side * 7, ey = y - 36;
      if (ex * ex / 9 + ey * ey / 4 <= 1) return std::abs(ex) < 1.5 ? shadeIndex(2, 4) : shadeIndex(2, 60);
      if (std::abs(ey - 4) < 1 && std::abs(ex) < 4) return shadeIndex(3, 14);  // brows
    }
    if (y == 23 && std::abs(dx) <= 5) return shadeIndex(2, 22);  // mouth
    if (y == 22 && std::abs(dx) <= 3) return shadeIndex(2, 30);
    const double blush = std::max(0.0, 1 - (std::pow(std::abs(dx) - 11, 2) + std::pow(y - 28, 2)) / 12);
    return shadeIndex(0, 38 + n * 5 - blush * 6);
  });
}

int plainImage(TextureSet& t, uint32_t seed, int size, int ramp, int cell, double spread) {
  return addImage(t, size, size, [&](int x, int y) { return shadeIndex(ramp, 40 + (noise(seed, x, y, cell, size) - 0.5) * spread); });
}

// Leather or hair in one ramp: streaks along v with stitches across.
int streakImage(TextureSet& t, uint32_t seed, int ramp) {
  return addImage(t, 32, 32, [&](int x, int y) {
    const double n = noise(seed, x * 4.0, y, 4, 32);
    if (y % 8 == 0 && x % 3 != 0) return shadeIndex(ramp, 18);
    return shadeIndex(ramp, 28 + n * 20);
  });
}

}  // namespace

// ------------------------------------------------------------------------------------------
// Humanoid: 21 bones, about 16000 units tall, facing +Z and turned a little towards the viewer.

SampleModel makeHumanoid(const Look& look, std::array<bool, 4> sets) {
  SampleModel out;
  const double k = look.size;
  auto P = [k](double x, double y, double z) { return Vec3{x * k, y * k, z * k}; };
  Skeleton& sk = out.build.skeleton;
  sk.rootRotation = {0, look.variant == 1 ? -20.0 : 22.0, 0};
  const int root = sk.add(0, P(0, 8800, 0), P(0, 9800, 0));
  const int spine = sk.add(root, P(0, 9800, 0), P(0, 11400, 0));
  const int chest = sk.add(spine, P(0, 11400, 0), P(0, 13000, 0));
  const int neck = sk.add(chest, P(0, 13200, 0), P(0, 14000, 0));
  const int head = sk.add(neck, P(0, 14000, 0), P(0, 16000, 0));
  std::array<int, 2> clav{}, upper{}, fore{}, hand{}, thigh{}, shin{}, foot{};
  for (int s = 0; s < 2; ++s) {
    const double x = s == 0 ? 1 : -1;
    clav[s] = sk.add(chest, P(x * 500, 12900, 0), P(x * 1600, 12900, 0));
    upper[s] = sk.add(clav[s], P(x * 1650, 12850, 0), P(x * 2100, 10400, 0));
    fore[s] = sk.add(upper[s], P(x * 2100, 10400, 0), P(x * 2450, 8300, 300));
    hand[s] = sk.add(fore[s], P(x * 2450, 8300, 300), P(x * 2600, 7300, 350));
  }
  for (int s = 0; s < 2; ++s) {
    const double x = s == 0 ? 1 : -1;
    thigh[s] = sk.add(root, P(x * 850, 8600, 0), P(x * 900, 4800, 100));
    shin[s] = sk.add(thigh[s], P(x * 900, 4800, 100), P(x * 950, 950, 0));
    foot[s] = sk.add(shin[s], P(x * 950, 950, 0), P(x * 950, 300, 1300));
  }
  const int pony1 = sk.add(head, P(0, 15600, -900), P(0, 14300, -1400));
  const int pony2 = sk.add(pony1, P(0, 14300, -1400), P(0, 12800, -1600));

  TextureSet& tex = out.build.textures;
  const Rgb skin = look.variant == 1 ? Rgb{150, 100, 70} : Rgb{235, 185, 150};
  const int pal0 = addPalette(tex, {{{rgb(look.main)}, {rgb(look.second)}, {rgb(look.third)}, {{250, 250, 245}}}});
  const int palFace = addPalette(tex, {{{skin}, {{120, 30, 30}}, {{25, 20, 30}}, {rgb(look.third)}}});
  const int pal1 = addPalette(tex, {{{mix(rgb(look.main), {30, 30, 40}, 0.6)}, {rgb(look.second)}, {{60, 40, 30}}, {skin}}});
  const int cloth = clothImage(tex, look.seed, look.variant == 2);
  const int clothes = addTexture(tex, cloth, pal0);
  const int face = addTexture(tex, faceImage(tex, look.seed), palFace);
  // Boots and hair share one image: ramp 2 is leather in pal1 and hair in palHair.
  const int streaks = streakImage(tex, look.seed + 3, 2);
  const int boots = addTexture(tex, streaks, pal1);
  const int palHair = addPalette(tex, {{{rgb(look.third)}, {rgb(look.third)}, {rgb(look.third)}, {rgb(look.third)}}});
  const int hair = addTexture(tex, streaks, palHair);
  const int skinTex = addTexture(tex, plainImage(tex, look.seed + 5, 16, 3, 4, 8), pal1);
  const int trousers = addTexture(tex, cloth, pal1);

  std::vector<MeshBuild>& meshes = out.build.meshes;
  meshes.resize(4);
  MeshBuild& body = meshes[0];
  body.defaultBone = spine;
  TubeStyle torsoStyle;
  torsoStyle.segments = 14;
  torsoStyle.ringSpacing = 600 * k;
  addTube(body, sk, {root, spine, chest, neck, thigh[0], thigh[1], clav[0], clav[1]}, clothes, 64, 64,
          capsule({P(0, 8500, 0), P(0, 9400, 0), P(0, 10600, 50), P(0, 12000, 100), P(0, 12900, 0)},
                  {900 * k, 950 * k, 1000 * k, 1150 * k, 900 * k}, {1400 * k, 1300 * k, 1350 * k, 1800 * k, 1500 * k}),
          torsoStyle);
  if (look.variant == 2) {  // a robe over the legs
    TubeStyle robe = torsoStyle;
    robe.vRepeat = 0.5;
    addTube(body, sk, {root, thigh[0], thigh[1], shin[0], shin[1]}, clothes, 64, 64,
            {{P(0, 9300, 0), 0, 0}, {P(0, 9300, 0), 1050 * k, 1450 * k}, {P(0, 6500, 0), 1500 * k, 1900 * k},
             {P(0, 3300, 0), 1900 * k, 2300 * k}, {P(0, 3300, 0), 0, 0}},
            robe);
  }
  TubeStyle neckStyle;
  neckStyle.segments = 10;
  neckStyle.strips = false;
  addTube(body, sk, {chest, neck, head}, skinTex, 16, 16, capsule({P(0, 12900, 0), P(0, 14300, 50)}, {430 * k, 400 * k}, {450 * k, 420 * k}),
          neckStyle);

  MeshBuild& headMesh = meshes[1];
  headMesh.defaultBone = head;
  headMesh.packedSkin = true;
  TubeStyle headStyle;
  headStyle.segments = 16;
  headStyle.ringSpacing = 300 * k;
  addTube(headMesh, sk, {neck, head}, face, 64, 64, ellipsoid(P(0, 15000, 100), P(0, 1200, 0), 1050 * k, 900 * k, 10), headStyle);
  TubeStyle small;
  small.segments = 8;
  small.strips = false;
  addTube(headMesh, sk, {head}, skinTex, 16, 16, ellipsoid(P(0, 14850, 1120), P(0, 0, 220), 160 * k, 130 * k, 4), small);
  TubeStyle ponyStyle;
  ponyStyle.segments = 8;
  ponyStyle.ringSpacing = 500 * k;
  ponyStyle.vRepeat = 2;
  addTube(headMesh, sk, {head, pony1, pony2}, hair, 32, 32,
          capsule({P(0, 15500, -850), P(0, 14300, -1400), P(0, 12900, -1600)}, {380 * k, 320 * k, 140 * k}, {380 * k, 320 * k, 140 * k}),
          ponyStyle);

  MeshBuild& arms = meshes[2];
  arms.defaultBone = chest;
  TubeStyle armStyle;
  armStyle.segments = 10;
  armStyle.ringSpacing = 450 * k;
  armStyle.vRepeat = 0.5;
  for (int s = 0; s < 2; ++s) {
    const double x = s == 0 ? 1 : -1;
    addTube(arms, sk, {chest, clav[s], upper[s], fore[s], hand[s]}, clothes, 64, 64,
            capsule({P(x * 1300, 12850, 0), P(x * 2100, 10400, 0), P(x * 2450, 8350, 300)}, {520 * k, 420 * k, 330 * k},
                    {520 * k, 440 * k, 330 * k}),
            armStyle);
    addTube(arms, sk, {fore[s], hand[s]}, skinTex, 16, 16, ellipsoid(P(x * 2530, 7800, 330), P(x * 80, 550, 20), 300 * k, 200 * k, 6), small);
  }

  MeshBuild& legs = meshes[3];
  legs.defaultBone = root;
  legs.packedSkin = true;
  TubeStyle legStyle;
  legStyle.segments = 10;
  legStyle.ringSpacing = 500 * k;
  for (int s = 0; s < 2; ++s) {
    const double x = s == 0 ? 1 : -1;
    addTube(legs, sk, {root, thigh[s], shin[s], foot[s]}, trousers, 64, 64,
            capsule({P(x * 800, 8700, 0), P(x * 900, 4800, 100), P(x * 950, 1300, 0)}, {700 * k, 520 * k, 420 * k},
                    {720 * k, 540 * k, 420 * k}),
            legStyle);
    TubeStyle bootStyle = legStyle;
    bootStyle.strips = false;
    bootStyle.reference = {0, 1, 0};
    addTube(legs, sk, {shin[s], foot[s]}, boots, 32, 32,
            capsule({P(x * 950, 600, -350), P(x * 950, 450, 900)}, {450 * k, 330 * k}, {450 * k, 380 * k}), bootStyle);
  }

  // Animations ------------------------------------------------------------------------------
  auto side = [](int bone, const std::array<int, 2>& pair) { return bone == pair[0] ? 0 : bone == pair[1] ? 1 : -1; };
  AnimationPlan idle{"idle", 49, 0, [=](int b, double p) {
                       BonePose q;
                       if (b == root) q.offset = {0, -40 * k * (1 - std::cos(kTwoPi * p)), 0};
                       if (b == spine) q.rotation.x = 2 * wave(p);
                       if (b == chest) q.scale = {1 + 0.03 * wave(p), 1, 1 + 0.04 * wave(p)};
                       if (b == head) q.rotation.y = 14 * wave(p, 1, 0.5);
                       if (b == pony1) q.rotation.x = 6 * wave(p, 1, 1.0);
                       if (int s = side(b, upper); s >= 0) q.rotation.z = (s == 0 ? 1 : -1) * (3 + 2 * wave(p));
                       return q;
                     }};
  AnimationPlan walk{"walk", 33, 0, [=](int b, double p) {
                       BonePose q;
                       const double w = kTwoPi * p;
                       if (b == root) q.offset = {0, 120 * k * std::cos(2 * w), 0};
                       if (b == spine) q.rotation.y = 6 * std::sin(w);
                       if (b == pony1) q.rotation.x = 12 * std::sin(2 * w);
                       if (int s = side(b, thigh); s >= 0) q.rotation.x = (s == 0 ? -1 : 1) * 28 * std::sin(w);
                       if (int s = side(b, shin); s >= 0) q.rotation.x = 14 + 18 * std::sin(w + (s == 0 ? 1.2 : 1.2 + 3.14159));
                       if (int s = side(b, foot); s >= 0) q.rotation.x = -8 * std::sin(w + (s == 0 ? 0 : 3.14159));
                       if (int s = side(b, upper); s >= 0) q.rotation = {(s == 0 ? 1 : -1) * 24 * std::sin(w), 0, (s == 0 ? 4.0 : -4.0)};
                       if (int s = side(b, fore); s >= 0) q.rotation.x = -18 - 10 * std::sin(w + (s == 0 ? 0 : 3.14159));
                       return q;
                     }};
  // Drives only the upper body (13 bones): the legs keep their rest pose.
  AnimationPlan waveArm{"wave", 41, static_cast<uint16_t>(hand[1] + 1), [=](int b, double p) {
                          BonePose q;
                          if (b == upper[1]) q.rotation = {-10, 0, -150};
                          if (b == fore[1]) q.rotation.z = -25 + 25 * wave(p, 2);
                          if (b == head) q.rotation = {-6, -12, 0};
                          if (b == upper[0]) q.rotation.z = 4;
                          return q;
                        }};
  AnimationPlan stance{"battle stance", 33, 0, [=](int b, double p) {
                         BonePose q;
                         if (b == root) q.offset = {0, k * (-450 + 60 * wave(p, 2)), 0};
                         if (b == spine) q.rotation = {10, 8 * wave(p), 0};
                         if (int s = side(b, thigh); s >= 0) q.rotation = {-22, 0, s == 0 ? 12.0 : -12.0};
                         if (int s = side(b, shin); s >= 0) q.rotation.x = 35;
                         if (int s = side(b, foot); s >= 0) q.rotation.x = -12;
                         if (int s = side(b, upper); s >= 0) q.rotation = {-45 + 5 * wave(p, 2), 0, s == 0 ? 15.0 : -15.0};
                         if (int s = side(b, fore); s >= 0) q.rotation.x = -60;
                         return q;
                       }};
  AnimationPlan slash{"slash", 25, 0, [=](int b, double p) {
                        BonePose q;
                        if (b == spine) q.rotation.y = keys({{0, 0}, {0.25, -30}, {0.45, 35}, {0.8, 35}, {1, 0}}, p);
                        if (b == upper[1]) q.rotation = {keys({{0, -20}, {0.25, -160}, {0.45, -10}, {0.8, -10}, {1, -20}}, p), 0, -10};
                        if (b == fore[1]) q.rotation.x = keys({{0, -30}, {0.25, -70}, {0.45, 0}, {0.8, 0}, {1, -30}}, p);
                        if (int s = side(b, thigh); s >= 0) q.rotation.x = s == 0 ? -20 : 15;
                        return q;
                      }};
  // Drives the root, spine, chest, neck and head only.
  AnimationPlan hit{"hit", 17, 5, [=](int b, double p) {
                      BonePose q;
                      const double jolt = std::sin(3.14159 * p) * (1 - p * 0.5);
                      if (b == root) q.offset = {0, 0, -350 * k * jolt};
                      if (b == spine) q.rotation.x = -22 * jolt;
                      if (b == head) q.rotation.x = -25 * jolt;
                      return q;
                    }};
  AnimationPlan swim{"swim", 41, 0, [=](int b, double p) {
                       BonePose q;
                       if (b == root) {
                         q.rotation.x = 78;
                         q.offset = {0, -4200 * k, 0};
                       }
                       if (b == head) q.rotation.x = -35;
                       if (int s = side(b, upper); s >= 0) q.rotation.x = 360 * p + (s == 0 ? 0 : 180);
                       if (int s = side(b, thigh); s >= 0) q.rotation.x = 16 * wave(p, 3, s == 0 ? 0 : 3.14159);
                       if (b == pony1) q.rotation.x = -40;
                       return q;
                     }};
  AnimationPlan tread{"tread water", 33, 0, [=](int b, double p) {
                        BonePose q;
                        if (b == root) q.offset = {0, k * (-3000 + 150 * wave(p, 2)), 0};
                        if (int s = side(b, upper); s >= 0) q.rotation.z = (s == 0 ? 1 : -1) * (45 + 20 * wave(p, 2));
                        if (int s = side(b, fore); s >= 0) q.rotation.x = -20;
                        if (int s = side(b, thigh); s >= 0) q.rotation.x = -25 + 20 * wave(p, 1, s == 0 ? 0 : 3.14159);
                        if (int s = side(b, shin); s >= 0) q.rotation.x = 30 + 20 * wave(p, 1, s == 0 ? 1 : 4.14);
                        return q;
                      }};
  AnimationPlan waterStrike{"water strike", 25, 0, [=](int b, double p) {
                              BonePose q;
                              if (b == root) {
                                q.rotation.x = 30;
                                q.offset = {0, -3500 * k, 0};
                              }
                              if (b == upper[1]) q.rotation.x = keys({{0, -30}, {0.3, -170}, {0.55, -60}, {0.85, -60}, {1, -30}}, p);
                              if (b == upper[0]) q.rotation.z = 40;
                              if (int s = side(b, thigh); s >= 0) q.rotation.x = 20 * wave(p, 2, s == 0 ? 0 : 3.14159);
                              return q;
                            }};
  if (sets[0]) out.sets[0] = std::vector<AnimationPlan>{idle, walk, waveArm};
  if (sets[1]) out.sets[1] = std::vector<AnimationPlan>{stance, slash, hit};
  AnimationPlan waterDodge{"water dodge", 29, 0, [=](int b, double p) {
                             BonePose q;
                             const double roll = std::sin(kTwoPi * p);
                             if (b == root) {
                               q.rotation = {20, 0, 25 * roll};
                               q.offset = {900 * k * roll, -3300 * k, 0};
                             }
                             if (int s = side(b, upper); s >= 0) q.rotation.z = (s == 0 ? 1 : -1) * (60 - 25 * roll);
                             if (int s = side(b, thigh); s >= 0) q.rotation.x = -30 + 15 * wave(p, 2, s == 0 ? 0 : 3.14159);
                             return q;
                           }};
  if (sets[2]) out.sets[2] = std::vector<AnimationPlan>{swim, tread};
  if (sets[3]) out.sets[3] = std::vector<AnimationPlan>{waterStrike, waterDodge};
  return out;
}

// ------------------------------------------------------------------------------------------
// Four-legged beast: 23 bones, about 15000 units long, facing +X, seen a little from the front.

SampleModel makeBeast(const Look& look, std::array<bool, 4> sets) {
  SampleModel out;
  const double k = look.size;
  auto P = [k](double x, double y, double z) { return Vec3{x * k, y * k, z * k}; };
  Skeleton& sk = out.build.skeleton;
  sk.rootRotation = {0, -28, 0};
  const int root = sk.add(0, P(-3500, 6000, 0), P(-1500, 6200, 0));
  const int spine = sk.add(root, P(-1500, 6200, 0), P(1000, 6400, 0));
  const int chest = sk.add(spine, P(1000, 6400, 0), P(3200, 6600, 0));
  const int neck = sk.add(chest, P(3200, 6600, 0), P(4600, 8200, 0));
  const int head = sk.add(neck, P(4600, 8200, 0), P(6800, 7700, 0));
  const int jaw = sk.add(head, P(5000, 7700, 0), P(6700, 7100, 0));
  std::array<int, 2> ear{};
  for (int s = 0; s < 2; ++s) ear[s] = sk.add(head, P(4900, 8900, s == 0 ? 500 : -500), P(4600, 10300, s == 0 ? 900 : -900));
  const int tail1 = sk.add(root, P(-4200, 6500, 0), P(-5600, 7300, 0));
  const int tail2 = sk.add(tail1, P(-5600, 7300, 0), P(-7000, 7600, 0));
  const int tail3 = sk.add(tail2, P(-7000, 7600, 0), P(-8300, 7100, 0));
  // Legs: front left, front right, back left, back right; three bones each.
  std::array<std::array<int, 3>, 4> leg{};
  for (int l = 0; l < 4; ++l) {
    const bool front = l < 2;
    const double z = (l % 2 == 0 ? 1 : -1) * 1200;
    const double x = front ? 2900 : -3300;
    const int parent = front ? chest : root;
    leg[l][0] = sk.add(parent, P(x, 5600, z), P(x + (front ? 200 : -400), 3100, z));
    leg[l][1] = sk.add(leg[l][0], P(x + (front ? 200 : -400), 3100, z), P(x + (front ? 0 : 300), 750, z));
    leg[l][2] = sk.add(leg[l][1], P(x + (front ? 0 : 300), 750, z), P(x + (front ? 900 : 1200), 200, z));
  }

  TextureSet& tex = out.build.textures;
  const int pal0 = addPalette(tex, {{{rgb(look.main)}, {rgb(look.second)}, {mix(rgb(look.main), {255, 245, 225}, 0.6)}, {{20, 15, 15}}}});
  const int fur = addTexture(tex, addImage(tex, 64, 64, [&](int x, int y) {
                               const double n = noise(look.seed, x, y * 2.0, 4, 64);
                               const double belly = std::abs(x - 32) / 32.0;  // 0 on the back, 1 underneath
                               const double stripes = noise(look.seed + 1, x * 0.5, y, 4, 64);
                               if (belly > 0.7) return shadeIndex(2, 34 + n * 8);
                               if (stripes > 0.62 && belly < 0.55) return shadeIndex(1, 26 + n * 10);
                               return shadeIndex(0, 32 + n * 14 - belly * 6 + ((x * 7 + y * 3) % 11 == 0 ? 5 : 0));
                             }),
                             pal0);
  // The head runs from the neck (v = 0) to the snout (v = 1); its sides are u = 0.25 and 0.75.
  const int faceTex = addTexture(tex, addImage(tex, 64, 64, [&](int x, int y) {
                                   const double n = noise(look.seed + 2, x, y, 4, 64);
                                   for (double eu : {16.0, 48.0}) {
                                     const double ex = x - eu, ey = y - 40;
                                     const double r = ex * ex / 16 + ey * ey / 9;
                                     if (r <= 0.35) return shadeIndex(3, 2);
                                     if (r <= 1) return shadeIndex(1, 50);
                                     if (r <= 1.8) return shadeIndex(3, 10);
                                   }
                                   if (y > 58) return shadeIndex(3, 8 + n * 6);  // nose
                                   if (std::abs(x - 32) > 26 && y > 44) return shadeIndex(2, 40);  // muzzle
                                   return shadeIndex(0, 32 + n * 12);
                                 }),
                                 pal0);
  const int clawTex = addTexture(tex, addImage(tex, 16, 16, [&](int, int y) { return shadeIndex(2, 20 + y * 2); }), pal0);
  const int innerTex = addTexture(tex, plainImage(tex, look.seed + 4, 16, 3, 4, 10), pal0);

  std::vector<MeshBuild>& meshes = out.build.meshes;
  meshes.resize(4);
  TubeStyle bodyStyle;
  bodyStyle.segments = 14;
  bodyStyle.ringSpacing = 700 * k;
  bodyStyle.reference = {0, 1, 0};
  bodyStyle.uRepeat = 1;
  bodyStyle.vRepeat = 2;
  MeshBuild& body = meshes[0];
  body.defaultBone = spine;
  addTube(body, sk, {root, spine, chest, neck, tail1, leg[0][0], leg[1][0], leg[2][0], leg[3][0]}, fur, 64, 64,
          capsule({P(-4300, 6300, 0), P(-2500, 6200, 0), P(0, 6300, 0), P(2600, 6700, 0), P(3700, 7200, 0)},
                  {1700 * k, 1800 * k, 1750 * k, 1950 * k, 1300 * k}, {1400 * k, 1450 * k, 1400 * k, 1550 * k, 1000 * k}),
          bodyStyle);
  TubeStyle neckStyle = bodyStyle;
  neckStyle.segments = 10;
  neckStyle.vRepeat = 1;
  addTube(body, sk, {chest, neck, head}, fur, 64, 64, capsule({P(3000, 6900, 0), P(4800, 8300, 0)}, {1100 * k, 900 * k}, {950 * k, 800 * k}),
          neckStyle);
  TubeStyle tailStyle = neckStyle;
  tailStyle.segments = 8;
  tailStyle.ringSpacing = 500 * k;
  addTube(body, sk, {root, tail1, tail2, tail3}, fur, 64, 64,
          capsule({P(-4300, 6500, 0), P(-5600, 7300, 0), P(-7000, 7600, 0), P(-8300, 7100, 0)}, {450 * k, 380 * k, 300 * k, 120 * k},
                  {450 * k, 380 * k, 300 * k, 120 * k}),
          tailStyle);

  MeshBuild& headMesh = meshes[1];
  headMesh.defaultBone = head;
  headMesh.packedSkin = true;
  TubeStyle headStyle = bodyStyle;
  headStyle.segments = 14;
  headStyle.ringSpacing = 350 * k;
  headStyle.vRepeat = 1;
  addTube(headMesh, sk, {neck, head}, faceTex, 64, 64,
          {{P(4300, 8200, 0), 0, 0}, {P(4500, 8250, 0), 800 * k, 650 * k}, {P(5000, 8300, 0), 1000 * k, 850 * k},
           {P(5600, 8150, 0), 850 * k, 700 * k}, {P(6600, 7800, 0), 520 * k, 480 * k}, {P(7100, 7650, 0), 380 * k, 350 * k},
           {P(7300, 7600, 0), 0, 0}},
          headStyle);
  TubeStyle earStyle;
  earStyle.segments = 6;
  earStyle.strips = false;
  for (int s = 0; s < 2; ++s) {
    addTube(headMesh, sk, {head, ear[s]}, fur, 64, 64,
            capsule({P(4900, 8750, s == 0 ? 500 : -500), P(4750, 9600, s == 0 ? 750 : -750), P(4600, 10300, s == 0 ? 900 : -900)},
                    {520 * k, 380 * k, 60 * k}, {170 * k, 130 * k, 40 * k}),
            earStyle);
  }
  MeshBuild& jawMesh = meshes[2];
  jawMesh.defaultBone = jaw;
  TubeStyle jawStyle = headStyle;
  jawStyle.segments = 10;
  jawStyle.strips = false;
  addTube(jawMesh, sk, {jaw}, innerTex, 16, 16, capsule({P(5200, 7550, 0), P(6800, 7250, 0)}, {300 * k, 200 * k}, {520 * k, 330 * k}), jawStyle);

  MeshBuild& legs = meshes[3];
  legs.defaultBone = chest;
  legs.packedSkin = true;
  TubeStyle legStyle;
  legStyle.segments = 10;
  legStyle.ringSpacing = 500 * k;
  legStyle.reference = {1, 0, 0};
  legStyle.vRepeat = 1;
  for (int l = 0; l < 4; ++l) {
    const BoneDef& a = sk.bones[leg[l][0]];
    const BoneDef& b = sk.bones[leg[l][1]];
    const BoneDef& c = sk.bones[leg[l][2]];
    const int parent = l < 2 ? chest : root;
    addTube(legs, sk, {parent, leg[l][0], leg[l][1], leg[l][2]}, fur, 64, 64,
            capsule({a.head + P(0, 300, 0), b.head, c.head}, {750 * k, 480 * k, 360 * k}, {650 * k, 420 * k, 340 * k}), legStyle);
    TubeStyle pawStyle = legStyle;
    pawStyle.strips = false;
    pawStyle.reference = {0, 1, 0};
    addTube(legs, sk, {leg[l][2]}, clawTex, 16, 16, capsule({c.head + P(-200, -300, 0), c.tail + P(0, 100, 0)}, {330 * k, 250 * k}, {420 * k, 380 * k}),
            pawStyle);
  }

  auto legPhase = [](int l) { return (l == 0 || l == 3) ? 0.0 : 3.14159; };
  AnimationPlan idle{"idle", 49, 0, [=](int b, double p) {
                       BonePose q;
                       if (b == chest) q.scale = {1, 1 + 0.04 * wave(p), 1 + 0.05 * wave(p)};
                       if (b == tail1) q.rotation.y = 18 * wave(p, 2);
                       if (b == tail2) q.rotation.y = 14 * wave(p, 2, -0.8);
                       if (b == head) q.rotation.z = 4 * wave(p);
                       if (b == jaw) q.rotation.z = -6 - 4 * wave(p, 4);
                       if (b == ear[0]) q.rotation.x = keys({{0, 0}, {0.6, 0}, {0.65, 20}, {0.7, 0}}, p);
                       return q;
                     }};
  AnimationPlan walk{"walk", 33, 0, [=](int b, double p) {
                       BonePose q;
                       const double w = kTwoPi * p;
                       if (b == root) q.offset = {0, 100 * k * std::cos(2 * w), 0};
                       if (b == neck) q.rotation.z = 4 * std::sin(2 * w);
                       if (b == tail1) q.rotation.y = 12 * std::sin(w);
                       for (int l = 0; l < 4; ++l) {
                         if (b == leg[l][0]) q.rotation.z = 24 * std::sin(w + legPhase(l));
                         if (b == leg[l][1]) q.rotation.z = (l < 2 ? 18 : -18) * std::max(0.0, std::sin(w + legPhase(l) + 1.6));
                       }
                       return q;
                     }};
  AnimationPlan bite{"bite", 25, 0, [=](int b, double p) {
                       BonePose q;
                       if (b == neck) q.rotation.z = keys({{0, 0}, {0.3, 18}, {0.5, -25}, {0.75, -25}, {1, 0}}, p);
                       if (b == jaw) q.rotation.z = keys({{0, 0}, {0.3, -35}, {0.5, 0}, {1, 0}}, p);
                       if (b == root) q.offset = {keys({{0, 0}, {0.5, 600}, {0.75, 600}, {1, 0}}, p) * k, 0, 0};
                       if (b == tail1) q.rotation.z = 15 * std::sin(3.14159 * p);
                       return q;
                     }};
  AnimationPlan pounce{"pounce", 33, 0, [=](int b, double p) {
                         BonePose q;
                         const double air = std::max(0.0, std::sin(3.14159 * std::clamp((p - 0.2) / 0.6, 0.0, 1.0)));
                         const double crouch = keys({{0, 0}, {0.2, 1}, {0.3, 0}, {0.8, 0}, {0.9, 0.7}, {1, 0}}, p);
                         if (b == root) q.offset = {1200 * k * air, k * (2600 * air - 900 * crouch), 0};
                         if (b == spine) q.rotation.z = 10 * air;
                         for (int l = 0; l < 4; ++l) {
                           if (b == leg[l][0]) q.rotation.z = (l < 2 ? 50 : -45) * air;
                           if (b == leg[l][1]) q.rotation.z = (l < 2 ? -40 : 40) * (air + crouch);
                         }
                         return q;
                       }};
  AnimationPlan swim{"swim", 41, 0, [=](int b, double p) {
                       BonePose q;
                       if (b == root) q.offset = {0, -4300 * k, 0};
                       if (b == neck) q.rotation.z = 15;
                       if (b == tail1) q.rotation.y = 25 * wave(p, 2);
                       for (int l = 0; l < 4; ++l) {
                         if (b == leg[l][0]) q.rotation.z = 35 * wave(p, 2, legPhase(l));
                       }
                       return q;
                     }};
  if (sets[0]) out.sets[0] = std::vector<AnimationPlan>{idle, walk};
  if (sets[1]) out.sets[1] = std::vector<AnimationPlan>{bite, pounce};
  AnimationPlan paddle{"paddle", 49, 0, [=](int b, double p) {
                         BonePose q;
                         if (b == root) q.offset = {0, k * (-4300 + 200 * wave(p)), 0};
                         if (b == neck) q.rotation.z = 20;
                         if (b == tail1) q.rotation.y = 10 * wave(p);
                         for (int l = 0; l < 4; ++l) {
                           if (b == leg[l][0]) q.rotation.z = 12 * wave(p, 1, legPhase(l));
                         }
                         return q;
                       }};
  AnimationPlan waterBite{"water bite", 25, 0, [=](int b, double p) {
                            BonePose q = bite.pose(b, p);
                            if (b == root) q.offset = q.offset + Vec3{0, -4300 * k, 0};
                            return q;
                          }};
  if (sets[2]) out.sets[2] = std::vector<AnimationPlan>{swim, paddle};
  if (sets[3]) out.sets[3] = std::vector<AnimationPlan>{waterBite, paddle};
  return out;
}

// ------------------------------------------------------------------------------------------
// Floating creature: a bell with one big eye and four translucent tentacles; 20 bones.

SampleModel makeFloater(const Look& look, std::array<bool, 4> sets) {
  SampleModel out;
  const double k = look.size;
  auto P = [k](double x, double y, double z) { return Vec3{x * k, y * k, z * k}; };
  Skeleton& sk = out.build.skeleton;
  sk.rootRotation = {8, 15, 0};
  const int root = sk.add(0, P(0, 8000, 0), P(0, 9000, 0));
  const int bell = sk.add(root, P(0, 9000, 0), P(0, 12500, 0));
  const int eye = sk.add(bell, P(0, 10300, 2300), P(0, 10300, 3300));
  const int crown = sk.add(bell, P(0, 12600, 0), P(0, 14200, -1500));
  std::array<std::array<int, 4>, 4> arm{};
  for (int t = 0; t < 4; ++t) {
    const double a = kTwoPi * (t + 0.5) / 4;
    const double cx = std::cos(a), cz = std::sin(a);
    int parent = root;
    for (int s = 0; s < 4; ++s) {
      const double r0 = 1700 + 350 * s, r1 = 1700 + 350 * (s + 1);
      const double y0 = 8100 - 1600 * s, y1 = 8100 - 1600 * (s + 1);
      arm[t][s] = sk.add(parent, P(cx * r0, y0, cz * r0), P(cx * r1, y1, cz * r1));
      parent = arm[t][s];
    }
  }

  TextureSet& tex = out.build.textures;
  Ramp rim{rgb(look.second), 80};
  Ramp glass{mix(rgb(look.main), {255, 255, 255}, 0.5), 56};
  const int pal0 = addPalette(tex, {{{rgb(look.main)}, {rgb(look.second)}, rim, glass}});
  const int palEye = addPalette(tex, {{{{245, 245, 235}}, {rgb(look.second)}, {{10, 10, 20}}, {{200, 40, 40}}}});
  // Bell: spots that glow, darker towards the top, translucent near the lower rim (v < 0.2).
  const int bellTex = addTexture(tex, addImage(tex, 64, 64, [&](int x, int y) {
                                   const double n = noise(look.seed, x, y, 8, 64);
                                   const double spot = noise(look.seed + 9, x, y, 6, 64);
                                   if (y < 9) return shadeIndex(2, 30 + y * 3 + n * 6);
                                   if (spot > 0.68) return shadeIndex(1, 44 + (spot - 0.68) * 60);
                                   return shadeIndex(0, 26 + n * 14 + y * 0.15 + (y % 8 == 0 ? 6 : 0));
                                 }),
                                 pal0);
  const int tentacleTex = addTexture(tex, addImage(tex, 16, 64, [&](int x, int y) {
                                       if (y % 10 < 3) return shadeIndex(1, 40 + x);
                                       return shadeIndex(3, 30 + noise(look.seed + 3, x, y, 4, 16) * 20);
                                     }),
                                     pal0);
  // The eye looks along +Z: its front pole is v = 1.
  const int eyeTex = addTexture(tex, addImage(tex, 32, 32, [&](int x, int y) {
                                  if (y > 28) return shadeIndex(2, 4);
                                  if (y > 22) return shadeIndex(1, 30 + (y - 22) * 3 + ((x % 4) == 0 ? 8 : 0));
                                  if (y > 20) return shadeIndex(2, 10);
                                  return shadeIndex(0, 40 + (x % 8 == 0 && y > 12 ? -10 : 0) + y * 0.4);
                                }),
                                palEye);

  std::vector<MeshBuild>& meshes = out.build.meshes;
  meshes.resize(3);
  MeshBuild& body = meshes[0];
  body.defaultBone = bell;
  TubeStyle bellStyle;
  bellStyle.segments = 18;
  bellStyle.ringSpacing = 600 * k;
  addTube(body, sk, {root, bell, crown}, bellTex, 64, 64,
          {{P(0, 7900, 0), 0, 0}, {P(0, 8200, 0), 1900 * k, 1900 * k}, {P(0, 8700, 0), 2700 * k, 2700 * k},
           {P(0, 10000, 0), 2950 * k, 2950 * k}, {P(0, 11300, 0), 2450 * k, 2450 * k}, {P(0, 12300, 0), 1400 * k, 1400 * k},
           {P(0, 12750, 0), 0, 0}},
          bellStyle);
  TubeStyle crownStyle;
  crownStyle.segments = 8;
  crownStyle.strips = false;
  crownStyle.reference = {1, 0, 0};
  addTube(body, sk, {bell, crown}, bellTex, 64, 64,
          capsule({P(0, 12300, 0), P(0, 13400, -600), P(0, 14200, -1500)}, {160 * k, 120 * k, 40 * k}, {700 * k, 450 * k, 100 * k}),
          crownStyle);

  MeshBuild& eyeMesh = meshes[1];
  eyeMesh.defaultBone = eye;
  eyeMesh.packedSkin = true;
  TubeStyle eyeStyle;
  eyeStyle.segments = 14;
  eyeStyle.ringSpacing = 200 * k;
  eyeStyle.reference = {0, 1, 0};
  addTube(eyeMesh, sk, {eye}, eyeTex, 32, 32, ellipsoid(P(0, 10300, 2350), P(0, 0, 900), 850 * k, 900 * k, 10), eyeStyle);

  MeshBuild& arms = meshes[2];
  arms.defaultBone = root;
  arms.packedSkin = true;
  TubeStyle armStyle;
  armStyle.segments = 8;
  armStyle.ringSpacing = 450 * k;
  armStyle.vRepeat = 3;
  for (int t = 0; t < 4; ++t) {
    std::vector<Vec3> points{sk.bones[arm[t][0]].head + P(0, 600, 0)};
    for (int s = 0; s < 4; ++s) points.push_back(sk.bones[arm[t][s]].tail);
    addTube(arms, sk, {root, arm[t][0], arm[t][1], arm[t][2], arm[t][3]}, tentacleTex, 16, 64,
            capsule(points, {520 * k, 440 * k, 340 * k, 230 * k, 90 * k}, {520 * k, 440 * k, 340 * k, 230 * k, 90 * k}), armStyle);
  }

  auto armOf = [=](int b, int& t, int& s) {
    for (t = 0; t < 4; ++t) {
      for (s = 0; s < 4; ++s) {
        if (arm[t][s] == b) return true;
      }
    }
    return false;
  };
  // A tentacle segment bends outwards and back about the axis across its direction.
  auto bend = [](int t, double degrees) {
    const double a = kTwoPi * (t + 0.5) / 4;
    return Vec3{-std::sin(a) * degrees, 0, std::cos(a) * degrees};
  };
  AnimationPlan hover{"hover", 49, 0, [=](int b, double p) {
                        BonePose q;
                        int t = 0, s = 0;
                        if (b == root) q.offset = {0, 450 * k * wave(p), 0};
                        if (b == bell) q.scale = {1 + 0.06 * wave(p, 2), 1 - 0.04 * wave(p, 2), 1 + 0.06 * wave(p, 2)};
                        if (b == crown) q.rotation.x = 8 * wave(p, 1, 1);
                        if (armOf(b, t, s)) q.rotation = bend(t, 10 * wave(p, 1, -0.7 * s + t));
                        return q;
                      }};
  AnimationPlan drift{"drift", 65, 0, [=](int b, double p) {
                        BonePose q;
                        int t = 0, s = 0;
                        if (b == root) q.rotation = {10 * wave(p, 2), 360 * p, 0};
                        if (armOf(b, t, s)) q.rotation = bend(t, 6 + 8 * wave(p, 2, -0.9 * s));
                        return q;
                      }};
  AnimationPlan lash{"lash", 25, 0, [=](int b, double p) {
                       BonePose q;
                       int t = 0, s = 0;
                       const double strike = keys({{0, 0}, {0.3, -0.6}, {0.5, 1}, {0.8, 1}, {1, 0}}, p);
                       if (b == eye) q.scale = {1 + 0.2 * std::max(0.0, strike), 1 + 0.2 * std::max(0.0, strike), 1};
                       if (b == root) q.rotation.x = 15 * strike;
                       if (armOf(b, t, s)) q.rotation.x = (t == 0 || t == 1 ? -1 : 0.3) * 25 * strike;
                       return q;
                     }};
  AnimationPlan dive{"dive", 33, 0, [=](int b, double p) {
                       BonePose q;
                       int t = 0, s = 0;
                       if (b == root) {
                         q.rotation.x = 360 * p;
                         q.offset = {0, -2500 * k * std::sin(3.14159 * p), 0};
                       }
                       if (armOf(b, t, s)) q.rotation = bend(t, -20 * std::sin(3.14159 * p));
                       return q;
                     }};
  if (sets[0]) out.sets[0] = std::vector<AnimationPlan>{hover, drift};
  if (sets[1]) out.sets[1] = std::vector<AnimationPlan>{lash, hover};
  if (sets[2]) out.sets[2] = std::vector<AnimationPlan>{drift, hover};
  if (sets[3]) out.sets[3] = std::vector<AnimationPlan>{dive, lash};
  return out;
}

// ------------------------------------------------------------------------------------------
// Weapon: a sword (or an axe) standing on its pommel, with a tassel; 10 bones. The hilt is bound
// to the root at the origin without skin entries.

SampleModel makeWeapon(const Look& look, std::array<bool, 4> sets) {
  SampleModel out;
  const double k = look.size;
  const bool axe = look.variant == 1;
  auto P = [k](double x, double y, double z) { return Vec3{x * k, y * k, z * k}; };
  Skeleton& sk = out.build.skeleton;
  sk.rootRotation = {0, 35, axe ? 8.0 : 0.0};
  const int root = sk.add(0, P(0, 0, 0), P(0, 2000, 0));
  const int grip = sk.add(root, P(0, 2400, 0), P(0, 4800, 0));
  const int pommel = sk.add(grip, P(0, 2400, 0), P(0, 1900, 0));
  const int guard = sk.add(grip, P(0, 4900, 0), P(0, 5300, 0));
  std::array<int, 3> blade{};
  int parent = guard;
  for (int s = 0; s < 3; ++s) {
    blade[s] = sk.add(parent, P(0, 5300 + 3400 * s, 0), P(0, 5300 + 3400 * (s + 1), 0));
    parent = blade[s];
  }
  std::array<int, 3> tassel{};
  parent = pommel;
  for (int s = 0; s < 3; ++s) {
    tassel[s] = sk.add(parent, P(250 * s, 1900 - 550 * s, 0), P(250 * (s + 1), 1900 - 550 * (s + 1), 0));
    parent = tassel[s];
  }

  TextureSet& tex = out.build.textures;
  Ramp gem{rgb(look.second), 90};
  const int pal0 = addPalette(tex, {{{{190, 200, 215}}, {{215, 170, 60}}, {rgb(look.third)}, gem}});
  const int palCloth = addPalette(tex, {{{rgb(look.main)}, {{240, 220, 120}}, {}, {}}});
  const int bladeTex = addTexture(tex, addImage(tex, 32, 64, [&](int x, int y) {
                                    const double n = noise(look.seed, x, y, 4, 32);
                                    const int dx = std::abs(x % 16 - 8);  // 0 along the fuller in each face
                                    if (dx <= 1 && y > 6 && y < 52) return shadeIndex(0, 26 + n * 4 + ((y / 5) % 2 ? 8 : 0));
                                    return shadeIndex(0, 46 + n * 8 - dx);
                                  }),
                                  pal0);
  const int wrapTex = addTexture(tex, addImage(tex, 32, 32, [&](int x, int y) {
                                   return ((x + y) / 4) % 2 == 0 ? shadeIndex(2, 34 + (x + y) % 4 * 3) : shadeIndex(2, 18);
                                 }),
                                 pal0);
  const int goldTex = addTexture(tex, addImage(tex, 16, 16, [&](int x, int y) {
                                   return (x % 8 == 0 || y % 8 == 0) ? shadeIndex(1, 30) : shadeIndex(1, 44 + x % 5);
                                 }),
                                 pal0);
  const int gemTex = addTexture(tex, addImage(tex, 16, 16, [&](int x, int y) { return shadeIndex(3, 30 + (x * y) % 24); }), pal0);
  const int clothTex = addTexture(tex, addImage(tex, 16, 32, [&](int x, int y) {
                                    if (y > 26) return shadeIndex(1, 40 + (x % 3) * 6);
                                    return shadeIndex(0, 34 + ((x / 2) % 2) * 6);
                                  }),
                                  palCloth);

  std::vector<MeshBuild>& meshes = out.build.meshes;
  meshes.resize(3);
  MeshBuild& hilt = meshes[0];
  hilt.defaultBone = root;
  hilt.defaultBinding = true;
  TubeStyle gripStyle;
  gripStyle.segments = 8;
  gripStyle.ringSpacing = 500 * k;
  gripStyle.vRepeat = 3;
  if (axe) {
    addTube(hilt, sk, {root}, wrapTex, 32, 32, capsule({P(0, 1900, 0), P(0, 14200, 0)}, {280 * k, 280 * k}, {280 * k, 280 * k}), gripStyle);
  } else {
    addTube(hilt, sk, {root}, wrapTex, 32, 32, capsule({P(0, 2400, 0), P(0, 4800, 0)}, {300 * k, 300 * k}, {300 * k, 300 * k}), gripStyle);
    addBox(hilt, sk, {root}, goldTex, 16, 16, P(0, 5000, 0), P(1900, 220, 380), 2, false);
  }
  TubeStyle knob;
  knob.segments = 10;
  knob.strips = false;
  addTube(hilt, sk, {root}, goldTex, 16, 16, ellipsoid(P(0, 2050, 0), P(0, 380, 0), 420 * k, 420 * k, 6), knob);
  addTube(hilt, sk, {root}, gemTex, 16, 16, ellipsoid(P(0, axe ? 12300 : 5000, axe ? 300 : 420), P(0, 0, 200), 260 * k, 260 * k, 5), knob);

  MeshBuild& bladeMesh = meshes[1];
  bladeMesh.defaultBone = blade[0];
  TubeStyle bladeStyle;
  bladeStyle.segments = 4;
  bladeStyle.ringSpacing = 800 * k;
  bladeStyle.uShift = 0;
  if (axe) {
    bladeStyle.reference = {0, 1, 0};
    bladeStyle.uRepeat = 1;
    addTube(bladeMesh, sk, {blade[0], blade[1], blade[2]}, bladeTex, 32, 64,
            {{P(0, 12600, 0), 800 * k, 300 * k}, {P(1800, 12600, 0), 1300 * k, 140 * k}, {P(3600, 12600, 0), 2600 * k, 80 * k},
             {P(3900, 12600, 0), 2400 * k, 0}},
            bladeStyle);
    addTube(bladeMesh, sk, {blade[0], blade[1], blade[2]}, goldTex, 16, 16,
            ellipsoid(P(0, 14300, 0), P(0, 500, 0), 350 * k, 350 * k, 6), knob);
  } else {
    addTube(bladeMesh, sk, {guard, blade[0], blade[1], blade[2]}, bladeTex, 32, 64,
            {{P(0, 5200, 0), 130 * k, 700 * k}, {P(0, 9000, 0), 125 * k, 660 * k}, {P(0, 13600, 0), 110 * k, 600 * k},
             {P(0, 15900, 0), 0, 0}},
            bladeStyle);
  }

  MeshBuild& cloth = meshes[2];
  cloth.defaultBone = tassel[0];
  cloth.packedSkin = true;
  TubeStyle clothStyle;
  clothStyle.segments = 6;
  clothStyle.ringSpacing = 300 * k;
  std::vector<Vec3> points{sk.bones[pommel].tail};
  for (int s = 0; s < 3; ++s) points.push_back(sk.bones[tassel[s]].tail);
  addTube(cloth, sk, {pommel, tassel[0], tassel[1], tassel[2]}, clothTex, 16, 32,
          capsule(points, {110 * k, 140 * k, 200 * k, 260 * k}, {110 * k, 140 * k, 200 * k, 260 * k}), clothStyle);

  auto tasselIndex = [=](int b) {
    for (int s = 0; s < 3; ++s) {
      if (tassel[s] == b) return s;
    }
    return -1;
  };
  AnimationPlan spin{"spin", 49, 0, [=](int b, double p) {
                       BonePose q;
                       if (b == root) {
                         q.rotation.y = 360 * p;
                         q.offset = {0, 600 * k * (1 - std::cos(kTwoPi * p)), 0};
                       }
                       if (int s = tasselIndex(b); s >= 0) q.rotation.z = 25 * std::sin(kTwoPi * p);
                       return q;
                     }};
  AnimationPlan swing{"swing", 33, 0, [=](int b, double p) {
                        BonePose q;
                        if (b == root) q.rotation.z = 35 * wave(p);
                        if (int s = tasselIndex(b); s >= 0) q.rotation.z = -20 * wave(p, 1, -0.8 - 0.4 * s);
                        return q;
                      }};
  AnimationPlan wobble{"wobble", 25, 0, [=](int b, double p) {
                         BonePose q;
                         for (int s = 0; s < 3; ++s) {
                           if (b == blade[s]) q.rotation.z = 3 * wave(p, 2, -s);
                         }
                         if (b == grip) q.scale = {1 + 0.05 * wave(p, 2), 1, 1 + 0.05 * wave(p, 2)};
                         return q;
                       }};
  if (sets[0]) out.sets[0] = std::vector<AnimationPlan>{spin, swing, wobble};
  if (sets[1]) out.sets[1] = std::vector<AnimationPlan>{swing};
  if (sets[2]) out.sets[2] = std::vector<AnimationPlan>{spin};
  if (sets[3]) out.sets[3] = std::vector<AnimationPlan>{wobble};
  return out;
}

// ------------------------------------------------------------------------------------------
// Chest with a lid that opens on a hinge at the back, a latch, handles, feet and a tongue;
// 12 bones. The body and its bands are bound to the root at the origin without skin entries.

SampleModel makeChest(const Look& look, std::array<bool, 4> sets) {
  SampleModel out;
  const double k = look.size;
  auto P = [k](double x, double y, double z) { return Vec3{x * k, y * k, z * k}; };
  Skeleton& sk = out.build.skeleton;
  sk.rootRotation = {0, 28, 0};
  const int root = sk.add(0, P(0, 0, 0), P(0, 3000, 0));
  const int lid = sk.add(root, P(0, 4000, -2900), P(0, 4000, 2900));
  const int latch = sk.add(lid, P(0, 4000, 3000), P(0, 3200, 3000));
  std::array<int, 2> handle{};
  for (int s = 0; s < 2; ++s) handle[s] = sk.add(root, P((s == 0 ? 1 : -1) * 4300, 3300, 0), P((s == 0 ? 1 : -1) * 4700, 2500, 0));
  std::array<int, 4> feet{};
  for (int f = 0; f < 4; ++f) feet[f] = sk.add(root, P((f % 2 ? -1 : 1) * 3600, 600, (f < 2 ? 1 : -1) * 2200), P((f % 2 ? -1 : 1) * 3600, 0, (f < 2 ? 1 : -1) * 2200));
  std::array<int, 3> tongue{};
  int parent = root;
  for (int s = 0; s < 3; ++s) {
    tongue[s] = sk.add(parent, P(0, 3600, -1800 + 1200 * s), P(0, 3600, -600 + 1200 * s));
    parent = tongue[s];
  }

  TextureSet& tex = out.build.textures;
  const bool iron = look.variant == 1;
  const int pal0 = addPalette(tex, {{{rgb(look.third)}, {rgb(look.second)}, {{30, 25, 20}}, {{200, 60, 70}}}});
  const int woodTex = addTexture(tex, addImage(tex, 64, 64, [&](int x, int y) {
                                   const double grain = noise(look.seed, x * 0.3, y * 3.0, 3, 64);
                                   if (y % 16 == 0) return shadeIndex(2, 20);  // gaps between planks
                                   if (iron) return shadeIndex(1, 30 + grain * 10 + ((x % 16 == 3 && y % 8 == 4) ? 16 : 0));
                                   return shadeIndex(0, 30 + grain * 16 + ((y / 16) % 2) * 3);
                                 }),
                                 pal0);
  const int metalTex = addTexture(tex, addImage(tex, 16, 16, [&](int x, int y) {
                                    const bool rivet = (x % 8 - 4) * (x % 8 - 4) + (y % 8 - 4) * (y % 8 - 4) <= 2;
                                    return rivet ? shadeIndex(1, 58) : shadeIndex(1, 34 + (x + y) % 3 * 2);
                                  }),
                                  pal0);
  const int lockTex = addTexture(tex, addImage(tex, 16, 16, [&](int x, int y) {
                                   const int dx = x - 8, dy = y - 7;
                                   if (dx * dx + dy * dy <= 4 || (std::abs(dx) <= 0 && dy > 0 && dy < 5)) return shadeIndex(2, 4);
                                   return shadeIndex(1, 48 - std::abs(dx));
                                 }),
                                 pal0);
  const int fleshTex = addTexture(tex, plainImage(tex, look.seed + 1, 16, 3, 4, 16), pal0);

  std::vector<MeshBuild>& meshes = out.build.meshes;
  meshes.resize(3);
  MeshBuild& body = meshes[0];
  body.defaultBone = root;
  body.defaultBinding = true;
  addBox(body, sk, {root}, woodTex, 64, 64, P(0, 2300, 0), P(4200, 1700, 2800), 3, false);
  for (double x : {-2800.0, 2800.0}) addBox(body, sk, {root}, metalTex, 16, 16, P(x, 2300, 0), P(260, 1750, 2860), 1, false);
  for (int f = 0; f < 4; ++f) {
    const Vec3 h = sk.bones[feet[f]].head;
    addBox(body, sk, {feet[f]}, metalTex, 16, 16, Vec3{h.x, 300 * k, h.z}, P(450, 300, 450), 1, true);
  }
  TubeStyle handleStyle;
  handleStyle.segments = 6;
  handleStyle.strips = false;
  handleStyle.reference = {0, 1, 0};
  for (int s = 0; s < 2; ++s) {
    const double x = (s == 0 ? 1 : -1) * 4400;
    addTube(body, sk, {handle[s]}, metalTex, 16, 16, capsule({P(x, 2700, -900), P(x, 2600, 0), P(x, 2700, 900)}, {130 * k, 130 * k, 130 * k}, {130 * k, 130 * k, 130 * k}),
            handleStyle);
  }

  MeshBuild& lidMesh = meshes[1];
  lidMesh.defaultBone = lid;
  addBox(lidMesh, sk, {lid}, woodTex, 64, 64, P(0, 4400, 0), P(4250, 400, 2850), 3, true);
  TubeStyle roundTop;
  roundTop.segments = 16;
  roundTop.ringSpacing = 2200 * k;
  roundTop.reference = {0, 1, 0};
  roundTop.uShift = 0;
  addTube(lidMesh, sk, {lid}, woodTex, 64, 64,
          {{P(-4250, 4750, 0), 0, 0}, {P(-4250, 4750, 0), 1100 * k, 2850 * k}, {P(4250, 4750, 0), 1100 * k, 2850 * k}, {P(4250, 4750, 0), 0, 0}},
          roundTop);
  for (double x : {-2800.0, 2800.0}) {
    addTube(lidMesh, sk, {lid}, metalTex, 16, 16,
            {{P(x - 260, 4760, 0), 0, 0}, {P(x - 260, 4760, 0), 1160 * k, 2900 * k}, {P(x + 260, 4760, 0), 1160 * k, 2900 * k}, {P(x + 260, 4760, 0), 0, 0}},
            roundTop);
  }
  addBox(lidMesh, sk, {latch}, lockTex, 16, 16, P(0, 3700, 2900), P(520, 620, 130), 1, false);

  MeshBuild& tongueMesh = meshes[2];
  tongueMesh.defaultBone = tongue[0];
  tongueMesh.packedSkin = true;
  TubeStyle tongueStyle;
  tongueStyle.segments = 8;
  tongueStyle.ringSpacing = 400 * k;
  tongueStyle.reference = {0, 1, 0};
  addTube(tongueMesh, sk, {tongue[0], tongue[1], tongue[2]}, fleshTex, 16, 16,
          capsule({P(0, 3650, -1900), P(0, 3750, 0), P(0, 3700, 1700)}, {220 * k, 260 * k, 200 * k}, {900 * k, 1000 * k, 700 * k}), tongueStyle);

  auto tongueIndex = [=](int b) {
    for (int s = 0; s < 3; ++s) {
      if (tongue[s] == b) return s;
    }
    return -1;
  };
  AnimationPlan idle{"idle", 33, 0, [=](int b, double p) {
                       BonePose q;
                       if (b == root) q.scale = {1, 1 + 0.015 * wave(p), 1};
                       if (b == latch) q.rotation.x = 6 * wave(p);
                       return q;
                     }};
  AnimationPlan open{"open", 49, 0, [=](int b, double p) {
                       BonePose q;
                       const double lift = keys({{0, 0}, {0.1, 0}, {0.4, 1}, {0.75, 1}, {1, 0}}, p);
                       if (b == lid) q.rotation.x = -105 * lift;
                       if (b == latch) q.rotation.x = 30 * lift;
                       if (b == handle[0] || b == handle[1]) q.rotation.x = 10 * std::sin(kTwoPi * p);
                       if (int s = tongueIndex(b); s >= 0) q.rotation.x = -12 * lift * (s + 1) * wave(p, 3);
                       return q;
                     }};
  AnimationPlan chomp{"chomp", 33, 0, [=](int b, double p) {
                        BonePose q;
                        const double bite = std::abs(std::sin(kTwoPi * p));
                        if (b == root) q.offset = {0, 700 * k * std::abs(std::sin(3.14159 * p)), 0};
                        if (b == lid) q.rotation.x = -45 * bite;
                        if (int s = tongueIndex(b); s >= 0) q.rotation.x = (s == 0 ? -15 : 20) * wave(p, 2, s);
                        for (int f = 0; f < 4; ++f) {
                          if (b == feet[f]) q.scale = {1, 1 - 0.3 * std::abs(std::sin(3.14159 * p)), 1};
                        }
                        return q;
                      }};
  if (sets[0]) out.sets[0] = std::vector<AnimationPlan>{idle, open, chomp};
  if (sets[1]) out.sets[1] = std::vector<AnimationPlan>{chomp};
  if (sets[2]) out.sets[2] = std::vector<AnimationPlan>{idle};
  if (sets[3]) out.sets[3] = std::vector<AnimationPlan>{open};
  return out;
}

}  // namespace sample
