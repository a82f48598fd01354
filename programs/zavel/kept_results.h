#pragma once
// What the folder commands keep in their manifest about an input (see redo_manifest.h), to report
// it on a rerun as if it had been redone: a gallery card, an export report.

#include <nlohmann/json.hpp>

#include "export/gltf_export.h"

#include <string>

struct GalleryCard;

// The manifests' names in OUTDIR.
inline constexpr const char* kGalleryManifest = ".zavel-gallery";
inline constexpr const char* kExportManifest = ".zavel-export";

// The options that change what `zavel export` writes, as one line of the manifest's key.
std::string exportKey(const ExportOptions& options);

nlohmann::json keptCard(const GalleryCard& card);
// Fills the card's counts and pictures (its paths stay). False when the JSON is not one keptCard made.
bool restoreCard(const nlohmann::json& kept, GalleryCard& card);

// reportJson's object read back. False when the JSON is not one reportJson made (a distance that was
// not a finite number, say): the input is then redone.
bool restoreReport(const nlohmann::json& kept, ExportReport& report);
