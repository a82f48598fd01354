/*
 * Passes the command line to runDumper and returns its exit status.
 */
#include "tool/archive.h"

int main(int argc, char** argv) { return runDumper(argc, argv); }
