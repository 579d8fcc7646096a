#include "cli/options.h"

int vornMain(int argc, char** argv) {
    return 0;
}
