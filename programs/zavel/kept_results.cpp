/*
 * Turns export options into a key line and a gallery card into JSON, and rebuilds cards and export
 * reports from JSON. Both readers fill a separate object and move it into the caller's after the
 * last check, so a false return leaves the caller's object as it was. keptCard and restoreCard
 * share one set of key names and have to change together. The report's form is reportJson's, which
 * restoreReport runs again to test what it read.
 */
#include "programs/zavel/kept_results.h"

#include <cstdio>

#include "programs/zavel/gallery.h"

using nlohmann::json;

// Equal options have to give equal text, and different ones different text. %.17g has enough
// digits to tell two doubles apart: 0.1 is written 0.10000000000000001. The longest line, with
// 32-bit integers, is about 83 characters, well inside the buffer.
std::string exportKey(const ExportOptions& options) {
  char text[160];
  std::snprintf(text, sizeof text, "export set %d influences %d step %d scale %.17g", options.onlySet,
                options.maxInfluences, options.step ? 1 : 0, options.unitsPerMetre);
  return text;
}

nlohmann::json keptCard(const GalleryCard& card) {
  json previews = json::array();
  // Three values in braces become a JSON array such as [1, 0, "a.png"], which restoreCard reads
  // back by position.
  for (const GalleryPreview& p : card.previews) previews.push_back({p.set, p.animation, p.picture});
  return {{"meshes", card.meshes},       {"triangles", card.triangles}, {"bones", card.bones},
          {"textures", card.textures},   {"sets", card.sets},           {"animations", card.animations},
          {"thumbnail", card.thumbnail}, {"previews", std::move(previews)}};
}

// nlohmann's get throws on a value of another type: any such value means the kept result is not used.
bool restoreCard(const json& kept, GalleryCard& card) {
  try {
    // Starts from a copy so that the fields keptCard does not store survive. The previews are
    // stored, so the copy's own are cleared below before the kept ones are added.
    GalleryCard restored = card;
    restored.meshes = kept.at("meshes").get<size_t>();
    restored.triangles = kept.at("triangles").get<size_t>();
    restored.bones = kept.at("bones").get<size_t>();
    restored.textures = kept.at("textures").get<size_t>();
    restored.sets = kept.at("sets").get<size_t>();
    restored.animations = kept.at("animations").get<size_t>();
    restored.thumbnail = kept.at("thumbnail").get<std::string>();
    restored.previews.clear();
    for (const json& p : kept.at("previews")) {
      // at throws on an array that is too short, which ends in the catch below like a wrong type.
      restored.previews.push_back({p.at(0).get<int>(), p.at(1).get<int>(), p.at(2).get<std::string>()});
    }
    card = std::move(restored);
    return true;
  } catch (const json::exception&) {
    return false;
  }
}

bool restoreReport(const json& kept, ExportReport& report) {
  try {
    ExportReport r;
    r.exact = kept.at("exact").get<bool>();
    r.modelSize = kept.at("modelSize").get<double>();
    const json& n = kept.at("counts");
    // The braces fill counts by position, so this order has to follow the order of the struct's
    // fields.
    r.counts = {n.at("meshes").get<uint32_t>(), n.at("primitives").get<uint32_t>(), n.at("joints").get<uint32_t>(),
                n.at("clips").get<uint32_t>(),  n.at("keys").get<uint32_t>(),       n.at("images").get<uint32_t>(),
                n.at("vertices").get<uint32_t>()};
    // get<double> throws on null, which is how JSON text from this library holds a NaN or an
    // infinity.
    for (const json& c : kept.at("clips")) {
      r.clips.push_back({c.at("name").get<std::string>(), c.at("set").get<int>(), c.at("animation").get<int>(),
                         c.at("keys").get<uint32_t>(), c.at("maxDistance").get<double>(),
                         c.at("maxDistanceExactVertices").get<double>()});
    }
    for (const json& v : kept.at("vertices")) {
      r.vertices.push_back({v.at("mesh").get<uint32_t>(), v.at("vertex").get<uint32_t>(), v.at("influences").get<int>(),
                            v.at("kept").get<int>(), v.at("droppedWeight").get<double>(),
                            v.at("bindSpread").get<double>(), v.at("weightSum").get<double>(),
                            v.at("missingBones").get<std::vector<int>>(), v.at("singularBone").get<bool>(),
                            v.at("maxDistance").get<double>()});
    }
    r.leftOut = kept.at("leftOut").get<std::vector<std::string>>();
    // Whatever reportJson derives from these must come out the same, or the kept object was not its.
    if (reportJson(r) != kept) return false;
    report = std::move(r);
    return true;
  } catch (const json::exception&) {
    return false;
  }
}
