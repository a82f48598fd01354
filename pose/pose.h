// The pose pass: one world matrix and joint position per bone, then every vertex and normal of
// every mesh skinned by the bones its skin record names.
//
// The arithmetic is fixed to the last rounding step: channel values are turned into radians,
// model units and factors in double precision, everything after that is single precision with
// each product and sum rounded on its own (the library is built without floating-point
// contraction). Bone, parent and skin bone indices are not checked here: loadModel keeps them
// below kPoseTableSize and the influence counts at most MaxInfluences.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "formats/anim/animation.h"
#include "pose/matrix.h"
#include "formats/model/model.h"

// The pose tables, one entry per bone. Both start all zero; a pass rewrites the entries of bones
// 0 to boneCount - 1 and leaves the rest.
struct PoseTables {
  std::array<Matrix4, kPoseTableSize> poseMatrices{};
  std::array<Vec3f, kPoseTableSize> jointPositions{};
};

// What the pose pass makes of one mesh: its skinned vertices and normals, as many as the mesh
// loaded. Entries the mesh's counts leave out keep the loaded values.
struct PosedMesh {
  std::vector<Vec3d> vertices;
  std::vector<Vec3d> normals;
};

// The pass's output for a whole model, mesh by mesh; the model itself stays as loaded.
struct PosedModel {
  std::vector<PosedMesh> meshes;
};

// Which tables a pass writes. Skipping the normals saves a third of the work for a caller that
// compares positions only; the positions are the same either way.
enum class PoseParts { PositionsAndNormals, PositionsOnly };

// One full pass over model: the bone pass (rest values, or the channel values of the state's
// animation for bones below animatedBoneCount while frameCounter is not 0), then skinPositions and
// skinNormals for every mesh into posed (sized to the model's meshes on first use).
void computePose(PoseTables& pose, PosedModel& posed, const Model& model, const AnimationState& state,
                 PoseParts parts = PoseParts::PositionsAndNormals);

// out[i] := the skinned position of record i of skins (i < count): the bone's transform of the
// offset for one influence, else the weighted sum (weights / 10000) of each influence's
// transform; (0, 0, 0) for no influences.
void skinPositions(const PoseTables& pose, uint32_t count, const SkinTable& skins, Vec3d* out);

// out[i] := the skinned normal of record i of skins (i < count): each influence's unit direction
// carried by the rotation and scale of its bone; with several influences the running weighted sum
// is normalized after every addition, then once more at the end.
void skinNormals(const PoseTables& pose, uint32_t count, const SkinTable& skins, Vec3d* out);
