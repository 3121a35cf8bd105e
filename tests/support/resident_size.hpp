#pragma once
// How far this process's resident size rose while a test ran: at its peak (VmHWM, started again
// from the present size) and where it stands now.
#include <algorithm>
#include <cstddef>
#include <fstream>
#include <string>

namespace zelvantas::testing {

inline std::size_t status_kib(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key + ":")) return std::stoul(line.substr(key.size() + 1));
    return 0;
}

// How far the resident size rose above where it stood at construction.
class PeakGrowth {
public:
    PeakGrowth() {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        resettable_ = bool(clear);
        start_ = status_kib("VmRSS");
    }
    bool resettable() const { return resettable_; }
    std::size_t mib() const { return (status_kib("VmHWM") - std::min(start_, status_kib("VmHWM"))) / 1024; }
    // Above the start now, not at the peak.
    std::size_t now_mib() const { return (status_kib("VmRSS") - std::min(start_, status_kib("VmRSS"))) / 1024; }

private:
    bool resettable_ = false;
    std::size_t start_ = 0;
};

}  // namespace zelvantas::testing
