#include "runtime/mail_info_thread.hpp"

#include <exception>

namespace zelvantas::runtime {

namespace {

// Called in a handler: the cause of the mailer's failure being handled, to the error log as
// "<what> <ConsumoID> ( <cause> )".
void log_mail_failure(const ErrorLog& error_log, const char* what, std::int32_t ConsumoID) noexcept {
    if (!error_log) return;
    try {
        const std::string where = what + std::to_string(ConsumoID);
        try {
            throw;
        } catch (const std::exception& e) {
            error_log(where, e.what());
        } catch (...) {
            error_log(where, "unknown failure");
        }
    } catch (...) {
        // Nowhere left to write it.
    }
}

}  // namespace

void TMailInfoThread::Execute(ConsumptionMailer& mailer, const ErrorLog& error_log) const noexcept {
    try {
        mailer.EnviaCorreo(1, ClienteID, VehiculoID, ID, CorreoConsumo);
    } catch (...) {
        // The connector logs the outcome of its requests; what it could not log (the mail log not
        // writable) goes to the error log.
        log_mail_failure(error_log, "Consumption e-mail of ConsumoID ", ID);
    }
}

MailInfoPool::MailInfoPool(std::shared_ptr<ConsumptionMailer> mailer, ErrorLog error_log, std::size_t threads,
                           std::size_t queued)
    : mailer_(std::move(mailer)), error_log_(std::move(error_log)), threads_(threads), queued_(queued) {}

MailInfoPool::~MailInfoPool() {
    {
        MutexLock lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& worker : workers_) worker.join();
}

bool MailInfoPool::start(TMailInfoThread request) {
    if (!mailer_) return false;
    {
        MutexLock lock(mutex_);
        if (queue_.size() < queued_) {
            queue_.push_back(std::move(request));
            if (waiting_threads_ < queue_.size() && workers_.size() < threads_) {
                try {
                    workers_.emplace_back([this] { work(); });
                } catch (...) {
                    // Without any thread the request would wait for ever.
                    if (workers_.empty()) {
                        queue_.pop_back();
                        throw;
                    }
                }
            }
            ready_.notify_one();
            return true;
        }
    }
    try {
        mailer_->log_dropped_request(request.ID);
    } catch (...) {
        log_mail_failure(error_log_, "Dropped consumption e-mail of ConsumoID ", request.ID);
    }
    return false;
}

void MailInfoPool::wait_until_idle() {
    MutexLock lock(mutex_);
    idle_.wait(lock.native(), [this]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return running_ == 0 && queue_.empty(); });
}

void MailInfoPool::work() {
    MutexLock lock(mutex_);
    for (;;) {
        ++waiting_threads_;
        ready_.wait(lock.native(), [this]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return stopping_ || !queue_.empty(); });
        --waiting_threads_;
        if (queue_.empty()) return;  // stopping, and nothing left to do
        const TMailInfoThread request = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        request.Execute(*mailer_, error_log_);
        lock.lock();
        --running_;
        if (running_ == 0 && queue_.empty()) idle_.notify_all();
    }
}

}  // namespace zelvantas::runtime
