// The state file as the host side knows it: where the program keeps it and
// its startup copy on the handheld, and its record. The narrator, the
// window's files panel, the fuzzers and the tests read and write it through
// this one definition. The record and its phases are the program's own
// (app/state.h), taken as they are; the paths are those app/state.cpp
// defines, which the tests hold against the program's own constants.
#ifndef ZORPA_COMMON_STATE_FILE_H
#define ZORPA_COMMON_STATE_FILE_H

#include "app/state.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace sim {

// Handheld paths: the state file, and the copy of the program the search
// leaves in the launcher's startup folder across resets.
const char STATE_FILE[] = "/documents/ndless/zorpa.cfg.tns";
const char STARTUP_COPY[] = "/documents/ndless/startup/z/z.tns";

// The file is the record, byte for byte, little-endian as the handheld and
// the host are.
const size_t STATE_FILE_BYTES = sizeof(StateRecord);

// The record in a state file's bytes; nothing unless there are exactly
// STATE_FILE_BYTES of them.
inline std::optional<StateRecord> decodeStateFile(const std::vector<uint8_t>& bytes) {
    if (bytes.size() != STATE_FILE_BYTES) {
        return std::nullopt;
    }
    StateRecord r;
    std::memcpy(&r, bytes.data(), sizeof r);
    return r;
}

// The record the program reads from a state file of any length (getState):
// the bytes a short file lacks read 0, bytes past the record are not read.
inline StateRecord stateReadFrom(const std::vector<uint8_t>& bytes) {
    StateRecord r{};
    if (!bytes.empty()) { // an empty vector's data() may be null
        std::memcpy(&r, bytes.data(), bytes.size() < sizeof r ? bytes.size() : sizeof r);
    }
    return r;
}

// The bytes of a state file holding `record`.
inline std::vector<uint8_t> encodeStateFile(const StateRecord& record) {
    std::vector<uint8_t> bytes(STATE_FILE_BYTES);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

} // namespace sim

#endif
