// A stack of its own for the program, switched to and from on the thread
// that drives the session: the program runs until it yields at a pause point
// or returns, and the session goes on exactly where it left off, with no
// second thread and no hand-off between threads.
#ifndef ZORPA_SIM_SESSION_PROGRAM_STACK_H
#define ZORPA_SIM_SESSION_PROGRAM_STACK_H

#include <cstddef>
#include <exception>
#include <functional>
#include <ucontext.h>

namespace sim {

class ProgramStack {
  public:
    // The program's stack, in bytes: as much as a thread gets by default.
    static constexpr size_t STACK_BYTES = size_t(8) << 20;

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
    static void entry(unsigned high, unsigned low);
    void switchIn();
    void switchOut(bool returning);

    void* stack_ = nullptr;
    ucontext_t caller_{};
    ucontext_t body_{};
    std::function<void()> fn_;
    std::exception_ptr error_;
    bool suspended_ = false;
    // AddressSanitizer's view of the switches (unused in other builds).
    void* callerFakeStack_ = nullptr;
    void* bodyFakeStack_ = nullptr;
    const void* callerBottom_ = nullptr;
    size_t callerSize_ = 0;
};

} // namespace sim

#endif
