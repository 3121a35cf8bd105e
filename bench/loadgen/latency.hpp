#pragma once
// Latencies of many calls in a fixed-size histogram: exact to the microsecond below 128 µs, then
// 64 buckets per doubling (within 1.6 %), so a run of any length costs the same memory.
#include <array>
#include <chrono>
#include <cstdint>

namespace zelvantas::loadgen {

class LatencyHistogram {
public:
    void record(std::chrono::nanoseconds latency);
    void merge(const LatencyHistogram& other);

    std::uint64_t count() const { return count_; }
    // The latency that a fraction `q` (0..1) of the records do not exceed: the upper end of its
    // bucket. Zero when nothing was recorded.
    std::chrono::microseconds percentile(double q) const;
    std::chrono::microseconds max() const { return std::chrono::microseconds(max_); }

private:
    static constexpr int kExact = 128;
    static constexpr int kPerDoubling = 64;
    static constexpr int kDoublings = 40;  // up to 2^47 µs
    static std::size_t bucket_of(std::uint64_t micros);
    static std::uint64_t upper_end(std::size_t bucket);

    std::array<std::uint64_t, kExact + kPerDoubling * kDoublings> buckets_{};
    std::uint64_t count_ = 0;
    std::uint64_t max_ = 0;
};

}  // namespace zelvantas::loadgen
