// 0x900D0000 timer: timer 1 of the 32768 Hz block, the grey-scale model's
// counter or the colour models' SP804, in virtual time. 32-bit accesses only.
#include "sim/device/timers.h"
#include "sim/device/device.h"
#include "sim/device/handheld_map.h"
#include "sim/device/peripheral.h"
#include "sim/shared/text.h"

namespace sim {

namespace {

using namespace hw;

// The grey-scale model's timer 1 (firebird's model, with the stricter
// reading where it is silent): a prescaler counts ticks of 32768 Hz and
// every divider + 1 of them makes one count. The prescaler keeps the ticks
// already counted when the divider changes (firebird), and, the stricter
// reading, when the value or the control is written too: so the first count
// after a change may come after a single tick.
//
// Control mode 0 counts down to 0 and stops there, raising the status at 0
// and again every period while it stays at 0 (firebird). Modes 1-6 reload
// at a completion value (+0x18-0x2C) and 7 runs free: the OS may leave any
// of them, so they are taken and kept as written, with the completion
// values, but not run; a read of the value under modes 1-6 faults, naming
// the mode. Free run keeps its value as written (no program may come to rely
// on the OS's tick rate). Counting up is refused.
class GreyTimer : public Timer {
  public:
    bool read(uint32_t offset, uint64_t now, uint32_t& value, std::string& error) override {
        advance(now);
        if (isCompletion(offset)) {
            value = completion_[(offset - GREY_TIMER_COMPLETION) / 4];
            return true;
        }
        switch (offset) {
        case GREY_TIMER_VALUE:
            if (reloading()) {
                error = "the value of the timer under control mode " +
                        std::to_string(control_ & GREY_TIMER_MODE) +
                        " (reload at a completion value), which the device model does not run";
                return false;
            }
            value = value_;
            return true;
        case GREY_TIMER_DIVIDER:
            value = divider_;
            return true;
        case GREY_TIMER_CONTROL:
            value = control_;
            return true;
        default:
            return false;
        }
    }

    bool write(uint32_t offset, uint32_t value, uint64_t now, std::string& error) override {
        advance(now);
        if (isCompletion(offset)) {
            completion_[(offset - GREY_TIMER_COMPLETION) / 4] = value & 0xFFFFu;
            return true;
        }
        switch (offset) {
        case GREY_TIMER_VALUE:
            // A new count does not acknowledge a raised interrupt: only
            // 0x900A0020 does (the stricter reading; nothing public says).
            value_ = value & 0xFFFFu;
            return true;
        case GREY_TIMER_DIVIDER:
            divider_ = value & 0xFFFFu;
            return true;
        case GREY_TIMER_CONTROL:
            if (value > (GREY_TIMER_FREEZE | GREY_TIMER_UP | GREY_TIMER_MODE) ||
                (value & GREY_TIMER_UP) != 0) {
                error = "timer control " + hexWord(value) +
                        " (the model runs count-down-and-stop, and keeps the other modes as "
                        "written)";
                return false;
            }
            control_ = value;
            return true;
        default:
            return false;
        }
    }

    bool interrupting(uint64_t now) override {
        advance(now);
        return pending_;
    }
    void acknowledge(uint64_t now) override {
        advance(now);
        pending_ = false;
    }
    std::optional<uint64_t> nextInterrupt(uint64_t now) override {
        advance(now);
        if (!countingDown()) {
            return std::nullopt;
        }
        // At 0 the status comes again after one more count.
        uint64_t counts = value_ > 0 ? value_ : 1;
        uint64_t first = ticks_ < period() ? period() - ticks_ : 1;
        return now + first + (counts - 1) * period();
    }

  private:
    static bool isCompletion(uint32_t offset) {
        return offset >= GREY_TIMER_COMPLETION && offset < GREY_TIMER_COMPLETION + 6 * 4 &&
               offset % 4 == 0;
    }
    uint64_t period() const { return static_cast<uint64_t>(divider_) + 1; }
    bool frozen() const { return (control_ & GREY_TIMER_FREEZE) != 0; }
    bool countingDown() const {
        return (control_ & GREY_TIMER_MODE) == GREY_TIMER_COUNT_DOWN && !frozen();
    }
    bool reloading() const {
        uint32_t mode = control_ & GREY_TIMER_MODE;
        return mode != GREY_TIMER_COUNT_DOWN && mode != GREY_TIMER_FREE_RUN;
    }
    // Brings the prescaler, the value and the status up to time `now`. A
    // prescaler past a smaller divider makes its count at the next tick.
    void advance(uint64_t now) {
        uint64_t elapsed = now - since_;
        since_ = now;
        if (elapsed == 0 || frozen()) {
            return;
        }
        uint64_t counts = 0;
        if (ticks_ >= period()) {
            counts = 1;
            ticks_ = 0;
            --elapsed;
        }
        counts += (ticks_ + elapsed) / period();
        ticks_ = (ticks_ + elapsed) % period();
        if (!countingDown() || counts == 0) {
            return;
        }
        if (counts >= value_) {
            value_ = 0;
            pending_ = true; // reaching 0, or a period more at 0
        } else {
            value_ -= static_cast<uint32_t>(counts);
        }
    }

    // The OS's 100 Hz tick, as the program finds the timer.
    uint32_t value_ = GREY_TIMER_OS_VALUE;
    uint32_t divider_ = GREY_TIMER_OS_DIVIDER;
    uint32_t control_ = GREY_TIMER_FREE_RUN;
    uint32_t completion_[6] = {};
    bool pending_ = false;
    uint64_t ticks_ = 0; // ticks the prescaler has counted towards the next count
    uint64_t since_ = 0; // virtual time the prescaler was brought up to
};

// The colour models' SP804 timer 1, 32-bit, in one-shot, periodic and
// free-running modes. The model starts it as the OS's tick: a periodic count
// of OS_TICK_LOAD, enabled, its interrupt enabled (the OS runs a 100 Hz tick
// on this timer; the reload is ours, 329 ticks of 32768 Hz). 16-bit mode and
// the reserved prescale are refused.
//
// Stricter than the datasheet, as firebird models it and as the launcher's
// maintainer found ("reading the value directly after writing to load is
// racy, it might not have updated yet"): Value takes a new Load only at the
// next tick of the enabled counter, and shows the old count until then. The
// interrupt is raised only when the count steps from nonzero to zero (a
// Load taken, or a reload of 0, raises nothing), and RIS stays set until
// IntClr is written (the datasheet and firebird agree).
class Sp804Timer : public Timer {
  public:
    bool read(uint32_t offset, uint64_t now, uint32_t& value, std::string&) override {
        advance(now);
        switch (offset) {
        case SP804_LOAD:
        case SP804_BGLOAD:
            value = load_;
            return true;
        case SP804_VALUE:
            value = value_;
            return true;
        case SP804_CONTROL:
            value = control_;
            return true;
        case SP804_RIS:
            value = raw_ ? 1 : 0;
            return true;
        case SP804_MIS:
            value = raw_ && (control_ & SP804_INT_ENABLE) != 0 ? 1 : 0;
            return true;
        default:
            return false;
        }
    }

    bool write(uint32_t offset, uint32_t value, uint64_t now, std::string& error) override {
        advance(now);
        switch (offset) {
        case SP804_LOAD:
            // Value shows the old count until the next tick takes this one.
            load_ = pendingValue_ = value;
            loadPending_ = true;
            return true;
        case SP804_BGLOAD:
            load_ = value; // taken at the next reload only
            return true;
        case SP804_INTCLR:
            raw_ = false;
            return true;
        case SP804_CONTROL:
            return writeControl(value, now, error);
        default:
            return false;
        }
    }

    bool interrupting(uint64_t now) override {
        advance(now);
        return raw_ && (control_ & SP804_INT_ENABLE) != 0;
    }
    void acknowledge(uint64_t now) override {
        advance(now);
        raw_ = false;
    }
    std::optional<uint64_t> nextInterrupt(uint64_t now) override {
        advance(now);
        if (!counting() || (control_ & SP804_INT_ENABLE) == 0) {
            return std::nullopt;
        }
        // A pending Load is taken at the next tick, which counts nothing.
        std::optional<uint64_t> counts = countsToZero(loadPending_ ? pendingValue_ : value_);
        if (!counts) {
            return std::nullopt;
        }
        return since_ + (*counts + (loadPending_ ? 1 : 0)) * ticksPerCount();
    }

  private:
    bool writeControl(uint32_t value, uint64_t now, std::string& error) {
        if (value > 0xFFu || (value & SP804_PRESCALE) == SP804_PRESCALE) {
            error = "SP804 control " + hexWord(value) + " (reserved bits or prescale)";
            return false;
        }
        if ((value & SP804_ENABLE) != 0 && (value & SP804_32BIT) == 0) {
            error = "SP804 control " + hexWord(value) + " (16-bit mode is not modelled)";
            return false;
        }
        bool wasCounting = counting();
        uint64_t oldTicks = ticksPerCount();
        control_ = value;
        if (!wasCounting || oldTicks != ticksPerCount()) {
            since_ = now;
        }
        return true;
    }

    uint64_t ticksPerCount() const {
        switch ((control_ & SP804_PRESCALE) >> 2) {
        case 0:
            return 1;
        case 1:
            return 16;
        default:
            return 256;
        }
    }
    // One-shot: the counter halts at 0 until a new Load is taken.
    bool counting() const {
        return (control_ & SP804_ENABLE) != 0 &&
               (loadPending_ || !((control_ & SP804_ONE_SHOT) != 0 && value_ == 0));
    }
    // What the counter takes after 0: Load (periodic) or its top (free run).
    uint32_t reload() const { return (control_ & SP804_PERIODIC) != 0 ? load_ : 0xFFFFFFFFu; }
    // Counts from one zero to the next: the reload value, then 0 itself.
    uint64_t period() const { return static_cast<uint64_t>(reload()) + 1; }
    // Counts from `value` to the next step from 1 to 0: none where the
    // counter halts at 0 (one-shot) or stays there (a reload of 0).
    std::optional<uint64_t> countsToZero(uint32_t value) const {
        if (value > 0) {
            return value;
        }
        if ((control_ & SP804_ONE_SHOT) != 0 || reload() == 0) {
            return std::nullopt;
        }
        return period();
    }

    // Brings Value and RIS up to time `now`, keeping `since_` on the last
    // whole count.
    void advance(uint64_t now) {
        if (!counting()) {
            since_ = now;
            return;
        }
        uint64_t counts = (now - since_) / ticksPerCount();
        if (loadPending_) {
            if (counts == 0) {
                return;
            }
            // The first tick takes the Load; it counts nothing down.
            loadPending_ = false;
            value_ = pendingValue_;
            since_ += ticksPerCount();
            --counts;
            if (!counting()) {
                since_ = now;
                return;
            }
        }
        countDown(counts, now);
    }

    // `counts` ticks of the running counter from `since_` on.
    void countDown(uint64_t counts, uint64_t now) {
        if (counts < value_) {
            value_ -= static_cast<uint32_t>(counts);
            since_ += counts * ticksPerCount();
            return;
        }
        if (value_ > 0) {
            // The count steps from 1 to 0: the interrupt is raised.
            counts -= value_;
            since_ += static_cast<uint64_t>(value_) * ticksPerCount();
            value_ = 0;
            raw_ = true;
        }
        if ((control_ & SP804_ONE_SHOT) != 0) {
            since_ = now;
            return;
        }
        // Whole periods from this zero on, each ending at a zero again; a
        // reload of 0 stays at 0 and raises nothing.
        uint64_t periods = counts / period();
        raw_ = raw_ || (periods > 0 && reload() > 0);
        counts -= periods * period();
        since_ += periods * period() * ticksPerCount();
        if (counts > 0) {
            value_ = static_cast<uint32_t>(period() - counts);
            since_ += counts * ticksPerCount();
        }
    }

    uint32_t load_ = SP804_OS_TICK_LOAD;
    uint32_t value_ = SP804_OS_TICK_LOAD;
    uint32_t control_ = SP804_OS_TICK_CONTROL;
    bool loadPending_ = false;  // a Load written, not yet taken by a tick
    uint32_t pendingValue_ = 0; // ... and the count it wrote (a BGLoad since does not change it)
    bool raw_ = false;          // RIS
    uint64_t since_ = 0;        // virtual time at which value_ was exact
};

bool timerRead(Device& d, RegisterAccess& a) {
    return a.width == 32 && d.timer().read(a.offset, d.virtualTime(), a.value, a.detail);
}

bool timerWrite(Device& d, RegisterAccess& a) {
    return a.width == 32 && d.timer().write(a.offset, a.value, d.virtualTime(), a.detail);
}

} // namespace

const Peripheral TIMER_BLOCK = {timerRead, timerWrite};

std::unique_ptr<Timer> makeTimer(Model model) {
    if (colourScreen(model)) {
        return std::make_unique<Sp804Timer>();
    }
    return std::make_unique<GreyTimer>();
}

} // namespace sim
