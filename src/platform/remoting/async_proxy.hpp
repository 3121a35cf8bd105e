#pragma once
// The base of the generated asynchronous proxies (T<Service>_AsyncProxy, made by
// Co<Service>_Async): Invoke_<Operation> writes the request and hands it to a worker thread, which
// sends it through the channel, and returns at once; the caller asks answer_received() until the
// answer is there and reads it with Retrieve_<Operation>. A proxy holds one request at a time:
// busy while the request travels, then idle, with its answer stored or without one.
//
// A transport failure (nothing listening, a refused or broken connection, an HTTP status that the
// channel refuses, a timeout) ends the request without an answer: the caller cannot tell it from a
// silent peer. An error reply is an answer: Retrieve_ raises the error it carries; so is a reply
// that the channel received but could not read (UnreadableReply): Retrieve_ raises that error.
//
// Releasing a proxy whose request still travels cancels the transfer and waits for the worker, so
// an abandoned request never outlives its proxy and a late answer is never read. The proxy keeps a
// copy of the message settings and refers to its channel, which must outlive it. One thread at a
// time calls Invoke_ and Retrieve_; any thread may ask the state.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "platform/remoting/client_channel.hpp"
#include "platform/remoting/message_writer.hpp"
#include "platform/remoting/proxy.hpp"
#include "platform/remoting/request_outcome.hpp"
#include "platform/system/mutex.hpp"

namespace zelvantas::remoting {

// The platform's operations of every asynchronous interface; the generated interfaces add their
// Invoke_ and Retrieve_ methods.
class AsyncInterface {
public:
    virtual ~AsyncInterface() = default;
    // True while a request travels.
    virtual bool busy() const = 0;
    // True once the answer of the last request is stored, until Retrieve_ takes it.
    virtual bool answer_received() const = 0;
    // Waits until no request travels, at most `timeout`; true when none does.
    virtual bool wait_until_idle(std::chrono::milliseconds timeout) const = 0;
    // Gives up the request that travels: the transfer is cancelled and waited for, and no answer
    // is read any more. Nothing happens when no request travels.
    virtual void abandon() = 0;
    // What became of the last request: answered when a reply came (readable or not); sent without
    // answer when it went out and the transport failed or was cancelled while waiting for the
    // reply, or the peer answered with a server error that is no error message: the peer may have
    // acted on it; not sent otherwise. Meaningful once the request travels no more.
    virtual RequestOutcome outcome() const = 0;
};

class AsyncProxy : public virtual AsyncInterface {
public:
    AsyncProxy(std::string_view interface_name, const ClientMessage& message, ClientChannel& channel);
    AsyncProxy(const AsyncProxy&) = delete;
    AsyncProxy& operator=(const AsyncProxy&) = delete;

    bool busy() const final;
    bool answer_received() const final;
    bool wait_until_idle(std::chrono::milliseconds timeout) const final;
    void abandon() final;
    RequestOutcome outcome() const final;

protected:
    // The interface name of every request: the service's.
    std::string_view interface_name() const { return interface_name_; }
    // Hands the request of `operation` to a worker thread and returns. With `answer_expected` the
    // reply becomes the answer; otherwise it is dropped. A stored answer not taken yet is dropped.
    // While the previous request travels: Error("EROException", "The proxy is busy with <operation>").
    void send(MessageWriter&& request, std::string_view operation, bool answer_expected);
    // Takes the stored answer, for reading with message_options(); an unreadable reply raises its
    // error instead. Without an answer:
    // Error("EROException", "No answer has been received"); when it answers another operation:
    // Error("EROException", "The answer received is of <operation>, not of <operation>").
    std::string take_answer(std::string_view operation);
    const MessageOptions& message_options() const { return message_.options; }

private:
    void run(const std::stop_token& stop, const std::string& request, bool answer_expected);

    const std::string interface_name_;
    const ClientMessage message_;
    ClientChannel& channel_;

    mutable Mutex mutex_;
    mutable std::condition_variable idle_;
    bool busy_ GUARDED_BY(mutex_) = false;
    std::string operation_ GUARDED_BY(mutex_);  // of the last request
    std::optional<std::string> answer_ GUARDED_BY(mutex_);
    std::exception_ptr unreadable_ GUARDED_BY(mutex_);  // the answer, when the reply could not be read
    RequestOutcome outcome_ GUARDED_BY(mutex_) = RequestOutcome::not_sent;

    // Declared last: on release its stop cancels the transfer and it is joined before the members
    // that it uses go.
    std::jthread worker_;
};

}  // namespace zelvantas::remoting
