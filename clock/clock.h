// The clock configuration word: its fields on the two hardware models, the
// frequencies that follow from it, the stepping rules, and applying a word.
#ifndef ZORPA_CLOCK_CLOCK_H
#define ZORPA_CLOCK_CLOCK_H

#include <stdint.h>

// ---- Fields and frequencies (pure; the model is asked through hwtype()) ----

// Decodes `word` into its five fields; all five outputs are written.
void extrConfig(int32_t word, int32_t* baseFixed, int32_t* baseStep, int32_t* cpuDivMode,
                int32_t* cpuDiv, int32_t* ahbDiv);
// Encodes five fields (kept within their widths by every producer) into a word.
int32_t makeConfig(int32_t baseFixed, int32_t baseStep, int32_t cpuDivMode, int32_t cpuDiv,
                   int32_t ahbDiv);
int32_t getBase(int32_t baseFixed, int32_t baseStep);
int32_t getDivisor1(int32_t cpuDiv, int32_t cpuDivMode);
int32_t getDivisor2(int32_t ahbDiv);
int32_t getCPU(int32_t baseFixed, int32_t baseStep, int32_t cpuDivMode, int32_t cpuDiv);
int32_t getAHB(int32_t baseFixed, int32_t baseStep, int32_t cpuDivMode, int32_t cpuDiv,
               int32_t ahbDiv);
int32_t getBaseconfig(int32_t word);
int32_t getCPUconfig(int32_t word);
int32_t getAHBconfig(int32_t word);

// ---- Stepping: 1 changed, 0 refused (a refusal writes nothing) ----

int32_t increaseBase(int32_t* baseFixed, int32_t* baseStep);
int32_t decreaseBase(int32_t* baseFixed, int32_t* baseStep);
int32_t increaseCPU(int32_t* cpuDivMode, int32_t* cpuDiv);
int32_t decreaseCPU(int32_t* cpuDivMode, int32_t* cpuDiv);
int32_t increaseAHB(int32_t* ahbDiv);
int32_t decreaseAHB(int32_t* ahbDiv);
int32_t increaseBaseconfig(int32_t* word);
int32_t decreaseBaseconfig(int32_t* word);
int32_t increaseCPUconfig(int32_t* word);
int32_t decreaseCPUconfig(int32_t* word);
int32_t increaseAHBconfig(int32_t* word);
int32_t decreaseAHBconfig(int32_t* word);

// ---- Hardware ----

// One 32-bit read or write at `address`, exactly where it is called.
int32_t getMem(uint32_t address);
void setMem(uint32_t address, int32_t value);
// Puts `word` in force, unaltered; returns what the restoring interrupt call returned.
int32_t setConfig(int32_t word);

#endif
