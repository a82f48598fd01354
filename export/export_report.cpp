// The export report as JSON and as text.

#include <cstdio>
#include <string>

#include "export/gltf_export.h"

namespace {

// A fraction of the model's size: 0.002 units on a model of size 4 gives 0.0005. A model without
// extent has size 0, and the distance then comes back undivided, in units.
double relative(const ExportReport& report, double distance) {
  return report.modelSize > 0 ? distance / report.modelSize : distance;
}

std::string number(const char* format, double value) {
  // snprintf cuts at 63 characters, which is ample for the short %g formats passed here.
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The reasons of one vertex in words.
std::string reasons(const VertexNote& v) {
  std::string out;
  // Puts "; " before each reason but the first, so the order of the checks below is the order of
  // the text.
  auto add = [&](const std::string& text) { out += (out.empty() ? "" : "; ") + text; };
  // Fewer kept than influences is not a loss in itself: carryVertex merges influences of one bone
  // and skips those of weight 0. Three influences on two bones keep 2 with nothing dropped, and no
  // reason is given.
  if (v.kept < v.influences && v.droppedWeight > 0) {
    add("keeps " + std::to_string(v.kept) + " of " + std::to_string(v.influences) + " influences (" +
        number("%.4g", v.droppedWeight) + " of the weight dropped)");
  }
  if (!v.missingBones.empty()) {
    std::string bones;
    // A bone number repeats here when several influences name it, since carryVertex records one
    // entry per influence.
    for (int b : v.missingBones) bones += (bones.empty() ? "" : ", ") + std::to_string(b);
    add("influences on bones the model does not have (" + bones + ")");
  }
  if (v.singularBone) add("an influence on a bone without an inverse at rest");
  // Shown at any size above 0, though carryVertex notes a vertex for its spread only beyond the
  // tolerance. A vertex listed for another reason can thus show a tiny spread.
  if (v.bindSpread > 0) add("offsets disagree on the bind position by " + number("%.4g", v.bindSpread) + " units");
  // The same 1e-6 margin as in carryVertex, so a vertex noted for its weight sum gets words for
  // it: 0.9 is reported, 1.0000005 is not.
  if (v.weightSum < 1.0 - 1e-6 || v.weightSum > 1.0 + 1e-6) add("weights sum to " + number("%.6g", v.weightSum));
  return out;
}

}  // namespace

nlohmann::json reportJson(const ExportReport& report) {
  nlohmann::json clips = nlohmann::json::array();
  for (const ClipReport& c : report.clips) {
    clips.push_back({{"name", c.name},
                     {"set", c.set},
                     {"animation", c.animation},
                     {"keys", c.keys},
                     {"maxDistance", c.maxDistance},
                     {"relative", relative(report, c.maxDistance)},
                     {"maxDistanceExactVertices", c.maxDistanceExactVertices}});
  }
  nlohmann::json vertices = nlohmann::json::array();
  // Every noted vertex is written, with its raw figures beside the same reasons in words; the text
  // form stops at kVerticesShown.
  for (const VertexNote& v : report.vertices) {
    vertices.push_back({{"mesh", v.mesh},
                        {"vertex", v.vertex},
                        {"influences", v.influences},
                        {"kept", v.kept},
                        {"droppedWeight", v.droppedWeight},
                        {"bindSpread", v.bindSpread},
                        {"weightSum", v.weightSum},
                        {"missingBones", v.missingBones},
                        {"singularBone", v.singularBone},
                        {"maxDistance", v.maxDistance},
                        {"reasons", reasons(v)}});
  }
  const ExportCounts& n = report.counts;
  return {{"exact", report.exact},
          {"tolerance", kExactTolerance},
          {"modelSize", report.modelSize},
          {"counts",
           {{"meshes", n.meshes},
            {"primitives", n.primitives},
            {"joints", n.joints},
            {"clips", n.clips},
            {"keys", n.keys},
            {"images", n.images},
            {"vertices", n.vertices}}},
          {"clips", std::move(clips)},
          {"vertices", std::move(vertices)},
          {"leftOut", report.leftOut}};
}

std::string reportText(const ExportReport& report) {
  constexpr size_t kVerticesShown = 10;
  const ExportCounts& n = report.counts;
  std::string out = std::string(report.exact ? "exact" : "approximate") + ": within " +
                    number("%g", kExactTolerance) + " of the model's size (" + number("%.6g", report.modelSize) +
                    " units)" + (report.exact ? "" : " only where listed below") + "\n";
  // Only 1 takes the singular: "1 mesh", but "0 meshes".
  auto count = [](uint32_t k, const char* one, const char* many) { return std::to_string(k) + " " + (k == 1 ? one : many); };
  out += "  " + count(n.meshes, "mesh", "meshes") + " (" + count(n.primitives, "primitive", "primitives") + ", " +
         count(n.vertices, "vertex", "vertices") + "), " + count(n.joints, "joint", "joints") + ", " +
         count(n.clips, "clip", "clips") + " (" + count(n.keys, "key", "keys") + "), " + count(n.images, "image", "images") +
         "\n";
  // The bind pose has an entry here but is left out of counts.clips and counts.keys: with two
  // animations exported, the line above says 2 clips and three lines follow.
  for (const ClipReport& c : report.clips) {
    out += "  " + c.name + ": " + count(c.keys, "key", "keys") +
           ", largest distance " + number("%.3g", c.maxDistance) + " units (" +
           number("%.2g", relative(report, c.maxDistance)) + " of the size)\n";
  }
  // Vertices can be listed under an "exact" heading too: noteVertices also lists a vertex for what
  // its skin record holds, while only a clip's distance beyond the tolerance clears report.exact.
  if (report.vertices.empty()) {
    out += "  every vertex carried exactly\n";
  } else {
    out += "  " + std::to_string(report.vertices.size()) + " vertices not carried exactly:\n";
    // Taken in the report's order, by mesh and then by vertex, not by distance, so the farthest
    // vertex may be among those not shown.
    for (size_t i = 0; i < report.vertices.size() && i < kVerticesShown; ++i) {
      const VertexNote& v = report.vertices[i];
      out += "    mesh " + std::to_string(v.mesh) + " vertex " + std::to_string(v.vertex) + ": up to " +
             number("%.3g", v.maxDistance) + " units off";
      // Empty when the skin record gave no reason and the vertex is listed only because it strayed
      // in some clip; the line then ends after the distance.
      const std::string why = reasons(v);
      out += (why.empty() ? "" : ": " + why) + "\n";
    }
    // With 13 vertices, ten lines are followed by "... and 3 more".
    if (report.vertices.size() > kVerticesShown) {
      out += "    ... and " + std::to_string(report.vertices.size() - kVerticesShown) + " more (--json lists all)\n";
    }
  }
  for (const std::string& item : report.leftOut) out += "  left out: " + item + "\n";
  return out;
}
