// The page's entry points over the core: C functions the page's script (and the node tests) call
// on files the script has written into the module's memory file system. They read through the
// same loaders, session, export and archive reader as the programs, so the page says what the
// programs say and saves what they write.
//
// Results that are more than a number come back as one JSON text, valid until the next call, or
// as bytes at resultData() / resultSize(). One file is open at a time; opening another replaces it.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dump/dump.h"
#include "export/gltf_export.h"
#include "formats/archive/archive.h"
#include "formats/archive/archive_format.h"
#include "input/input_file.h"
#include "patch/image_listing.h"
#include "render/draw_passes.h"
#include "session/session.h"

namespace {

// What the page has open: the session, and for a bare model the set files chosen beside it,
// whose bytes the session's set members point into.
struct Open {
  std::unique_ptr<Session> session;
  std::array<std::unique_ptr<uint8_t[]>, kAnimSetCount> setBuffers;
  // The triangles in the order the page draws them: by mesh, then by texture (untextured last),
  // each as (mesh, triangle number).
  std::vector<std::array<uint32_t, 2>> drawOrder;
  std::vector<float> corners;  // the last zavelDrawPose: position and normal of each corner
};

Open current;
std::string text;             // the last JSON result
std::vector<uint8_t> bytes;   // the last byte result

const char* answer(const nlohmann::json& value) {
  // A file name need not be UTF-8: such bytes are replaced, never thrown over.
  text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return text.c_str();
}

const char* failure(const std::string& error) { return answer({{"error", error}}); }

nlohmann::json stateJson(const Session& session) {
  const AnimationState& state = session.animationState;
  return {{"set", session.currentAnimSet},
          {"animation", session.currentAnimation},
          {"ticks", session.ticks},
          {"frameCount", state.frameCount},
          {"frameCounter", state.frameCounter},
          {"animationCount", state.animationCount},
          {"plays", animationPlays(state)}};
}

// The sets as the viewer's controls offer them: present or not, offered or why not, and how many
// animations an offered set holds.
nlohmann::json setsJson(const Session& session) {
  nlohmann::json sets = nlohmann::json::array();
  for (int k = 0; k < kAnimSetCount; ++k) {
    nlohmann::json entry = {{"set", k}, {"name", kAnimationSetNames[static_cast<size_t>(k)]}, {"member", setMemberName(k)},
                                 {"present", session.hasSet(k)}};
    if (session.hasSet(k)) {
      AnimationSet checked;
      const std::optional<SetRefusal> refusal =
          readOfferedSet(session.model, session.setBytes(k), session.path() + ": " + setMemberName(k), checked);
      entry["offered"] = !refusal.has_value();
      if (refusal) {
        entry["reason"] = setRefusalReason(*refusal);
      } else {
        entry["animations"] = checked.animations.size();
      }
    }
    sets.push_back(std::move(entry));
  }
  return sets;
}

// The size of each mesh.
nlohmann::json meshesJson(const Model& model) {
  nlohmann::json meshes = nlohmann::json::array();
  for (const Mesh& mesh : model.meshes) {
    meshes.push_back({{"vertices", mesh.vertices.size()},
                      {"normals", mesh.normals.size()},
                      {"triangles", mesh.triangles.size()}});
  }
  return meshes;
}

// Groups the triangles by mesh and texture for the page's draw calls, in drawOrder; the JSON lists
// the groups (mesh, texture or -1, whether textured as usableTexture says, first triangle,
// triangles).
nlohmann::json layDraw(Open& open) {
  const Model& model = open.session->model;
  nlohmann::json groups = nlohmann::json::array();
  for (uint32_t m = 0; m < model.meshes.size(); ++m) {
    const std::vector<Triangle>& triangles = model.meshes[m].triangles;
    // A texture index the draw passes do not texture with is one untextured group.
    auto drawnTexture = [&model](const Triangle& t) { return usableTexture(model, t.textureIndex) ? t.textureIndex : UINT32_MAX; };
    std::vector<uint32_t> textures;
    for (const Triangle& t : triangles) textures.push_back(drawnTexture(t));
    std::sort(textures.begin(), textures.end());
    textures.erase(std::unique(textures.begin(), textures.end()), textures.end());
    for (uint32_t texture : textures) {
      const size_t first = open.drawOrder.size();
      for (uint32_t i = 0; i < triangles.size(); ++i) {
        if (drawnTexture(triangles[i]) == texture) open.drawOrder.push_back({m, i});
      }
      groups.push_back({{"mesh", m},
                        {"texture", texture == UINT32_MAX ? -1 : static_cast<int64_t>(texture)},
                        {"textured", texture != UINT32_MAX},
                        {"first", first},
                        {"triangles", open.drawOrder.size() - first}});
    }
  }
  return groups;
}

}  // namespace

extern "C" {

// What the page would otherwise restate: the tick period, the bind pose's and the sets' names with
// their members, the file kinds by extension (upper case, with the dot, as fileKind compares them;
// any other file is tried as an archive image, which may have any name), and the draw passes' look.
EMSCRIPTEN_KEEPALIVE const char* zavelFacts() {
  nlohmann::json sets = nlohmann::json::array();
  for (int k = 0; k < kAnimSetCount; ++k) {
    sets.push_back({{"set", k}, {"name", kAnimationSetNames[static_cast<size_t>(k)]}, {"member", setMemberName(k)}});
  }
  nlohmann::json kinds = nlohmann::json::array();
  for (const auto& [extension, kind] : kFileKindExtensions) {
    kinds.push_back({{"extension", extension}, {"kind", static_cast<int>(kind)}});
  }
  return answer({{"tickMilliseconds", kTickMilliseconds},
                 {"bindPose", kBindPoseName},
                 {"sets", std::move(sets)},
                 {"kinds", std::move(kinds)},
                 {"look", {{"clearGrey", kClearGrey},
                           {"ambient", kAmbientLight},
                           {"gridExtent", kGridExtent},
                           {"gridSpacing", kGridSpacing},
                           {"gridLines", kGridLines},
                           {"normalLength", kNormalLength}}}});
}

// The file kind of a name, as the programs decide it (FileKind's number).
EMSCRIPTEN_KEEPALIVE int zavelFileKind(const char* name) { return static_cast<int>(fileKind(name)); }

// Opens path (a model file or a Bundle); for a model file, setPaths names the set files chosen
// beside it, one line each for the members "1.zva" to "4.zva" (an empty line: none). The JSON
// holds "error", or the file's meshes, bones, textures and sets.
EMSCRIPTEN_KEEPALIVE const char* zavelOpen(const char* path, const char* setPaths) {
  current = {};
  std::string error;
  std::unique_ptr<Session> session = openSession(path, error);
  if (session == nullptr) return failure(error);
  Open open;
  if (session->input.kind == FileKind::Model) {
    std::string lines = setPaths;
    for (int k = 0; k < kAnimSetCount && !lines.empty(); ++k) {
      const size_t end = lines.find('\n');
      const std::string setPath = lines.substr(0, end);
      lines = end == std::string::npos ? std::string() : lines.substr(end + 1);
      if (setPath.empty()) continue;
      size_t size = 0;
      if (!readWholeFile(setPath, open.setBuffers[static_cast<size_t>(k)], size, error)) return failure(error);
      session->input.sets[static_cast<size_t>(k)] = {open.setBuffers[static_cast<size_t>(k)].get(), size};
    }
  }
  open.session = std::move(session);
  current = std::move(open);
  const nlohmann::json draw = layDraw(current);
  const Model& model = current.session->model;
  nlohmann::json textures = nlohmann::json::array();
  for (const Texture& t : model.textures) textures.push_back({{"width", t.width}, {"height", t.height}});
  // The viewer's status line.
  const std::string status = "Loaded " + std::to_string(getMeshCount(model)) + " objects " +
                             std::to_string(getBoneCount(model)) + " bones " + std::to_string(getTriangleTotal(model)) +
                             " triangles";
  return answer({{"path", current.session->path()},
                 {"status", status},
                 {"kind", static_cast<int>(current.session->input.kind)},
                 {"cut", current.session->input.cut},
                 {"bones", model.boneCount},
                 {"textures", std::move(textures)},
                 {"meshes", meshesJson(model)},
                 {"draw", draw},
                 {"bindPose", kBindPoseName},
                 {"sets", setsJson(*current.session)},
                 {"state", stateJson(*current.session)}});
}

// Chooses set (-1 the bind pose) and animation as the viewer's controls do, and poses the start.
EMSCRIPTEN_KEEPALIVE const char* zavelChoose(int set, int animation) {
  if (current.session == nullptr) return failure("no file is open");
  std::string error;
  if (set < 0) {
    chooseSet(*current.session, -1);
  } else if (!chooseOffered(*current.session, set, animation, error)) {
    return failure(error);
  }
  posePass(*current.session);
  return answer(stateJson(*current.session));
}

// One tick and its pose.
EMSCRIPTEN_KEEPALIVE const char* zavelTick() {
  if (current.session == nullptr) return failure("no file is open");
  tick(*current.session);
  return answer(stateJson(*current.session));
}

// The state after `ticks` ticks from the choice, as `zavel info --pose` reaches it: any number
// plays as its equivalent within the first cycles.
EMSCRIPTEN_KEEPALIVE const char* zavelReplay(double ticks) {
  if (current.session == nullptr) return failure("no file is open");
  Session& session = *current.session;
  const int64_t wanted = ticks < 0 ? 0 : static_cast<int64_t>(ticks);
  replayToTick(session, 0);
  replayToTick(session, equivalentTicks(session.animationState, wanted));
  return answer(stateJson(session));
}

// The posed vertices (or normals) of mesh, three doubles each, at resultData(); their count of
// values at resultSize().
EMSCRIPTEN_KEEPALIVE const double* zavelPosed(int mesh, int normals) {
  if (current.session == nullptr || mesh < 0 ||
      static_cast<size_t>(mesh) >= current.session->posed.meshes.size()) {
    bytes.clear();
    return nullptr;
  }
  const PosedMesh& posed = current.session->posed.meshes[static_cast<size_t>(mesh)];
  const std::vector<Vec3d>& values = normals != 0 ? posed.normals : posed.vertices;
  bytes.resize(values.size() * sizeof(Vec3d));
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return reinterpret_cast<const double*>(bytes.data());
}

// The open file as `zavel export FILE OUT.glb` writes it, at resultData() / resultSize(); the JSON
// is the export's report.
EMSCRIPTEN_KEEPALIVE const char* zavelExport() {
  if (current.session == nullptr) return failure("no file is open");
  const InputFile& file = current.session->input;
  ExportOptions options;
  // The members stamped as the command stamps them: a bare model by its file name.
  const bool bundle = file.kind == FileKind::Bundle;
  std::string name = file.path.substr(file.path.find_last_of('/') + 1);
  options.sources.push_back(stampMember(bundle ? "model.zvm" : name, {file.modelData, file.modelSize}));
  for (size_t s = 0; s < file.sets.size(); ++s) {
    if (file.sets[s].data() != nullptr) options.sources.push_back(stampMember(std::to_string(s + 1) + ".zva", file.sets[s]));
  }
  ExportReport report;
  exportGltf(current.session->model, file.sets, options, bytes, report);
  return answer(reportJson(report));
}

// The archive image at path as `zavel image` lists it: its model folders and their groups, each
// with its members and sizes.
EMSCRIPTEN_KEEPALIVE const char* zavelImage(const char* path) {
  std::string error;
  const std::unique_ptr<FileSource> file = FileSource::open(path, error);
  if (file == nullptr) return failure(error);
  Archive archive;
  // A file that is too short for the tables, or whose tables are nonsense, is most likely of
  // another kind: the page says what it opens beside the reason.
  if (error = openArchive(archive, *file); !error.empty()) {
    return answer({{"error", error}, {"notImage", archive.imageSize < kFolderIndexOffset + kFolderIndexBytes}});
  }
  if (error = notAnArchiveImage(archive); !error.empty()) return answer({{"error", error}, {"notImage", true}});
  // The page shows no packing type: without them a listing reads the tables alone.
  const ImageListing listing = listImage(archive, false);
  nlohmann::json folders = nlohmann::json::array();
  for (const ListedFolder& folder : listing.folders) {
    nlohmann::json groups = nlohmann::json::array();
    for (const ListedGroup& group : folder.groups) {
      nlohmann::json members = nlohmann::json::array();
      for (const ListedEntry& entry : group.entries) {
        members.push_back({{"member", entry.member},
                           {"storage", storageName(entry.storage)},
                           {"size", entry.size},
                           {"problem", entry.problem}});
      }
      // A download's name cannot hold the folder's "/": "pc_0001.zvb", a name the patch takes
      // as that group.
      std::string saved = group.name;
      std::replace(saved.begin(), saved.end(), '/', '_');
      groups.push_back({{"name", group.name}, {"file", saved}, {"number", group.number}, {"dumped", group.written},
                        {"members", std::move(members)}});
    }
    folders.push_back({{"folder", folder.folder}, {"directory", folder.directory}, {"groups", std::move(groups)}});
  }
  return answer({{"image", path}, {"bytes", listing.imageSize}, {"folders", std::move(folders)}});
}

// The Bundle of group `number` of `folder` in the image at path, as zaveldumper writes it, at
// resultData() / resultSize(); the JSON holds the dump's warnings for the group, or "error".
EMSCRIPTEN_KEEPALIVE const char* zavelImageGroup(const char* path, int folder, int number) {
  bytes.clear();
  std::string error;
  const std::unique_ptr<FileSource> file = FileSource::open(path, error);
  if (file == nullptr) return failure(error);
  Archive archive;
  if (error = openArchive(archive, *file); !error.empty()) return failure(error);
  GroupBundle group = dumpGroup(archive, folder, number);
  if (!group.error.empty()) return failure(group.error);
  bytes = std::move(group.packed.bytes);
  return answer({{"warnings", group.warnings}});
}

// The posed model's bounding sphere in world coordinates, as the viewer's fit takes it: "centre"
// and "radius", or nothing for a model without vertices.
EMSCRIPTEN_KEEPALIVE const char* zavelBounds() {
  std::array<double, 3> centre{};
  double radius = 0.0;
  if (current.session == nullptr || !posedBoundingSphere(current.session->posed, centre, radius)) {
    return answer(nlohmann::json::object());
  }
  return answer({{"centre", centre}, {"radius", radius}});
}

// The texels of each corner in draw order (u, v as the model gives them, in texels), two floats
// a corner, at resultData().
EMSCRIPTEN_KEEPALIVE const uint8_t* zavelDrawTexels() {
  std::vector<float> texels;
  if (current.session != nullptr) {
    for (const auto& [m, i] : current.drawOrder) {
      const Triangle& t = current.session->model.meshes[m].triangles[i];
      for (int k = 0; k < 3; ++k) {
        texels.push_back(static_cast<float>(t.u[k]));
        texels.push_back(static_cast<float>(t.v[k]));
      }
    }
  }
  bytes.resize(texels.size() * sizeof(float));
  if (!texels.empty()) std::memcpy(bytes.data(), texels.data(), bytes.size());
  return bytes.data();
}

// The skin weights display's grey of each corner in draw order, one byte a corner, at resultData().
EMSCRIPTEN_KEEPALIVE const uint8_t* zavelDrawSkinGreys() {
  bytes.clear();
  if (current.session != nullptr) {
    for (const auto& [m, i] : current.drawOrder) {
      const Mesh& mesh = current.session->model.meshes[m];
      for (int k = 0; k < 3; ++k) {
        bytes.push_back(skinWeightGrey(static_cast<uint32_t>(mesh.vertexSkins[mesh.triangles[i].vertex[k]].influenceCount)));
      }
    }
  }
  return bytes.data();
}

// The pose of the last pass for drawing: each corner's position and normal (six floats) in draw
// order, in a buffer of the core's own that stays in place while the file is open.
EMSCRIPTEN_KEEPALIVE const float* zavelDrawPose() {
  if (current.session == nullptr) return nullptr;
  const PosedModel& posed = current.session->posed;
  std::vector<float>& out = current.corners;
  out.resize(current.drawOrder.size() * 18);
  float* p = out.data();
  for (const auto& [m, i] : current.drawOrder) {
    const Triangle& t = current.session->model.meshes[m].triangles[i];
    const PosedMesh& mesh = posed.meshes[m];
    for (int k = 0; k < 3; ++k) {
      // Indices were checked when the model loaded.
      const Vec3d& v = mesh.vertices[t.vertex[k]];
      const Vec3d& n = mesh.normals[t.normal[k]];
      for (int c = 0; c < 3; ++c) *p++ = static_cast<float>(v[c]);
      for (int c = 0; c < 3; ++c) *p++ = static_cast<float>(n[c]);
    }
  }
  return out.data();
}

// What the viewer's "Triangle info" box says of the triangle drawn at `drawn` (in draw order).
EMSCRIPTEN_KEEPALIVE const char* zavelTriangleInfo(int drawn) {
  if (current.session == nullptr || drawn < 0 || static_cast<size_t>(drawn) >= current.drawOrder.size()) return "";
  const auto [m, i] = current.drawOrder[static_cast<size_t>(drawn)];
  char line[128];
  std::snprintf(line, sizeof line, "Obj: %d\nTriangle: %d\nName: %d\n", static_cast<int>(m), static_cast<int>(i),
                static_cast<int>(current.session->model.meshes[m].triangles[i].name));
  text = line;
  return text.c_str();
}

// The RGBA texels of texture t (width x height, rows as the model stores them) at resultData().
EMSCRIPTEN_KEEPALIVE const uint8_t* zavelTexture(int t) {
  bytes.clear();
  if (current.session != nullptr && t >= 0 && static_cast<size_t>(t) < current.session->model.textures.size()) {
    bytes = current.session->model.textures[static_cast<size_t>(t)].pixels;
  }
  return bytes.data();
}

// The joints of the last pass, three floats each, and each bone's parent (as a float), at
// resultData(): joints first, then parents.
EMSCRIPTEN_KEEPALIVE const uint8_t* zavelJoints() {
  std::vector<float> values;
  if (current.session != nullptr) {
    const Model& model = current.session->model;
    for (uint32_t b = 0; b < model.boneCount; ++b) {
      const Vec3f& p = current.session->poseTables.jointPositions[b];
      values.insert(values.end(), {p.x, p.y, p.z});
    }
    for (uint32_t b = 0; b < model.boneCount; ++b) values.push_back(static_cast<float>(model.bones[b].parent));
  }
  bytes.resize(values.size() * sizeof(float));
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes.data();
}

EMSCRIPTEN_KEEPALIVE const uint8_t* resultData() { return bytes.data(); }
EMSCRIPTEN_KEEPALIVE double resultSize() { return static_cast<double>(bytes.size()); }

}  // extern "C"
