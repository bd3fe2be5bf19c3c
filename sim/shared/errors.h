// The two kinds of failure every layer of the simulator reports, each with
// a one-line text a user can act on.
#ifndef ZORPA_SIM_SHARED_ERRORS_H
#define ZORPA_SIM_SHARED_ERRORS_H

#include <stdexcept>

namespace sim {

// A bad script or option: the text names the place ("script.txt:3: ...").
class InputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A step the simulator could not do as asked (a file it cannot write, a
// store entry it refuses): the text names the path and the reason.
class SetupError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace sim

#endif
