#pragma once
// A bound on the temporary files of the statements from outside the schema on SQLite: the sorts
// that spill, temporary tables and indexes, written to the temporary folder. Connections opened on
// the file layer kTempSpaceLayer count the bytes their temporary files hold against the TempSpace
// of the thread that opened them; a write past its limit fails as a full disk does (SQLITE_FULL),
// and the statement with it, before the disk fills. Other files pass through to the system's layer
// untouched.
#include <atomic>
#include <cstddef>
#include <memory>

namespace zelvantas::data {

inline constexpr const char* kTempSpaceLayer = "zelvantas-temp-space";

// Registers the file layer kTempSpaceLayer (once; SQLite's configuration must be done).
void register_temp_space_layer();

class TempSpace {
public:
    // The temporary files opened on this thread while this object lives hold at most `limit`
    // bytes at once, also after it ends (a temporary table lives as long as its connection).
    explicit TempSpace(std::size_t limit);
    ~TempSpace();
    TempSpace(const TempSpace&) = delete;
    TempSpace& operator=(const TempSpace&) = delete;

    // Whether a write was refused for the limit.
    bool refused() const;

    struct Bytes {
        explicit Bytes(std::size_t limit) : limit(limit) {}
        const std::size_t limit;
        std::atomic<std::size_t> held{0};
        std::atomic<bool> refused{false};
    };

private:
    std::shared_ptr<Bytes> bytes_;
    std::shared_ptr<Bytes> outer_;  // the thread's space before this one
};

}  // namespace zelvantas::data
