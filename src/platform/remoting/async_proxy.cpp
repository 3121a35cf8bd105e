/*
 * Carries one request at a time from the calling thread to a worker thread and brings its reply
 * back. send() serializes the message, claims the proxy and starts the worker; run() dispatches
 * through the channel and publishes the result; take_answer() hands a stored reply over once. The
 * mutex guards the state both threads use, while the worker handle is touched only from the
 * calling side.
 */
#include "platform/remoting/async_proxy.hpp"

#include <utility>

#include "platform/remoting/http_client.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::remoting {

AsyncProxy::AsyncProxy(std::string_view interface_name, const ClientMessage& message, ClientChannel& channel)
    : interface_name_(interface_name), message_(message), channel_(channel) {}

bool AsyncProxy::busy() const {
    MutexLock lock(mutex_);
    return busy_;
}

bool AsyncProxy::answer_received() const {
    MutexLock lock(mutex_);
    return answer_.has_value() || unreadable_ != nullptr;
}

bool AsyncProxy::wait_until_idle(std::chrono::milliseconds timeout) const {
    MutexLock lock(mutex_);
    // The result is the condition's value when the wait ends, so a zero timeout simply asks
    // whether the proxy is idle.
    return idle_.wait_for(lock.native(), timeout, [this]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return !busy_; });
}

void AsyncProxy::abandon() {
    // After the join the handle is no longer joinable, so a second call returns here. If the
    // worker had already finished, the stop changes nothing and its stored answer stays.
    if (!worker_.joinable()) return;
    worker_.request_stop();
    worker_.join();
}

RequestOutcome AsyncProxy::outcome() const {
    MutexLock lock(mutex_);
    return outcome_;
}

void AsyncProxy::send(MessageWriter&& request, std::string_view operation, bool answer_expected) {
    // Done before the proxy is claimed: if finish() throws, the proxy stays idle and an earlier
    // answer is still there to take.
    std::string bytes = std::move(request).finish(message_.client_id, message_.options);
    {
        MutexLock lock(mutex_);
        if (busy_) throw Error("EROException", "The proxy is busy with " + operation_);
        busy_ = true;
        operation_ = operation;
        answer_.reset();
        unreadable_ = nullptr;
        outcome_ = RequestOutcome::not_sent;
    }
    try {
        if (worker_.joinable()) worker_.join();  // the previous worker has done its work
        worker_ = std::jthread([this, answer_expected, bytes = std::move(bytes)](std::stop_token stop) {
            run(stop, bytes, answer_expected);
        });
    } catch (...) {
        // Without a worker nothing else would clear busy_, and every later send() would be
        // refused.
        MutexLock lock(mutex_);
        busy_ = false;
        throw;
    }
}

void AsyncProxy::run(const std::stop_token& stop, const std::string& request, bool answer_expected) {
    // The result is gathered in locals so that the mutex is free during the transfer and other
    // threads can ask the state meanwhile.
    std::optional<std::string> reply;
    std::exception_ptr unreadable;
    RequestOutcome outcome = RequestOutcome::not_sent;
    try {
        reply = channel_.dispatch(request, stop);
        outcome = RequestOutcome::answered;
    } catch (const UnreadableReply&) {
        unreadable = std::current_exception();
        outcome = RequestOutcome::answered;
    } catch (const HttpClientError& e) {
        outcome = e.outcome();
    } catch (...) {
        // A failed transport leaves no answer; nothing leaves the worker.
    }
    // A reply that came as the caller gave up waiting is read by no one; the request was out.
    if (stop.stop_requested() && outcome == RequestOutcome::answered) outcome = RequestOutcome::sent_without_answer;
    // Answer, outcome and busy_ change under one lock, so a thread that sees the proxy idle also
    // sees the final result.
    MutexLock lock(mutex_);
    if (answer_expected && !stop.stop_requested()) {
        answer_ = std::move(reply);
        unreadable_ = unreadable;
    }
    outcome_ = outcome;
    busy_ = false;
    idle_.notify_all();
}

std::string AsyncProxy::take_answer(std::string_view operation) {
    MutexLock lock(mutex_);
    if (!answer_ && !unreadable_) throw Error("EROException", "No answer has been received");
    // Checked before anything is taken, so asking for the wrong operation leaves the answer in
    // place for the right one.
    if (!text::iequals(operation_, operation))
        throw Error("EROException",
                    "The answer received is of " + operation_ + ", not of " + std::string(operation));
    // The exchange clears the stored error before it is raised: it is raised once, and the next
    // call finds no answer.
    if (unreadable_) std::rethrow_exception(std::exchange(unreadable_, nullptr));
    std::string reply = std::move(*answer_);
    answer_.reset();
    return reply;
}

}  // namespace zelvantas::remoting
