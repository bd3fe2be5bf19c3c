// The program's stack in the browser's page: an emscripten fiber. Built
// with -sASYNCIFY, a fiber keeps two stacks of its own: the C stack the
// program's frames live on, and asyncify's record of the wasm frames it
// unwinds at each switch and rewinds at the next. WebAssembly has no
// guard pages; the C stack is as large as a desktop thread's.
#include "sim/session/program_stack.h"

#include <emscripten/fiber.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace sim {

namespace {
// Asyncify's record of one fiber's unwound frames, in bytes (the caller and
// the body each have one): the program's deepest
// wait (a key read inside the search's drawing) is far below this.
const size_t ASYNCIFY_BYTES = size_t(256) << 10;
} // namespace

struct ProgramStack::Contexts {
    void* cStack = nullptr;
    void* asyncifyStack = nullptr;
    emscripten_fiber_t caller{};
    emscripten_fiber_t body{};
};

ProgramStack::ProgramStack() : contexts_(std::make_unique<Contexts>()) {
    // 16-aligned, as the C ABI keeps the stack pointer: malloc's block is
    // not always so here, and on a stack off by 8 the C library's formatting
    // of a double came out cut short (the page's pace, in some heap layouts).
    contexts_->cStack = std::aligned_alloc(16, STACK_BYTES);
    contexts_->asyncifyStack = std::malloc(2 * ASYNCIFY_BYTES);
    if (contexts_->cStack == nullptr || contexts_->asyncifyStack == nullptr) {
        std::free(contexts_->cStack);
        std::free(contexts_->asyncifyStack);
        throw std::runtime_error("cannot reserve the program's stack");
    }
}

ProgramStack::~ProgramStack() {
    std::free(contexts_->cStack);
    std::free(contexts_->asyncifyStack);
}

namespace {
void enterBody(void* self) {
    ProgramStack::enter(static_cast<ProgramStack*>(self));
}
} // namespace

void ProgramStack::begin() {
    Contexts& c = *contexts_;
    // The caller's fiber is the thread's own stack, whatever it is now.
    emscripten_fiber_init_from_current_context(&c.caller, c.asyncifyStack, ASYNCIFY_BYTES);
    emscripten_fiber_init(&c.body, &enterBody, this, c.cStack, STACK_BYTES,
                          static_cast<char*>(c.asyncifyStack) + ASYNCIFY_BYTES, ASYNCIFY_BYTES);
}

void ProgramStack::enter(ProgramStack* self) {
    self->runBody();
}

void ProgramStack::switchIn() {
    emscripten_fiber_swap(&contexts_->caller, &contexts_->body);
}

void ProgramStack::switchOut(bool returning) {
    (void)returning; // a fiber's stacks are reused at the next start
    emscripten_fiber_swap(&contexts_->body, &contexts_->caller);
}

} // namespace sim
