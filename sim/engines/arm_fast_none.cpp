// No virtual TLB (Unicorn 2.0): the engine watches every access of the
// program through hooks (arm_strict.cpp) in both modes, strict mode adding
// the alignment checks, several times slower than on Unicorn 2.1.
#include "sim/engines/arm_run.h"

namespace sim {

bool ArmEngine::fastModeAvailable() {
    return false;
}

bool ArmRun::setUpVirtualTlb() {
    return false;
}

void ArmRun::flushTlb() {}

bool ArmRun::onTlbFill(uc_engine*, uint64_t, uc_mem_type, void*, void*) {
    return false;
}

} // namespace sim
