// What the device keeps of a run's history in memory: the newest entries of
// an unbounded stream, so that a run of any length holds a bounded amount.
// Observers of the device see every event as it comes; this is only what is
// kept for reading afterwards.
#ifndef ZORPA_SIM_DEVICE_EVENT_LOG_H
#define ZORPA_SIM_DEVICE_EVENT_LOG_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace sim {

// Keeps between `keep` and 2 * `keep` of the newest items pushed (all of
// them while fewer have come), dropping the oldest `keep` at once when full,
// so that a push costs O(1) on average and the items stay one vector.
template <class T> class NewestOf {
  public:
    explicit NewestOf(size_t keep) : keep_(keep) {}

    void push(T item) {
        if (items_.size() >= 2 * keep_) {
            items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(keep_));
            dropped_ += keep_;
        }
        items_.push_back(std::move(item));
    }
    // The kept items, oldest first; item i is the (dropped() + i)-th pushed.
    const std::vector<T>& items() const { return items_; }
    // Items pushed and no longer kept.
    uint64_t dropped() const { return dropped_; }
    uint64_t pushed() const { return dropped_ + items_.size(); }
    size_t keep() const { return keep_; }

  private:
    size_t keep_;
    std::vector<T> items_;
    uint64_t dropped_ = 0;
};

} // namespace sim

#endif
