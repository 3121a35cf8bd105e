#pragma once
// Where new reports wait while the SQLite log is held past its bound. A report's read transaction
// keeps the log from starting over; reports that overlap without a gap (two report loops) would
// keep it from starting over for ever, and the log would grow for as long as writers write. So
// when the checkpoints find the log held back past its bound they close the gate: a report that
// begins then waits (a bounded time) while the reports already running end within their time
// limit. The first checkpoint that copies the whole log opens it again; the writer's next commit
// starts the log over, cut back to its bound (a reader that begins on a log copied whole reads the
// database file alone and keeps nothing back).
#include <chrono>
#include <condition_variable>
#include <functional>

#include "platform/system/mutex.hpp"

namespace zelvantas::data {

class SqliteLogGate {
public:
    void close();
    void open();
    // Returns when the gate is open, `longest` has passed or `stop()` says so, whichever comes
    // first; looks at `stop` every kStopLook.
    void wait(std::chrono::milliseconds longest, const std::function<bool()>& stop) const;

    static constexpr std::chrono::milliseconds kStopLook{100};

private:
    mutable Mutex mutex_;
    mutable std::condition_variable opened_;
    bool closed_ GUARDED_BY(mutex_) = false;
};

}  // namespace zelvantas::data
