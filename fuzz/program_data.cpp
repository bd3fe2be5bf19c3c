#include "program_data.h"

#include <elf.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char LIBRARY[] = "libzorpa_fuzz_program";

struct Range {
    unsigned char* at;
    size_t size;
    std::vector<unsigned char> saved;
};
std::vector<Range> ranges;

struct Found {
    std::string path;
    ElfW(Addr) base = 0;
};

int findLibrary(dl_phdr_info* info, size_t, void* data) {
    auto* found = static_cast<Found*>(data);
    if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, LIBRARY) != nullptr) {
        found->path = info->dlpi_name;
        found->base = info->dlpi_addr;
        return 1;
    }
    return 0;
}

// Byte by byte and uninstrumented: the sanitizers' red zones between the
// globals are part of the ranges and must not be checked.
__attribute__((no_sanitize("address", "undefined"))) void
copyBytes(unsigned char* to, const unsigned char* from, size_t n) {
    volatile unsigned char* t = to;
    for (size_t i = 0; i < n; ++i) {
        t[i] = from[i];
    }
}

} // namespace

// Reads the library's section headers from its file: .data and .bss hold
// the program's globals (the coverage counters and the relocated, read-only
// data are in sections of their own).
void keepProgramData() {
    Found found;
    dl_iterate_phdr(findLibrary, &found);
    if (found.path.empty()) {
        std::fprintf(stderr, "program_data: %s is not loaded\n", LIBRARY);
        std::abort();
    }
    std::ifstream in(found.path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < sizeof(ElfW(Ehdr))) {
        std::abort();
    }
    const auto* eh = reinterpret_cast<const ElfW(Ehdr)*>(file.data());
    const auto* sh = reinterpret_cast<const ElfW(Shdr)*>(file.data() + eh->e_shoff);
    const char* names = file.data() + sh[eh->e_shstrndx].sh_offset;
    for (int i = 0; i < eh->e_shnum; ++i) {
        std::string name = names + sh[i].sh_name;
        if ((name == ".data" || name == ".bss") && sh[i].sh_size > 0) {
            Range r;
            r.at = reinterpret_cast<unsigned char*>(found.base + sh[i].sh_addr);
            r.size = sh[i].sh_size;
            r.saved.resize(r.size);
            copyBytes(r.saved.data(), r.at, r.size);
            ranges.push_back(std::move(r));
        }
    }
    if (ranges.empty()) {
        std::fprintf(stderr, "program_data: no .data or .bss in %s\n", found.path.c_str());
        std::abort();
    }
}

void restoreProgramData() {
    for (auto& r : ranges) {
        copyBytes(r.at, r.saved.data(), r.size);
    }
}
