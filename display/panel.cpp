// The frequency panel: the Base, CPU and AHB frequencies of one clock word as
// three bar gauges in rows 121..239, drawn over whatever the buffer holds.
#include "display/panel.h"

#include "clock/clock.h"
#include "graphics/screen.h"
#include "platform/platform.h"

int32_t m = 1;         // selected row: 1 Base, 2 CPU, 3 AHB; any other value selects none
int32_t base_orig = 0; // Base MHz of the word in force at start
int32_t cpu_orig = 0;  // CPU MHz of the word in force at start
int32_t ahb_orig = 0;  // AHB MHz of the word in force at start
int32_t base_last = 0; // Base MHz of the word last applied
int32_t cpu_last = 0;  // CPU MHz of the word last applied
int32_t ahb_last = 0;  // AHB MHz of the word last applied

namespace {

// Scale maximum of every row: the model's largest base frequency.
const int32_t SCALE_MAX_COLOUR = 378;
const int32_t SCALE_MAX_GREY = 300;

// Columns and rows shared by the three gauges.
const int32_t BAR_X0 = 2;
const int32_t BAR_X1 = 317;
const int32_t BASE_Y0 = 121;
const int32_t CPU_Y0 = 162;
const int32_t AHB_Y0 = 203;
const int32_t ROW_HEIGHT = 36; // y1 - y0 of every gauge

// Danger limits: a value above the upper or below the lower limit is dangerous.
const int32_t BASE_UPPER_COLOUR = 378, BASE_LOWER_COLOUR = 1;
const int32_t CPU_UPPER_COLOUR = 378, CPU_LOWER_COLOUR = 1;
const int32_t AHB_UPPER_COLOUR = 66, AHB_LOWER_COLOUR = 22;
const int32_t BASE_UPPER_GREY = 300, BASE_LOWER_GREY = 28;
const int32_t CPU_UPPER_GREY = 150, CPU_LOWER_GREY = 1;
const int32_t AHB_UPPER_GREY = 150, AHB_LOWER_GREY = 4;

// A position is kept within these columns. Anything drawn there lies wholly
// off the 320-column screen (labels are at most 11 characters, 88 pixels),
// so the visible result is the exact one, while the pixel loops of lines and
// boxes, which walk every column between their ends, stay short.
const int64_t POSITION_MIN = -2 * SCREEN_WIDTH;
const int64_t POSITION_MAX = 3 * SCREEN_WIDTH;

// Text areas: a number needs at most 11 characters; a text line at most
// 4 + 16 + 11 + 5 + 12 characters for a label of up to 4 characters.
const int32_t NUMBER_TEXT_BYTES = 16;
const int32_t LINE_TEXT_BYTES = 80;

// Row maximum for a divisor: S / divisor truncated. A zero divisor stands for
// an unbounded frequency, and so gives an unbounded maximum (placed right of
// the screen) instead of a division fault.
int32_t divideScale(int32_t dividend, int32_t divisor) {
    if (divisor == 0) {
        return INT32_MAX;
    }
    return dividend / divisor;
}

// Column of value v on the scale scaleMin..scaleMin + range drawn from x0 over
// width columns: x0 + (width x (v - scaleMin)) / range, multiplied first and
// divided with truncation. The difference and the product are formed in 64
// bits, where no 32-bit arguments can overflow them; the result is then held
// within POSITION_MIN..POSITION_MAX (see there). Requires range > 0.
int32_t placeOnScale(int32_t x0, int32_t width, int32_t scaleMin, int64_t range, int32_t v) {
    int64_t offset = (static_cast<int64_t>(width) * (static_cast<int64_t>(v) - scaleMin)) / range;
    int64_t position = x0 + offset;
    if (position < POSITION_MIN) {
        position = POSITION_MIN;
    }
    if (position > POSITION_MAX) {
        position = POSITION_MAX;
    }
    return static_cast<int32_t>(position);
}

// Marker position: a negative value stands for an infinite frequency and sits
// at the bar's right end x1.
int32_t placeMarker(int32_t x0, int32_t x1, int32_t scaleMin, int64_t range, int32_t v) {
    if (v < 0) {
        return x1;
    }
    return placeOnScale(x0, x1 - x0, scaleMin, range, v);
}

// Keeps a start or last marker within its gauge's frame, columns x0..xM. Those
// markers show words other than the one on the panel, whose frequencies can lie
// above the row's range (a word in force with a smaller divisor than the edited
// one, or an infinite frequency, placed at x1); drawn where they fall they would
// land right of the frame, over the row maximum's label, the text line or the
// background. Held at the frame's right end they read as "at or above the top
// of this range", as the infinite value's own bar reads at its end; hiding them
// would tell the user no such word exists. Requires xM >= x0.
int32_t keepInFrame(int32_t x0, int32_t xM, int32_t x) {
    if (x < x0) {
        return x0;
    }
    if (x > xM) {
        return xM;
    }
    return x;
}

} // namespace

// Decodes `word` with extrConfig and draws its panel with dispcpu.
void dispcpuconfig(uint8_t* buffer, int32_t word) {
    int32_t baseFixed, baseStep, cpuDivMode, cpuDiv, ahbDiv;
    extrConfig(word, &baseFixed, &baseStep, &cpuDivMode, &cpuDiv, &ahbDiv);
    dispcpu(buffer, baseFixed, baseStep, cpuDivMode, cpuDiv, ahbDiv);
}

// Draws the three gauges, Base, CPU, AHB, for the given fields, with the
// model's scale and danger limits and the start and last values of the main
// program's globals. The frequencies come from the clock model (getCPU and
// getAHB divide exactly as base / divisor1 / divisor2 and settle the zero
// divisor for the whole program); the row maxima are S / divisor1 and
// (S / divisor1) / divisor2.
void dispcpu(uint8_t* buffer, int32_t baseFixed, int32_t baseStep, int32_t cpuDivMode,
             int32_t cpuDiv, int32_t ahbDiv) {
    int32_t base = getBase(baseFixed, baseStep);
    int32_t divisor1 = getDivisor1(cpuDiv, cpuDivMode);
    int32_t divisor2 = getDivisor2(ahbDiv);
    int32_t cpu = getCPU(baseFixed, baseStep, cpuDivMode, cpuDiv);
    int32_t ahb = getAHB(baseFixed, baseStep, cpuDivMode, cpuDiv, ahbDiv);

    int32_t colour = hwtype() == 1;
    int32_t scaleMax = colour ? SCALE_MAX_COLOUR : SCALE_MAX_GREY;
    int32_t cpuMax = divideScale(scaleMax, divisor1);
    int32_t ahbMax = divideScale(cpuMax, divisor2);

    drawBar(buffer, BAR_X0, BASE_Y0, BAR_X1, BASE_Y0 + ROW_HEIGHT, "Base", 0, scaleMax, scaleMax,
            base, base_orig, base_last, m == 1, 0, 0, 255,
            colour ? BASE_UPPER_COLOUR : BASE_UPPER_GREY,
            colour ? BASE_LOWER_COLOUR : BASE_LOWER_GREY);
    drawBar(buffer, BAR_X0, CPU_Y0, BAR_X1, CPU_Y0 + ROW_HEIGHT, "CPU ", 0, scaleMax, cpuMax, cpu,
            cpu_orig, cpu_last, m == 2, 0, 255, 0, colour ? CPU_UPPER_COLOUR : CPU_UPPER_GREY,
            colour ? CPU_LOWER_COLOUR : CPU_LOWER_GREY);
    drawBar(buffer, BAR_X0, AHB_Y0, BAR_X1, AHB_Y0 + ROW_HEIGHT, "AHB ", 0, scaleMax, ahbMax, ahb,
            ahb_orig, ahb_last, m == 3, 255, 0, 0, colour ? AHB_UPPER_COLOUR : AHB_UPPER_GREY,
            colour ? AHB_LOWER_COLOUR : AHB_LOWER_GREY);
}

// Draws one gauge between columns x0..x1 and rows y0..y1: scale labels and
// ticks, the bar up to `value` in the bar colour (halved on the grey-scale
// model), the frame up to the row maximum (three lines thick at top and bottom
// when `selected` is nonzero), the start and last markers, and the text line
// "<label> frequency : ..." in red when the value is above `upperLimit` or
// below `lowerLimit`. A negative value is infinite and placed at x1; a start or
// last value that is infinite or above the row maximum has its marker at the
// frame's right end. Requires scaleMax > scaleMin and a label of at most 4
// characters (the text line's area is sized for the panel's labels).
void drawBar(uint8_t* buffer, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const char* label,
             int32_t scaleMin, int32_t scaleMax, int32_t rowMax, int32_t value, int32_t startValue,
             int32_t lastValue, int32_t selected, int32_t red, int32_t green, int32_t blue,
             int32_t upperLimit, int32_t lowerLimit) {
    int32_t width = x1 - x0;
    int64_t range = static_cast<int64_t>(scaleMax) - scaleMin;
    int32_t xM = placeOnScale(x0, width, scaleMin, range, rowMax);
    int32_t xV = placeMarker(x0, x1, scaleMin, range, value);
    int32_t xS = keepInFrame(x0, xM, placeMarker(x0, x1, scaleMin, range, startValue));
    int32_t xL = keepInFrame(x0, xM, placeMarker(x0, x1, scaleMin, range, lastValue));
    char text[LINE_TEXT_BYTES];

    // Scale minimum: label and a tick down to the frame's top edge.
    printInto(text, "%i", scaleMin);
    drwBufStrRGB(buffer, x0 + 2, y0, text, 0, 0, 0, 0);
    drwBufVert(buffer, x0, y0, y0 + 12, 0, 0, 0);

    // Row maximum: at the scale's end it is right-aligned to end just left of
    // x1; otherwise it starts right of its tick. The tick reaches the frame's
    // bottom edge.
    char number[NUMBER_TEXT_BYTES];
    printInto(number, "%i", rowMax);
    if (rowMax == scaleMax) {
        drwBufStrRGB(buffer, x1 - 8 * lenStr(number), y0, number, 0, 0, 0, 0);
        drwBufVert(buffer, x1, y0, y1 - 12, 0, 0, 0);
    } else {
        drwBufStrRGB(buffer, xM + 2, y0, number, 0, 0, 0, 0);
        drwBufVert(buffer, xM, y0, y1 - 12, 0, 0, 0);
    }

    // On the grey-scale model the bar's components are halved (255 becomes
    // 127); the texts above and below keep their own colours.
    if (hwtype() != 1) {
        red /= 2;
        green /= 2;
        blue /= 2;
    }
    drwBufFullBox(buffer, x0 + 2, y0 + 14, xV, y1 - 14, red, green, blue);
    drwBufBox(buffer, x0, y0 + 12, xM, y1 - 12, 0, 0, 0);
    if (selected != 0) {
        drwBufBox(buffer, x0 + 1, y0 + 13, xM - 1, y1 - 13, 0, 0, 0);
        drwBufBox(buffer, x0, y0 + 11, xM, y1 - 11, 0, 0, 0);
    }
    drwBufVert(buffer, xS, y0 + 10, y1 - 10, 0, 0, 0);
    drwBufVert(buffer, xL, y0 + 14, y1 - 14, 0, 0, 0);

    int32_t dangerous = value > upperLimit || value < lowerLimit;
    const char* suffix = dangerous ? "- Dangerous!" : "";
    if (value >= 0) {
        printInto(text, "%s frequency :   %03i MHz %s", label, value, suffix);
    } else {
        printInto(text, "%s frequency :   Infinite %s", label, suffix);
    }
    if (dangerous) {
        drwBufStrRGB(buffer, x0, y1 - 11, text, 0, 255, 0, 0);
    } else {
        drwBufStrRGB(buffer, x0, y1 - 11, text, 0, 0, 0, 0);
    }
}

// Diagnostic: prints the decoded fields and the frequencies they give, five
// lines, with the platform's print service. Nothing in the program calls it.
void printcpu(int32_t baseFixed, int32_t baseStep, int32_t cpuDivMode, int32_t cpuDiv,
              int32_t ahbDiv) {
    int32_t base = getBase(baseFixed, baseStep);
    int32_t divisor1 = getDivisor1(cpuDiv, cpuDivMode);
    int32_t divisor2 = getDivisor2(ahbDiv);
    printText("base: %iMHz (%i %i)\n", base, baseFixed, baseStep);
    printText("div1: %i (%i %i)\n", divisor1, cpuDiv, cpuDivMode);
    printText("div2: %i (%i)\n", divisor2, ahbDiv);
    printText("cpu: %i\n", getCPU(baseFixed, baseStep, cpuDivMode, cpuDiv));
    printText("ahb: %i\n", getAHB(baseFixed, baseStep, cpuDivMode, cpuDiv, ahbDiv));
}
