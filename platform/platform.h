// The one hardware boundary of the handheld program.
//
// Everything the program needs from the handheld's operating system, the
// launcher and the hardware registers is declared here. Two implementations
// stand side by side and the build picks one:
//   platform/handheld/  `swi` services and real registers (zorpa.tns)
//   platform/host/      the device model of the simulated handheld
// Nothing above this header knows which one it runs on.
//
// Only freestanding headers are used, so the program builds with
// -ffreestanding -nostdlib for the handheld.
#ifndef ZORPA_PLATFORM_PLATFORM_H
#define ZORPA_PLATFORM_PLATFORM_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

// ---- Register addresses --------------------------------------------------

// Clock control: the clock configuration word.
const uint32_t CLOCK_CONTROL_ADDR = 0x900B0000u;
// Writing CLOCK_APPLY_VALUE here puts the clock word in force.
const uint32_t CLOCK_APPLY_ADDR = 0x900B000Cu;
const uint32_t CLOCK_APPLY_VALUE = 4u;
// LCD controller: address of the frame the panel shows.
const uint32_t LCD_FRAME_ADDR = 0xC0000010u;
// Keypad row r is the 16-bit register KEYPAD_BASE_ADDR + row offset, with row
// offsets 0x10..0x1E (r = 0..7 at 0x10 + 2r).
const uint32_t KEYPAD_BASE_ADDR = 0x900E0000u;
// Writing RESET_VALUE here resets the handheld.
const uint32_t RESET_ADDR = 0x900A0008u;
const uint32_t RESET_VALUE = 2u;
// Model id: which handheld this is. Only these two ids have their clock
// controller at CLOCK_CONTROL_ADDR (a CX II reads 0x202 and keeps a
// converter there).
const uint32_t MODEL_ID_ADDR = 0x900A0000u;
const uint32_t MODEL_ID_GREY = 0x01000010u;
const uint32_t MODEL_ID_COLOUR = 0x00000101u; // the CX and the CM

// ---- Register access -----------------------------------------------------
// Each call is exactly one access of the stated width, made where it is
// called; none is merged, left out or moved.

uint32_t readReg32(uint32_t address);
void writeReg32(uint32_t address, uint32_t value);
uint16_t readReg16(uint32_t address);
void writeReg16(uint32_t address, uint16_t value);

// The frame memory at handheld address `frameAddress` (as read from
// LCD_FRAME_ADDR), as a pointer the program can write through.
uint8_t* framePointer(uint32_t frameAddress);

// ---- Operating-system and launcher services -----------------------------

// A file opened by openFile; 0 means the open failed.
typedef uint32_t FileHandle;

// Opens a file; mode is "r", "w", "rb" or "wb". Returns 0 on failure.
FileHandle openFile(const char* path, const char* mode);
// Reads up to `count` items of `size` bytes; returns the items read, 0 at end of file.
int32_t readFile(void* buffer, int32_t size, int32_t count, FileHandle file);
// Writes `count` items of `size` bytes; returns the items written.
int32_t writeFile(const void* buffer, int32_t size, int32_t count, FileHandle file);
void closeFile(FileHandle file);

// Heap block of `bytes` bytes (not zeroed), or null.
void* allocMem(uint32_t bytes);
void releaseMem(void* block);
// Fills `count` bytes at `dst` with `byte`.
void fillMem(void* dst, int32_t byte, uint32_t count);
// Copies `count` bytes; the copy of a frame to the LCD goes through here.
void copyMem(void* dst, const void* src, uint32_t count);

// Formatted print to the handheld's diagnostic output and into a buffer.
// The program uses the conversions "%i", "%03i" and "%s".
int32_t printText(const char* format, ...);
int32_t printInto(char* buffer, const char* format, ...);

// Interrupt control: sets the interrupt state and returns the previous one;
// passing that back restores it. 0 enables interrupts, -1 disables both kinds.
int32_t setInterrupts(int32_t state);

// Folders: mode is 0. An existing folder is no error for the caller.
int32_t makeDir(const char* path, int32_t mode);
int32_t removeDir(const char* path);
int32_t deleteFile(const char* path);

char* copyStr(char* dst, const char* src);
char* appendStr(char* dst, const char* src);
// Characters before the terminating zero.
int32_t lenStr(const char* text);

// Touchpad registers `first`..`last` inclusive; nonzero on success.
int32_t readTouchpad(uint8_t first, uint8_t last, void* buffer);
int32_t writeTouchpad(uint8_t first, uint8_t last, const void* buffer);

// Raw launcher queries; the program asks them through hwtype(),
// knownHandheld() and _is_touchpad() below, which cache the answers.
int32_t askHwType();
// Subtype: 0 CX or grey-scale, 1 CM, 2 CX II.
int32_t askSubtype();
// Nonzero low byte when the launcher started the program at power-on.
int32_t askStartup();
// Address of the keypad-type byte: 3 or 4 for the touchpad keypad.
const uint8_t* askKeypadType();
// The launcher's revision (every revision since 2014 has this service).
int32_t askRevision();
// LCD type, from revision LAUNCHER_REVISION_LCD_TYPE on only (ask the
// revision first: an older launcher crashes): 0 = 320x240 RGB565,
// 1 = 320x240 4-bit, 2 = 240x320 RGB565. It says 2 on the CX of hardware W
// under the launcher's compatibility mode too.
int32_t askLcdType();
const int32_t LAUNCHER_REVISION_LCD_TYPE = 2004;
// The first revision that knows the header's declaration of the panel: on
// revision 2004 a Zehn program still runs under the compatibility mode.
const int32_t LAUNCHER_REVISION_HWW_FLAG = 2005;
const int32_t LCD_TYPE_240X320 = 2;
// 1 when the launcher's Zehn loader placed the program, which declares the
// 240x320 panel there, 0 for the plain loader (start.S).
int32_t enteredByZehn();
// 1 when the panel runs natively at 240x320 (docs/handheld.md): the
// program came in through the Zehn loader (whose header declares the panel)
// of a revision that knows the declaration, and the launcher says the LCD is
// 240x320 RGB565. Its frame then takes a 320x240 picture transposed.
int32_t panelTransposed();

// Halts the processor until an enabled interrupt line is pending (even with
// the CPU's interrupts masked), leaving every mask as it is.
void waitForInterrupt();

// ---- The self-check's processor kernel -------------------------------------

// Runs `rounds` rounds of mixRound (platform/mix.h) over the eight words of
// `block`, in place; nothing for rounds <= 0. On the handheld each round is
// one ldm and one stm of eight registers around a multiply-accumulate and
// adds and exclusive-ors with shifted operands (platform/handheld/kernel.S).
extern "C" void mixWords(uint32_t* block, int32_t rounds);

// ---- The self-check's memory sum -------------------------------------------

// The CRC-32 (platform/crc32.h: the reflected polynomial 0xEDB88320, the
// register started at all ones and inverted at the end) of the `count`
// words at `words`, as their bytes lie in the handheld's little-endian
// memory. Each word is read once, in order from the lowest address. On the
// handheld it runs crc32Word's table steps over the words as they are read
// (platform/handheld/crc.cpp); the host build sums the same bytes with
// libdeflate's CRC-32, whose steps differ but whose sum is the same.
uint32_t crcOfWords(const volatile uint32_t* words, uint32_t count);

// ---- The program's entry --------------------------------------------------

// Called by the platform's start-up (platform/handheld/start.S, or the native
// engine's entry in platform/host) with the launcher's argc and argv; returns
// the program's result to the launcher. Defined in app/.
extern "C" int32_t zorpaStart(int32_t argc, char** argv);

// ---- Shared platform code (platform/services.cpp, platform/sleep.cpp) ----

// Hardware type, asked once: 0 grey-scale model, 1 colour model.
int32_t hwtype();
// 1 when this is a handheld whose clock controller the program knows (the
// grey-scale models, the CX and the CM), 0 for any other (the CX II, an
// unknown id); asked once, before any clock register is touched.
int32_t knownHandheld();
// 1 for the touchpad keypad, else 0; read once.
int32_t _is_touchpad();
// Waits at least `ms` milliseconds (at most 65535) on the timer at
// 0x900D0000, idling between checks, with the CPU's interrupts masked
// throughout and restored after.
void sleep(int32_t ms);
// Waits for the next interrupt of the timer at 0x900D0000 with every other
// line disabled, acknowledges the timer at its source and gives the
// interrupt controller its enabled lines back; the CPU's masks stay as they are.
void idle();

#endif
