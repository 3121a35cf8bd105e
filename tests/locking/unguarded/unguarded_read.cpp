// A member read without the mutex that guards it: the locking check must report this file.
#include "platform/system/mutex.hpp"

namespace {

class Counter {
public:
    void add() {
        zelvantas::MutexLock lock(mutex_);
        ++count_;
    }
    int count() const { return count_; }

private:
    mutable zelvantas::Mutex mutex_;
    int count_ GUARDED_BY(mutex_) = 0;
};

}  // namespace

int unguarded_count() {
    Counter counter;
    counter.add();
    return counter.count();
}
