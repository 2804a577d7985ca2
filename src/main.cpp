/*
 * Passes the arguments to `RunHelmdeck`, whose result becomes the exit code.
 */
#include "console/app/startup.h"

int main(int argc, char** argv) { return RunHelmdeck(argc, argv); }
