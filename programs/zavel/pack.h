#pragma once
// `zavel pack DIR OUT.zvb`: packs the model and the animation sets found in DIR into a Bundle.

// args are the words after "pack". Returns the exit status: 0, 1 when a member cannot be read or
// the Bundle cannot be written (one line on standard error), 2 on a usage error.
int packCommand(int argc, char** args);

// The usage text of `zavel pack`.
extern const char* const kPackHelp;
