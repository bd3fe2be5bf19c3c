// The time a real handheld would take for what a program ran: the device
// model's virtual time moves by it, under the ARM engine for the
// instructions it tells (Device::instructionsRan) and each frame copy, under
// the native engine for the handheld instructions the host build's
// self-check stands for (Device::workDone); the window's "1x" pacing and the
// benchmark read that virtual time back.
//
// Modelled:
//   - instructions at CYCLES_PER_INSTRUCTION cycles each, at the CPU
//     frequency of the clock word in force while they ran (the word changes
//     only at a register write, and the engine tells the instructions run
//     before every device access). The figure is the busy wait's: a round
//     of its seven instructions takes 13 cycles on the ARM9E-S core of the
//     ARM926EJ-S (ARM DDI 0165B: 1 cycle for ldr, str, add and cmp, a load
//     whose result the next instruction uses 1 more, a taken branch 3), and
//     the busy wait is most of what zorpa runs; its drawing (loads and
//     stores in loops with a branch a few instructions) is taken at the same
//     rate;
//   - each frame copied to the LCD's memory: 2 AHB cycles a 32-bit word (a
//     read and a write of SDRAM without wait states) at the AHB frequency
//     in force;
//   - the waits for interrupt: until the timer's next interrupt.
// Not modelled: cache misses and SDRAM wait states (the core runs from its
// caches at the CPU clock), write-buffer stalls, the LCD's own reads of the
// frame, the services' other work, and the operating system's interrupt
// handling.
#ifndef ZORPA_SIM_DEVICE_HANDHELD_TIME_H
#define ZORPA_SIM_DEVICE_HANDHELD_TIME_H

#include "sim/device/models.h"

#include <cstdint>

namespace sim {

const double CYCLES_PER_INSTRUCTION = 13.0 / 7.0;
const double AHB_CYCLES_PER_FRAME_WORD = 2.0;

// Seconds `instructions` take under `word` on `model`.
double instructionSeconds(uint64_t instructions, Model model, uint32_t word);
// Seconds a copy of `bytes` of frame to the LCD's memory takes under `word`.
double frameCopySeconds(uint32_t bytes, Model model, uint32_t word);

} // namespace sim

#endif
