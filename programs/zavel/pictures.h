#pragma once
// `zavel render`, `zavel thumbnail` and `zavel gallery`: pictures of models drawn by the viewer's own
// draw passes with no window and no display server. Each takes the words after its command name
// and returns the exit status: 0, 1 when a file cannot be read, drawn or written or no OpenGL can
// be had (one line on standard error saying which), 2 on a usage error.

int renderCommand(int argc, char** args);
int thumbnailCommand(int argc, char** args);
int galleryCommand(int argc, char** args);
