#pragma once
// The program's entry: configuration record, single instance, windows, message loop.
int RunHelmdeck(int argc, char** argv);
