// Saves two versions of each of the program's three files, one after the other, until it is
// killed: the subject of the test that kills the program in the middle of its saves.
// usage: fault_saver FOLDER
#include "tests/faults/fault_versions.h"

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2 || ::chdir(argv[1]) != 0)
        return 2;
    for (;;)
        for (int version = 0; version < 2; ++version)
            vx::test::SaveVersion(version);
}
