/*
 * Entry point: hands the arguments to vornMain and returns its exit status.
 */
#include "cli/vorn_main.h"

int main(int argc, char** argv) {
    return vornMain(argc, argv);
}
