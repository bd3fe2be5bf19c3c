// The frequency panel: three bar gauges for Base, CPU and AHB.
#ifndef ZORPA_DISPLAY_PANEL_H
#define ZORPA_DISPLAY_PANEL_H

#include <stdint.h>

// Read by the panel at every call; set by the main program.
extern int32_t m;                             // selected row: 1 Base, 2 CPU, 3 AHB
extern int32_t base_orig, cpu_orig, ahb_orig; // MHz of the word at start
extern int32_t base_last, cpu_last, ahb_last; // MHz of the word last applied

void dispcpuconfig(uint8_t* buffer, int32_t word);
void dispcpu(uint8_t* buffer, int32_t baseFixed, int32_t baseStep, int32_t cpuDivMode,
             int32_t cpuDiv, int32_t ahbDiv);
void drawBar(uint8_t* buffer, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const char* label,
             int32_t scaleMin, int32_t scaleMax, int32_t rowMax, int32_t value, int32_t startValue,
             int32_t lastValue, int32_t selected, int32_t red, int32_t green, int32_t blue,
             int32_t upperLimit, int32_t lowerLimit);
void printcpu(int32_t baseFixed, int32_t baseStep, int32_t cpuDivMode, int32_t cpuDiv,
              int32_t ahbDiv);

#endif
