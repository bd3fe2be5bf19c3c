// The benchmark's handheld and its table: reading the files, the search
// rehearsal every part runs, and the rows printed.
#include "bench/zorpa_bench.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace bench {

namespace {

// The search rehearsal's freeze threshold (CPU MHz) on each model: low
// enough that the search provokes freezes before it settles.
const int32_t FREEZE_AT_COLOUR = 204;
const int32_t FREEZE_AT_GREY = 120;
// Resets the rehearsal may need before the search settles.
const int RESET_LIMIT = 20;

} // namespace

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Failure(path + ": cannot read the file");
    }
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

int32_t freezeAt(Model model) {
    return sim::colourScreen(model) ? FREEZE_AT_COLOUR : FREEZE_AT_GREY;
}

void rehearse(Bench& search) {
    const std::string name = modelName(search.dev().model());
    search.session->install(std::string(sim::STARTUP_DIR) + "/zorpa.tns");
    search.timed([&] { search.session->powerOn(); });
    int resets = 0;
    while (search.dev().runState() == RunState::Frozen && resets < RESET_LIMIT) {
        search.timed([&] { search.session->reset(); });
        ++resets;
    }
    search.expectReturned("search rehearsal");
    if (search.dev().freezes() == 0) {
        throw Failure(name + ": the search rehearsal provoked no freeze");
    }
}

std::string grouped(uint64_t v) {
    std::string digits = std::to_string(v);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

std::string fixed(double v, int decimals) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

std::string millions(double rate) {
    return fixed(rate / 1e6, 1) + "M/s";
}

const char* verdict(bool met) {
    return met ? "met" : "NOT MET";
}

void row(const std::string& figure, const std::string& colour, const std::string& grey,
         const std::string& goal, const std::string& result) {
    std::printf("| %s | %s | %s | %s | %s |\n", figure.c_str(), colour.c_str(), grey.c_str(),
                goal.c_str(), result.c_str());
}

std::string both(bool colour, bool grey) {
    if (colour && grey) {
        return "met";
    }
    if (!colour && !grey) {
        return "NOT MET on both";
    }
    return std::string("NOT MET on ") + (colour ? "grey" : "colour");
}

} // namespace bench
