#pragma once
// What the rows of one result hold in memory, counted as the driver reads them, against the limit
// of a statement from outside the schema (OutsideStatement::memory_limit): a report or SQL text
// whose result would grow past it ends with an error instead of taking the machine's memory.
#include <cstddef>

#include "platform/data/value.hpp"

namespace zelvantas::data {

class ResultMemory {
public:
    explicit ResultMemory(std::size_t limit) : limit_(limit) {}

    // Counts one value read; throws Error(kDatabaseError, ...) once the values pass the limit.
    void count(const Value& value);
    // Throws the same error: the database refused to build a value larger than the limit.
    [[noreturn]] void exceeded() const;
    std::size_t limit() const { return limit_; }

private:
    std::size_t limit_;
    std::size_t used_ = 0;
};

}  // namespace zelvantas::data
