#include "host/mail_info_thread.hpp"

#include "host/server_data_module.hpp"

namespace zelvantas {
namespace {

MailInfoPool& process_pool() {
    static MailInfoPool pool;
    return pool;
}

}  // namespace

void TMailInfoThread::Execute() const noexcept {
    try {
        if (const auto connector = ServerDataModule().ModFacturacionNET)
            connector->EnviaCorreo(1, ClienteID, VehiculoID, ID, CorreoConsumo);
    } catch (...) {
        // The connector logs the outcome of its requests; what it could not log (the mail log not
        // writable) has nowhere else to go.
    }
}

MailInfoPool::MailInfoPool(std::size_t threads, std::size_t queued) : threads_(threads), queued_(queued) {}

MailInfoPool::~MailInfoPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& worker : workers_) worker.join();
}

bool MailInfoPool::start(TMailInfoThread request) {
    {
        std::lock_guard lock(mutex_);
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
        if (const auto connector = ServerDataModule().ModFacturacionNET) connector->log_dropped_request(request.ID);
    } catch (...) {
        // The mail log cannot be written: the drop has nowhere else to go.
    }
    return false;
}

void MailInfoPool::wait_until_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0 && queue_.empty(); });
}

void MailInfoPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++waiting_threads_;
        ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --waiting_threads_;
        if (queue_.empty()) return;  // stopping, and nothing left to do
        const TMailInfoThread request = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        request.Execute();
        lock.lock();
        --running_;
        if (running_ == 0 && queue_.empty()) idle_.notify_all();
    }
}

void start_mail_info_thread(TMailInfoThread thread) { process_pool().start(std::move(thread)); }

void wait_for_mail_info_threads() { process_pool().wait_until_idle(); }

}  // namespace zelvantas
