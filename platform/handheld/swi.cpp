// The operating system's and the launcher's services, reached by `swi #N`.
//
// Each service is a naked function of platform/platform.h: its arguments
// arrive in r0-r3 (and on the caller's stack) exactly as an ordinary call
// leaves them, which is how the service wants them, and its result goes back
// in r0. A service may change r1-r4, r12, lr (the swi itself overwrites lr
// in supervisor mode) and any memory; it keeps r5-r11 and sp. The bodies are
// written in assembly so that nothing but the swi sits between the caller
// and the service.
//
// The services that the start-up check of the program's own file calls
// (app/image.cpp) belong to the early part of zorpa.tns (EARLY_CODE).
#include "early.h"
#include "platform/platform.h"

// A service with at most four arguments: r4 and lr, which the caller expects
// to survive, are kept on the stack around the swi (eight bytes, so the stack
// stays 8-aligned for the service).
#define SERVICE(number)                                                                            \
    asm volatile("push {r4, lr}\n\t"                                                               \
                 "swi #" #number "\n\t"                                                            \
                 "pop {r4, pc}")

// A variadic service reads the values after the fourth argument from the
// caller's stack, so sp must not move before the swi: r4 and lr are kept in
// zorpaServiceSave instead (found pc-relatively, through r12, which the
// caller does not expect to survive). No register the swi leaves alone can
// hold them, since all of those belong to the caller too.
#define VARIADIC_SERVICE(number)                                                                   \
    asm volatile("ldr r12, 1f\n"                                                                   \
                 "2:\tadd r12, pc, r12\n\t" /* r12 = zorpaServiceSave */                           \
                 "stm r12, {r4, lr}\n\t"                                                           \
                 "swi #" #number "\n\t"                                                            \
                 "ldr r12, 3f\n"                                                                   \
                 "4:\tadd r12, pc, r12\n\t" /* again: the swi changed r12 */                       \
                 "ldm r12, {r4, lr}\n\t"                                                           \
                 "bx lr\n"                                                                         \
                 "1:\t.word zorpaServiceSave - (2b + 8)\n"                                         \
                 "3:\t.word zorpaServiceSave - (4b + 8)")

extern "C" {
// The caller's r4 and return address while a variadic service runs. One
// save area is enough: the program has one thread and no interrupt handler,
// and no service calls back into the program.
uint32_t zorpaServiceSave[2];
}

#define NAKED __attribute__((naked))

NAKED EARLY_CODE FileHandle openFile(const char*, const char*) {
    SERVICE(0x00);
}
NAKED EARLY_CODE int32_t readFile(void*, int32_t, int32_t, FileHandle) {
    SERVICE(0x01);
}
NAKED int32_t writeFile(const void*, int32_t, int32_t, FileHandle) {
    SERVICE(0x02);
}
NAKED EARLY_CODE void closeFile(FileHandle) {
    SERVICE(0x03);
}
NAKED void* allocMem(uint32_t) {
    SERVICE(0x05);
}
NAKED void releaseMem(void*) {
    SERVICE(0x06);
}
NAKED void fillMem(void*, int32_t, uint32_t) {
    SERVICE(0x07);
}
NAKED void copyMem(void*, const void*, uint32_t) {
    SERVICE(0x08);
}
NAKED int32_t printText(const char*, ...) {
    VARIADIC_SERVICE(0x0a);
}
NAKED int32_t printInto(char*, const char*, ...) {
    VARIADIC_SERVICE(0x0b);
}
NAKED int32_t setInterrupts(int32_t) {
    SERVICE(0x0e);
}
NAKED int32_t makeDir(const char*, int32_t) {
    SERVICE(0x0f);
}
NAKED EARLY_CODE int32_t removeDir(const char*) {
    SERVICE(0x10);
}
NAKED char* copyStr(char*, const char*) {
    SERVICE(0x1b);
}
NAKED int32_t lenStr(const char*) {
    SERVICE(0x1d);
}
NAKED char* appendStr(char*, const char*) {
    SERVICE(0x43);
}
NAKED EARLY_CODE int32_t deleteFile(const char*) {
    SERVICE(0x46);
}
NAKED int32_t readTouchpad(uint8_t, uint8_t, void*) {
    SERVICE(0x4b);
}
NAKED int32_t writeTouchpad(uint8_t, uint8_t, const void*) {
    SERVICE(0x4c);
}
NAKED int32_t askHwType() {
    SERVICE(0x200002);
}
NAKED int32_t askSubtype() {
    SERVICE(0x200009);
}
NAKED int32_t askRevision() {
    SERVICE(0x200006);
}
NAKED int32_t askLcdType() {
    SERVICE(0x20000e);
}
NAKED EARLY_CODE int32_t askStartup() {
    SERVICE(0x200003);
}
// An OS variable: the swi returns its address and calls nothing.
NAKED const uint8_t* askKeypadType() {
    SERVICE(0x80003b);
}
