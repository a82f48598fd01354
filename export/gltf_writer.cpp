/*
 * Turns a Scene whose bones, primitives and clips are already computed into a glTF 2.0 document,
 * handed back either as one GLB or as a list of named files. Both ways run the same build, whose
 * steps append JSON entries and binary data to one shared Document. Entries refer to each other by
 * their index in the document's lists, so a step can only use what an earlier step has appended:
 * nodes and materials come before the meshes that name them, and bone nodes keep fixed positions
 * that the skin and the animations compute instead of looking up.
 */
#include "export/gltf_writer.h"

#include <map>

#include "export/gltf_document.h"
#include "output/output_check.h"

namespace gltf {

namespace {

// Quaternion in glTF's x, y, z, w order: sin 90° = 1 on x and cos 90° = 0 for w make a half turn,
// which takes (1, 2, 3) to (1, -2, -3).
constexpr std::array<double, 4> kHalfTurnX = {1, 0, 0, 0};
// Holds because addRootAndBones appends the root before any other node; addSkin names it by this
// constant.
constexpr int kRootNode = 0;

// Appends the root, then an outer and an inner node per bone, so bone b sits at 1 + 2b and 2 + 2b:
// bone 3 at 7 and 8. outerNode and innerNode have to agree with this layout, and a node appended
// between them would shift every later bone's references.
int addRootAndBones(Document& doc, const Scene& scene) {
  // At 10000 units per metre the scale is 0.0001, so a length of 25000 units comes out as 2.5 m.
  // unitsPerMetre must not be zero.
  const double scale = 1.0 / scene.unitsPerMetre;
  const int root = append(doc, "nodes", {{"name", "model"}, {"rotation", kHalfTurnX}, {"scale", {scale, scale, scale}}});
  for (uint32_t b = 0; b < scene.bones.size(); ++b) {
    const BoneLocal& p = scene.bones[b].rest;
    nlohmann::json outer = {{"name", "bone " + std::to_string(b) + " place"},
                            {"translation", std::vector<double>(p.t.begin(), p.t.end())},
                            {"scale", std::vector<double>(p.s.begin(), p.s.end())},
                            {"children", {innerNode(b)}},
                            {"extras", {{"bone", b}}}};
    append(doc, "nodes", std::move(outer));
    append(doc, "nodes", {{"name", "bone " + std::to_string(b)},
                          {"rotation", std::vector<double>(p.q.begin(), p.q.end())},
                          {"extras", {{"bone", b}}}});
  }
  // Bones are linked in a second pass, when every node exists, so a parent may have a higher
  // number than its child. The reference is taken only now because appending can move the array's
  // elements.
  nlohmann::json& all = doc.json["nodes"];
  for (uint32_t b = 0; b < scene.bones.size(); ++b) {
    const int parent = scene.bones[b].parent;
    // A child hangs under its parent's inner node, the end of the parent's translation, scale and
    // rotation; a negative parent means the root.
    nlohmann::json& children = all[parent < 0 ? root : innerNode(static_cast<uint32_t>(parent))]["children"];
    // The list is created with its first child, so a leaf bone has no "children" at all: glTF does
    // not allow an empty one.
    if (children.is_null()) children = nlohmann::json::array();
    children.push_back(outerNode(b));
  }
  return root;
}

// The images, their textures and materials; texture number -> material. With `imageFiles`, each
// image is named by its file beside the document instead of held in the buffer.
std::map<uint32_t, int> addMaterials(Document& doc, const Scene& scene, const std::vector<std::string>* imageFiles) {
  std::map<uint32_t, int> material;
  for (size_t i = 0; i < scene.images.size(); ++i) {
    const Image& image = scene.images[i];
    const std::string name = "texture " + std::to_string(image.texture);
    nlohmann::json entry = {{"name", name}, {"extras", {{"texture", image.texture}}}};
    if (imageFiles != nullptr) {
      entry["uri"] = fileNameUri((*imageFiles)[i]);
    } else {
      entry["bufferView"] = addView(doc, image.png, 0);
    }
    entry["mimeType"] = "image/png";
    const int index = append(doc, "images", std::move(entry));
    // One sampler, made with the first image, serves every texture as number 0; a scene without
    // images gets none.
    if (!doc.json.contains("samplers")) {
      // As the viewer uploads: linear both ways, no mipmaps, repeat.
      append(doc, "samplers", {{"magFilter", 9729}, {"minFilter", 9729}, {"wrapS", 10497}, {"wrapT", 10497}});
    }
    const int texture = append(doc, "textures", {{"name", name}, {"sampler", 0}, {"source", index}});
    nlohmann::json m = {{"name", name},
                        {"pbrMetallicRoughness",
                         {{"baseColorTexture", {{"index", texture}}}, {"metallicFactor", 0.0}, {"roughnessFactor", 1.0}}}};
    // The viewer blends every texel by its alpha; only textures that have such texels need it.
    if (image.translucent) m["alphaMode"] = "BLEND";
    material[image.texture] = append(doc, "materials", std::move(m));
  }
  return material;
}

// glTF pairs the matrices with the joints list by position, so both are filled in bone order and
// joint number b means bone b. The inner node is the joint because it carries the bone's whole
// transform.
int addSkin(Document& doc, const Scene& scene) {
  std::vector<float> matrices;
  nlohmann::json joints = nlohmann::json::array();
  for (uint32_t b = 0; b < scene.inverseBind.size(); ++b) {
    matrices.insert(matrices.end(), scene.inverseBind[b].begin(), scene.inverseBind[b].end());
    joints.push_back(innerNode(b));
  }
  const int accessor = addFloatAccessor(doc, matrices, 16, "MAT4", 0, false);
  return append(doc, "skins", {{"name", "skeleton"}, {"inverseBindMatrices", accessor}, {"joints", joints}, {"skeleton", kRootNode}});
}

// Writes one primitive's vertex data and indices and returns its JSON. `sets` is the number of
// JOINTS/WEIGHTS pairs, zero for a model without a skin.
nlohmann::json addPrimitive(Document& doc, const Primitive& p, int sets, int material) {
  nlohmann::json attributes;
  // glTF demands the minimum and maximum of POSITION, the one attribute here passed with true.
  attributes["POSITION"] = addFloatAccessor(doc, p.positions, 3, "VEC3", kArrayBuffer, true);
  attributes["NORMAL"] = addFloatAccessor(doc, p.normals, 3, "VEC3", kArrayBuffer, false);
  const size_t count = p.vertex.size();
  // The mesh vertex and normal of each glTF vertex, also as a second texel set: an editor that
  // drops a primitive's extras keeps its texel sets through every split and reorder. Set 0 is
  // there (zero where untextured) since sets are numbered without gaps.
  std::vector<float> identities(2 * count);
  for (size_t i = 0; i < count; ++i) {
    identities[2 * i] = static_cast<float>(p.vertex[i]);
    identities[2 * i + 1] = static_cast<float>(p.normal[i]);
  }
  attributes["TEXCOORD_0"] = addFloatAccessor(doc, p.texture >= 0 ? p.texcoords : std::vector<float>(2 * count, 0.0f), 2, "VEC2", kArrayBuffer, false);
  attributes["TEXCOORD_1"] = addFloatAccessor(doc, identities, 2, "VEC2", kArrayBuffer, false);
  // Influences stored per vertex, laid out vertex after vertex; zero when there are no vertices or
  // no joints, which skips the loop. Otherwise it must be at least 4 * sets.
  const size_t slots = count > 0 ? p.joints.size() / count : 0;
  for (int set = 0; set < sets && slots > 0; ++set) {
    std::vector<uint16_t> joints(4 * count, 0);
    std::vector<float> weights(4 * count, 0.0f);
    for (size_t i = 0; i < count; ++i) {
      for (size_t k = 0; k < 4; ++k) {
        // With 8 slots, vertex 3, set 1 and k = 2 read entry 8 * 3 + 4 * 1 + 2 = 30.
        joints[4 * i + k] = p.joints[slots * i + 4 * static_cast<size_t>(set) + k];
        weights[4 * i + k] = p.weights[slots * i + 4 * static_cast<size_t>(set) + k];
      }
    }
    const int jointView = addView(doc, {reinterpret_cast<const uint8_t*>(joints.data()), joints.size() * 2}, kArrayBuffer);
    attributes["JOINTS_" + std::to_string(set)] = addAccessor(doc, jointView, kUnsignedShort, count, "VEC4");
    attributes["WEIGHTS_" + std::to_string(set)] = addFloatAccessor(doc, weights, 4, "VEC4", kArrayBuffer, false);
  }
  int indices = -1;
  // The limit keeps the largest 16-bit index at 65534: glTF forbids 65535, the primitive restart
  // value, as an index. From 65536 vertices on, the indices take 32 bits.
  if (count <= 65535) {
    std::vector<uint16_t> small(p.indices.begin(), p.indices.end());
    const int view = addView(doc, {reinterpret_cast<const uint8_t*>(small.data()), small.size() * 2}, kElementArrayBuffer);
    indices = addAccessor(doc, view, kUnsignedShort, small.size(), "SCALAR");
  } else {
    const int view = addView(doc, {reinterpret_cast<const uint8_t*>(p.indices.data()), p.indices.size() * 4}, kElementArrayBuffer);
    indices = addAccessor(doc, view, kUnsignedInt, p.indices.size(), "SCALAR");
  }
  // Which mesh vertex and normal each glTF vertex stands for, so that an import can weld them back.
  nlohmann::json extras = {{"texture", p.texture}, {"vertices", p.vertex}, {"normals", p.normal}};
  return {{"attributes", attributes}, {"indices", indices}, {"material", material}, {"mode", 4}, {"extras", extras}};
}

// Appends each mesh with a node to place it: at the scene's top level when there is a skin,
// otherwise under the root, whose turn and scale it then needs.
void addMeshes(Document& doc, const Scene& scene, const std::map<uint32_t, int>& textureMaterial, int root, int skin) {
  int plainMaterial = -1;
  for (const MeshPrimitivesOf& mesh : scene.meshes) {
    nlohmann::json primitives = nlohmann::json::array();
    for (const Primitive& p : mesh.primitives) {
      int material = -1;
      if (p.texture >= 0) {
        // at() throws for a texture number without an image, so every texture a primitive names
        // must be in scene.images.
        material = textureMaterial.at(static_cast<uint32_t>(p.texture));
      } else {
        // Made at the first untextured primitive and shared by the rest, so a fully textured model
        // has no unused material.
        if (plainMaterial < 0) {
          plainMaterial = append(doc, "materials", {{"name", "untextured"},
                                                    {"pbrMetallicRoughness", {{"baseColorFactor", {1.0, 1.0, 1.0, 1.0}},
                                                                              {"metallicFactor", 0.0},
                                                                              {"roughnessFactor", 1.0}}}});
        }
        material = plainMaterial;
      }
      primitives.push_back(addPrimitive(doc, p, skin >= 0 ? scene.influenceSets : 0, material));
    }
    const std::string name = "mesh " + std::to_string(mesh.mesh);
    const int gltfMesh = append(doc, "meshes", {{"name", name}, {"primitives", primitives}, {"extras", {{"mesh", mesh.mesh}}}});
    nlohmann::json node = {{"name", name}, {"mesh", gltfMesh}};
    if (skin >= 0) {
      // A skinned mesh's node stays at the scene's root with no transform of its own: glTF
      // ignores both, the joints (under the turned root) place it.
      node["skin"] = skin;
      const int index = append(doc, "nodes", std::move(node));
      doc.json["scenes"][0]["nodes"].push_back(index);
    } else {
      const int index = append(doc, "nodes", std::move(node));
      // Looked up after the append, which may have moved the nodes and left an earlier reference
      // dangling.
      nlohmann::json& children = doc.json["nodes"][root]["children"];
      if (children.is_null()) children = nlohmann::json::array();
      children.push_back(index);
    }
  }
}

void addAnimations(Document& doc, const Scene& scene) {
  const char* interpolation = scene.step ? "STEP" : "LINEAR";
  for (const Clip& clip : scene.clips) {
    // All channels of a clip share this one accessor of key times, so every bone's values need one
    // entry per time. glTF demands minimum and maximum for it, as for POSITION.
    const int input = addFloatAccessor(doc, clip.times, 1, "SCALAR", 0, true);
    nlohmann::json samplers = nlohmann::json::array(), channels = nlohmann::json::array();
    auto channel = [&](const std::vector<float>& values, int components, const char* type, int node, const char* path) {
      const int output = addFloatAccessor(doc, values, components, type, 0, false);
      samplers.push_back({{"input", input}, {"output", output}, {"interpolation", interpolation}});
      // The sampler just pushed is the last one. With three channels per bone, bone 2's rotation
      // uses sampler 3 * 2 + 2 = 8.
      channels.push_back({{"sampler", samplers.size() - 1}, {"target", {{"node", node}, {"path", path}}}});
    };
    // Each channel targets the node that holds that part of the rest pose: translation and scale
    // the outer one, rotation the inner one.
    for (uint32_t b = 0; b < clip.bones.size(); ++b) {
      channel(clip.bones[b].translation, 3, "VEC3", outerNode(b), "translation");
      channel(clip.bones[b].scale, 3, "VEC3", outerNode(b), "scale");
      channel(clip.bones[b].rotation, 4, "VEC4", innerNode(b), "rotation");
    }
    append(doc, "animations", {{"name", clip.name},
                               {"samplers", samplers},
                               {"channels", channels},
                               {"extras", {{"set", clip.set}, {"animation", clip.animation}}}});
  }
}

// Runs the steps on an empty Document. Besides the buffer's layout, their order settles the
// indices: bones before mesh nodes, materials and skin before the meshes that refer to them. A
// null imageFiles puts the PNGs in the buffer.
Document buildDocument(const Scene& scene, const std::vector<std::string>* imageFiles) {
  Document doc;
  doc.json["asset"] = {{"version", "2.0"}, {"generator", "zavel export"}};
  if (!scene.extras.is_null()) doc.json["asset"]["extras"] = scene.extras;
  doc.json["scene"] = 0;
  doc.json["scenes"] = nlohmann::json::array({{{"name", "model"}, {"nodes", nlohmann::json::array()}}});
  // The order of the steps is the order of the binary buffer: images, skin, meshes, animations.
  const int root = addRootAndBones(doc, scene);
  doc.json["scenes"][0]["nodes"].push_back(root);
  const std::map<uint32_t, int> textureMaterial = addMaterials(doc, scene, imageFiles);
  // Without inverse bind matrices there is no skin, and -1 tells addMeshes to write plain meshes.
  const int skin = scene.inverseBind.empty() ? -1 : addSkin(doc, scene);
  addMeshes(doc, scene, textureMaterial, root, skin);
  addAnimations(doc, scene);
  return doc;
}

}  // namespace

std::vector<uint8_t> writeGlb(const Scene& scene) {
  Document doc = buildDocument(scene, nullptr);
  return assembleGlb(doc);
}

// Returns the .gltf, then the .bin, then the PNGs: stem "a" with texture 3 gives a.gltf, a.bin and
// a-texture-3.png.
std::vector<File> writeGltf(const Scene& scene, const std::string& stem) {
  // The first slot is reserved for the .gltf, whose text can only be made once the document is
  // complete.
  std::vector<File> files(1);
  files[0].name = stem + ".gltf";
  std::vector<std::string> images;
  for (const Image& image : scene.images) {
    // Names are collected in the order of scene.images, since addMaterials picks them by position.
    images.push_back(stem + "-texture-" + std::to_string(image.texture) + ".png");
    files.push_back({images.back(), image.png});
  }
  Document doc = buildDocument(scene, &images);
  File bin{stem + ".bin", {}};
  const std::string text = assembleGltf(doc, fileNameUri(bin.name), bin.bytes);
  files[0].bytes.assign(text.begin(), text.end());
  // Inserted right behind the .gltf, and left out when the buffer holds nothing.
  if (!bin.bytes.empty()) files.insert(files.begin() + 1, std::move(bin));
  return files;
}

}  // namespace gltf
