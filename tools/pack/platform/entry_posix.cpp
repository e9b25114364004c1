// The packing tool's entry on Linux, where the arguments are UTF-8 already.

#include "tools/pack/platform/platform.h"

int main(int argc, char** argv) { return ToolMain(argc, argv); }
