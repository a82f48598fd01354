// zavelsample IMAGE: writes the built-in sample archive image. Exit status 0 on success, 2 on a
// usage error, 1 when the image cannot be made or written.
#include "sample/sample.h"

int main(int argc, char** argv) { return sample::sampleCommand("zavelsample", argc - 1, argv + 1); }
