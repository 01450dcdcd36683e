// labelcmd: draws text labels into a PPM image read from a file or standard
// input and writes the result to standard output.
#include "run.h"

int main(int argc, char** argv) { return labelcmd_run(argc, argv); }
