// Small helpers shared by the main program's modules. The panel's globals
// that the main program sets (`m`, `base_orig`, ...) are defined with the
// panel, so that the panel links on its own.
#include "app/program.h"

#include "app/keys.h"
#include "clock/clock.h"
#include "display/console.h"
#include "graphics/s_screen.h"
#include "graphics/screen.h"
#include "platform/platform.h"

namespace {

// Characters of a console line.
const int32_t NOTICE_LINE_CHARS = 40;

} // namespace

// The frame address is read at every copy: the program does not keep it,
// so the copy always lands where the LCD controller looks now. On the
// native 240x320 panel the picture goes in transposed, by the program's own
// stores (copyTransposed), else in one platform copy.
void showFrame(const uint8_t* buffer, uint32_t bytes) {
    uint8_t* frame = framePointer(readReg32(LCD_FRAME_ADDR));
    if (screen_transposed != 0) {
        copyTransposed(frame, buffer);
        return;
    }
    copyMem(frame, buffer, bytes);
}

// Only a Base of 0 MHz (colour base step 0) or a zero divisor stops the
// clock. The whole-MHz CPU and AHB figures are not asked: Base 6 MHz over a
// CPU divisor of 8 reads 0 MHz but runs at 750 kHz, a user's choice.
int32_t isRunnableConfig(int32_t word) {
    int32_t baseFixed, baseStep, cpuDivMode, cpuDiv, ahbDiv;
    extrConfig(word, &baseFixed, &baseStep, &cpuDivMode, &cpuDiv, &ahbDiv);
    return getBase(baseFixed, baseStep) > 0 && getDivisor1(cpuDiv, cpuDivMode) != 0 &&
           getDivisor2(ahbDiv) != 0;
}

// The main loop's text begins below seven empty lines of the console, over
// the background's title.
void showNotice(uint8_t* buffer, uint32_t bytes, const char* text) {
    resetConsole();
    dispBufImgRGB(buffer, 0, 0, back, BACK_WIDTH, BACK_HEIGHT);
    for (int32_t i = 0; i < 7; i++) {
        displnBuf(buffer, "", 0, 1);
    }
    char lineText[NOTICE_LINE_CHARS + 1];
    while (*text != '\0') {
        int32_t n = 0;
        while (*text != '\0' && *text != '\n' && n < NOTICE_LINE_CHARS) {
            lineText[n++] = *text++;
        }
        lineText[n] = '\0';
        displnBuf(buffer, lineText, 0, 1);
        if (*text == '\n') {
            ++text;
        }
    }
    displnBuf(buffer, "[Esc]   : quit", 0, 1);
    showFrame(buffer, bytes);
    while (!actionPressed(ACTION_ESCAPE)) {
    }
}
