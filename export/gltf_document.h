#pragma once
// A glTF document under construction: the JSON tree and the one binary buffer its accessors,
// images and inverse bind matrices point into; and the GLB container that holds both.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace gltf {

inline constexpr int kUnsignedShort = 5123;
inline constexpr int kUnsignedInt = 5125;
inline constexpr int kFloat = 5126;
inline constexpr int kArrayBuffer = 34962;
inline constexpr int kElementArrayBuffer = 34963;

struct Document {
  nlohmann::json json = nlohmann::json::object();
  std::vector<uint8_t> bin;
};

// Appends bytes as a new buffer view (4-byte aligned, so any accessor on it is aligned) and
// returns its index; target 0 leaves the view's target unset (images, animations, matrices).
int addView(Document& doc, std::span<const uint8_t> bytes, int target);

// An accessor over a whole view. type is "SCALAR", "VEC2", "VEC3", "VEC4" or "MAT4".
int addAccessor(Document& doc, int view, int componentType, size_t count, const char* type);

// Float data of `components` per element as a view plus accessor; with minMax the accessor gets
// the per-component min and max of the stored floats.
int addFloatAccessor(Document& doc, const std::vector<float>& values, int components, const char* type,
                     int target, bool minMax);

// Appends an item to a top-level array ("nodes", "meshes", ...) and returns its index.
int append(Document& doc, const char* array, nlohmann::json item);

// The GLB container: 12-byte header, the JSON chunk padded with spaces, the BIN chunk padded with
// zeros. Sets buffers[0] to the binary chunk's length.
std::vector<uint8_t> assembleGlb(Document& doc);

// The JSON of a .gltf whose buffer is the file at `binUri` (unset when there is no data), and
// that buffer's bytes.
std::string assembleGltf(Document& doc, const std::string& binUri, std::vector<uint8_t>& bin);

}  // namespace gltf
