#pragma once
// The connection apart on which a pooled connection runs a statement from outside the schema
// (a report, a caller's SQL text) now: the pooled connection's interrupt(), which may come from
// any thread, ends that statement too.
#include "platform/data/session.hpp"
#include "platform/system/mutex.hpp"

namespace zelvantas::data {

class RunningApart {
public:
    // Interrupts the connection apart, if one runs now.
    void interrupt() noexcept {
        MutexLock lock(mutex_);
        if (apart_) apart_->interrupt();
    }

    // Makes `apart` known while it lives; `interrupted`: the pooled connection was interrupted
    // before, and `apart` is interrupted at once.
    class Scope {
    public:
        Scope(RunningApart& running, Session& apart, bool interrupted) : running_(running) {
            MutexLock lock(running_.mutex_);
            running_.apart_ = &apart;
            if (interrupted) apart.interrupt();
        }
        ~Scope() {
            MutexLock lock(running_.mutex_);
            running_.apart_ = nullptr;
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        RunningApart& running_;
    };

private:
    Mutex mutex_;
    Session* apart_ GUARDED_BY(mutex_) = nullptr;
};

}  // namespace zelvantas::data
