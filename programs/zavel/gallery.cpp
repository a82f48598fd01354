// `zavel gallery DIR OUTDIR`: a thumbnail of every model file and Bundle under DIR, a looping preview
// of each animation the viewer offers, and one index.html showing them all, drawn by worker threads
// with an OpenGL context each.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "offscreen/image_files.h"
#include "offscreen/pictures.h"
#include "output/output_file.h"
#include "programs/zavel/gallery.h"
#include "programs/zavel/pictures.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage = "usage: zavel gallery DIR OUTDIR [--jobs N]\n";
constexpr int kThumbnailSize = 256;
constexpr int kPreviewSize = 192;
// A set claiming more animations than any real one gets previews of its first ones only.
constexpr int kMaxPreviewsPerSet = 100;
constexpr int kMaxJobs = 16;
constexpr const char* kPictureFolder = "pictures";

int usage(const std::string& problem) {
  std::fprintf(stderr, "zavel gallery: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

// Every model file and Bundle under root, by their paths relative to it, sorted.
bool findModels(const fs::path& root, std::vector<GalleryCard>& cards, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    error = root.string() + ": not a folder" + (ec ? ": " + ec.message() : "");
    return false;
  }
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const FileKind kind = fileKind(it->path().filename().string());
    if (kind != FileKind::Model && kind != FileKind::Bundle) continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    GalleryCard card;
    card.path = it->path().lexically_relative(root).generic_string();
    const size_t slash = card.path.rfind('/');
    card.folder = slash == std::string::npos ? "" : card.path.substr(0, slash);
    card.name = slash == std::string::npos ? card.path : card.path.substr(slash + 1);
    cards.push_back(std::move(card));
  }
  if (ec) {
    error = root.string() + ": cannot list: " + ec.message();
    return false;
  }
  std::sort(cards.begin(), cards.end(), [](const GalleryCard& a, const GalleryCard& b) {
    return a.folder != b.folder ? a.folder < b.folder : a.name < b.name;
  });
  return true;
}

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

// Loads and draws one card's file; on a failure the card keeps the first error and no pictures.
void drawCard(OffscreenContext& context, const fs::path& root, const fs::path& outDir, GalleryCard& card) {
  std::string& error = card.error;
  Scene scene;
  if (!openScene((root / card.path).string(), scene, error)) return;
  const Session& session = *scene.session;
  const Model& model = session.model;
  card.meshes = model.meshes.size();
  card.triangles = getTriangleTotal(model);
  card.bones = model.boneCount;
  card.textures = model.textures.size();
  const std::string base = std::string(kPictureFolder) + "/" + card.path;

  std::vector<uint8_t> bytes;
  RgbaImage image;
  bool drawn = renderStill(context, scene, thumbnailOptions(kThumbnailSize), image, error) &&
               encodePng(image, true, bytes, error) && writePicture(outDir, base + ".png", bytes, error);
  if (drawn) card.thumbnail = base + ".png";
  for (int set = 0; drawn && set < 4; ++set) {
    if (!offerAnimSet(model, session.setBytes(set))) continue;
    AnimationSet animations;
    if (readAnimationSet(session.setBytes(set), "", animations, model.boneCount)) continue;
    ++card.sets;
    card.animations += animations.animationCount;
    const int previews = std::min<int>(animations.animationCount, kMaxPreviewsPerSet);
    for (int a = 0; drawn && a < previews; ++a) {
      std::vector<RgbaImage> frames;
      const std::string name = base + "." + std::to_string(set + 1) + "-" + std::to_string(a) + ".webp";
      drawn = renderCycle(context, scene, set, a, kPreviewSize, frames, error) &&
              encodeAnimatedWebp(frames, kTickMilliseconds, bytes, error) &&
              writePicture(outDir, name, bytes, error);
      if (drawn) card.previews.push_back({set, a, name});
    }
  }
  releaseSceneTextures(context);
  if (!drawn) {
    card.thumbnail.clear();
    card.previews.clear();
  }
}

// The progress line, on a terminal only: the count done and the file last finished.
class Progress {
 public:
  explicit Progress(size_t total) : total_(total), shown_(isatty(STDERR_FILENO) == 1) {}
  void finished(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    if (shown_) std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", done_, total_, path.c_str());
  }
  void end() {
    if (shown_) std::fputs("\r\033[K", stderr);
  }

 private:
  std::mutex mutex_;
  size_t total_;
  size_t done_ = 0;
  bool shown_;
};

}  // namespace

int galleryCommand(int argc, char** args) {
  std::vector<std::string> paths;
  int jobs =
      static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, static_cast<unsigned>(kMaxJobs)));
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = args[i];
    if (arg == "--jobs") {
      char* end = nullptr;
      const long n = i + 1 < argc ? std::strtol(args[i + 1], &end, 10) : 0;
      if (i + 1 >= argc || *end != '\0' || n < 1 || n > kMaxJobs) {
        return usage("--jobs takes 1 to " + std::to_string(kMaxJobs));
      }
      jobs = static_cast<int>(n);
      ++i;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage("unknown option " + std::string(arg));
    } else {
      paths.emplace_back(arg);
    }
  }
  if (paths.size() != 2) return usage("gallery takes DIR and OUTDIR");
  const fs::path root = paths[0];
  const fs::path outDir = paths[1];

  std::string error;
  std::vector<GalleryCard> cards;
  if (!findModels(root, cards, error)) {
    std::fprintf(stderr, "zavel gallery: %s\n", error.c_str());
    return 1;
  }
  std::error_code ec;
  fs::create_directories(outDir, ec);
  if (ec) {
    std::fprintf(stderr, "zavel gallery: %s: cannot make the folder: %s\n", outDir.string().c_str(),
                 ec.message().c_str());
    return 1;
  }
  {
    // Without OpenGL nothing can be drawn: one message instead of one failed card per file.
    OffscreenContext probe;
    if (!probe.create(error)) {
      std::fprintf(stderr, "zavel gallery: %s\n", error.c_str());
      return 1;
    }
  }

  Progress progress(cards.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    OffscreenContext context;
    std::string contextError;
    const bool haveContext = context.create(contextError);
    for (size_t i = next++; i < cards.size(); i = next++) {
      if (haveContext) {
        drawCard(context, root, outDir, cards[i]);
      } else {
        cards[i].error = contextError;
      }
      progress.finished(cards[i].path);
    }
  };
  std::vector<std::thread> workers;
  const size_t workerCount = std::min<size_t>(static_cast<size_t>(jobs), std::max<size_t>(cards.size(), 1));
  for (size_t w = 0; w < workerCount; ++w) workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();
  progress.end();

  const std::string page = galleryPage(root.string(), cards);
  const fs::path index = outDir / "index.html";
  const OutputError written =
      writeOutputFile(index.string(), {reinterpret_cast<const uint8_t*>(page.data()), page.size()});
  size_t failed = 0;
  for (const GalleryCard& card : cards) failed += card.error.empty() ? 0 : 1;
  std::printf("zavel gallery: %zu %s, %zu drawn, %zu failed: %s\n", cards.size(),
              cards.size() == 1 ? "file" : "files", cards.size() - failed, failed, index.string().c_str());
  for (const GalleryCard& card : cards) {
    if (!card.error.empty()) std::printf("failed: %s\n", card.error.c_str());
  }
  std::fflush(stdout);
  if (written.failed()) {
    std::fprintf(stderr, "zavel gallery: %s\n", written.message.c_str());
    return 1;
  }
  return failed == 0 ? 0 : 1;
}
