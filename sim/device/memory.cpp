#include "sim/device/memory.h"
#include "sim/device/handheld_map.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace sim {

namespace {

// Heap blocks come back filled with this, as the OS heap is not zeroed.
const uint8_t HEAP_FILL = 0xA5;

// Pixel rows of the screen, on every model; a row is frameBytes() / 240
// bytes.
const uint32_t FRAME_ROWS = 240;

} // namespace

Memory::Memory(Model model) : model_(model), freeFrom_(hw::HEAP_BASE) {
    for (auto [base, size] : {std::pair<uint32_t, uint32_t>{hw::SDRAM_BASE, modelSdramSize(model)},
                              std::pair<uint32_t, uint32_t>{hw::SRAM_BASE, hw::SRAM_SIZE}}) {
        // calloc: the pages of the big SDRAM are only touched when used.
        uint8_t* bytes = static_cast<uint8_t*>(std::calloc(size, 1));
        if (bytes == nullptr) {
            throw std::runtime_error("cannot allocate the handheld's memory");
        }
        store_.emplace_back(bytes);
        regions_.push_back(Region{base, size, bytes});
    }
    clearFrame();
}

Memory::~Memory() {
    for (auto& r : store_) {
        std::free(r.release());
    }
}

void Memory::renew() {
    for (auto& r : regions_) {
        std::memset(r.bytes, 0, r.size);
    }
    allocations_.clear();
    peak_ = 0;
    inUse_ = 0;
    freeFrom_ = hw::HEAP_BASE;
    clearFrame();
}

uint8_t* Memory::bytes(uint32_t address, uint32_t length) {
    for (auto& r : regions_) {
        if (address >= r.base && length <= r.size && address - r.base <= r.size - length) {
            return r.bytes + (address - r.base);
        }
    }
    return nullptr;
}

uint32_t Memory::addressOf(const void* pointer) const {
    auto p = static_cast<const uint8_t*>(pointer);
    for (auto& r : regions_) {
        if (p >= r.bytes && p < r.bytes + r.size) {
            return r.base + static_cast<uint32_t>(p - r.bytes);
        }
    }
    return 0;
}

namespace {
// The alignment of the program's own blocks (allocMem), which look from the
// lowest free address kept.
const uint32_t PLAIN_ALIGNMENT = 8;

uint32_t alignUp(uint32_t at) {
    return (at + PLAIN_ALIGNMENT - 1) / PLAIN_ALIGNMENT * PLAIN_ALIGNMENT;
}
} // namespace

void Memory::releaseAll() {
    allocations_.clear();
    inUse_ = 0;
    freeFrom_ = hw::HEAP_BASE;
}

// The lowest 8-aligned address at or above `at` that no block holds.
uint32_t Memory::freeSlotFrom(uint32_t at) const {
    at = alignUp(at);
    auto it = allocations_.upper_bound(at);
    if (it != allocations_.begin()) {
        auto before = std::prev(it);
        at = std::max(at, alignUp(before->first + before->second));
    }
    for (; it != allocations_.end() && it->first <= at; ++it) {
        at = std::max(at, alignUp(it->first + it->second));
    }
    return at;
}

// First fit from the bottom of the heap, so that the same calls give the
// same addresses on both engines. A plain request looks from freeFrom_,
// below which nothing fits it: the same first fit, without the scan.
uint32_t Memory::allocate(uint32_t bytes, uint32_t alignment, uint32_t offset) {
    if (bytes == 0 || bytes > hw::HEAP_SIZE) {
        return 0;
    }
    auto fit = [&](uint32_t at) {
        uint32_t a = (at - offset + alignment - 1) / alignment * alignment + offset;
        return a < at ? a + alignment : a;
    };
    const bool plain = alignment == PLAIN_ALIGNMENT && offset == 0;
    if (plain) {
        freeFrom_ = freeSlotFrom(freeFrom_); // past a block another kind of request placed
    }
    uint32_t candidate = fit(plain ? freeFrom_ : hw::HEAP_BASE);
    auto it = allocations_.begin();
    if (plain) {
        it = allocations_.upper_bound(candidate);
        if (it != allocations_.begin()) {
            --it; // it may reach over the candidate
        }
    }
    for (; it != allocations_.end(); ++it) {
        const auto& [a, s] = *it;
        if (candidate + bytes <= a) {
            break;
        }
        if (a + s > candidate) {
            candidate = fit(a + s);
        }
    }
    if (candidate + bytes > hw::HEAP_BASE + hw::HEAP_SIZE) {
        return 0;
    }
    allocations_[candidate] = bytes;
    inUse_ += bytes;
    peak_ = std::max(peak_, inUse_);
    if (plain && candidate == freeFrom_) {
        freeFrom_ = freeSlotFrom(candidate + bytes);
    }
    std::memset(this->bytes(candidate, bytes), HEAP_FILL, bytes);
    return candidate;
}

bool Memory::release(uint32_t address) {
    auto it = allocations_.find(address);
    if (it == allocations_.end()) {
        return false;
    }
    inUse_ -= it->second;
    // The first 8-aligned address of the freed bytes may be free now.
    if (alignUp(address) < address + it->second) {
        freeFrom_ = std::min(freeFrom_, alignUp(address));
    }
    allocations_.erase(it);
    return true;
}

const uint8_t* Memory::frame() const {
    return const_cast<Memory*>(this)->bytes(frameAddress(), frameBytes());
}

bool Memory::inFrame(uint32_t address, uint32_t length) const {
    return address < frameAddress() + frameBytes() && address + length > frameAddress();
}

void Memory::clearFrame() {
    std::memset(bytes(frameAddress(), frameBytes()), modelClearByte(model_), frameBytes());
    keepFrame();
}

void Memory::keepFrame() {
    const uint8_t* f = frame();
    keptFrame_.assign(f, f + frameBytes());
}

std::optional<std::pair<uint32_t, uint32_t>> Memory::rowsDrawnSinceKept() const {
    const uint8_t* f = frame();
    const uint32_t n = frameBytes();
    if (std::memcmp(f, keptFrame_.data(), n) == 0) {
        return std::nullopt;
    }
    const uint8_t* kept = keptFrame_.data();
    auto first = std::mismatch(f, f + n, kept).first - f;
    uint32_t last = n - 1;
    while (f[last] == kept[last]) {
        --last;
    }
    const uint32_t rowBytes = n / FRAME_ROWS;
    return std::make_pair(static_cast<uint32_t>(first) / rowBytes, last / rowBytes);
}

} // namespace sim
