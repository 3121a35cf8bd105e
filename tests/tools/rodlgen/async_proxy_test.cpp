// The generated asynchronous proxies: Invoke_ returns while the request travels, the answer is
// stored for Retrieve_, transport failures leave no answer, and a released proxy abandons its
// request.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "LibraryTest_async.hpp"
#include "golden_messages.hpp"
#include "platform/system/error.hpp"
#include "test_service.hpp"
#include "support/error_text.hpp"

namespace zelvantas::LibraryTest {
namespace {

using testing::failure;

// Operations marked Async="0" belong to the synchronous interface only.
template <class T>
concept HasInvokeVariants = requires(T& proxy) { proxy.Invoke_Variants(remoting::Variant{}); };
static_assert(!HasInvokeVariants<ITestService_Async>);

// Holds each request until released (or until the caller gives it up), then answers through the
// invoker table of a Recorder, or as `reply` says.
class HeldChannel final : public remoting::ClientChannel {
public:
    enum class Reply { answer, error_reply, unreadable, transport_failure };

    explicit HeldChannel(testing::Recorder& service) : service_(service) {}

    std::string dispatch(const std::string& request, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        requests.push_back(request);
        if (!released_.wait(lock, stop, [this] { return open_; })) {
            abandoned = true;
            if (!reply_as_abandoned) throw Error("EHttpClientError", "cancelled");
        }
        switch (reply) {
            case Reply::answer:
                return testing::answer(service_, request).message;
            case Reply::error_reply:
                return remoting::write_error_message("EDatabaseError", "boom", remoting::client_id_of(request));
            case Reply::unreadable:
                throw remoting::UnreadableReply("EROException", "Reply is damaged");
            case Reply::transport_failure:
                break;
        }
        throw Error("EHttpClientError", "connection refused");
    }

    void release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        released_.notify_all();
    }

    Reply reply = Reply::answer;
    bool reply_as_abandoned = false;  // the reply arrives just as the caller gives the request up
    std::vector<std::string> requests;
    bool abandoned = false;

private:
    testing::Recorder& service_;
    std::mutex mutex_;
    std::condition_variable_any released_;
    bool open_ = false;
};

class AsyncProxies : public ::testing::Test {
protected:
    void SetUp() override { register_types(); }

    // Releases the request and waits until the proxy has stored its answer or failed.
    void settle(const remoting::AsyncInterface& async) {
        channel.release();
        ASSERT_TRUE(async.wait_until_idle(std::chrono::seconds(30)));
    }

    testing::Recorder service;
    HeldChannel channel{service};
    // The proxy keeps a copy of the message settings: the golden messages' client identifier.
    remoting::ClientMessage message{{}, remoting::Guid::parse("{01020304-0506-0708-090A-0B0C0D0E0F10}")};
    std::unique_ptr<ITestService_Async> proxy = CoTestService_Async(message, channel);
};

TEST_F(AsyncProxies, InvokeReturnsWhileTheRequestTravelsAndRetrieveTakesTheAnswerOnce) {
    proxy->Invoke_Scalars(-2, 0x0102030405060708, 1.5, 45000.25, {123456}, true, Color::Blue);
    EXPECT_TRUE(proxy->busy());
    EXPECT_FALSE(proxy->answer_received());
    EXPECT_EQ(failure([&] { proxy->Retrieve_Scalars(); }), "EROException: No answer has been received");

    settle(*proxy);
    EXPECT_FALSE(proxy->busy());
    EXPECT_TRUE(proxy->answer_received());
    EXPECT_EQ(proxy->Retrieve_Scalars(), 7);
    EXPECT_FALSE(proxy->answer_received());
    EXPECT_EQ(failure([&] { proxy->Retrieve_Scalars(); }), "EROException: No answer has been received");
    // The request is the one the synchronous proxy writes.
    ASSERT_EQ(channel.requests.size(), 1u);
    EXPECT_EQ(channel.requests[0], testing::from_hex(testing::kScalarsCall));
}

TEST_F(AsyncProxies, OneRequestAtATime) {
    proxy->Invoke_Ping();
    EXPECT_EQ(failure([&] { proxy->Invoke_Notify("x"); }), "EROException: The proxy is busy with Ping");
    settle(*proxy);
    EXPECT_EQ(failure([&] { proxy->Retrieve_Scalars(); }),
              "EROException: The answer received is of Ping, not of Scalars");
    EXPECT_EQ(proxy->Retrieve_Ping(), "pong");
    EXPECT_EQ(channel.requests.size(), 1u);
}

TEST_F(AsyncProxies, InheritedOperationsAndOutParametersTravelLikeTheSynchronousOnes) {
    remoting::Nested<TPerson> person{TPerson{}};
    person->age = 30;
    proxy->Invoke_Update(person, "Eva");
    settle(*proxy);
    std::int32_t count = 0;
    std::string name;
    EXPECT_TRUE(proxy->Retrieve_Update(count, name));
    EXPECT_EQ(count, 30);
    EXPECT_EQ(name, "Eva!");
    EXPECT_EQ(remoting::MessageReader(channel.requests[0]).interface_name(), "TestService");
}

TEST_F(AsyncProxies, OneWayOperationStoresNoAnswer) {
    proxy->Invoke_Notify("hi");
    settle(*proxy);
    EXPECT_FALSE(proxy->answer_received());
    EXPECT_EQ(service.calls, std::vector<std::string>{"Notify hi"});
}

TEST_F(AsyncProxies, ErrorAndUnreadableRepliesAreAnswersAndATransportFailureIsNone) {
    channel.reply = HeldChannel::Reply::error_reply;
    proxy->Invoke_Ping();
    settle(*proxy);
    EXPECT_TRUE(proxy->answer_received());
    EXPECT_EQ(proxy->outcome(), remoting::RequestOutcome::answered);
    EXPECT_EQ(failure([&] { proxy->Retrieve_Ping(); }),
              "EROUnregisteredServerException: An exception was raised on the server: boom");

    // A reply that arrived but cannot be read is an answer too, raising its error when read.
    channel.reply = HeldChannel::Reply::unreadable;
    proxy->Invoke_Ping();
    settle(*proxy);
    EXPECT_TRUE(proxy->answer_received());
    EXPECT_EQ(proxy->outcome(), remoting::RequestOutcome::answered);
    EXPECT_EQ(failure([&] { proxy->Retrieve_Ping(); }), "EROException: Reply is damaged");
    EXPECT_FALSE(proxy->answer_received());

    channel.reply = HeldChannel::Reply::transport_failure;
    proxy->Invoke_Ping();
    settle(*proxy);
    EXPECT_FALSE(proxy->answer_received());
    EXPECT_EQ(proxy->outcome(), remoting::RequestOutcome::not_sent);
    EXPECT_EQ(failure([&] { proxy->Retrieve_Ping(); }), "EROException: No answer has been received");
}

TEST_F(AsyncProxies, ReleasingTheProxyAbandonsTheRequestInFlight) {
    proxy->Invoke_Ping();
    EXPECT_FALSE(proxy->wait_until_idle(std::chrono::milliseconds(0)));
    proxy.reset();  // returns although the channel never answers
    EXPECT_TRUE(channel.abandoned);
    EXPECT_TRUE(service.calls.empty());
}

// A reply, readable or not, that arrives just as the caller gives the request up is read by no
// one: the request had gone out, so its outcome is unknown, never "not sent".
TEST_F(AsyncProxies, AReplyArrivingAsTheRequestIsAbandonedLeavesItSentWithoutAnswer) {
    channel.reply_as_abandoned = true;
    for (const auto reply : {HeldChannel::Reply::answer, HeldChannel::Reply::unreadable}) {
        channel.reply = reply;
        proxy->Invoke_Ping();
        proxy->abandon();
        EXPECT_FALSE(proxy->answer_received());
        EXPECT_EQ(proxy->outcome(), remoting::RequestOutcome::sent_without_answer) << int(reply);
    }
}

}  // namespace
}  // namespace zelvantas::LibraryTest
