#pragma once
// What a program asks of the system about itself, the same on every platform it is built for.

#include <filesystem>

// The running program's own file; empty when the system does not say.
std::filesystem::path currentProgram();

// Called first in main: the standard streams carry bytes as they are (Windows would turn each
// "\n" into "\r\n"), and a console that shows them interprets the progress line's escape codes.
void prepareStandardStreams();
