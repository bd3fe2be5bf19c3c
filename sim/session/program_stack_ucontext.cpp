// The program's stack on the desktop: an mmap'd stack with a guard page,
// switched to and from with ucontext.
#include "sim/session/program_stack.h"

#include <cstdint>
#include <stdexcept>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

// AddressSanitizer must be told of every switch of stacks, or it takes the
// program's stack for an overflow of the caller's.
#if defined(__SANITIZE_ADDRESS__)
#define ZORPA_SIM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORPA_SIM_ASAN 1
#endif
#endif
#ifdef ZORPA_SIM_ASAN
#include <dlfcn.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace sim {

struct ProgramStack::Contexts {
    void* stack = nullptr;
    ucontext_t caller{};
    ucontext_t body{};
    // AddressSanitizer's view of the switches (unused in other builds).
    void* callerFakeStack = nullptr;
    void* bodyFakeStack = nullptr;
    const void* callerBottom = nullptr;
    size_t callerSize = 0;
};

namespace {

// Switches from `from` to `to`. Under AddressSanitizer, the C library's own
// swapcontext: the sanitizer's wrapper of it warns on the standard error
// and clears the shadow of the whole stack switched to, where the switches
// it is told of (below) need neither.
int switchContext(ucontext_t* from, const ucontext_t* to) {
#ifdef ZORPA_SIM_ASAN
    using Swap = int (*)(ucontext_t*, const ucontext_t*);
    static const Swap libcSwap = [] {
        void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
        void* f = libc != nullptr ? dlsym(libc, "swapcontext") : nullptr;
        return f != nullptr ? reinterpret_cast<Swap>(f) : &swapcontext;
    }();
    return libcSwap(from, to);
#else
    return swapcontext(from, to);
#endif
}

} // namespace

namespace {
// Below the stack, one page no access is allowed to, as below a thread's
// stack: a program that runs its stack over faults there at once instead of
// writing over whatever lies below.
size_t guardBytes() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}
} // namespace

ProgramStack::ProgramStack() : contexts_(std::make_unique<Contexts>()) {
    // Reserved whole, given pages as the program first touches them.
    void* area = mmap(nullptr, guardBytes() + STACK_BYTES, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (area == MAP_FAILED) {
        throw std::runtime_error("cannot reserve the program's stack");
    }
    if (mprotect(area, guardBytes(), PROT_NONE) != 0) {
        munmap(area, guardBytes() + STACK_BYTES);
        throw std::runtime_error("cannot guard the program's stack");
    }
    contexts_->stack = static_cast<char*>(area) + guardBytes();
}

ProgramStack::~ProgramStack() {
    munmap(static_cast<char*>(contexts_->stack) - guardBytes(), guardBytes() + STACK_BYTES);
}

namespace {
// The context's entry: makecontext passes the ProgramStack in two halves.
void enterBody(unsigned high, unsigned low) {
    auto* self = reinterpret_cast<ProgramStack*>(static_cast<uintptr_t>(high) << 32 | low);
    ProgramStack::enter(self);
}
} // namespace

void ProgramStack::begin() {
    Contexts& c = *contexts_;
#ifdef ZORPA_SIM_ASAN
    // A body left suspended for good (a reset while the program waited)
    // leaves its frames' red zones marked in the sanitizer's shadow; code
    // built without the sanitizer (the emulator) would then be taken for
    // reading them. Nothing lives on the stack before a start.
    __asan_unpoison_memory_region(c.stack, STACK_BYTES);
#endif
    getcontext(&c.body);
    c.body.uc_stack.ss_sp = c.stack;
    c.body.uc_stack.ss_size = STACK_BYTES;
    c.body.uc_link = nullptr;
    auto self = reinterpret_cast<uintptr_t>(this);
    makecontext(&c.body, reinterpret_cast<void (*)()>(&enterBody), 2,
                static_cast<unsigned>(self >> 32), static_cast<unsigned>(self & 0xFFFFFFFFu));
}

void ProgramStack::enter(ProgramStack* self) {
#ifdef ZORPA_SIM_ASAN
    Contexts& c = *self->contexts_;
    __sanitizer_finish_switch_fiber(nullptr, &c.callerBottom, &c.callerSize);
#endif
    self->runBody();
}

// From the caller's stack to the body's, and back when the body yields.
void ProgramStack::switchIn() {
    Contexts& c = *contexts_;
#ifdef ZORPA_SIM_ASAN
    __sanitizer_start_switch_fiber(&c.callerFakeStack, c.stack, STACK_BYTES);
#endif
    switchContext(&c.caller, &c.body);
#ifdef ZORPA_SIM_ASAN
    __sanitizer_finish_switch_fiber(c.callerFakeStack, nullptr, nullptr);
#endif
}

// From the body's stack back to the caller's; `returning` when the body has
// ended, so that its stack is given up.
void ProgramStack::switchOut(bool returning) {
    (void)returning; // only AddressSanitizer is told
    Contexts& c = *contexts_;
#ifdef ZORPA_SIM_ASAN
    __sanitizer_start_switch_fiber(returning ? nullptr : &c.bodyFakeStack, c.callerBottom,
                                   c.callerSize);
#endif
    switchContext(&c.body, &c.caller);
#ifdef ZORPA_SIM_ASAN
    __sanitizer_finish_switch_fiber(c.bodyFakeStack, &c.callerBottom, &c.callerSize);
#endif
}

} // namespace sim
