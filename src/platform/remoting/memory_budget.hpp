#pragma once
// The memory that the requests held at once may take: their bodies as they arrive, and what
// reading a message makes of a body (the inflated body, texts, records, lists). Many large or
// hostile requests together are refused rather than exhausting the machine, while small calls
// go on being served.
#include <atomic>
#include <cstddef>

namespace zelvantas::remoting {

// Thread-safe: every connection takes from one budget.
class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t capacity) : capacity_(capacity) {}

    // Counts `bytes` more; false, counting nothing, when they do not fit.
    bool take(std::size_t bytes);
    void give(std::size_t bytes);
    std::size_t held() const { return held_.load(); }

private:
    const std::size_t capacity_;
    std::atomic<std::size_t> held_{0};
};

// What one request holds of a budget; all of it goes back when the account is settled or
// destroyed. Used by one thread at a time (the request's I/O thread, then its worker).
class MemoryAccount {
public:
    explicit MemoryAccount(MemoryBudget& budget) : budget_(budget) {}
    ~MemoryAccount() { settle(); }
    MemoryAccount(const MemoryAccount&) = delete;
    MemoryAccount& operator=(const MemoryAccount&) = delete;

    bool take(std::size_t bytes);
    // Gives back everything taken so far.
    void settle();

private:
    MemoryBudget& budget_;
    std::size_t taken_ = 0;
};

}  // namespace zelvantas::remoting
