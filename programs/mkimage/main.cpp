// zavelmkimage OUT [GROUPS [ENTRY_BYTES]]: writes a generated archive image for the demo and
// the benchmarks. Exit status 0 on success, 2 on a usage error, 1 when the image cannot be
// built or written.
#include "sample/demo_image.h"

int main(int argc, char** argv) { return makeImageCommand(argc - 1, argv + 1); }
