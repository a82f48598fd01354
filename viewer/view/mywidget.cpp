/*
 * Turns a path into a posed model ready for the first frame. The constructor checks the extension,
 * then loadViewerInput() reads the model file or Bundle into a heap buffer and parses the Model
 * from it. A failure comes back as text in the result's error beside a null model, and the
 * constructor prints it and ends the process. The buffer has to outlive the Model, which points
 * into it.
 */
#include "viewer/view/mywidget.h"

#include <QGLViewer/camera.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bundle/bundle.h"
#include "viewer/anim/pose.h"
#include "viewer/model/model.h"

Model* currentModel = nullptr;
// An owned copy, null until the pointer first moves; mouseMoveEvent() deletes the old one before
// it stores the next.
QMouseEvent* lastMouseMove = nullptr;
char triangleInfoText[128] = "";

namespace {

constexpr size_t kMaxExtensionLength = 100;
constexpr const char* kModelMember = "model.zvm";
constexpr const char* kAnimSetMembers[4] = {"1.zva", "2.zva", "3.zva", "4.zva"};

// The largest bare model file read whole; the model format's offsets are 32-bit.
constexpr long kMaxModelFileSize = 1L << 30;

// Reads errno, so it has to run before fclose() or any other call that may overwrite it.
std::string systemError(const char* path, const char* what) {
  return std::string(path) + ": " + what + ": " + std::strerror(errno);
}

// Reads a whole file into one heap buffer that is never freed (the Model's fileData points into it).
bool readWholeFile(const char* path, const uint8_t*& data, size_t& size, std::string& error) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    error = systemError(path, "cannot open");
    return false;
  }
  // Stays -1 when the first seek fails, and ftell() also returns -1 on failure, so one test covers
  // both; the second seek rewinds for the read.
  long length = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
  if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    error = systemError(path, "cannot read");
    std::fclose(file);
    return false;
  }
  if (length > kMaxModelFileSize) {
    error = std::string(path) + ": file too large (" + std::to_string(length) + " bytes)";
    std::fclose(file);
    return false;
  }
  // The spare byte is not counted in size. An empty file still succeeds, with size 0.
  auto* buffer = new uint8_t[static_cast<size_t>(length) + 1];
  size_t got = std::fread(buffer, 1, static_cast<size_t>(length), file);
  bool readError = std::ferror(file) != 0;
  std::fclose(file);
  if (readError || got != static_cast<size_t>(length)) {
    error = std::string(path) + ": cannot read: short read (" + std::to_string(got) + " of " +
            std::to_string(length) + " bytes)";
    delete[] buffer;
    return false;
  }
  data = buffer;
  size = got;
  return true;
}

}  // namespace

// Goes by the last dot of the whole path, in any letter case: "a.b.ZvM" gives 1, while
// "dir.zvm/file" leaves ".ZVM/FILE" and gives 0.
int fileKind(const char* path) {
  const char* dot = std::strrchr(path, '.');
  if (dot == nullptr || std::strlen(dot) > kMaxExtensionLength) return 0;
  std::string extension(dot);
  // toupper() is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char.
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (extension == ".ZVM") return 1;
  if (extension == ".ZVA") return 2;
  if (extension == ".ZVB") return 3;
  return 0;
}

ViewerInput loadViewerInput(const char* path) {
  ViewerInput result;
  int kind = fileKind(path);
  const uint8_t* modelData = nullptr;
  size_t modelSize = 0;
  // Stay null and 0 for a bare model; just the Bundle branch fills them.
  std::array<const uint8_t*, 4> setData{};
  std::array<int, 4> setSize{};
  const char* modelName = path;
  if (kind == 1) {
    if (!readWholeFile(path, modelData, modelSize, result.error)) return result;
  } else if (kind == 3) {
    LoadedBundle bundle = loadBundle(path);
    if (!bundle.error.empty()) {
      result.error = bundle.error;
      return result;
    }
    // The Model and the animation sets point into the Bundle buffer for the rest of the run.
    const uint8_t* buffer = bundle.buffer.release();
    // This size is used only after the null check on the member's data has passed.
    int32_t size = bundleMemberSize(buffer, kModelMember, bundle.length);
    modelData = bundleMemberData(buffer, kModelMember, bundle.length);
    if (modelData == nullptr) {
      result.error = std::string(path) + ": no \"model.zvm\" in the Bundle";
      return result;
    }
    modelSize = static_cast<size_t>(size);
    for (int k = 0; k < 4; ++k) {
      setSize[k] = bundleMemberSize(buffer, kAnimSetMembers[k], bundle.length);
      setData[k] = bundleMemberData(buffer, kAnimSetMembers[k], bundle.length);
    }
    modelName = kModelMember;
  } else {
    result.error = std::string(path) + ": not a model file (.zvm) or Bundle (.zvb)";
    return result;
  }

  auto model = std::make_unique<Model>();
  if (std::optional<LoadError> error = loadModel(*model, modelData, modelSize)) {
    // An error inside a Bundle names both, as in "x.zvb: model.zvm".
    std::string name = kind == 3 ? std::string(path) + ": " + modelName : std::string(path);
    result.error = formatLoadError(name, *error);
    return result;
  }
  model->animSetData = setData;
  model->animSetSize = setSize;
  // -1 means that no triangle is picked; the Space key does nothing while it holds.
  model->selectedName = -1;
  result.model = model.release();
  return result;
}

mywidget::mywidget(const char* path) : QGLViewer(static_cast<QWidget*>(nullptr), Qt::WindowFlags()) {
  // An unsupported kind ends the program silently; a file of a shown kind that cannot be shown says why.
  int kind = fileKind(path);
  if (kind != 1 && kind != 3) std::exit(-1);
  ViewerInput input = loadViewerInput(path);
  if (input.model == nullptr) {
    std::fprintf(stderr, "zavelviewer: %s\n", input.error.c_str());
    std::exit(-1);
  }
  currentModel = input.model;
  startAnimation();
  camera()->setSceneRadius(50000.0);
  camera()->fitSphere(qglviewer::Vec(0.0, 0.0, 0.0), 20000.0);
  // Without tracking, Qt sends move events only while a button is held, and hover picking would
  // have no fresh position.
  setMouseTracking(true);
  // Skinned positions and normals exist before the first frame.
  computePose(poseTables, *currentModel, animationState);
}
