// The window's speeds for the simulated handheld, from a thirty-second of
// a handheld's pace to as fast as the engine goes.
#ifndef ZORPA_SIM_WINDOW_SPEED_H
#define ZORPA_SIM_WINDOW_SPEED_H

#include <string>

namespace sim {

// How fast the simulated handheld runs in the window: a cap on the frames
// it draws a second, or none.
enum class Speed { ThirtySecond, Eighth, Quarter, Half, One, Fastest };
// "1/32x", "1/8x", "1/4x", "1/2x", "1x", "fastest".
std::string speedName(Speed speed);
// Frames a second at most; 0 for no cap. 1x is 30 frames a second.
double frameCap(Speed speed);
// The next speed up or down, staying at the ends.
Speed faster(Speed speed);
Speed slower(Speed speed);

} // namespace sim

#endif
