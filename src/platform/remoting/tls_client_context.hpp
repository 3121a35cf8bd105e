#pragma once
// The TLS settings of the HTTP client's outgoing HTTPS requests, made once for each source of
// trusted certificates and shared by every request that names the same source.
#include <memory>
#include <string>

#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>

namespace zelvantas::remoting {

// A client context trusting the certificates of `ca_file` (a PEM file), or the system's store when
// it is empty: TLS 1.2 or later, the peer's certificate verified. It is kept while the file stays
// as it is on disk (same file, size, modification and change times; for the system's store, its
// default certificate file), so the next request naming the source reuses it; a file replaced or
// rewritten gives a new one at the next request, and requests still holding the previous one keep
// it alive until they end. The few most recently used sources are kept, older ones dropped.
// A file that cannot be loaded sets `failure` (OpenSSL's error) and gives nothing; nothing is kept.
// Safe from any thread. The context is fully configured: its holders never change it.
std::shared_ptr<boost::asio::ssl::context> tls_client_context(const std::string& ca_file,
                                                              boost::system::error_code& failure);

}  // namespace zelvantas::remoting
