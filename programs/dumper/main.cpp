#include "dump/dump.h"

int main(int argc, char** argv) { return runDumper(argc, argv); }
