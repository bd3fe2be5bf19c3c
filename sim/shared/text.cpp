#include "sim/shared/text.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {
// The most bytes of an untrusted text a message shows.
const size_t SHOWN_BYTES = 80;
} // namespace

std::string hexWord(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

namespace {

// `c` as it reads in a message: a backslash, a quote when `quote`, and
// every byte that is not printable ASCII escaped.
void appendShown(std::string& out, unsigned char c, bool quote) {
    if (c == '\\' || (quote && c == '"')) {
        out += '\\';
        out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
        char b[8];
        std::snprintf(b, sizeof b, "\\x%02X", c);
        out += b;
    } else {
        out += static_cast<char>(c);
    }
}

} // namespace

std::string shown(const std::string& text) {
    std::string out = "\"";
    size_t n = std::min(text.size(), SHOWN_BYTES);
    for (size_t i = 0; i < n; ++i) {
        appendShown(out, static_cast<unsigned char>(text[i]), true);
    }
    out += "\"";
    if (text.size() > n) {
        out += "... (" + std::to_string(text.size()) + " bytes)";
    }
    return out;
}

std::string printable(const std::string& text) {
    std::string out;
    for (char c : text) {
        appendShown(out, static_cast<unsigned char>(c), false);
    }
    return out;
}

} // namespace sim
