// A screen as it stood: the LCD's bytes copied once and then shared, never
// changed, by everyone who shows it (the window's view, its picture, a
// screenshot), so that passing a screen on copies a pointer, not its bytes.
#ifndef ZORPA_SIM_SESSION_FRAME_SNAPSHOT_H
#define ZORPA_SIM_SESSION_FRAME_SNAPSHOT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace sim {

class FrameSnapshot {
  public:
    FrameSnapshot() = default;
    // Copies `size` bytes from `bytes`: the one copy of this screen.
    FrameSnapshot(const uint8_t* bytes, size_t size)
        : bytes_(std::make_shared<const std::vector<uint8_t>>(bytes, bytes + size)) {}

    const std::vector<uint8_t>& bytes() const { return bytes_ ? *bytes_ : none(); }
    // Read as the bytes wherever those are asked for.
    operator const std::vector<uint8_t>&() const { return bytes(); }
    const uint8_t* data() const { return bytes().data(); }
    size_t size() const { return bytes().size(); }
    bool empty() const { return bytes().empty(); }
    // True when `size` bytes at `other` are this screen's, without a copy.
    bool holds(const uint8_t* other, size_t size) const {
        return bytes_ && bytes_->size() == size && std::memcmp(bytes_->data(), other, size) == 0;
    }

    friend bool operator==(const FrameSnapshot& a, const FrameSnapshot& b) {
        return a.bytes_ == b.bytes_ || a.bytes() == b.bytes();
    }
    friend bool operator!=(const FrameSnapshot& a, const FrameSnapshot& b) { return !(a == b); }
    friend bool operator==(const FrameSnapshot& a, const std::vector<uint8_t>& b) {
        return a.bytes() == b;
    }
    friend bool operator==(const std::vector<uint8_t>& a, const FrameSnapshot& b) {
        return a == b.bytes();
    }

  private:
    static const std::vector<uint8_t>& none() {
        static const std::vector<uint8_t> empty;
        return empty;
    }
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
};

} // namespace sim

#endif
