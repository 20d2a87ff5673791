/*
 * Hands the arguments to RunCommandLine and exits with its return value.
 */
#include "tracker/CommandLine.h"

int main(int argc, char** argv) { return Tracker::RunCommandLine(argc, argv); }
