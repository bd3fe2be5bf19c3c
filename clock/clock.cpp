// The clock model: the clock configuration word's fields on the two hardware
// models, the frequencies that follow from them, the stepping ladder, and the
// one routine that writes the clock registers.
//
// Every rule that differs between the models asks hwtype() when it is
// applied: 1 is the colour model, every other value the grey-scale model.
#include "clock/clock.h"

#include "platform/platform.h"

namespace {

// Bits of the clock configuration word. The same on both models.
const uint32_t CPU_DIV_SHIFT = 1;
const uint32_t CPU_DIV_MASK = 0x7F; // bits 1-7
const uint32_t BASE_FIXED_SHIFT = 8;
const uint32_t BASE_FIXED_MASK = 0x1; // bit 8
const uint32_t AHB_DIV_SHIFT = 12;
const uint32_t AHB_DIV_MASK = 0x7; // bits 12-14
// Colour model: baseStep is six bits from bit 15, cpuDivMode two from bit 21.
const uint32_t COLOUR_BASE_STEP_SHIFT = 15;
const uint32_t COLOUR_BASE_STEP_MASK = 0x3F; // bits 15-20
const uint32_t COLOUR_CPU_DIV_MODE_SHIFT = 21;
const uint32_t COLOUR_CPU_DIV_MODE_MASK = 0x3; // bits 21-22
// Grey-scale model: baseStep is five bits from bit 16; there is no cpuDivMode.
const uint32_t GREY_BASE_STEP_SHIFT = 16;
const uint32_t GREY_BASE_STEP_MASK = 0x1F; // bits 16-20

// Base frequencies in MHz.
const int32_t COLOUR_FIXED_BASE = 48;
const int32_t GREY_FIXED_BASE = 27;
const int32_t GREY_TOP_BASE = 300; // grey-scale baseStep 0
const int32_t BASE_STEP_MHZ = 6;

// Stepping limits of baseStep.
const int32_t COLOUR_TOP_STEP = 63;
const int32_t GREY_BOTTOM_STEP = 31; // 114 MHz, the last step above the fixed base
// The step a fixed base is replaced by before the base is stepped off it:
// colour 8 (48 MHz, the fixed value itself), grey-scale 32 (one below 114 MHz).
const int32_t COLOUR_FIXED_AS_STEP = 8;
const int32_t GREY_FIXED_AS_STEP = 32;

// cpuDivMode 1 makes cpuDiv the CPU divisor itself instead of twice it;
// stepping down out of mode 1 goes to mode 2, which divides by two again.
const int32_t CPU_DIV_MODE_HALVED = 1;
const int32_t CPU_DIV_MODE_LEFT = 2;
const uint32_t CPU_DIV_TOP = 127;
const uint32_t AHB_DIV_TOP = 7;

// Frequency a zero divisor gives: negative, which the panel shows as "Infinite".
const int32_t INFINITE_FREQUENCY = -1;

bool isColour() {
    return hwtype() == 1;
}

} // namespace

// ---- Fields and frequencies ----

// Decodes `word` by the current model's layout. Ignored bits do not reach any
// field; on the grey-scale model cpuDivMode is always 0.
void extrConfig(int32_t word, int32_t* baseFixed, int32_t* baseStep, int32_t* cpuDivMode,
                int32_t* cpuDiv, int32_t* ahbDiv) {
    // Shifted as unsigned: bit 31 may be set in a word read from the register.
    uint32_t bits = static_cast<uint32_t>(word);
    *baseFixed = static_cast<int32_t>((bits >> BASE_FIXED_SHIFT) & BASE_FIXED_MASK);
    if (isColour()) {
        *baseStep = static_cast<int32_t>((bits >> COLOUR_BASE_STEP_SHIFT) & COLOUR_BASE_STEP_MASK);
        *cpuDivMode =
            static_cast<int32_t>((bits >> COLOUR_CPU_DIV_MODE_SHIFT) & COLOUR_CPU_DIV_MODE_MASK);
    } else {
        *baseStep = static_cast<int32_t>((bits >> GREY_BASE_STEP_SHIFT) & GREY_BASE_STEP_MASK);
        *cpuDivMode = 0;
    }
    *cpuDiv = static_cast<int32_t>((bits >> CPU_DIV_SHIFT) & CPU_DIV_MASK);
    *ahbDiv = static_cast<int32_t>((bits >> AHB_DIV_SHIFT) & AHB_DIV_MASK);
}

// Encodes the fields by the current model's layout. Fields are not masked:
// every producer keeps them within their widths. All other bits are 0, and
// the grey-scale model has no place for cpuDivMode.
int32_t makeConfig(int32_t baseFixed, int32_t baseStep, int32_t cpuDivMode, int32_t cpuDiv,
                   int32_t ahbDiv) {
    int32_t word =
        (baseFixed << BASE_FIXED_SHIFT) | (cpuDiv << CPU_DIV_SHIFT) | (ahbDiv << AHB_DIV_SHIFT);
    if (isColour()) {
        word |= (baseStep << COLOUR_BASE_STEP_SHIFT) | (cpuDivMode << COLOUR_CPU_DIV_MODE_SHIFT);
    } else {
        word |= baseStep << GREY_BASE_STEP_SHIFT;
    }
    return word;
}

// Base frequency in MHz: the model's fixed value when baseFixed is 1, else
// 6 MHz a step, upward from 0 on the colour model and downward from 300 on
// the grey-scale model.
int32_t getBase(int32_t baseFixed, int32_t baseStep) {
    if (isColour()) {
        return baseFixed == 1 ? COLOUR_FIXED_BASE : BASE_STEP_MHZ * baseStep;
    }
    return baseFixed == 1 ? GREY_FIXED_BASE : GREY_TOP_BASE - BASE_STEP_MHZ * baseStep;
}

// CPU divisor: cpuDiv itself in cpuDivMode 1 on the colour model, otherwise
// twice cpuDiv. 0 when cpuDiv is 0.
int32_t getDivisor1(int32_t cpuDiv, int32_t cpuDivMode) {
    if (isColour() && cpuDivMode == CPU_DIV_MODE_HALVED) {
        return cpuDiv;
    }
    return 2 * cpuDiv;
}

// AHB divisor: ahbDiv + 1 on the colour model (1..8), ahbDiv itself on the
// grey-scale model (0..7; 0 only from a word the system did not make).
int32_t getDivisor2(int32_t ahbDiv) {
    return isColour() ? ahbDiv + 1 : ahbDiv;
}

// CPU frequency in MHz, base / CPU divisor with truncating division.
// A CPU divisor of 0 (cpuDiv 0, only from a word read from the register or
// the state file) does not divide: the result is -1, a negative frequency
// that the panel shows as "Infinite" and that no limit test lets pass as low.
int32_t getCPU(int32_t baseFixed, int32_t baseStep, int32_t cpuDivMode, int32_t cpuDiv) {
    int32_t divisor = getDivisor1(cpuDiv, cpuDivMode);
    if (divisor == 0) {
        return INFINITE_FREQUENCY;
    }
    return getBase(baseFixed, baseStep) / divisor;
}

// AHB frequency in MHz, (base / CPU divisor) / AHB divisor as two truncating
// divisions. Either divisor being 0 gives -1 ("Infinite"), as for getCPU;
// the grey-scale ahbDiv 0 is the only way to a zero AHB divisor.
int32_t getAHB(int32_t baseFixed, int32_t baseStep, int32_t cpuDivMode, int32_t cpuDiv,
               int32_t ahbDiv) {
    int32_t cpu = getCPU(baseFixed, baseStep, cpuDivMode, cpuDiv);
    int32_t divisor = getDivisor2(ahbDiv);
    if (cpu == INFINITE_FREQUENCY || divisor == 0) {
        return INFINITE_FREQUENCY;
    }
    return cpu / divisor;
}

int32_t getBaseconfig(int32_t word) {
    int32_t baseFixed, baseStep, cpuDivMode, cpuDiv, ahbDiv;
    extrConfig(word, &baseFixed, &baseStep, &cpuDivMode, &cpuDiv, &ahbDiv);
    return getBase(baseFixed, baseStep);
}

int32_t getCPUconfig(int32_t word) {
    int32_t baseFixed, baseStep, cpuDivMode, cpuDiv, ahbDiv;
    extrConfig(word, &baseFixed, &baseStep, &cpuDivMode, &cpuDiv, &ahbDiv);
    return getCPU(baseFixed, baseStep, cpuDivMode, cpuDiv);
}

int32_t getAHBconfig(int32_t word) {
    int32_t baseFixed, baseStep, cpuDivMode, cpuDiv, ahbDiv;
    extrConfig(word, &baseFixed, &baseStep, &cpuDivMode, &cpuDiv, &ahbDiv);
    return getAHB(baseFixed, baseStep, cpuDivMode, cpuDiv, ahbDiv);
}

// ---- Stepping ----
// baseStep is compared as a signed number, cpuDiv and ahbDiv as unsigned
// ones. Each test below decides in turn; a refusal writes nothing.

// Raises the base frequency one step. The limit is tested on baseStep before
// baseFixed is looked at, so a fixed base with a stale top step is refused.
// Leaving the fixed base lands on step 9 (54 MHz, colour) or 31 (114 MHz, grey).
int32_t increaseBase(int32_t* baseFixed, int32_t* baseStep) {
    bool colour = isColour();
    if (colour ? *baseStep >= COLOUR_TOP_STEP : *baseStep <= 0) {
        return 0;
    }
    if (*baseFixed == 1) {
        *baseFixed = 0;
        *baseStep = colour ? COLOUR_FIXED_AS_STEP : GREY_FIXED_AS_STEP;
    }
    *baseStep += colour ? 1 : -1;
    return 1;
}

// Lowers the base frequency one step.
// Colour: refused at step 0 (0 MHz) even for a fixed base; leaving the fixed
// base lands on step 7 (42 MHz).
// Grey-scale: refused on the fixed base; below step 31 (114 MHz) comes the
// fixed 27 MHz base, with baseStep kept so that the way back lands on 31.
int32_t decreaseBase(int32_t* baseFixed, int32_t* baseStep) {
    if (isColour()) {
        if (*baseStep <= 0) {
            return 0;
        }
        if (*baseFixed == 1) {
            *baseFixed = 0;
            *baseStep = COLOUR_FIXED_AS_STEP;
        }
        *baseStep -= 1;
        return 1;
    }
    if (*baseFixed == 1) {
        return 0;
    }
    if (*baseStep >= GREY_BOTTOM_STEP) {
        *baseFixed = 1;
        return 1;
    }
    *baseStep += 1;
    return 1;
}

// Raises the CPU frequency one step: a smaller cpuDiv, and at cpuDiv 0 or 1
// the switch to cpuDivMode 1 (from mode 2 on both models, from mode 0 on the
// colour model), which halves the divisor.
int32_t increaseCPU(int32_t* cpuDivMode, int32_t* cpuDiv) {
    if (static_cast<uint32_t>(*cpuDiv) > 1) {
        *cpuDiv -= 1;
        return 1;
    }
    if (*cpuDivMode == CPU_DIV_MODE_LEFT || (*cpuDivMode == 0 && isColour())) {
        *cpuDivMode = CPU_DIV_MODE_HALVED;
        return 1;
    }
    return 0;
}

// Lowers the CPU frequency one step, the same on both models: out of
// cpuDivMode 1 into mode 2 with cpuDiv 1 (whatever cpuDiv held), else a
// larger cpuDiv up to 127.
int32_t decreaseCPU(int32_t* cpuDivMode, int32_t* cpuDiv) {
    if (*cpuDivMode == CPU_DIV_MODE_HALVED) {
        *cpuDivMode = CPU_DIV_MODE_LEFT;
        *cpuDiv = 1;
        return 1;
    }
    if (static_cast<uint32_t>(*cpuDiv) < CPU_DIV_TOP) {
        *cpuDiv += 1;
        return 1;
    }
    return 0;
}

// Raises the AHB frequency one step: a smaller ahbDiv, down to 0 on the
// colour model (divisor 1) and to 1 on the grey-scale model (divisor 1).
int32_t increaseAHB(int32_t* ahbDiv) {
    if (*ahbDiv != 0 && isColour()) {
        *ahbDiv -= 1;
        return 1;
    }
    if (static_cast<uint32_t>(*ahbDiv) <= 1) {
        return 0;
    }
    *ahbDiv -= 1;
    return 1;
}

// Lowers the AHB frequency one step, the same on both models: ahbDiv up to 7.
int32_t decreaseAHB(int32_t* ahbDiv) {
    if (static_cast<uint32_t>(*ahbDiv) < AHB_DIV_TOP) {
        *ahbDiv += 1;
        return 1;
    }
    return 0;
}

namespace {

// The fields of one word, for the word operations below.
struct Fields {
    int32_t baseFixed, baseStep, cpuDivMode, cpuDiv, ahbDiv;
};

void decode(int32_t word, Fields* f) {
    extrConfig(word, &f->baseFixed, &f->baseStep, &f->cpuDivMode, &f->cpuDiv, &f->ahbDiv);
}

// Stores the re-encoded fields when the field operation changed them, and
// passes its result on. A refusal leaves the word as it was, ignored bits
// included; a change clears every ignored bit.
int32_t storeIfChanged(int32_t changed, const Fields* f, int32_t* word) {
    if (changed != 0) {
        *word = makeConfig(f->baseFixed, f->baseStep, f->cpuDivMode, f->cpuDiv, f->ahbDiv);
    }
    return changed;
}

} // namespace

int32_t increaseBaseconfig(int32_t* word) {
    Fields f;
    decode(*word, &f);
    return storeIfChanged(increaseBase(&f.baseFixed, &f.baseStep), &f, word);
}

int32_t decreaseBaseconfig(int32_t* word) {
    Fields f;
    decode(*word, &f);
    return storeIfChanged(decreaseBase(&f.baseFixed, &f.baseStep), &f, word);
}

int32_t increaseCPUconfig(int32_t* word) {
    Fields f;
    decode(*word, &f);
    return storeIfChanged(increaseCPU(&f.cpuDivMode, &f.cpuDiv), &f, word);
}

int32_t decreaseCPUconfig(int32_t* word) {
    Fields f;
    decode(*word, &f);
    return storeIfChanged(decreaseCPU(&f.cpuDivMode, &f.cpuDiv), &f, word);
}

int32_t increaseAHBconfig(int32_t* word) {
    Fields f;
    decode(*word, &f);
    return storeIfChanged(increaseAHB(&f.ahbDiv), &f, word);
}

int32_t decreaseAHBconfig(int32_t* word) {
    Fields f;
    decode(*word, &f);
    return storeIfChanged(decreaseAHB(&f.ahbDiv), &f, word);
}

// ---- Hardware ----

// One 32-bit read, made here and nowhere else (the platform's register access
// is never merged or moved).
int32_t getMem(uint32_t address) {
    return static_cast<int32_t>(readReg32(address));
}

// One 32-bit write, made here and nowhere else.
void setMem(uint32_t address, int32_t value) {
    writeReg32(address, static_cast<uint32_t>(value));
}

// Puts `word` in force exactly as given (no decoding, no limits: keeping
// words within the ladder is the callers' business). Interrupts are enabled
// (state 0) around the change because the colour model takes the new speed
// only with interrupts on; the previous state is restored on the one exit.
// Order: interrupts on, word to the control register, 4 to the apply
// register, 1 ms for the clock to settle, interrupts back.
int32_t setConfig(int32_t word) {
    int32_t previous = setInterrupts(0);
    setMem(CLOCK_CONTROL_ADDR, word);
    setMem(CLOCK_APPLY_ADDR, static_cast<int32_t>(CLOCK_APPLY_VALUE));
    sleep(1);
    return setInterrupts(previous);
}
