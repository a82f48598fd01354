#pragma once
// The import's skeleton: the skin's joints as the model file's bones, each parent before its
// child, with their rest values as read (which a base may snap, import/base_snap.h) and rounded
// to the file's units; then the rest pose the pose pass makes of the rounded values, which the
// skin records and the clips are measured against.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "export/matrix4d.h"
#include "formats/model/model_writer.h"
#include "import/import_scene.h"
#include "pose/pose.h"

// A bone's local values: translation (units), scale, and rotation as angles about X, Y and Z
// (R = Rz * Ry * Rx), in radians.
struct Decomposed {
  std::array<double, 3> angle{};
  std::array<double, 3> t{};
  std::array<double, 3> s{};
};

// A local matrix T * S * R taken apart. Refuses, naming `what`, what a bone cannot hold: values
// that are not finite, a scale of 0, negative or of 16 and more, a shear.
Decomposed decompose(const gltf::Mat& local, const std::string& what);

struct RestBone {
  Decomposed read;  // as read
  WriterBone bone;  // rounded to the file's units
};

struct ImportSkeleton {
  std::vector<int> jointNode;               // per bone, the joint's node
  std::vector<uint16_t> parent;             // per bone (0 for the root)
  std::vector<RestBone> rest;               // per bone
  std::vector<int> boneOfJoint;             // per skin joint
  std::vector<gltf::Mat> jointInverseBind;  // per skin joint
};

// The bones of the scene's skin, none without one; `unroot` takes the scene's world to the model
// frame. Bones follow the bone numbers the export recorded when they number the joints with each
// parent first; otherwise the joints' order, each parent moved before its child. An editor's joint
// that only places the joint below it (the same recorded number) is folded into that bone.
ImportSkeleton readSkeleton(const ImportScene& scene, const gltf::Mat& unroot);

// Bone b's matrix in the model frame (its joint's world matrix after `unroot`) into model[b], and
// its matrix under its parent bone, whose model matrix is already there, into `local`. False when
// the parent's matrix has no inverse.
bool boneLocal(const ImportSkeleton& skeleton, const std::vector<gltf::Mat>& worlds, const gltf::Mat& unroot, size_t b,
               std::vector<gltf::Mat>& model, gltf::Mat& local);

// The rounded bones' rest pose as the pose pass makes it.
struct RestPose {
  std::vector<gltf::Mat> matrix;   // per bone
  std::vector<gltf::Mat> inverse;  // per bone
  PoseTables tables;               // the same matrices as the pose pass holds them
};
RestPose restPose(const ImportSkeleton& skeleton);
