/*
 * Reads a model file or Bundle, loads and poses its model, and hands the caller a session to own,
 * or null with error set. Opening does not make it current: setCurrentSession() does, changing
 * both globals together so that they agree.
 */
#include "viewer/view/viewer_session.h"

#include "input/input_file.h"

ViewerSession* currentSession = nullptr;
Model* currentModel = nullptr;

void setCurrentSession(ViewerSession* session) {
  currentSession = session;
  currentModel = session != nullptr ? session->model.get() : nullptr;
}

std::unique_ptr<ViewerSession> openViewerSession(const char* path, std::string& error) {
  InputFile input;
  if (!readInputFile(path, input, error)) return nullptr;
  if (input.kind != FileKind::Model && input.kind != FileKind::Bundle) {
    error = std::string(path) + ": not a model file (.zvm) or Bundle (.zvb)";
    return nullptr;
  }
  auto session = std::make_unique<ViewerSession>();
  session->path = path;
  session->model = std::make_unique<Model>();
  if (!loadInputModel(input, *session->model, error)) return nullptr;
  session->model->selectedName = -1;
  // Handed over after loading has used input, so the file's bytes live on with the session.
  session->fileBuffer = std::move(input.buffer);
  // Skinned positions and normals exist before the first frame.
  computePose(session->poseTables, *session->model, session->animationState);
  return session;
}
