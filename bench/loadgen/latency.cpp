/*
 * Files each latency under a bucket number worked out from its highest bits, and reads percentiles
 * back by walking the buckets in order. bucket_of and upper_end are inverses and must change
 * together.
 */
#include "latency.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace zelvantas::loadgen {

// For 300 µs the doubling is 8 and the shift 2; 300 >> 2 is 75, whose low six bits are 11, so the
// bucket is 128 + 64 + 11 = 203. upper_end(203) gives 303. Values beyond the last doubling share
// the last bucket.
std::size_t LatencyHistogram::bucket_of(std::uint64_t micros) {
    if (micros < kExact) return micros;
    const int doubling = std::bit_width(micros) - 1;  // 7 for 128..255
    const int shift = doubling - 6;                   // keeps 6 bits below the top one
    const std::size_t bucket = kExact + std::size_t(doubling - 7) * kPerDoubling + ((micros >> shift) & 63);
    return std::min(bucket, std::size_t(kExact + kPerDoubling * kDoublings - 1));
}

std::uint64_t LatencyHistogram::upper_end(std::size_t bucket) {
    if (bucket < kExact) return bucket;
    const std::size_t doubling = (bucket - kExact) / kPerDoubling + 7;
    const std::uint64_t step = std::uint64_t{1} << (doubling - 6);
    const std::uint64_t start = (std::uint64_t{1} << doubling) + ((bucket - kExact) % kPerDoubling) * step;
    return start + step - 1;
}

void LatencyHistogram::record(std::chrono::nanoseconds latency) {
    const auto micros = std::uint64_t(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(latency).count()));
    ++buckets_[bucket_of(micros)];
    ++count_;
    max_ = std::max(max_, micros);
}

void LatencyHistogram::merge(const LatencyHistogram& other) {
    for (std::size_t i = 0; i < buckets_.size(); ++i) buckets_[i] += other.buckets_[i];
    count_ += other.count_;
    max_ = std::max(max_, other.max_);
}

std::chrono::microseconds LatencyHistogram::percentile(double q) const {
    if (count_ == 0) return {};
    // The rank of the record wanted, 1-based: the smallest that covers a fraction q.
    const auto rank = std::max<std::uint64_t>(1, std::uint64_t(std::ceil(std::clamp(q, 0.0, 1.0) * double(count_))));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < buckets_.size(); ++i) {
        seen += buckets_[i];
        // A bucket's end can lie above every record in it, so the largest latency recorded caps
        // the answer.
        if (seen >= rank) return std::chrono::microseconds(std::min(upper_end(i), max_));
    }
    return max();
}

}  // namespace zelvantas::loadgen
