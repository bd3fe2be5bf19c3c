// Text helpers every layer of the simulator writes with: words in hex, JSON
// strings, and untrusted text made safe to show in a message.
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

} // namespace sim

#endif
