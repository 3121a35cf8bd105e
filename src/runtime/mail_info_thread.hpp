#pragma once
// TMailInfoThread: asks the sibling invoicing service, through the e-mail connector of its
// server, to e-mail a recorded consumption to its customer. That request takes up to about 30
// seconds, so it runs on a thread of the server's small mail pool and the call that recorded the
// consumption does not wait for it; its outcome shows only in the mail log.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/mutex.hpp"
#include "runtime/consumption_mailer.hpp"
#include "runtime/failure_log.hpp"

namespace zelvantas::runtime {

struct TMailInfoThread {
    std::int32_t Tipo = 0;  // the notice type; carried, not used: every request is of type 1
    std::int32_t ClienteID = 0;
    std::int32_t VehiculoID = 0;
    std::int32_t ID = 0;        // the consumption (ConsumoID)
    std::string CorreoConsumo;  // the customer's address for consumption e-mails

    // Sends the request through `mailer` and returns when it has logged the outcome. No failure
    // leaves it (a thread that raised would end the process): what the mailer could not log goes
    // to `error_log`.
    void Execute(ConsumptionMailer& mailer, const ErrorLog& error_log) const noexcept;
};

// Runs one server's mail requests on at most `threads` threads, made as the requests need them,
// with at most `queued` requests waiting for a thread: a burst of consumptions, or a sibling that
// does not answer (31 s a request), cannot start a thread each. A request that finds the queue full
// is dropped and the drop written to the mail log. A failure the mail log cannot take goes to
// `error_log` (the server's error log). Without a mailer (consumption e-mails were off at start)
// requests are ignored. Safe to use from any number of threads; it must outlive the
// calls that queue requests (the server stops them first).
class MailInfoPool {
public:
    static constexpr std::size_t kThreads = 16;
    static constexpr std::size_t kQueued = 1000;

    explicit MailInfoPool(std::shared_ptr<ConsumptionMailer> mailer, ErrorLog error_log = {},
                          std::size_t threads = kThreads, std::size_t queued = kQueued);
    // Lets the requests queued and running end, then ends the threads.
    ~MailInfoPool();
    MailInfoPool(const MailInfoPool&) = delete;
    MailInfoPool& operator=(const MailInfoPool&) = delete;

    // Queues the request and returns at once; false when it was dropped or there is no mailer.
    bool start(TMailInfoThread request);
    // Waits until no request is queued or running; the server's stop calls it once no call can
    // start another, so that the process never ends under a running request.
    void wait_until_idle();

private:
    void work();

    const std::shared_ptr<ConsumptionMailer> mailer_;
    const ErrorLog error_log_;
    const std::size_t threads_;
    const std::size_t queued_;
    Mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable idle_;
    std::deque<TMailInfoThread> queue_ GUARDED_BY(mutex_);
    std::size_t waiting_threads_ GUARDED_BY(mutex_) = 0;
    std::size_t running_ GUARDED_BY(mutex_) = 0;
    bool stopping_ GUARDED_BY(mutex_) = false;
    std::vector<std::thread> workers_ GUARDED_BY(mutex_);
};

}  // namespace zelvantas::runtime
