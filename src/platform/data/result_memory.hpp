#pragma once
// What the rows of one result hold in memory, counted as the driver reads them, against the limit
// of a statement from outside the schema (OutsideStatement::memory_limit): a report or SQL text
// whose result would grow past it ends with an error instead of taking the machine's memory.
// The same bytes also go, as they grow, to a charge of the memory that the whole call may hold
// (the server's request budget), which throws its own error once they do not fit there.
#include <cstddef>
#include <functional>
#include <utility>

#include "platform/data/value.hpp"

namespace zelvantas::data {

// Counts `bytes` more against what a call may hold; throws when they do not fit.
using MemoryCharge = std::function<void(std::size_t bytes)>;

// The memory one value takes in its row: the value itself and the bytes of a text or binary
// value beside it.
std::size_t memory_of(const Value& value);

// Passes bytes on to a charge in steps, so that a budget shared by every call is touched seldom.
class ChargeInSteps {
public:
    explicit ChargeInSteps(MemoryCharge charge) : charge_(std::move(charge)) {}
    void add(std::size_t bytes);

private:
    static constexpr std::size_t kStep = std::size_t{1} << 20;
    const MemoryCharge charge_;
    std::size_t pending_ = 0;
};

class ResultMemory {
public:
    explicit ResultMemory(std::size_t limit, MemoryCharge charge = {}) : limit_(limit), charged_(std::move(charge)) {}

    // Counts one value read; throws Error(kDatabaseError, ...) once the values pass the limit,
    // or the charge's error.
    void count(const Value& value);
    // Throws the same error: the database refused to build a value larger than the limit.
    [[noreturn]] void exceeded() const;
    std::size_t limit() const { return limit_; }

private:
    std::size_t limit_;
    std::size_t used_ = 0;
    ChargeInSteps charged_;
};

}  // namespace zelvantas::data
