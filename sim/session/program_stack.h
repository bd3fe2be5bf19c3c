// A stack of its own for the program, switched to and from on the thread
// that drives the session: the program runs until it yields at a pause point
// or returns, and the session goes on exactly where it left off, with no
// second thread and no hand-off between threads.
//
// How the stacks are switched is chosen by the build: ucontext on the
// desktop (program_stack_ucontext.cpp), emscripten's fibers in the browser's
// page (program_stack_fiber.cpp, docs/simulator.md); what a turn does is the
// same in both (program_stack.cpp).
#ifndef ZORPA_SIM_SESSION_PROGRAM_STACK_H
#define ZORPA_SIM_SESSION_PROGRAM_STACK_H

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

namespace sim {

class ProgramStack {
  public:
    // The program's stack, in bytes: as much as a thread gets by default.
    static constexpr size_t STACK_BYTES = size_t(8) << 20;
    // The switch's own state (the two contexts), of the build's kind.
    struct Contexts;

    ProgramStack();
    ~ProgramStack();
    ProgramStack(const ProgramStack&) = delete;
    ProgramStack& operator=(const ProgramStack&) = delete;

    // Runs `body` on the program's stack until it yields or returns. The
    // stack must be idle (never started, or its last body returned).
    void start(std::function<void()> body);
    // Goes on with the body where it yielded, until it yields again or
    // returns. An exception the body let out is thrown here, once.
    void resume();
    // From the body: back to whoever started or resumed it.
    void yield();
    // True while a body has yielded and not yet returned.
    bool suspended() const { return suspended_; }

  private:
    // The switch's part, one file a kind: `begin` prepares the body's
    // context to run `runBody`; `switchIn` runs it until it yields or ends;
    // `switchOut` goes back, `returning` when the body has ended.
    void begin();
    void switchIn();
    void switchOut(bool returning);
    // The body's first frame: runs it, keeps what it threw, and goes back for
    // good (the context is never resumed after that).
    void runBody();

  public:
    // The body context's entry (the switch's own trampoline calls it).
    static void enter(ProgramStack* self);

  private:
    std::unique_ptr<Contexts> contexts_;
    std::function<void()> fn_;
    std::exception_ptr error_;
    bool suspended_ = false;
};

} // namespace sim

#endif
