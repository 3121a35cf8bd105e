#include "platform/remoting/memory_budget.hpp"

#include <algorithm>

namespace zelvantas::remoting {

bool MemoryBudget::take(std::size_t bytes) {
    std::size_t held = held_.load();
    do {
        if (bytes > capacity_ - std::min(held, capacity_)) return false;
    } while (!held_.compare_exchange_weak(held, held + bytes));
    return true;
}

void MemoryBudget::give(std::size_t bytes) {
    if (bytes != 0) held_.fetch_sub(bytes);
}

bool MemoryAccount::take(std::size_t bytes) {
    if (!budget_.take(bytes)) return false;
    taken_ += bytes;
    return true;
}

void MemoryAccount::settle() {
    budget_.give(taken_);
    taken_ = 0;
}

}  // namespace zelvantas::remoting
