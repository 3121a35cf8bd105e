#pragma once
// The verdict of a soak run on the server's memory: flat or growing, with the numbers.
#include <cstddef>
#include <string>
#include <vector>

namespace zelvantas::loadgen {

struct MemorySample {
    double seconds;       // since the load began
    std::size_t rss_kib;
};

struct MemoryVerdict {
    bool growing = false;
    std::string text;
};

// Judges the samples taken under load. The first fifth is left out (pools, caches and the
// allocator's arenas fill then); of the rest, the average of the last third is compared with
// that of the first third: growth beyond both 2 MiB and 5 % is "growing".
MemoryVerdict judge_memory(const std::vector<MemorySample>& samples);

}  // namespace zelvantas::loadgen
