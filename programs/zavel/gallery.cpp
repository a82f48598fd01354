// `zavel gallery DIR OUTDIR`: a thumbnail of every model file and Bundle under DIR, a looping preview
// of each animation the viewer offers, and one index.html showing them all, drawn by worker threads
// with an OpenGL context each.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "offscreen/image_files.h"
#include "offscreen/pictures.h"
#include "output/output_check.h"
#include "output/output_file.h"
#include "programs/zavel/batch.h"
#include "programs/zavel/command.h"
#include "programs/zavel/gallery.h"
#include "programs/zavel/kept_results.h"
#include "programs/zavel/redo_manifest.h"
#include "programs/zavel/web_page.h"

namespace fs = std::filesystem;

namespace {

// Draws the models of a folder into pictures and ties them together in one HTML page. drawGallery
// runs the stages in a fixed order: list the cards, check the output places, restore unchanged
// cards from the manifest, draw the rest on workers, save the manifest, write the launchers, and
// last build the page from the finished cards. Cards, `kept` and `redone` share one index, and a
// worker writes only to the slots of the card it was given. A card's `error` steers what follows:
// once set, the card gets no launcher and is shown and counted as failed.
constexpr int kThumbnailSize = 256;
constexpr int kPreviewSize = 192;
// A set claiming more animations than any real one gets previews of its first ones only.
constexpr int kMaxPreviewsPerSet = 100;
// Caps both --jobs and its default, as a worker that draws holds an OpenGL context of its own.
constexpr int kMaxJobs = 16;
// Serves as the folder on disk and as the first part of the relative paths stored in the cards, so
// the page's links follow it.
constexpr const char* kPictureFolder = "pictures";
// The web page and the pages that open each card's file in it.
constexpr const char* kWebFolder = "web";

// Every model file and Bundle under root, by their paths relative to it, sorted.
bool findModels(const fs::path& root, std::vector<GalleryCard>& cards, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    // The system's reason is added only if there is one; a path that is simply a plain file has
    // none.
    error = root.string() + ": not a folder" + (ec ? ": " + ec.message() : "");
    return false;
  }
  std::vector<fs::path> files;
  if (!findSomeModelFiles(root, Unlistable::Skip, files, error)) return false;
  for (const fs::path& file : files) {
    GalleryCard card;
    card.path = file.lexically_relative(root).generic_string();
    // "a/b/x.zvm" splits into folder "a/b" and name "x.zvm". A path without a slash lies at the
    // top and gets an empty folder.
    const size_t slash = card.path.rfind('/');
    card.folder = slash == std::string::npos ? "" : card.path.substr(0, slash);
    card.name = slash == std::string::npos ? card.path : card.path.substr(slash + 1);
    cards.push_back(std::move(card));
  }
  // Compares folders before names, which keeps the files of a folder together: b/a.zvm, b/x.zvm,
  // b/c/a.zvm, where a plain sort by path would put b/c/a.zvm in the middle. The order must be
  // settled before drawGallery builds its parallel lists.
  std::sort(cards.begin(), cards.end(), [](const GalleryCard& a, const GalleryCard& b) {
    return a.folder != b.folder ? a.folder < b.folder : a.name < b.name;
  });
  return true;
}

// Writes bytes to a path relative to OUTDIR, making the folders on the way; the web files go
// through it too. `error` is set only on failure.
bool writePicture(const fs::path& outDir, const std::string& relative, const std::vector<uint8_t>& bytes,
                  std::string& error) {
  const fs::path path = outDir / relative;
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) {
    error = path.parent_path().string() + ": cannot make the folder: " + ec.message();
    return false;
  }
  const OutputError written = writeOutputFile(path.string(), bytes);
  if (written.failed()) error = written.message;
  return !written.failed();
}

// A file that cannot be opened comes back as an empty vector, with no separate sign of the
// failure.
std::vector<uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes a file of the web folder unless it already holds these bytes (and `force` is off).
bool writeWebFile(const fs::path& outDir, const std::string& relative, const std::vector<uint8_t>& bytes, bool force,
                  std::string& error) {
  std::error_code ec;
  // Compares sizes first, so that the old file is read only if it could be equal. For a missing
  // file file_size sets the error code, and the file is written.
  if (!force && fs::file_size(outDir / relative, ec) == bytes.size() && !ec && readBytes(outDir / relative) == bytes) {
    return true;
  }
  return writePicture(outDir, relative, bytes, error);
}

// The launchers of files that are gone, and the folders they leave empty.
void removeOtherLaunchers(const fs::path& webDir, const std::set<fs::path>& launchers) {
  std::error_code ec;
  // Collects the paths first and deletes afterwards, because whether a running directory walk
  // notices changes beneath it is unspecified.
  std::vector<fs::path> stale;
  for (auto it = fs::recursive_directory_iterator(webDir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    // The web page is itself an .html file in this folder, so it has to be exempted by name. The
    // launcher paths start with the same folder as the walk, so equal files compare equal.
    if (it->is_regular_file(ec) && path.extension() == ".html" && path != webDir / kWebPageName && !launchers.count(path)) {
      stale.push_back(path);
    }
  }
  for (const fs::path& path : stale) {
    fs::remove(path, ec);
    // Climbs as long as the folders are empty and stops at the web folder itself: removing
    // web/a/b/x.zvm.html can take a/b and then a with it.
    for (fs::path dir = path.parent_path(); dir != webDir && fs::is_empty(dir, ec) && !ec; dir = dir.parent_path()) {
      fs::remove(dir, ec);
    }
  }
}

// Loads and draws one card's file; on a failure the card keeps the first error and no pictures.
void drawCard(OffscreenContext& context, const fs::path& root, const fs::path& outDir, GalleryCard& card) {
  // An alias, so whatever message a step below leaves here marks the card as failed.
  std::string& error = card.error;
  Scene scene;
  if (!openScene((root / card.path).string(), scene, error)) return;
  const Session& session = *scene.session;
  const Model& model = session.model;
  card.meshes = model.meshes.size();
  card.triangles = getTriangleTotal(model);
  card.bones = model.boneCount;
  card.textures = model.textures.size();
  // Keeps the full file name with its extension, so x.zvm and x.zvb in one folder do not share
  // pictures. a/x.zvb gives pictures/a/x.zvb.png, and animation 5 of set 2 gives
  // pictures/a/x.zvb.2-5.webp.
  const std::string base = std::string(kPictureFolder) + "/" + card.path;

  std::vector<uint8_t> bytes;
  RgbaImage image;
  // Each step runs only if the one before it succeeded, and a false `drawn` also stops both loops
  // below.
  bool drawn = renderStill(context, scene, thumbnailOptions(kThumbnailSize), image, error) &&
               encodePng(image, true, bytes, error) && writePicture(outDir, base + ".png", bytes, error);
  if (drawn) card.thumbnail = base + ".png";
  for (int set = 0; drawn && set < 4; ++set) {
    if (!offerAnimSet(model, session.setBytes(set))) continue;
    AnimationSet animations;
    // A true result means the set could not be read. It is passed over without failing the card,
    // and is left out of the counts.
    if (readAnimationSet(session.setBytes(set), "", animations, model.boneCount)) continue;
    ++card.sets;
    card.animations += animations.animationCount;
    // Only the previews are capped, not the count: a set with 250 animations adds 250 to the card
    // and gets 100 previews.
    const int previews = std::min<int>(animations.animationCount, kMaxPreviewsPerSet);
    for (int a = 0; drawn && a < previews; ++a) {
      std::vector<RgbaImage> frames;
      const std::string name = base + "." + std::to_string(set) + "-" + std::to_string(a) + ".webp";
      drawn = renderCycle(context, scene, set, a, kPreviewSize, frames, error) &&
              encodeAnimatedWebp(frames, kTickMilliseconds, bytes, error) &&
              writePicture(outDir, name, bytes, error);
      if (drawn) card.previews.push_back({set, a, name});
    }
  }
  // Reached after a failed drawing as well, which is why the loops above end through their
  // conditions and do not return.
  releaseSceneTextures(scene);
  if (!drawn) {
    // Without this the page and the manifest would be given the pictures of a half-drawn card.
    card.thumbnail.clear();
    card.previews.clear();
  }
}

int drawGallery(const fs::path& root, const fs::path& outDir, int jobs, bool force) {
  std::string error;
  std::vector<GalleryCard> cards;
  if (!findModels(root, cards, error)) {
    std::fprintf(stderr, "zavel gallery: %s\n", error.c_str());
    return 1;
  }
  // Every place written is checked before any work: the folder, its pictures folder and the page.
  const fs::path index = outDir / "index.html";
  for (const fs::path& folder : {outDir, outDir / kPictureFolder}) {
    if (const int status = outputFolderStatus("gallery", folder.string()); status != 0) return status;
  }
  if (const std::string refusal = outputRefusal(index.string(), OutputKind::Html, {}); !refusal.empty()) {
    std::fprintf(stderr, "zavel gallery: %s\n", refusal.c_str());
    return 2;
  }
  // A file whose bytes and pictures are as the last run left them keeps its card.
  RedoManifest manifest(outDir, kGalleryManifest, "gallery");
  manifest.load(force);
  KeptList kept(cards.size());
  std::vector<char> redone(cards.size(), 1);
  size_t toDraw = 0;
  // Runs before any worker starts, so that the number of cards to draw is known when deciding
  // whether OpenGL is needed.
  for (size_t i = 0; i < cards.size(); ++i) {
    auto& [name, entry] = kept[i];
    name = cards[i].path;
    // On a failure the message is in the card already. The card is not counted as one to draw, and
    // the workers pass over it.
    if (!hashFile(root / cards[i].path, entry.hash, cards[i].error)) continue;
    // Both must hold: the manifest accepts the name and hash, and the stored card can be read
    // back. Otherwise the file is drawn again.
    if (const KeptInput* same = manifest.reusable(name, entry.hash); same != nullptr && restoreCard(same->result, cards[i])) {
      entry = *same;
      redone[i] = 0;
    } else {
      ++toDraw;
    }
  }
  // If all cards were restored this is skipped, so an unchanged gallery can be written again where
  // OpenGL is missing.
  if (toDraw > 0) {
    // Without OpenGL nothing can be drawn: one message instead of one failed card per file.
    OffscreenContext probe;
    if (!probe.create(error)) {
      std::fprintf(stderr, "zavel gallery: %s\n", error.c_str());
      return 1;
    }
  }
  std::error_code ec;
  fs::create_directories(outDir, ec);
  if (ec) {
    std::fprintf(stderr, "zavel gallery: %s: cannot make the folder: %s\n", outDir.string().c_str(),
                 ec.message().c_str());
    return 1;
  }

  // Each worker makes its context for the first card it must draw.
  auto startWorker = [&]() -> ItemWork {
    // This state belongs to one worker. The returned function holds shared pointers, so copies of
    // it still use the same context, which is created on the thread that draws with it.
    auto context = std::make_shared<OffscreenContext>();
    auto contextError = std::make_shared<std::string>();
    auto tried = std::make_shared<bool>(false);
    auto haveContext = std::make_shared<bool>(false);
    return [&, context, contextError, tried, haveContext](size_t i) {
      GalleryCard& card = cards[i];
      // Passes over restored cards and those whose file could not be hashed.
      if (!redone[i] || !card.error.empty()) return;
      // Creation is tried once per worker. After a failure its remaining cards get the same
      // message without another attempt.
      if (!*tried) {
        *tried = true;
        *haveContext = context->create(*contextError);
      }
      if (!*haveContext) {
        card.error = *contextError;
        return;
      }
      drawCard(*context, root, outDir, card);
      KeptInput& entry = kept[i].second;
      std::vector<std::string> pictures;
      if (!card.thumbnail.empty()) pictures.push_back(card.thumbnail);
      for (const GalleryPreview& preview : card.previews) pictures.push_back(preview.picture);
      // A failed card is not described at all; it loses its hash, as does one whose pictures the
      // manifest cannot describe.
      if (!card.error.empty() || !manifest.describe(pictures, entry)) entry.hash.clear();
      entry.result = keptCard(card);
    };
  };
  runOnWorkers(cards.size(), static_cast<size_t>(jobs), startWorker, [&](size_t i) { return cards[i].path; });
  // Catches the cards a worker gave up before reaching its own clearing step, such as those
  // without a context: they still carry the hash from the first pass.
  for (size_t i = 0; i < cards.size(); ++i) {
    if (!cards[i].error.empty()) kept[i].second.hash.clear();
  }
  const size_t redid = finishManifest(manifest, kept, redone, "zavel gallery");

  // With the web page at hand, a copy of it beside the gallery and, for each card, a small page that
  // opens the card's file in it: OUTDIR/web/FOLDER/NAME.html. Like the pictures they are written
  // only when their bytes change (or with --force), and go with their files.
  if (const fs::path webPage = findWebPage(); !webPage.empty()) {
    std::string problem;
    bool ok = writeWebFile(outDir, std::string(kWebFolder) + "/" + kWebPageName, readBytes(webPage), force, problem);
    std::set<fs::path> launchers;
    for (GalleryCard& card : cards) {
      if (!ok) break;
      if (!card.error.empty()) continue;
      std::string up;
      // One step up for each folder: a/b/x.zvm has its launcher at web/a/b/x.zvm.html, and two
      // slashes give "../../" to get back to the page in web.
      for (char c : card.path) if (c == '/') up += "../";
      const std::string launcher = webLauncherPage(card.name, up + kWebPageName, readBytes(root / card.path));
      const std::string relative = std::string(kWebFolder) + "/" + card.path + ".html";
      ok = writeWebFile(outDir, relative, {launcher.begin(), launcher.end()}, force, problem);
      if (ok) card.page = relative;
      launchers.insert(outDir / relative);
    }
    // Only after all launchers were written, because the loop stops at the first failure and the
    // set would then lack valid ones, which would be deleted as stale. Cards with an error are not
    // in the set, so their old launchers go.
    if (ok) removeOtherLaunchers(outDir / kWebFolder, launchers);
    // Only reported: the gallery is still written, and the exit status does not change.
    if (!ok) std::fprintf(stderr, "zavel gallery: %s\n", problem.c_str());
  }

  // Must follow the web part, which fills in the card.page that the links are made from.
  const std::string page = galleryPage(root.string(), cards);
  const OutputError written =
      writeOutputFile(index.string(), {reinterpret_cast<const uint8_t*>(page.data()), page.size()});
  BatchTally tally({"drawn"});
  for (const GalleryCard& card : cards) {
    if (card.error.empty()) {
      tally.done(0);
    } else {
      tally.failed((root / card.path).string(), card.error);
    }
  }
  if (!written.failed()) tally.note("page: " + index.string());
  tally.note("redrew " + std::to_string(redid) + " of " + std::to_string(cards.size()) +
             " files; the others are unchanged since their pictures were drawn");
  const int status = tally.finish("gallery", root.string(), stdout);
  // Reported after the tally, so that the results for the files are printed even when the page
  // could not be written.
  if (written.failed()) {
    std::fprintf(stderr, "zavel gallery: %s\n", written.message.c_str());
    return 1;
  }
  return status;
}

class GalleryCommand : public Command {
 public:
  void declare(CommandLine& cli) override {
    cli.synopsis({"DIR OUTDIR {options}"});
    cli.overview("  gallery draws every model file and Bundle under DIR into OUTDIR/index.html\n");
    cli.description(
        "Draws every model file and Bundle under DIR (a dump's folders) into OUTDIR: a thumbnail of each\n"
        "and a looping preview of each animation, and OUTDIR/index.html, a page that works offline with a\n"
        "card per file grouped by folder and a filter box. A file that fails gets a card with its error.\n"
        "A rerun into the same OUTDIR redraws only the files whose bytes changed (OUTDIR/.zavel-gallery\n"
        "keeps what each was) and removes the pictures of files that are gone; --force redraws all.\n"
        "When this zavel has its web page (zavel web), OUTDIR/web holds a copy of it and each card links\n"
        "to a small page that opens the card's file in it, from disk.\n");
    cli.optionColumn(11);
    cli.number("--jobs", "N", "pictures drawn at once (default: one per core)", 1, kMaxJobs, jobs_,
               "--jobs takes 1 to " + std::to_string(kMaxJobs));
    cli.flag("--force", "draw every file again, changed or not", force_);
    cli.exitStatus(
        "Exit status: 0 when every file was drawn; 1 when any failed, DIR holds no model file or OUTDIR\n"
        "cannot be written; 2 on a usage error or an output that is a file where a folder is wanted.\n");
  }

  int run(const CommandLine& cli) override {
    if (cli.paths().size() != 2) return cli.usageError("gallery takes DIR and OUTDIR");
    return drawGallery(cli.paths()[0], cli.paths()[1], jobs_, force_);
  }

 private:
  bool force_ = false;
  // 0 cores, meaning unknown, becomes 1 job, 8 cores give 8 and 32 give 16.
  int jobs_ = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, static_cast<unsigned>(kMaxJobs)));
};

}  // namespace

std::unique_ptr<Command> galleryCommand() { return std::make_unique<GalleryCommand>(); }
