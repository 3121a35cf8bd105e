#pragma once
// What the mobile-service tests share: JPEG images made on the spot, Base64 text, and a client of
// the mobile service of one's own.
#include "LibraryZelvantas_proxies.hpp"
#include "platform/remoting/http_client_channel.hpp"
#include "support/sample_images.hpp"

namespace zelvantas::testing {

// A client of the mobile service of its own (a channel serves one call at a time).
struct MobileProxy {
    explicit MobileProxy(unsigned short port)
        : channel(remoting::HttpClientChannelOptions{.host = "127.0.0.1", .port = port}), proxy(message, channel) {}
    remoting::ClientMessage message;
    remoting::HttpClientChannel channel;
    LibraryZelvantas::TServiceZelvantasAppMobile_Proxy proxy;
};

}  // namespace zelvantas::testing
