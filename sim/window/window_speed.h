// The window's speeds for the simulated handheld, from a thirty-second of
// a handheld's pace to as fast as the engine goes.
#ifndef ZORPA_SIM_WINDOW_SPEED_H
#define ZORPA_SIM_WINDOW_SPEED_H

#include <chrono>
#include <cstdint>
#include <string>

namespace sim {

// How fast the simulated handheld runs in the window. On an engine that
// models the handheld's time (the ARM engine, sim/device/handheld_time.h) the
// program's frames keep to that time: 1x is the handheld at the clock word
// in force, the slower speeds its time stretched. Without a model (the
// native engine) a speed is a cap on the frames drawn a second. A screen
// the program drew on straight is held for the speed's frame time either
// way, so that it can be seen before the frame copied over it.
enum class Speed { ThirtySecond, Eighth, Quarter, Half, One, Fastest };
// "1/32x", "1/8x", "1/4x", "1/2x", "1x", "fastest".
std::string speedName(Speed speed);
// Frames a second at most; 0 for no cap. 1x is 30 frames a second.
double frameCap(Speed speed);
// The handheld's seconds that pass in one second of the window; 0 for as
// fast as the engine goes.
double handheldRate(Speed speed);

// Keeps the program's frames to the handheld's time: a frame the handheld
// would show `h` seconds (by the model) after the start is due that much
// later in the window, divided by the speed's rate. The start is taken
// again at every command (the handheld waited for the user before it),
// after a pause, at a change of speed, and when the engine falls behind the
// handheld by more than PACE_SLACK: lost time is not made up in a rush.
class HandheldPace {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    void restart(double handheld, TimePoint now);
    // When the frame at handheld time `handheld` is due at `speed`.
    TimePoint due(double handheld, TimePoint now, Speed speed);

  private:
    double handheld0_ = 0;
    TimePoint wall0_;
    Speed speed_ = Speed::One;
    bool fresh_ = true; // the next frame starts the count
};
const double PACE_SLACK = 0.1; // seconds

// The strip's account of the handheld's time, e.g. "1x: handheld at CPU
// 132 MHz, key to frame 0.21 s (here 0.21 s)": the model's time from the
// last command to its first frame, and the window's.
std::string handheldPaceText(Speed speed, int32_t cpuMHz, double handheldSeconds,
                             double wallSeconds);
// The next speed up or down, staying at the ends.
Speed faster(Speed speed);
Speed slower(Speed speed);

} // namespace sim

#endif
