#pragma once
// What `zavel render` and `zavel thumbnail` share: one picture of a model drawn by the viewer's own
// draw passes with no window and no display server.

#include <string>

#include "offscreen/pictures.h"

// "zavel COMMAND: message" on standard error; the status 1.
int pictureFailure(const char* command, const std::string& message);
// Loads path, draws it as options say and writes the PNG to out (transparent around the model
// with keepAlpha). The exit status: 0, or 1 after one line naming what failed.
int drawAndWrite(const char* command, const std::string& path, const std::string& out,
                 const StillOptions& options, bool keepAlpha);
