#pragma once
// A client of one of the server's services with a channel of its own, for calls made from several
// threads at once (a channel serves one call at a time).
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "LibraryZelvantas_proxies.hpp"
#include "platform/remoting/http_client_channel.hpp"
#include "support/sanitizers.hpp"

namespace zelvantas::testing {

// A channel to the server on this machine's `port`. Its calls wait 30 s for their answer, longer
// in a sanitized build, where one sign-in's password hash may take that long on a busy machine.
inline remoting::HttpClientChannelOptions loopback_channel(unsigned short port) {
    return {.host = "127.0.0.1", .port = port, .timeout = std::chrono::seconds(30) * kSlowdown};
}

template <class Proxy>
struct OwnClient {
    explicit OwnClient(unsigned short port) : channel(loopback_channel(port)), proxy(message, channel) {}
    remoting::ClientMessage message;
    remoting::HttpClientChannel channel;
    Proxy proxy;
};

using OwnProxy = OwnClient<LibraryZelvantas::TServiceZelvantas_Proxy>;
using MobileProxy = OwnClient<LibraryZelvantas::TServiceZelvantasAppMobile_Proxy>;

// Runs `call(proxy, i)` for i = 0 .. n-1 from n threads that start together, each on a client of
// its own.
template <class Client = OwnProxy, class Call>
void all_at_once(unsigned short port, int n, Call call) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            Client client(port);
            ++ready;
            while (ready.load() < n) std::this_thread::yield();
            call(client.proxy, i);
        });
    }
    for (auto& thread : threads) thread.join();
}

}  // namespace zelvantas::testing
