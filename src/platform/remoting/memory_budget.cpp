/*
 * Counts bytes in one atomic total, without a lock; each account remembers its own share so that
 * settle() returns exactly that.
 */
#include "platform/remoting/memory_budget.hpp"

#include <algorithm>

namespace zelvantas::remoting {

bool MemoryBudget::take(std::size_t bytes, bool small_request) {
    const std::size_t limit = small_request ? capacity_ : capacity_ - reserved_for_small_;
    std::size_t held = held_.load();
    do {
        // Small requests can push held past the limit for large ones; min() then makes the room 0
        // instead of wrapping round.
        if (bytes > limit - std::min(held, limit)) return false;
    } while (!held_.compare_exchange_weak(held, held + bytes));
    return true;
}

void MemoryBudget::give(std::size_t bytes) {
    if (bytes != 0) held_.fetch_sub(bytes);
}

bool MemoryAccount::take(std::size_t bytes) {
    if (!budget_.take(bytes, taken_ + bytes <= MemoryBudget::kSmallRequest)) return false;
    taken_ += bytes;
    return true;
}

void MemoryAccount::settle() {
    budget_.give(taken_);
    taken_ = 0;
}

}  // namespace zelvantas::remoting
