/*
 * Parses the address, then tries it on a temporary acceptor that closes on return; the first step
 * to fail supplies the reason.
 */
#include "platform/remoting/listen_address.hpp"

#include <utility>  // Boost 1.74 asio uses std::exchange without including it

#include <boost/asio.hpp>

namespace zelvantas::remoting {

namespace asio = boost::asio;

std::optional<std::string> listen_address_fault(const std::string& address) {
    boost::system::error_code ec;
    const auto ip = asio::ip::make_address(address, ec);
    if (ec) return "is not an IP address";
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io);
    const asio::ip::tcp::endpoint endpoint(ip, 0);
    probe.open(endpoint.protocol(), ec);
    // Skipped when open() failed, so that ec still holds that failure for the message below.
    if (!ec) probe.bind(endpoint, ec);
    if (ec) return "cannot be listened on: " + ec.message();
    return std::nullopt;
}

}  // namespace zelvantas::remoting
