// Small helpers shared by the main program's modules. The panel's globals
// that the main program sets (`m`, `base_orig`, ...) are defined with the
// panel, so that the panel links on its own.
#include "app/program.h"

#include "clock/clock.h"
#include "platform/platform.h"

// The frame address is read at every copy: the program does not keep it,
// so the copy always lands where the LCD controller looks now.
void showFrame(const uint8_t* buffer, uint32_t bytes) {
    copyMem(framePointer(readReg32(LCD_FRAME_ADDR)), buffer, bytes);
}

// A word whose frequencies are 0 (colour base step 0) or negative (a zero
// divisor) would stop the clock if it were put in force.
int32_t isRunnableConfig(int32_t word) {
    return getBaseconfig(word) > 0 && getCPUconfig(word) > 0 && getAHBconfig(word) > 0;
}
