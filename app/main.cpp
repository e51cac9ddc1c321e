/*
 * Hands the process arguments to RunProgram and returns its exit code.
 */
#include "gui/Program.h"

int main(int argc, char** argv) {
    return vx::RunProgram(argc, argv);
}
