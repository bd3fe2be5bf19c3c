// tnspack: turns the linked handheld program (an ARM ELF file, linked as a
// position-independent image at address 0 by platform/handheld/zorpa.ld) into
// the launcher's program file, which both of its loaders take:
//
//   "PRG\0" | b image | Zehn header part | image, .bss as zeros | zero
//   padding to 4 bytes | end marker
//
// The plain loader branches to file offset 4, the branch over the header; the
// Zehn loader finds the header (common/zehn_format.h) and places the image
// alone. The header declares the 240x320 panel and carries the program's
// name, version, author and notice, and one relocation: the one word that
// tells the start-up code which loader placed it (zehnEntered, start.S). The
// end marker (common/program_file.h) lets the program tell its whole file
// from a copy cut short.
//
//   tnspack VERSION zorpa.elf zorpa.tns
//
// VERSION is the release's MAJOR.MINOR.PATCH. It writes nothing and fails
// when the file would not run as loaded on the handheld:
//   - a loaded section aligned to more than 4 bytes (the launcher's heap block
//     is only 4-aligned, so such an object would be misaligned);
//   - a dynamic relocation other than R_ARM_RELATIVE, or fix-ups that are
//     not exactly the words of the global offset table (the start-up code
//     relocates that table alone);
//   - a Zehn signature pair (0x6E68655A, 0x00000001) at a 4-byte step in the
//     first 20 KiB of the file other than the header's own: the launcher
//     would try it; or the header beyond file offset 20,472;
//   - the end marker anywhere in the file but its last word, at any byte
//     offset: a copy cut short there would pass for the whole file;
//   - an early part (the file up to the image's __early_end: the branch, the
//     header part, the entry and the start-up check, all initialised
//     writable data and the global offset table) that ends beyond file
//     offset 1024, initialised writable data outside it, or a branch of its
//     code (.early.text) that leaves it: a copy cut short after its first
//     chunk must run its start-up in full;
//   - anything but one loadable segment at address 0 holding the whole image.
// On success it prints the file's size and how it divides.
#include "common/elf_file.h"
#include "common/program_file.h"
#include "common/zehn_format.h"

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

const uint32_t kMaxAlign = 4;
// The word at file offset 4, the plain loader's entry: a branch.
const uint32_t kBranchOpcode = 0xEA000000u;
// Where the Zehn header starts: after the signature and the branch.
const uint32_t kZehnHeaderOffset = PROGRAM_SIGNATURE_BYTES + 4;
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

// The dynamic relocations: R_ARM_RELATIVE (or R_ARM_NONE fillers) only, in
// the one table, naming each word of the global offset table
// (gotStart..gotEnd) once and nothing else: the start-up code relocates the
// whole table and nothing more, which is then the same. Returns the number
// of fix-ups.
size_t checkRelocations(const Elf& elf, uint32_t relocStart, uint32_t relocEnd, uint32_t gotStart,
                        uint32_t gotEnd) {
    std::vector<bool> named((gotEnd - gotStart) / 4, false);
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
                          " is not the linker's table at __reloc_start");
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
            if (rel.r_offset % 4 != 0 || rel.r_offset < gotStart || rel.r_offset >= gotEnd ||
                named[(rel.r_offset - gotStart) / 4]) {
                throw Failure("R_ARM_RELATIVE at " + hex(rel.r_offset) + " in " +
                              elf.sectionOf(rel.r_offset) +
                              " is not a word of the global offset table (a pointer in "
                              "initialised data?): the start-up code relocates that table alone");
            }
            named[(rel.r_offset - gotStart) / 4] = true;
            ++fixups;
        }
    }
    if (tableBytes != relocEnd - relocStart) {
        throw Failure("the relocation table is not the one between __reloc_start and __reloc_end");
    }
    if (fixups != named.size()) {
        throw Failure("a word of the global offset table has no R_ARM_RELATIVE fix-up: the "
                      "start-up code would move a value that is not an address");
    }
    return fixups;
}

uint32_t wordAt(const std::vector<uint8_t>& file, size_t offset) {
    return uint32_t{file[offset]} | uint32_t{file[offset + 1]} << 8 |
           uint32_t{file[offset + 2]} << 16 | uint32_t{file[offset + 3]} << 24;
}

// The Zehn signature pair appears where the launcher looks only at the
// header's own offset: a pair before it would be tried first, and one after
// it when the header is refused (a copy cut short).
void checkZehnPairs(const std::vector<uint8_t>& file, uint32_t headerOffset) {
    if (headerOffset > zehn::ZEHN_LAST_HEADER_OFFSET) {
        throw Failure("the Zehn header at file offset " + hex(headerOffset) + " lies beyond " +
                      hex(zehn::ZEHN_LAST_HEADER_OFFSET) + ", where the launcher looks");
    }
    for (uint32_t off : zehn::zehnPairs(file)) {
        if (off != headerOffset) {
            throw Failure("the words 0x6E68655A, 0x00000001 at file offset " + hex(off) +
                          ", beside the Zehn header at " + hex(headerOffset) +
                          ": the launcher would try them as another header");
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

// The early part (the file up to the image's `earlyEnd`, the image starting
// at file offset `imageOffset`) within the file's first chunk, with the global
// offset table and every initialised writable section inside it; .bss
// (written as zeros) after it.
void checkEarlyPart(const Elf& elf, uint32_t imageOffset, uint32_t earlyEnd, uint32_t gotEnd) {
    if (imageOffset + earlyEnd > uint32_t(PROGRAM_EARLY_BYTES)) {
        throw Failure("the early part ends at file offset " + hex(imageOffset + earlyEnd) +
                      ", beyond " + hex(PROGRAM_EARLY_BYTES) +
                      ": a startup copy cut short after its first chunk could not run its "
                      "start-up check");
    }
    if (gotEnd > earlyEnd) {
        throw Failure("the global offset table lies beyond the early part");
    }
    for (const auto& s : elf.sections()) {
        bool allocated = (s.sh_flags & SHF_ALLOC) != 0 && s.sh_size != 0;
        bool writable = (s.sh_flags & SHF_WRITE) != 0;
        bool inEarly = s.sh_addr <= earlyEnd && earlyEnd - s.sh_addr >= s.sh_size;
        if (allocated && writable && s.sh_type != SHT_NOBITS && !inEarly) {
            throw Failure("writable section " + elf.sectionName(s) +
                          " lies beyond the early part (file offset " + hex(PROGRAM_EARLY_BYTES) +
                          ")");
        }
        if (allocated && s.sh_type == SHT_NOBITS && s.sh_addr < earlyEnd) {
            throw Failure("zeroed section " + elf.sectionName(s) +
                          " lies in the early part, which the start-up code does not zero");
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

// The Zehn header part for an image of `executableBytes` (the end marker
// included) whose loader flag word is at image offset `zehnEntered`.
std::vector<uint8_t> headerPart(const std::string& version, uint32_t zehnEntered,
                                uint32_t executableBytes) {
    zehn::ZehnProgram program;
    program.name = zehn::ZORPA_NAME;
    program.author = zehn::ZORPA_AUTHOR;
    program.notice = zehn::ZORPA_NOTICE;
    program.version = zehn::versionNumber(version);
    if (program.version < 0) {
        throw Failure("the version \"" + version + "\" is not MAJOR.MINOR.PATCH, each below 100");
    }
    program.runsOnHww = true;
    program.relocOffsets = {zehnEntered};
    program.entryOffset = 0;
    return zehn::zehnHeaderPart(program, executableBytes);
}

int pack(const std::string& version, const std::string& elfPath, const std::string& outPath) {
    Elf elf(elfPath);
    const Elf32_Phdr& image = imageSegment(elf);
    uint32_t imageEnd = elf.symbol("__image_end");
    uint32_t bssStart = elf.symbol("__bss_start");
    uint32_t bssEnd = elf.symbol("__bss_end");
    uint32_t relocStart = elf.symbol("__reloc_start");
    uint32_t relocEnd = elf.symbol("__reloc_end");
    uint32_t gotStart = elf.symbol("__got_start");
    uint32_t gotEnd = elf.symbol("__got_end");
    uint32_t earlyEnd = elf.symbol("__early_end");
    uint32_t zehnEntered = elf.symbol("zehnEntered");
    if (image.p_memsz != imageEnd || gotStart > gotEnd || gotEnd > earlyEnd ||
        earlyEnd > bssStart || bssStart > bssEnd || bssEnd > imageEnd || relocStart > relocEnd ||
        relocEnd > imageEnd || zehnEntered % 4 != 0 || zehnEntered + 4 > earlyEnd) {
        throw Failure("the segment does not match the image symbols of zorpa.ld");
    }
    checkSections(elf, imageEnd);
    checkEarlyBranches(elf, earlyEnd);
    size_t fixups = checkRelocations(elf, relocStart, relocEnd, gotStart, gotEnd);

    // "PRG\0", the branch, the header part, the segment's bytes, zeros up to
    // the segment's end (.bss within it reads as zeros too) and to a multiple
    // of 4 bytes, then the end marker, little-endian.
    uint32_t imageBytes = (image.p_memsz + 3u) & ~uint32_t{3};
    std::vector<uint8_t> header =
        headerPart(version, zehnEntered, imageBytes + PROGRAM_END_MARKER_BYTES);
    uint32_t imageOffset = kZehnHeaderOffset + static_cast<uint32_t>(header.size());
    checkEarlyPart(elf, imageOffset, earlyEnd, gotEnd);
    std::vector<uint8_t> file(imageOffset + imageBytes + PROGRAM_END_MARKER_BYTES, 0);
    std::memcpy(file.data(), PROGRAM_SIGNATURE, PROGRAM_SIGNATURE_BYTES);
    // b imageOffset, from file offset 4 (pc reads 8 ahead).
    uint32_t branch = kBranchOpcode | ((imageOffset - PROGRAM_SIGNATURE_BYTES - 8) / 4);
    for (int i = 0; i < 4; ++i) {
        file[PROGRAM_SIGNATURE_BYTES + i] = static_cast<uint8_t>(branch >> (8 * i));
    }
    std::memcpy(file.data() + kZehnHeaderOffset, header.data(), header.size());
    std::memcpy(file.data() + imageOffset, elf.bytes().data() + image.p_offset, image.p_filesz);
    std::fill(file.begin() + imageOffset + bssStart, file.begin() + imageOffset + bssEnd,
              uint8_t{0});
    for (int i = 0; i < PROGRAM_END_MARKER_BYTES; ++i) {
        file[file.size() - PROGRAM_END_MARKER_BYTES + i] =
            static_cast<uint8_t>(PROGRAM_END_MARKER >> (8 * i));
    }
    checkZehnPairs(file, kZehnHeaderOffset);
    checkEndMarker(file);

    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    out.close();
    if (!out) {
        std::remove(outPath.c_str());
        throw Failure("cannot write " + outPath);
    }
    std::printf("%s: %zu bytes (entry branch 4, Zehn header part %zu, code %u, read-only data "
                "%u, data %u, fix-ups %zu, zeroed data %u, end marker 4; early part %u of %d "
                "bytes, with early code %u and constants %u)\n",
                outPath.c_str(), file.size(), header.size(),
                sectionSize(elf, kEarlyCodeSection) + sectionSize(elf, ".text"),
                sectionSize(elf, ".early.rodata") + sectionSize(elf, ".rodata"),
                sectionSize(elf, ".data"), fixups, bssEnd - bssStart, imageOffset + earlyEnd,
                PROGRAM_EARLY_BYTES, sectionSize(elf, kEarlyCodeSection),
                sectionSize(elf, ".early.rodata"));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tnspack VERSION PROGRAM.elf PROGRAM.tns\n");
        return 2;
    }
    try {
        return pack(argv[1], argv[2], argv[3]);
    } catch (const std::runtime_error& failure) { // Failure or zorpa::ElfError
        std::fprintf(stderr, "tnspack: %s: %s\n", argv[2], failure.what());
        std::remove(argv[3]);
        return 1;
    }
}
