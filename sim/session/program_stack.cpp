// What a turn on the program's stack does, whichever switch the build chose.
#include "sim/session/program_stack.h"

namespace sim {

void ProgramStack::start(std::function<void()> body) {
    fn_ = std::move(body);
    begin();
    suspended_ = true;
    resume();
}

void ProgramStack::resume() {
    if (!suspended_) {
        return;
    }
    switchIn();
    if (error_) {
        std::exception_ptr e = error_;
        error_ = nullptr;
        std::rethrow_exception(e);
    }
}

void ProgramStack::yield() {
    switchOut(false);
}

void ProgramStack::runBody() {
    try {
        fn_();
    } catch (...) {
        error_ = std::current_exception();
    }
    fn_ = nullptr;
    suspended_ = false;
    switchOut(true);
}

} // namespace sim
