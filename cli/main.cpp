#include "cli/options.h"

int main(int argc, char** argv) {
    return vornMain(argc, argv);
}
