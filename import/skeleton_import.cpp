#include "import/skeleton_import.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "export/clip_sampling.h"
#include "formats/bytes/fixed_point.h"
#include "formats/bytes/units.h"
#include "formats/model/model_format.h"
#include "import/refusal.h"

namespace mf = model_format;

namespace {

// The bone rest units are the model reader's (formats/bytes/units.h); here rounded to the field.
int16_t restRotation(double radians, const std::string& what) { return fitShort(restRotationCode(radians), what); }
uint16_t restScale(double scale) { return static_cast<uint16_t>(std::nearbyint(fixed12Code(scale))); }

// Which joint is which bone: the joints kept as bones, each one's parent joint, and the order.
struct BoneOrder {
  std::vector<int> jointNode;    // per bone
  std::vector<int> boneOfJoint;  // per skin joint
  std::vector<int> parentJoint;  // per skin joint, its nearest kept ancestor, or -1
  std::vector<size_t> keptJoints;
};

BoneOrder orderBones(const ImportScene& s, const SceneSkin& skin) {
  const size_t n = skin.joints.size();
  std::map<int, size_t> jointIndex;
  for (size_t j = 0; j < n; ++j) jointIndex.emplace(skin.joints[j], j);
  auto nearestJointAbove = [&](size_t j, const std::vector<bool>& among) {
    for (int a = s.nodes[static_cast<size_t>(skin.joints[j])].parent; a >= 0; a = s.nodes[static_cast<size_t>(a)].parent) {
      auto it = jointIndex.find(a);
      if (it != jointIndex.end() && among[it->second]) return static_cast<int>(it->second);
    }
    return -1;
  };
  // An editor that makes a bone of every node of the tree hands a bone's placing node back as a
  // joint of its own, with the bone's number: that joint and the one below it are one bone.
  std::vector<std::optional<int64_t>> number(n);
  for (size_t j = 0; j < n; ++j) number[j] = s.nodes[static_cast<size_t>(skin.joints[j])].boneNumber;
  std::vector<bool> kept(n, true);
  std::vector<int> sameBone(n, -1);  // per folded joint, the joint below that holds its bone
  for (size_t j = 0; j < n; ++j) {
    const int a = nearestJointAbove(j, std::vector<bool>(n, true));
    if (a >= 0 && number[j] && number[static_cast<size_t>(a)] == number[j] && sameBone[static_cast<size_t>(a)] < 0) {
      kept[static_cast<size_t>(a)] = false;
      sameBone[static_cast<size_t>(a)] = static_cast<int>(j);
    }
  }
  BoneOrder o;
  o.parentJoint.assign(n, -1);
  int root = -1;
  for (size_t j = 0; j < n; ++j) {
    if (!kept[j]) continue;
    o.keptJoints.push_back(j);
    o.parentJoint[j] = nearestJointAbove(j, kept);
    if (o.parentJoint[j] < 0) {
      if (root >= 0) refuse("skin: joints " + std::to_string(root) + " and " + std::to_string(j) + " are both roots; the file's skeleton has one");
      root = static_cast<int>(j);
    }
  }
  // Bones in the recorded bone numbers when they number the kept joints 0 to m - 1 with each
  // parent first; otherwise in joint order, each parent moved before its child.
  const size_t m = o.keptJoints.size();
  bool byNumber = true;
  for (size_t j : o.keptJoints) {
    if (!number[j] || *number[j] < 0 || static_cast<size_t>(*number[j]) >= m ||
        (o.parentJoint[j] >= 0 && !(number[static_cast<size_t>(o.parentJoint[j])] < number[j]))) {
      byNumber = false;
    }
  }
  if (byNumber) {
    std::set<int64_t> distinct;
    for (size_t j : o.keptJoints) distinct.insert(*number[j]);
    byNumber = distinct.size() == m;
  }
  o.boneOfJoint.assign(n, -1);
  if (byNumber) {
    std::vector<size_t> sorted = o.keptJoints;
    std::sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) { return *number[a] < *number[b]; });
    for (size_t j : sorted) {
      o.boneOfJoint[j] = static_cast<int>(o.jointNode.size());
      o.jointNode.push_back(skin.joints[j]);
    }
  } else {
    std::function<void(size_t)> place = [&](size_t j) {
      if (o.boneOfJoint[j] >= 0) return;
      if (o.parentJoint[j] >= 0) place(static_cast<size_t>(o.parentJoint[j]));
      o.boneOfJoint[j] = static_cast<int>(o.jointNode.size());
      o.jointNode.push_back(skin.joints[j]);
    };
    for (size_t j : o.keptJoints) place(j);
  }
  for (size_t j = 0; j < n; ++j) {
    if (kept[j]) continue;
    size_t below = j;
    while (!kept[below]) below = static_cast<size_t>(sameBone[below]);
    o.boneOfJoint[j] = o.boneOfJoint[below];
  }
  return o;
}

}  // namespace

Decomposed decompose(const gltf::Mat& local, const std::string& what) {
  for (double e : local) {
    if (!std::isfinite(e)) refuse(what + ": a transform that is not finite");
  }
  Decomposed d;
  for (int i = 0; i < 3; ++i) d.t[i] = local[12 + i];
  // local = T * S * R: row i of the linear part is s_i times row i of R.
  double r[3][3];
  for (int i = 0; i < 3; ++i) {
    const double len = std::sqrt(local[i] * local[i] + local[4 + i] * local[4 + i] + local[8 + i] * local[8 + i]);
    d.s[i] = len;
    if (!(len > 0) || !std::isfinite(len)) refuse(what + ": a scale of 0, which the bone transform cannot turn back");
    for (int c = 0; c < 3; ++c) r[i][c] = local[4 * c + i] / len;
  }
  if (gltf::det3(local) < 0) refuse(what + ": a negative scale, which the file's scales (0 to 16) cannot hold");
  for (int i = 0; i < 3; ++i) {
    if (d.s[i] >= 16.0) refuse(what + ": a scale of " + std::to_string(d.s[i]) + ", past the file's largest (under 16)");
    for (int j = 0; j < 3; ++j) {
      const double dot = r[i][0] * r[j][0] + r[i][1] * r[j][1] + r[i][2] * r[j][2];
      if (std::fabs(dot - (i == j ? 1.0 : 0.0)) > 1e-3) refuse(what + ": a shear, which the bone transform (translate, scale, rotate) cannot hold");
    }
  }
  d.angle[1] = std::asin(std::clamp(-r[2][0], -1.0, 1.0));
  if (std::fabs(r[2][0]) < 1 - 1e-12) {
    d.angle[0] = std::atan2(r[2][1], r[2][2]);
    d.angle[2] = std::atan2(r[1][0], r[0][0]);
  } else {
    // Gimbal lock: only angle X - Z (or X + Z) is fixed; put it all on X.
    d.angle[2] = 0;
    d.angle[0] = std::atan2(-r[1][2], r[1][1]);
  }
  return d;
}

bool boneLocal(const ImportSkeleton& skeleton, const std::vector<gltf::Mat>& worlds, const gltf::Mat& unroot, size_t b,
               std::vector<gltf::Mat>& model, gltf::Mat& local) {
  model[b] = gltf::multiply(unroot, worlds[static_cast<size_t>(skeleton.jointNode[b])]);
  local = model[b];
  if (b == 0) return true;
  gltf::Mat parentInverse;
  if (!gltf::invertAffine(model[skeleton.parent[b]], parentInverse)) return false;
  local = gltf::multiply(parentInverse, model[b]);
  return true;
}

ImportSkeleton readSkeleton(const ImportScene& s, const gltf::Mat& unroot) {
  ImportSkeleton k;
  if (!s.skin) return k;
  const SceneSkin& skin = *s.skin;
  const size_t n = skin.joints.size();
  if (n > kPoseTableSize) refuse("skin: " + std::to_string(n) + " joints, past the file's 512 bones");
  if (n == 0) return k;
  BoneOrder order = orderBones(s, skin);
  if (skin.inverseBinds.size() < n) refuse("skin: " + std::to_string(skin.inverseBinds.size()) + " inverse bind matrices for " + std::to_string(n) + " joints");
  k.jointInverseBind.assign(skin.inverseBinds.begin(), skin.inverseBinds.begin() + static_cast<std::ptrdiff_t>(n));
  const size_t m = order.keptJoints.size();
  k.parent.assign(m, 0);
  for (size_t j : order.keptJoints) {
    const auto b = static_cast<size_t>(order.boneOfJoint[j]);
    k.parent[b] = order.parentJoint[j] < 0 ? 0 : static_cast<uint16_t>(order.boneOfJoint[static_cast<size_t>(order.parentJoint[j])]);
  }
  k.jointNode = std::move(order.jointNode);
  k.boneOfJoint = std::move(order.boneOfJoint);
  // Rest values from the joints' rest matrices in the model frame.
  const std::vector<gltf::Mat> w = worldMatrices(s, restTransforms(s));
  std::vector<gltf::Mat> model(m);
  for (size_t b = 0; b < m; ++b) {
    gltf::Mat local;
    if (!boneLocal(k, w, unroot, b, model, local)) refuse("bone " + std::to_string(k.parent[b]) + ": a rest matrix without inverse");
    const std::string what = "bone " + std::to_string(b);
    RestBone& r = k.rest.emplace_back();
    r.read = decompose(local, what + " rest");
    r.bone.parent = k.parent[b];
    for (int i = 0; i < 3; ++i) {
      r.bone.rotation[i] = restRotation(r.read.angle[i], what + " rotation");
      r.bone.translation[i] = fitShort(r.read.t[i], what + " translation");
      r.bone.scale[i] = restScale(r.read.s[i]);
    }
  }
  return k;
}

RestPose restPose(const ImportSkeleton& skeleton) {
  RestPose out;
  const size_t m = skeleton.rest.size();
  if (m == 0) return out;
  Model bonesOnly;
  bonesOnly.boneCount = static_cast<uint32_t>(m);
  for (const RestBone& r : skeleton.rest) {
    // As the loader turns them.
    Bone& loaded = bonesOnly.bones.emplace_back();
    loaded.parent = r.bone.parent;
    for (int i = 0; i < 3; ++i) {
      loaded.rotation[i] = restRotationRadians(r.bone.rotation[i]);
      loaded.translation[i] = static_cast<float>(r.bone.translation[i]);
      loaded.scale[i] = static_cast<float>(fixed12ToReal(r.bone.scale[i]));
    }
  }
  sampleClip(bonesOnly, {}, false, [&](const TickPose& pose) {
    for (size_t b = 0; b < pose.boneMatrices.size(); ++b) {
      out.matrix.push_back(gltf::fromFloats(pose.boneMatrices[b]));
      out.tables.poseMatrices[b] = pose.boneMatrices[b];
    }
  });
  for (size_t b = 0; b < m; ++b) {
    gltf::Mat inv;
    if (!gltf::invertAffine(out.matrix[b], inv)) refuse("bone " + std::to_string(b) + ": a rest matrix without inverse");
    out.inverse.push_back(inv);
  }
  return out;
}
