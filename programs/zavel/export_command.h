#pragma once
// `zavel export` and `zavel textures`: the command lines; args are the words after the command.
// Each returns the exit status: 0, 1 when an input cannot be read or an output cannot be written,
// 2 on a usage error (after printing the problem and the usage text through `usage`).

using UsageFunction = int (*)(const char* problem);

int runExport(int argc, char** args, UsageFunction usage);
int runTextures(int argc, char** args, UsageFunction usage);
