// tnspack: turns the linked handheld program (an ARM ELF file, linked as a
// position-independent image at address 0 by platform/handheld/zorpa.ld) into
// the launcher's program file: "PRG\0" followed by the image, .bss included
// as zeros, zero padding to a multiple of 4 bytes and the end marker
// (common/program_file.h), by which the program tells its whole file from a
// copy cut short.
//
//   tnspack zorpa.elf zorpa.tns
//
// It writes nothing and fails when the image would not run as loaded on the
// handheld:
//   - a loaded section aligned to more than 4 bytes (the launcher's heap block
//     is only 4-aligned, so such an object would be misaligned);
//   - a dynamic relocation other than R_ARM_RELATIVE (the start-up code
//     applies those alone) or one outside the early part's initialised data;
//   - the word pair 0x6E68655A, 0x00000001 at a 4-byte step in the first
//     20 KiB of the file: the loader would take the file for another format;
//   - the end marker anywhere in the file but its last word, at any byte
//     offset: a copy cut short there would pass for the whole file;
//   - an early part (the image up to __early_end: the entry and the start-up
//     check, all writable data, the relocation table, .bss) that ends beyond
//     file offset 1024, a writable section outside it, or a branch of its
//     code (.early.text) that leaves it: a copy cut short after its first
//     chunk must run its start-up in full;
//   - anything but one loadable segment at address 0 holding the whole image.
// On success it prints the file's size and how it divides.
#include "common/elf_file.h"
#include "common/program_file.h"

#include <elf.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The other format's signature and how far into the file the loader looks.
const uint32_t kForeignWord0 = 0x6E68655Au;
const uint32_t kForeignWord1 = 0x00000001u;
const size_t kForeignScanBytes = 20 * 1024;
const uint32_t kMaxAlign = 4;
// The early part, in image bytes: the file's first chunk less the signature.
const uint32_t kEarlyImageBytes = PROGRAM_EARLY_BYTES - PROGRAM_SIGNATURE_BYTES;
// The output section of the early code (zorpa.ld).
const char kEarlyCodeSection[] = ".early.text";

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string hex(uint64_t v) {
    std::ostringstream out;
    out << "0x" << std::hex << v;
    return out.str();
}

// The ELF file, with the packer's own message for a symbol zorpa.ld defines.
class Elf : public zorpa::ElfFile {
  public:
    using ElfFile::ElfFile;
    // Value of a symbol the linker script defines; fails when it is missing.
    uint32_t symbol(const std::string& name) const {
        uint32_t value = 0;
        if (!findSymbol(name, value)) {
            throw Failure("the symbol " + name + " is missing (not linked with zorpa.ld?)");
        }
        return value;
    }
};

// The one loadable segment, which must be the whole image from address 0.
const Elf32_Phdr& imageSegment(const Elf& elf) {
    const Elf32_Phdr* image = nullptr;
    for (const auto& p : elf.segments()) {
        if (p.p_type == PT_LOAD) {
            if (image != nullptr) {
                throw Failure("more than one loadable segment");
            }
            image = &p;
        } else if (p.p_type == PT_INTERP || p.p_type == PT_DYNAMIC || p.p_type == PT_TLS) {
            throw Failure("an interpreter, dynamic or thread-local segment (type " + hex(p.p_type) +
                          ")");
        }
    }
    if (image == nullptr) {
        throw Failure("no loadable segment");
    }
    if (image->p_vaddr != 0 || elf.header().e_entry != 0) {
        throw Failure("the image must be linked at 0 with its entry there");
    }
    if (image->p_filesz > image->p_memsz ||
        size_t{image->p_offset} + image->p_filesz > elf.bytes().size()) {
        throw Failure("the loadable segment lies outside the file");
    }
    return *image;
}

// Every loaded section at most 4-aligned and inside the image.
void checkSections(const Elf& elf, uint32_t imageSize) {
    std::string misaligned;
    for (const auto& s : elf.sections()) {
        if ((s.sh_flags & SHF_ALLOC) == 0 || s.sh_size == 0) {
            continue;
        }
        if ((s.sh_flags & SHF_TLS) != 0) {
            throw Failure("thread-local section " + elf.sectionName(s));
        }
        if (s.sh_addralign > kMaxAlign) {
            misaligned += " " + elf.sectionName(s) + " (" + std::to_string(s.sh_addralign) + ")";
        }
        if (s.sh_addr > imageSize || imageSize - s.sh_addr < s.sh_size) {
            throw Failure("section " + elf.sectionName(s) + " lies outside the image");
        }
    }
    if (!misaligned.empty()) {
        throw Failure("sections aligned to more than " + std::to_string(kMaxAlign) +
                      " bytes, which the 4-aligned load address cannot honour (an object "
                      "of 8-byte alignment such as a 64-bit integer or a double?):" +
                      misaligned);
    }
}

// The dynamic relocations: R_ARM_RELATIVE (or R_ARM_NONE fillers) only, each
// on a 4-aligned word of the initialised image before the table (the early
// part's data: a copy cut short is relocated too), all in the one table that
// the start-up code walks. Returns the number of fix-ups.
size_t checkRelocations(const Elf& elf, uint32_t relocStart, uint32_t relocEnd,
                        uint32_t initialisedEnd) {
    size_t fixups = 0;
    uint32_t tableBytes = 0;
    for (const auto& s : elf.sections()) {
        if (s.sh_type == SHT_RELA) {
            throw Failure("relocations with addends (" + elf.sectionName(s) + ")");
        }
        if (s.sh_type != SHT_REL) {
            continue;
        }
        if ((s.sh_flags & SHF_ALLOC) == 0) {
            throw Failure("static relocations kept in the file (" + elf.sectionName(s) + ")");
        }
        if (s.sh_addr != relocStart) {
            throw Failure("relocation section " + elf.sectionName(s) +
                          " is not the start-up code's table");
        }
        tableBytes += s.sh_size;
        for (size_t off = 0; off + sizeof(Elf32_Rel) <= s.sh_size; off += sizeof(Elf32_Rel)) {
            Elf32_Rel rel = elf.at<Elf32_Rel>(s.sh_offset + off);
            uint32_t type = ELF32_R_TYPE(rel.r_info);
            if (type == R_ARM_NONE) {
                continue;
            }
            if (type != R_ARM_RELATIVE || ELF32_R_SYM(rel.r_info) != 0) {
                throw Failure("dynamic relocation of type " + std::to_string(type) + " (symbol " +
                              std::to_string(ELF32_R_SYM(rel.r_info)) + ") at " +
                              hex(rel.r_offset) + " in " + elf.sectionOf(rel.r_offset) +
                              ": only R_ARM_RELATIVE is applied at start-up");
            }
            if (rel.r_offset % 4 != 0 || initialisedEnd < 4 || rel.r_offset > initialisedEnd - 4 ||
                (rel.r_offset >= relocStart && rel.r_offset < relocEnd)) {
                throw Failure("R_ARM_RELATIVE at " + hex(rel.r_offset) + " in " +
                              elf.sectionOf(rel.r_offset) +
                              " is not an aligned word of the early part's initialised data");
            }
            ++fixups;
        }
    }
    if (tableBytes != relocEnd - relocStart) {
        throw Failure("the relocation table is not the one between __reloc_start and __reloc_end");
    }
    return fixups;
}

uint32_t wordAt(const std::vector<uint8_t>& file, size_t offset) {
    return uint32_t{file[offset]} | uint32_t{file[offset + 1]} << 8 |
           uint32_t{file[offset + 2]} << 16 | uint32_t{file[offset + 3]} << 24;
}

// The other format's signature must not appear where the loader looks.
void checkForeignSignature(const std::vector<uint8_t>& file) {
    for (size_t off = 0; off < kForeignScanBytes && off + 8 <= file.size(); off += 4) {
        if (wordAt(file, off) == kForeignWord0 && wordAt(file, off + 4) == kForeignWord1) {
            throw Failure("the words 0x6E68655A, 0x00000001 at file offset " + hex(off) +
                          ": the launcher would load the file as another format");
        }
    }
}

// The end marker must be the file's last word and nowhere else, at no byte
// offset (words reaching into the marker included): a file cut short at any
// length then never ends with it.
void checkEndMarker(const std::vector<uint8_t>& file) {
    for (size_t off = 0; off + PROGRAM_END_MARKER_BYTES < file.size(); ++off) {
        if (wordAt(file, off) == PROGRAM_END_MARKER) {
            throw Failure("the end marker " + hex(PROGRAM_END_MARKER) + " at file offset " +
                          hex(off) + ": a copy cut short there would pass for the whole file");
        }
    }
}

// The early part (the image up to `earlyEnd`) within the file's first chunk,
// with every writable section, the relocation table and .bss inside it.
void checkEarlyPart(const Elf& elf, uint32_t earlyEnd, uint32_t relocEnd, uint32_t bssEnd) {
    if (earlyEnd > kEarlyImageBytes) {
        throw Failure("the early part ends at file offset " +
                      hex(earlyEnd + PROGRAM_SIGNATURE_BYTES) + ", beyond " +
                      hex(PROGRAM_EARLY_BYTES) +
                      ": a startup copy cut short after its first chunk could not run its "
                      "start-up check");
    }
    if (relocEnd > earlyEnd || bssEnd > earlyEnd) {
        throw Failure("the relocation table or .bss lies beyond the early part");
    }
    for (const auto& s : elf.sections()) {
        if ((s.sh_flags & SHF_ALLOC) != 0 && (s.sh_flags & SHF_WRITE) != 0 && s.sh_size != 0 &&
            (s.sh_addr > earlyEnd || earlyEnd - s.sh_addr < s.sh_size)) {
            throw Failure("writable section " + elf.sectionName(s) +
                          " lies beyond the early part (file offset " + hex(PROGRAM_EARLY_BYTES) +
                          ")");
        }
    }
}

// Every branch of the early code lands in the early part, but the entry's
// call of main, which runs only once the check found the file whole: the
// start-up check calls nothing that a copy cut short lacks. Code and literal
// pools are told apart by the mapping symbols; Thumb code and calls through
// a register cannot be followed and are refused there.
void checkEarlyBranches(const Elf& elf, uint32_t earlyEnd) {
    const uint32_t mainAddress = elf.symbol("main");
    const Elf32_Shdr* code = nullptr;
    for (const auto& s : elf.sections()) {
        if ((s.sh_flags & SHF_ALLOC) != 0 && elf.sectionName(s) == kEarlyCodeSection) {
            code = &s;
        }
    }
    if (code == nullptr || code->sh_addr != 0 || code->sh_size > earlyEnd) {
        throw Failure(std::string("the early code ") + kEarlyCodeSection +
                      " is missing or not at the image's start");
    }
    const auto& mapping = elf.mappingSymbols();
    if (mapping.empty() || mapping.front().first != 0) {
        throw Failure("no mapping symbols at the image's start (a stripped file?): the early "
                      "code cannot be told from its data");
    }
    for (size_t i = 0; i < mapping.size(); ++i) {
        uint32_t start = mapping[i].first;
        uint32_t end = i + 1 < mapping.size() ? mapping[i + 1].first : code->sh_size;
        end = std::min<uint32_t>(end, code->sh_size);
        if (start >= end) {
            continue;
        }
        if (mapping[i].second == 't') {
            throw Failure("Thumb code at " + hex(start) + " in the early part");
        }
        if (mapping[i].second != 'a') {
            continue;
        }
        for (uint32_t at = start & ~3u; at + 4 <= end; at += 4) {
            uint32_t w = elf.at<uint32_t>(code->sh_offset + at);
            bool branch = (w & 0x0E000000u) == 0x0A000000u; // B, BL, BLX (immediate)
            if ((w & 0x0FFFFFF0u) == 0x012FFF30u) {
                throw Failure("a call through a register at " + hex(at) +
                              " in the early part, which the packer cannot follow");
            }
            if (!branch) {
                continue;
            }
            int32_t offset = static_cast<int32_t>((w & 0x00FFFFFFu) << 8) >> 6;
            if ((w >> 28) == 0xFu) {
                offset += static_cast<int32_t>((w >> 23) & 2u); // BLX's half-word bit
            }
            int64_t target = int64_t{at} + 8 + offset;
            if ((target < 0 || target >= earlyEnd) && target != int64_t{mainAddress}) {
                throw Failure("the early code at " + hex(at) + " branches to " +
                              hex(static_cast<uint64_t>(target)) + " in " +
                              elf.sectionOf(static_cast<uint32_t>(target)) +
                              ", beyond the early part: mark the function EARLY_CODE "
                              "(early.h)");
            }
        }
    }
}

uint32_t sectionSize(const Elf& elf, const char* name) {
    for (const auto& s : elf.sections()) {
        if ((s.sh_flags & SHF_ALLOC) != 0 && elf.sectionName(s) == name) {
            return s.sh_size;
        }
    }
    return 0;
}

int pack(const std::string& elfPath, const std::string& outPath) {
    Elf elf(elfPath);
    const Elf32_Phdr& image = imageSegment(elf);
    uint32_t imageEnd = elf.symbol("__image_end");
    uint32_t bssStart = elf.symbol("__bss_start");
    uint32_t bssEnd = elf.symbol("__bss_end");
    uint32_t relocStart = elf.symbol("__reloc_start");
    uint32_t relocEnd = elf.symbol("__reloc_end");
    uint32_t earlyEnd = elf.symbol("__early_end");
    if (image.p_memsz != imageEnd || relocStart > relocEnd || relocEnd > bssStart ||
        bssStart > bssEnd || bssEnd > earlyEnd || earlyEnd > imageEnd) {
        throw Failure("the segment does not match the image symbols of zorpa.ld");
    }
    checkSections(elf, imageEnd);
    checkEarlyPart(elf, earlyEnd, relocEnd, bssEnd);
    checkEarlyBranches(elf, earlyEnd);
    size_t fixups = checkRelocations(elf, relocStart, relocEnd, relocStart);

    // "PRG\0", the segment's bytes, zeros up to the segment's end (.bss
    // within it reads as zeros too) and to a multiple of 4 bytes, then the
    // end marker, little-endian.
    size_t imageBytes = (image.p_memsz + 3u) & ~size_t{3};
    std::vector<uint8_t> file(PROGRAM_SIGNATURE_BYTES + imageBytes + PROGRAM_END_MARKER_BYTES, 0);
    std::memcpy(file.data(), PROGRAM_SIGNATURE, PROGRAM_SIGNATURE_BYTES);
    std::memcpy(file.data() + PROGRAM_SIGNATURE_BYTES, elf.bytes().data() + image.p_offset,
                image.p_filesz);
    std::fill(file.begin() + PROGRAM_SIGNATURE_BYTES + bssStart,
              file.begin() + PROGRAM_SIGNATURE_BYTES + bssEnd, uint8_t{0});
    for (int i = 0; i < PROGRAM_END_MARKER_BYTES; ++i) {
        file[file.size() - PROGRAM_END_MARKER_BYTES + i] =
            static_cast<uint8_t>(PROGRAM_END_MARKER >> (8 * i));
    }
    checkForeignSignature(file);
    checkEndMarker(file);

    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    out.close();
    if (!out) {
        std::remove(outPath.c_str());
        throw Failure("cannot write " + outPath);
    }
    std::printf("%s: %zu bytes (code %u, read-only data %u, data %u, fix-ups %zu in %u bytes, "
                "zeroed data %u, end marker 4; early part %u of %d bytes, with early code %u "
                "and constants %u)\n",
                outPath.c_str(), file.size(),
                sectionSize(elf, kEarlyCodeSection) + sectionSize(elf, ".text"),
                sectionSize(elf, ".early.rodata") + sectionSize(elf, ".rodata"),
                sectionSize(elf, ".data"), fixups, relocEnd - relocStart, bssEnd - bssStart,
                static_cast<unsigned>(earlyEnd + PROGRAM_SIGNATURE_BYTES), PROGRAM_EARLY_BYTES,
                sectionSize(elf, kEarlyCodeSection), sectionSize(elf, ".early.rodata"));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tnspack PROGRAM.elf PROGRAM.tns\n");
        return 2;
    }
    try {
        return pack(argv[1], argv[2]);
    } catch (const std::runtime_error& failure) { // Failure or zorpa::ElfError
        std::fprintf(stderr, "tnspack: %s: %s\n", argv[1], failure.what());
        std::remove(argv[2]);
        return 1;
    }
}
