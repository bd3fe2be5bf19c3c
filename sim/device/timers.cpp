#include "sim/device/timers.h"
#include "sim/device/handheld_map.h"

namespace sim {

namespace {

using namespace hw;

// The grey-scale model's timer: `value` counts down once every divider + 1
// ticks. Only control 0 (count down to 0 and stop, raising the interrupt at
// 0) runs in the model; control 7 (free run) is the OS's own tick, which the
// model keeps as written but does not run, so that no program can come to
// rely on the OS's tick rate. Counting up is refused.
class GreyTimer : public Timer {
  public:
    bool read(uint32_t offset, uint64_t now, uint32_t& value, std::string&) override {
        advance(now);
        switch (offset) {
        case GREY_TIMER_VALUE:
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
        switch (offset) {
        case GREY_TIMER_VALUE:
            // A new count does not acknowledge a raised interrupt: only
            // 0x900A0020 does (the stricter reading; nothing public says).
            value_ = value & 0xFFFFu;
            break;
        case GREY_TIMER_DIVIDER:
            divider_ = value & 0xFFFFu;
            break;
        case GREY_TIMER_CONTROL: {
            uint32_t mode = value & GREY_TIMER_MODE;
            bool known = value <= (GREY_TIMER_FREEZE | GREY_TIMER_UP | GREY_TIMER_MODE) &&
                         (value & GREY_TIMER_UP) == 0 &&
                         (mode == GREY_TIMER_COUNT_DOWN || mode == GREY_TIMER_FREE_RUN);
            if (!known) {
                error = "timer control " + hex(value) +
                        " (the model runs count-down-and-stop, and keeps free run as written)";
                return false;
            }
            control_ = value;
            break;
        }
        default:
            return false;
        }
        since_ = now; // the count starts afresh from the value
        return true;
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
        if (!counting()) {
            return std::nullopt;
        }
        return since_ + static_cast<uint64_t>(value_) * ticksPerCount();
    }

  private:
    uint64_t ticksPerCount() const { return static_cast<uint64_t>(divider_) + 1; }
    bool counting() const {
        return (control_ & GREY_TIMER_MODE) == GREY_TIMER_COUNT_DOWN &&
               (control_ & GREY_TIMER_FREEZE) == 0 && value_ > 0;
    }
    // Brings value and the interrupt up to time `now`; `since_` stays on the
    // last whole count, so that reads do not lose part of a count.
    void advance(uint64_t now) {
        if (!counting()) {
            since_ = now;
            return;
        }
        uint64_t counts = (now - since_) / ticksPerCount();
        if (counts >= value_) {
            since_ = now;
            value_ = 0;
            pending_ = true;
            return;
        }
        value_ -= static_cast<uint32_t>(counts);
        since_ += counts * ticksPerCount();
    }

    // The OS's 100 Hz tick, as the program finds the timer.
    uint32_t value_ = GREY_TIMER_OS_VALUE;
    uint32_t divider_ = GREY_TIMER_OS_DIVIDER;
    uint32_t control_ = GREY_TIMER_FREE_RUN;
    bool pending_ = false;
    uint64_t since_ = 0; // virtual time at which value_ was exact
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
            load_ = value;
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
        std::optional<uint64_t> counts = countsToZero(loadPending_ ? load_ : value_);
        if (!counts) {
            return std::nullopt;
        }
        return since_ + (*counts + (loadPending_ ? 1 : 0)) * ticksPerCount();
    }

  private:
    bool writeControl(uint32_t value, uint64_t now, std::string& error) {
        if (value > 0xFFu || (value & SP804_PRESCALE) == SP804_PRESCALE) {
            error = "SP804 control " + hex(value) + " (reserved bits or prescale)";
            return false;
        }
        if ((value & SP804_ENABLE) != 0 && (value & SP804_32BIT) == 0) {
            error = "SP804 control " + hex(value) + " (16-bit mode is not modelled)";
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
            value_ = load_;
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
    bool loadPending_ = false; // a Load written, not yet taken by a tick
    bool raw_ = false;         // RIS
    uint64_t since_ = 0;       // virtual time at which value_ was exact
};

} // namespace

std::unique_ptr<Timer> makeTimer(Model model) {
    if (colourScreen(model)) {
        return std::make_unique<Sp804Timer>();
    }
    return std::make_unique<GreyTimer>();
}

} // namespace sim
