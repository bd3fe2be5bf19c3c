#include "sim/window/window_record.h"
#include "sim/cli/script.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace sim {

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

std::string recordedStore(const std::string& record) {
    return record + ".store";
}

std::string replayStore(const std::string& record) {
    return record + ".replay";
}

std::string ownPath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? "zorpa-sim" : p.string();
}

std::string replayLine(const Options& o, const std::string& simPath) {
    const std::string record = fs::absolute(o.record).string();
    std::string line = "rm -rf " + shellQuoted(replayStore(record)) + " && cp -r " +
                       shellQuoted(recordedStore(record)) + " " + shellQuoted(replayStore(record)) +
                       " && ";
    line += shellQuoted(simPath) + " --headless";
    line += " --model " + modelName(o.model);
    line += o.keypad == KeypadKind::Clickpad ? " --keypad clickpad" : " --keypad touchpad";
    if (o.clock != 0) {
        char b[24];
        std::snprintf(b, sizeof b, " --clock 0x%08X", o.clock);
        line += b;
    }
    if (o.freezeAt != 0) {
        line += " --freeze-at " + std::to_string(o.freezeAt);
    }
    if (!o.program.empty()) {
        line += " --program " + shellQuoted(fs::absolute(o.program).string());
    }
    if (o.loadAddress) {
        char b[32];
        std::snprintf(b, sizeof b, " --load-address 0x%08X", *o.loadAddress);
        line += b;
    }
    return line + " --store " + shellQuoted(replayStore(record)) + " " + shellQuoted(record);
}

Recording::Recording(const Options& options, const std::string& simPath)
    : options_(options), simPath_(simPath) {
    const std::string copy = recordedStore(options_.record);
    std::error_code ec;
    fs::remove_all(copy, ec);
    fs::create_directories(copy, ec);
    if (!ec && !options_.store.empty() && fs::exists(options_.store)) {
        fs::copy(options_.store, copy, fs::copy_options::recursive, ec);
    }
    if (ec) {
        throw InputError("--record " + options_.record + ": cannot copy the store to " + copy +
                         ": " + ec.message());
    }
    begin();
}

void Recording::begin() {
    script_.close();
    script_.clear();
    script_.open(options_.record, std::ios::trunc);
    if (!script_) {
        throw InputError("--record " + options_.record + ": cannot write the file");
    }
    script_ << "# zorpa-sim window session, on the store it started with (copied to\n"
            << "# " << recordedStore(options_.record) << "); this replays it to the same screen "
            << "and store:\n"
            << "#   " << replayLine(options_, simPath_) << "\n";
    script_.flush();
}

void Recording::restart() {
    const std::string copy = recordedStore(options_.record);
    std::error_code ec;
    fs::remove_all(copy, ec);
    fs::create_directories(copy, ec);
    try {
        begin();
    } catch (const InputError& e) {
        std::fprintf(stderr, "zorpa-sim: %s\n", e.what());
    }
}

std::string shotsFolder(const Options& options) {
    if (!options.shots.empty()) {
        return options.shots;
    }
    const char* pictures = std::getenv("XDG_PICTURES_DIR");
    if (pictures != nullptr && *pictures != '\0') {
        return std::string(pictures) + "/zorpa";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return std::string(home) + "/Pictures/zorpa";
    }
    return "";
}

} // namespace sim
