#pragma once
// SQLite's floor for a station load: the program kept beside the repository, at
// ../shared/bench/sqlite_floor.py from its root (ZELVANTAS_FLOOR_PROGRAM names another). It runs an
// authorisation and its recording on bare SQLite from one thread (Python's sqlite3, WAL, full
// sync) and prints its pairs per second. The station road's goals are stated against that figure.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace zelvantas::loadgen {

class FloorProgram {
public:
    // Finds the program; missing() says why it cannot run when it is not there.
    FloorProgram();

    const std::filesystem::path& path() const { return path_; }
    // Empty when the program is there.
    const std::string& missing() const { return missing_; }

    // Runs it for about `length` with its database in `folder` (the load generator's TMPDIR, so
    // that it syncs to the same medium as the server's database). Its pairs per second, or
    // nullopt with the reason in missing().
    std::optional<double> run(std::chrono::milliseconds length, const std::string& folder);

private:
    std::filesystem::path path_;
    std::string missing_;
};

}  // namespace zelvantas::loadgen
