/*
 * Turns a model and an animation state into posed vertices and normals. computePose first builds a
 * world matrix for each bone, in index order, from either the rest values or the animated channel
 * values, and stores it in the pose tables. The skinning functions then only read those tables, so
 * the bone loop has to finish before them. Each mesh keeps its own output buffers in posed, while
 * the model is only read.
 */
#include "pose/pose.h"

#include "formats/bytes/units.h"

namespace {

// The local transform values of one bone, before they become floats.
struct LocalValues {
  double rotation[3];
  double translation[3];
  double scale[3];
};

// Relies on the three axis channels of each kind having consecutive numbers: axis 2 reads
// kRotationX + 2. computePose asks only for bones below animatedBoneCount.
LocalValues channelValues(const AnimationState& state, uint32_t bone) {
  LocalValues v;
  for (uint32_t axis = 0; axis < 3; ++axis) {
    v.rotation[axis] = channelRotationRadians(channelValue(state, bone, zva::kRotationX + axis));
    v.translation[axis] = channelTranslation(channelValue(state, bone, zva::kTranslationX + axis));
    v.scale[axis] = channelScale(channelValue(state, bone, zva::kScaleX + axis));
  }
  return v;
}

LocalValues restValues(const Bone& bone) {
  LocalValues v;
  for (int axis = 0; axis < 3; ++axis) {
    v.rotation[axis] = bone.rotation[axis];
    v.translation[axis] = bone.translation[axis];
    v.scale[axis] = bone.scale[axis];
  }
  return v;
}

float f(double value) { return static_cast<float>(value); }

// A direction carried by m: the point transform without m's translation.
Vec3f carry(const Matrix4& m, const Vec3f& v) {
  // Going through the full transform and subtracting the translation keeps that transform's float
  // rounding; summing the 3x3 part directly could differ in the last bits.
  const Vec3f p = transformPoint(m, v.x, v.y, v.z);
  return Vec3f{p.x - m.m[12], p.y - m.m[13], p.z - m.m[14]};
}

Vec3f influenceOffset(const Influence& influence) {
  return Vec3f{influence.offsetX, influence.offsetY, influence.offsetZ};
}

}  // namespace

void computePose(PoseTables& pose, PosedModel& posed, const Model& model, const AnimationState& state,
                 PoseParts parts) {
  const bool animated = state.frameCounter != 0;
  for (uint32_t b = 0; b < model.boneCount; ++b) {
    Matrix4 m;
    if (b == 0) {
      identityMatrix(m);
    } else {
      // The parent's entry must already hold this pass's matrix, so a parent needs a lower index
      // than its child. Bone 0 is the root and its parent field is not read.
      m = pose.poseMatrices[model.bones[b].parent];
    }
    const LocalValues v = animated && b < state.animatedBoneCount ? channelValues(state, b)
                                                                 : restValues(model.bones[b]);
    // Each step multiplies on the right, so a point meets the factors in reverse: rotation about
    // X, then Y, then Z, then scale, translation and the parent's matrix.
    m = postTranslate(m, f(v.translation[0]), f(v.translation[1]), f(v.translation[2]));
    m = postScale(m, f(v.scale[0]), f(v.scale[1]), f(v.scale[2]));
    m = multiplyMatrix(m, rotationZ(f(v.rotation[2])));
    m = multiplyMatrix(m, rotationY(f(v.rotation[1])));
    m = multiplyMatrix(m, rotationX(f(v.rotation[0])));
    pose.poseMatrices[b] = m;
    pose.jointPositions[b] = transformPoint(m, 0.0f, 0.0f, 0.0f);
  }
  posed.meshes.resize(model.meshes.size());
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const Mesh& mesh = model.meshes[m];
    PosedMesh& out = posed.meshes[m];
    // The loaded values stand for any entry the skin tables do not reach.
    if (out.vertices.size() != mesh.vertices.size()) out.vertices = mesh.vertices;
    skinPositions(pose, mesh.vertexCount, mesh.vertexSkins, out.vertices.data());
    // Leaves out.normals as an earlier pass left it, or empty if there was none.
    if (parts == PoseParts::PositionsOnly) continue;
    if (out.normals.size() != mesh.normals.size()) out.normals = mesh.normals;
    skinNormals(pose, mesh.normalCount, mesh.normalSkins, out.normals.data());
  }
}

void skinPositions(const PoseTables& pose, uint32_t count, const SkinTable& skins, Vec3d* out) {
  for (uint32_t j = 0; j < count; ++j) {
    const SkinRecord& skin = skins.records[j];
    const Influence* influence = skins.influences.data() + skin.first;
    Vec3f p;
    if (skin.influenceCount == 1) {
      // One influence: the full transform, whatever the weight says.
      const Vec3f o = influenceOffset(influence[0]);
      p = transformPoint(pose.poseMatrices[influence[0].boneIndex], o.x, o.y, o.z);
    } else {
      for (int i = 0; i < skin.influenceCount; ++i) {
        const Vec3f o = influenceOffset(influence[i]);
        const Vec3f q = transformPoint(pose.poseMatrices[influence[i].boneIndex], o.x, o.y, o.z);
        // A weight of 2500 gives 0.25. The sum is not divided by the total weight, so weights of
        // 5000 and 2500 yield 0.75 of a shared position.
        const float w = f(influence[i].weight) / 10000.0f;
        p.x = p.x + w * q.x;
        p.y = p.y + w * q.y;
        p.z = p.z + w * q.z;
      }
    }
    out[j] = Vec3d{p.x, p.y, p.z};
  }
}

void skinNormals(const PoseTables& pose, uint32_t count, const SkinTable& skins, Vec3d* out) {
  for (uint32_t j = 0; j < count; ++j) {
    const SkinRecord& skin = skins.records[j];
    const Influence* influence = skins.influences.data() + skin.first;
    Vec3f n;
    if (skin.influenceCount == 1) {
      n = normalized(carry(pose.poseMatrices[influence[0].boneIndex], influenceOffset(influence[0])));
    } else if (skin.influenceCount > 1) {
      for (int i = 0; i < skin.influenceCount; ++i) {
        // Unit length first, so that the weight alone, not the length of the offset, sets the
        // influence's share.
        const Vec3f u = normalized(influenceOffset(influence[i]));
        const Vec3f q = carry(pose.poseMatrices[influence[i].boneIndex], u);
        const float w = f(influence[i].weight) / 10000.0f;
        // The order of influences matters: with unscaled, unrotated bones, weights of 5000 and
        // directions (1,0,0) then (0,1,0), n goes from (1,0,0) to (1,0.5,0), normalized to about
        // (0.894,0.447,0).
        n.x = n.x + w * q.x;
        n.y = n.y + w * q.y;
        n.z = n.z + w * q.z;
        // Normalized after every addition: the first weighted term enters at full length.
        n = normalized(n);
      }
      n = normalized(n);
    }
    out[j] = Vec3d{n.x, n.y, n.z};
  }
}
