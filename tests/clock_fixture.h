// The clock word's fields as the clock tests see them: decoded from a word
// and encoded back, printed, and the bits a word keeps through both.
#ifndef ZORPA_TESTS_CLOCK_FIXTURE_H
#define ZORPA_TESTS_CLOCK_FIXTURE_H

#include "clock/clock.h"
#include "tests/fixture.h"

#include <cstdio>
#include <ostream>
#include <string>

namespace clockTests {

using sim::Model;
inline const Model GREY = Model::Grey;
inline const Model COLOUR = Model::Colour;

// Bits a word keeps through a decode and a re-encode.
inline const uint32_t COLOUR_KEPT = 0x7FF1FE;
inline const uint32_t GREY_KEPT = 0x1F71FE;

struct Fields {
    int32_t baseFixed, baseStep, cpuDivMode, cpuDiv, ahbDiv;
    bool operator==(const Fields& o) const {
        return baseFixed == o.baseFixed && baseStep == o.baseStep && cpuDivMode == o.cpuDivMode &&
               cpuDiv == o.cpuDiv && ahbDiv == o.ahbDiv;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Fields& f) {
    return out << "{" << f.baseFixed << ", " << f.baseStep << ", " << f.cpuDivMode << ", "
               << f.cpuDiv << ", " << f.ahbDiv << "}";
}

inline Fields decode(int32_t word) {
    Fields f;
    extrConfig(word, &f.baseFixed, &f.baseStep, &f.cpuDivMode, &f.cpuDiv, &f.ahbDiv);
    return f;
}

inline int32_t encode(const Fields& f) {
    return makeConfig(f.baseFixed, f.baseStep, f.cpuDivMode, f.cpuDiv, f.ahbDiv);
}

inline std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

} // namespace clockTests

#endif
