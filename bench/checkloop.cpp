// checkloop.tns: the search's self-check alone, for the benchmark's count of
// its instructions (docs/benchmarks.md). A third handheld program beside
// zorpa.tns and backloop.tns, built with the same flags, start-up code and
// packer, and linked against the program's own check (app/selfcheck.cpp).
// It asks for the check's buffer, as the search's first pass does, then runs
// CHECK_PASSES passes of the check, each followed by the fill the pass's
// tail writes again; a print after the set-up and after each pass marks the
// boundaries, so zorpa-bench reads each part's instructions off the engine's
// count at those prints.
#include "app/selfcheck.h"
#include "platform/platform.h"

// Passes of the check the benchmark measures.
const int32_t CHECK_PASSES = 3;

// Returns 0 when every pass found what it expected, 1 when the buffer
// cannot be allocated, 2 when a pass found an error.
int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    SelfCheck check;
    initSelfCheck(&check);
    if (!selfCheckOn(&check)) {
        return 1;
    }
    printText("set up\n");
    int32_t passed = 1;
    for (int32_t i = 0; i < CHECK_PASSES; i++) {
        passed &= runSelfCheck(&check);
        prepareSelfCheck(&check);
        printText("pass\n");
    }
    releaseSelfCheck(&check);
    return passed ? 0 : 2;
}
