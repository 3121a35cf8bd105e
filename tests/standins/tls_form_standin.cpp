/*
 * Runs a blocking accept loop on one background thread. The constructor makes the key and
 * certificate, loads them into the TLS context, binds and listens, and only then starts the
 * thread, so a client can connect as soon as construction returns. A failed handshake or read
 * gives up that connection alone and the loop goes on to the next. The received bodies are shared
 * with the test's thread under the mutex, while the reply is set before the thread starts and read
 * without it.
 */
#include "standins/tls_form_standin.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <utility>  // Boost 1.74 asio uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "support/shell.hpp"

namespace zelvantas::testing {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Keeps the Boost types out of the header. The acceptor is built on io, so io must stay declared
// before it and be destroyed after it.
struct TlsFormStandIn::Impl {
    asio::io_context io;
    ssl::context tls{ssl::context::tls_server};
    tcp::acceptor acceptor{io};
};

TlsFormStandIn::TlsFormStandIn(const std::string& folder, WebFormReply reply)
    : certificate_(folder + "/standin-cert.pem"), key_(folder + "/standin-key.pem"), reply_(std::move(reply)),
      impl_(std::make_unique<Impl>()) {
    const CommandResult made = run_command(
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
        "-keyout '" + key_ + "' -out '" + certificate_ + "'");
    // No thread starts on this path, so the destructor has nothing to join; the acceptor stays
    // closed, and address() would throw, which is why available() has to be asked first.
    if (made.status != 0) return;
    impl_->tls.use_certificate_chain_file(certificate_);
    impl_->tls.use_private_key_file(key_, ssl::context::pem);
    // Port 0 lets the system pick a free port, which address() reads back from the bound acceptor.
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    available_ = true;
    thread_ = std::thread([this] {
        for (;;) {
            beast::error_code error;
            tcp::socket socket(impl_->io);
            impl_->acceptor.accept(socket, error);
            if (error) return;  // closed by the destructor
            // A client that stalls never holds the stand-in for long.
            const timeval limit{5, 0};
            ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            ssl::stream<tcp::socket> stream(std::move(socket), impl_->tls);
            stream.handshake(ssl::stream_base::server, error);
            if (error) continue;  // e.g. a client that did not trust the certificate
            beast::flat_buffer buffer;
            http::request<http::string_body> request;
            http::read(stream, buffer, request, error);
            if (error) continue;
            {
                // Recorded before the reply is written, so a client that has its reply already
                // finds its form in bodies().
                std::lock_guard lock(mutex_);
                bodies_.push_back(request.body());
            }
            http::response<http::string_body> response{http::int_to_status(reply_.status), 11};
            for (const auto& [name, value] : reply_.headers) response.insert(name, value);
            response.body() = reply_.body;
            response.keep_alive(false);
            // Derives Content-Length from the body, so it must follow the assignment of the body.
            response.prepare_payload();
            http::write(stream, response, error);
            stream.shutdown(error);
        }
    });
}

TlsFormStandIn::~TlsFormStandIn() {
    if (thread_.joinable()) {
        // Wakes the blocking accept, which then fails.
        ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
        // The thread uses the acceptor, the reply and the recorded bodies, so it must end before
        // the members are destroyed.
        thread_.join();
    }
}

std::string TlsFormStandIn::address() const {
    return "https://127.0.0.1:" + std::to_string(impl_->acceptor.local_endpoint().port());
}

std::vector<std::string> TlsFormStandIn::bodies() const {
    std::lock_guard lock(mutex_);
    return bodies_;
}

}  // namespace zelvantas::testing
