// The one reader of the handheld build's ELF files (32-bit little-endian
// ARM), for the packer (tools/tnspack.cpp, which builds alone while the
// cross build configures, hence a header only) and the simulator's ARM
// engine (the function a fault lies in). Every read is bounds-checked; a
// file that is not such an ELF file, or is cut short, throws ElfError.
#ifndef ZORPA_COMMON_ELF_FILE_H
#define ZORPA_COMMON_ELF_FILE_H

#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zorpa {

struct ElfError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ElfFile {
  public:
    // Reads and checks the file at `path`.
    explicit ElfFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            throw ElfError("cannot read the file");
        }
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        check();
    }
    // Checks a file's bytes, read by the caller.
    explicit ElfFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) { check(); }

  private:
    // Reads the header, the section and segment tables and the symbols.
    void check() {
        header_ = at<Elf32_Ehdr>(0);
        if (std::memcmp(header_.e_ident, ELFMAG, SELFMAG) != 0 ||
            header_.e_ident[EI_CLASS] != ELFCLASS32 || header_.e_ident[EI_DATA] != ELFDATA2LSB ||
            header_.e_machine != EM_ARM) {
            throw ElfError("not a 32-bit little-endian ARM ELF file");
        }
        for (unsigned i = 0; i < header_.e_shnum; ++i) {
            sections_.push_back(at<Elf32_Shdr>(header_.e_shoff + size_t{i} * header_.e_shentsize));
        }
        for (unsigned i = 0; i < header_.e_phnum; ++i) {
            segments_.push_back(at<Elf32_Phdr>(header_.e_phoff + size_t{i} * header_.e_phentsize));
        }
        readSymbols();
    }

  public:
    // A plain structure at a file offset, bounds-checked.
    template <typename T> T at(size_t offset) const {
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) {
            std::ostringstream where;
            where << "truncated at offset 0x" << std::hex << offset;
            throw ElfError(where.str());
        }
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }

    const Elf32_Ehdr& header() const { return header_; }
    const std::vector<Elf32_Shdr>& sections() const { return sections_; }
    const std::vector<Elf32_Phdr>& segments() const { return segments_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    std::string sectionName(const Elf32_Shdr& s) const {
        if (header_.e_shstrndx >= sections_.size()) {
            return "?";
        }
        return stringAt(sections_[header_.e_shstrndx], s.sh_name);
    }

    // Value of a defined symbol, if there is one of that name.
    bool findSymbol(const std::string& name, uint32_t& value) const {
        auto it = symbols_.find(name);
        if (it == symbols_.end()) {
            return false;
        }
        value = it->second;
        return true;
    }

    // The function holding `address` (its symbol's name as linked), or "".
    std::string functionAt(uint32_t address) const {
        auto it = std::upper_bound(functions_.begin(), functions_.end(), address,
                                   [](uint32_t a, const Function& f) { return a < f.start; });
        if (it == functions_.begin()) {
            return "";
        }
        --it;
        return address - it->start < it->size ? it->name : "";
    }

    // The ARM mapping symbols ($a code, $d data, $t Thumb code), by address:
    // what the bytes from each address on are, up to the next one.
    const std::vector<std::pair<uint32_t, char>>& mappingSymbols() const { return mapping_; }

    // The loaded section that holds `address`, for messages.
    std::string sectionOf(uint32_t address) const {
        for (const auto& s : sections_) {
            if ((s.sh_flags & SHF_ALLOC) != 0 && address >= s.sh_addr &&
                address - s.sh_addr < s.sh_size) {
                return sectionName(s);
            }
        }
        return "no section";
    }

  private:
    struct Function {
        uint32_t start;
        uint32_t size;
        std::string name;
    };

    std::string stringAt(const Elf32_Shdr& table, uint32_t offset) const {
        size_t start = size_t{table.sh_offset} + offset;
        if (offset >= table.sh_size || start >= bytes_.size()) {
            return "?";
        }
        const char* p = reinterpret_cast<const char*>(bytes_.data() + start);
        return std::string(p, strnlen(p, bytes_.size() - start));
    }

    void readSymbols() {
        for (const auto& s : sections_) {
            if (s.sh_type != SHT_SYMTAB || s.sh_link >= sections_.size()) {
                continue;
            }
            for (size_t off = 0; off + sizeof(Elf32_Sym) <= s.sh_size; off += sizeof(Elf32_Sym)) {
                Elf32_Sym sym = at<Elf32_Sym>(s.sh_offset + off);
                if (sym.st_shndx == SHN_UNDEF) {
                    continue;
                }
                std::string name = stringAt(sections_[s.sh_link], sym.st_name);
                if (name.size() >= 2 && name[0] == '$' &&
                    (name[1] == 'a' || name[1] == 'd' || name[1] == 't') &&
                    (name.size() == 2 || name[2] == '.')) {
                    mapping_.push_back({sym.st_value, name[1]});
                    continue;
                }
                symbols_[name] = sym.st_value;
                if (ELF32_ST_TYPE(sym.st_info) == STT_FUNC && sym.st_size > 0) {
                    functions_.push_back({sym.st_value & ~1u, sym.st_size, name});
                }
            }
        }
        std::stable_sort(mapping_.begin(), mapping_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::sort(functions_.begin(), functions_.end(),
                  [](const Function& a, const Function& b) { return a.start < b.start; });
    }

    std::vector<uint8_t> bytes_;
    Elf32_Ehdr header_{};
    std::vector<Elf32_Shdr> sections_;
    std::vector<Elf32_Phdr> segments_;
    std::map<std::string, uint32_t> symbols_;
    std::vector<Function> functions_;
    std::vector<std::pair<uint32_t, char>> mapping_;
};

} // namespace zorpa

#endif
