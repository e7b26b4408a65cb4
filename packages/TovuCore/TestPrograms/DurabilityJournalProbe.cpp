// Records one rescue in the durability journal as a program outside the test runner does, so
// that the tests see where the journal goes by default.
#include "TovuCore/Diagnostics/DurabilityJournal.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    tovu::DurabilityJournal::recordRescue(argv[1], argv[2]);
    return 0;
}
