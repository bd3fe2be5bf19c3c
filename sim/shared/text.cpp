/*
 * Turns words and strings into text for output, and number text into values. Two escapers, for
 * quoted and for unquoted text, share one per-byte helper and differ in quoting and length. The
 * number reader returns its complaint as a string, quoting the input through the quoted escaper,
 * and a throwing wrapper turns that complaint into an InputError. Nothing here keeps state between
 * calls.
 */
#include "sim/shared/text.h"

#include "sim/shared/errors.h"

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
        // Works byte by byte, so a two-byte UTF-8 é comes out as \xC3\xA9.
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
    // The cut counts bytes before escaping, so 80 control bytes still show as 320 characters.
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

std::string readNumber(const std::string& text, uint64_t lo, uint64_t hi, uint64_t& value) {
    if (text.empty()) {
        return "a number is missing";
    }
    // A bare "0x" is too short to count as hexadecimal; it is read as decimal and refused at the
    // x.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned base = hex ? 16 : 10;
    // A number that may be wider than 32 bits says so past 64.
    const uint64_t most = hi > 0xFFFFFFFFull ? UINT64_MAX : 0xFFFFFFFFull;
    uint64_t v = 0;
    bool ok = true;
    for (size_t i = hex ? 2 : 0; i < text.size() && ok; ++i) {
        char c = text[i];
        int digit = c >= '0' && c <= '9'          ? c - '0'
                    : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                  : -1;
        ok = digit >= 0;
        uint64_t d = static_cast<uint64_t>(digit < 0 ? 0 : digit);
        // Tested before multiplying, so v never wraps. With a 32-bit limit, 429496729 followed by
        // 5 passes (4294967290 / 10 = 429496729), but followed by 6 it fails, as the quotient
        // drops to 429496728.
        if (v > (most - d) / base) {
            return shown(text) + " does not fit in " + (most == UINT64_MAX ? "64" : "32") + " bits";
        }
        v = v * base + d;
    }
    if (!ok) {
        return shown(text) + " is not a number (decimal, or hexadecimal after 0x)";
    }
    if (v < lo || v > hi) {
        // Addresses read best in hex, counts in decimal.
        bool wide = hi > 0xFFFFu && lo > 0xFFFFu && hi <= 0xFFFFFFFFull;
        auto n = [&](uint64_t x) {
            return wide ? hexWord(static_cast<uint32_t>(x)) : std::to_string(x);
        };
        return shown(text) + " is out of range (" + n(lo) + ".." + n(hi) + ")";
    }
    // Written only on success; after a complaint the caller's value is untouched.
    value = v;
    return "";
}

uint32_t parseNumber(const std::string& text, const std::string& what, uint32_t lo, uint32_t hi) {
    uint64_t v = 0;
    std::string problem = readNumber(text, lo, hi, v);
    if (!problem.empty()) {
        throw InputError(what + ": " + problem);
    }
    // Loses nothing, since hi is itself 32 bits wide.
    return static_cast<uint32_t>(v);
}

} // namespace sim
