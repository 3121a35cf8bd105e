#pragma once
// Where new reports wait while the SQLite log is held past its bound. A report's read transaction
// keeps the log from starting over; reports that overlap without a gap (two report loops) would
// keep it from starting over for ever, and the log would grow for as long as writers write. So
// when the checkpoints find the log held back past its bound they close the gate: a report that
// begins then waits (a bounded time) while the reports already running end within their time
// limit. It opens again once the log is sure to start over: the writer's own checkpoint after a
// commit copied it whole (no page can come before the writer's next transaction, which starts it
// over, cut back to its bound), or, no writer at work, a checkpoint started it over itself. A
// checkpoint of the thread beside the writer that copies it whole while the writer commits does
// not: the writer's pages written meanwhile keep the log from starting over, and the reports let
// in would hold them back again. A reader that begins on a log copied whole reads the database
// file alone and keeps nothing back.
#include <chrono>
#include <condition_variable>
#include <functional>

#include "platform/system/mutex.hpp"

namespace zelvantas::data {

class SqliteLogGate {
public:
    void close();
    void open();
    bool closed() const;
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
