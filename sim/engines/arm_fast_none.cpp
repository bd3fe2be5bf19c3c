// Fast mode without a virtual TLB (Unicorn 2.0): the engine watches the
// program through the same hooks as strict mode, without the alignment
// checks, and is several times slower than on Unicorn 2.1.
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
