// Text helpers every layer of the simulator writes and reads with: words in
// hex, JSON strings, untrusted text made safe to show in a message, and the
// one reading of a number given as text.
#ifndef ZORPA_SIM_SHARED_TEXT_H
#define ZORPA_SIM_SHARED_TEXT_H

#include <cstdint>
#include <string>

namespace sim {

// "0x" and eight upper-case hex digits: the one way a word is written, in
// reports, traces and saved states.
std::string hexWord(uint32_t value);
// `text` as a JSON string, quotes included.
std::string jsonString(const std::string& text);
// `text` as a message may show it: quoted, with quotes, backslashes and
// bytes that are not printable ASCII escaped, and cut to 80 bytes.
std::string shown(const std::string& text);
// `text` whole and unquoted, with backslashes and bytes that are not
// printable ASCII escaped as shown() does: a store path in a line of the
// trace or the log, which a name of the user's choosing cannot turn into
// terminal control.
std::string printable(const std::string& text);

// The one reading of every number the simulator is given as text (options,
// script lines, saved states): decimal digits, or 0x and hexadecimal digits;
// no sign, no spaces, no second prefix; from `lo` to `hi`. Returns what is
// wrong with `text` ("\"x\" is not a number ...", "... is out of range
// (lo..hi)"), the text shown escaped; empty when it is such a number, then
// in `value`.
std::string readNumber(const std::string& text, uint64_t lo, uint64_t hi, uint64_t& value);
// A number of at most 32 bits by readNumber. Throws InputError naming
// `what` ("--clock: ...").
uint32_t parseNumber(const std::string& text, const std::string& what, uint32_t lo = 0,
                     uint32_t hi = 0xFFFFFFFFu);

} // namespace sim

#endif
