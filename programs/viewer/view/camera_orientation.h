#pragma once
// The framework's camera orientation as the draw passes take it (the head light): the same four
// numbers, so the window and a picture drawn without it light the model alike.

#include <QGLViewer/quaternion.h>

#include "render/camera.h"

inline Rotation plainRotation(const qglviewer::Quaternion& q) { return {q[0], q[1], q[2], q[3]}; }
