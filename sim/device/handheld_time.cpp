/*
 * Turns instruction and byte counts into seconds: cycles over the frequency the clock word gives,
 * or 0 when that is not positive.
 */
#include "sim/device/handheld_time.h"

#include "sim/device/clock_controller.h"

namespace sim {

double instructionSeconds(uint64_t instructions, Model model, uint32_t word) {
    int32_t mhz = frequenciesOf(model, word).cpu;
    return mhz <= 0 ? 0 : static_cast<double>(instructions) * CYCLES_PER_INSTRUCTION / (mhz * 1e6);
}

double frameCopySeconds(uint32_t bytes, Model model, uint32_t word) {
    int32_t mhz = frequenciesOf(model, word).ahb;
    // Whole words only, a remainder is dropped: 153600 bytes at 100 MHz take 76800 cycles, 0.768
    // ms.
    return mhz <= 0 ? 0 : (bytes / 4) * AHB_CYCLES_PER_FRAME_WORD / (mhz * 1e6);
}

} // namespace sim
