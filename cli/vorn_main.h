// The entry point behind main: the command line, then the job it names.
#pragma once

// Reads the program path, searches the samples file, reads the arguments and
// runs the job when one is named. The result is the exit status.
int vornMain(int argc, char** argv);
