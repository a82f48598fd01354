#pragma once
// Whether Qt will find a display, asked before the QApplication is made: without one, Qt's
// platform plugin aborts the process with advice meant for packagers ("Reinstalling the
// application may fix this problem").

// argv as main got it: Qt's own "-platform NAME" and "-display NAME" options count. True when
// the platform is not the X11 one (offscreen, wayland, ...: left to Qt) or the X display opens.
bool displayAvailable(int argc, char** argv);
