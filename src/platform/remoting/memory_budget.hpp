#pragma once
// The memory that the requests held at once may take: their bodies as they arrive, and what
// reading a message makes of a body (the inflated body, texts, records, lists). Many large or
// hostile requests together are refused rather than exhausting the machine, while small calls
// go on being served: a share of the budget is kept for requests that have taken little, so
// that large ones filling the rest never refuse them.
#include <atomic>
#include <cstddef>

namespace zelvantas::remoting {

// The error of a request refused because the memory it would hold does not fit the budget.
inline constexpr const char* kMemoryBusy = "Server busy: too many request bodies at once";

// Thread-safe: every connection takes from one budget.
class MemoryBudget {
public:
    // What a request may hold and still count as small.
    static constexpr std::size_t kSmallRequest = 64 * 1024;

    // An eighth of `capacity` is kept for small requests.
    explicit MemoryBudget(std::size_t capacity) : capacity_(capacity), reserved_for_small_(capacity / 8) {}

    // Counts `bytes` more; false, counting nothing, when they do not fit. A request that stays
    // small with them (`small_request`) may use the whole budget, any other all but the share
    // kept for small ones.
    bool take(std::size_t bytes, bool small_request = false);
    void give(std::size_t bytes);
    std::size_t held() const { return held_.load(); }

private:
    const std::size_t capacity_;
    const std::size_t reserved_for_small_;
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
