// The framework's help window (H) as this viewer uses it: the main tab describes the view and the
// toolbar's toggles, which have no keys, and the keyboard tab gives Space its meaning here.

#include "programs/viewer/view/mywidget.h"

void mywidget::describeKeys() {
  // Space never reaches the framework (the key handler takes it for the triangle info), so its
  // camera-mode binding is dropped and the key described as this view uses it.
  setShortcut(CAMERA_MODE, 0);
  setKeyDescription(Qt::Key_Space, tr("Triangle info: the mesh, number and name of the red triangle under the pointer"));
  setKeyDescription(static_cast<unsigned int>(Qt::SHIFT) | static_cast<unsigned int>(Qt::Key_Space), tr("Triangle info, as Space"));
}

QString mywidget::helpString() const {
  return tr("<h2>ZavelViewer 0.2</h2>"
            "<p>Shows a model file (.zvm) or a Bundle (.zvb) lit and textured over a ground grid, the light "
            "coming from the viewer, and plays the animations a Bundle holds.</p>"
            "<p>The toggles of the <b>View</b> toolbar have no keys; click them:</p>"
            "<ul>"
            "<li><b>T</b>exture: the textures on or off</li>"
            "<li><b>B</b>ones: the skeleton over the mesh, red lines from joint to joint with green dots</li>"
            "<li><b>N</b>ormals: a cyan line at each triangle corner</li>"
            "<li><b>W</b>ireframe: the edges of the front faces in magenta</li>"
            "<li><b>S</b>kinning: greys by how many bones a vertex follows (the texture toggle is off "
            "meanwhile)</li>"
            "</ul>"
            "<p>After them come the animation set (<i>bind pose</i>, and of <i>generic</i>, <i>battle</i>, "
            "<i>water generic</i> and <i>water battle</i> those the Bundle holds) and the number of the "
            "animation within it.</p>"
            "<p>The triangle under the pointer turns red; <b>Space</b> (also with Shift) shows its mesh, its "
            "number in the mesh and its name. <b>Return</b> stops and restarts the animation, <b>Escape</b> "
            "quits. The other tabs list the mouse and the keys.</p>");
}
