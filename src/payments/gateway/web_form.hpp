#pragma once
// The posts of the card gateway and of the airtime web service: the address of each is a
// configuration key read at every call (scheme, host and port; the path is the service's own),
// with its own time limit, and a reply whose status is not 2xx counts as a failure.
#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/remoting/http_client.hpp"
#include "runtime/configuration.hpp"

namespace zelvantas::payments::gateway {

// Where one service is reached.
struct WebService {
    std::string url_key;      // "BA_URL"
    std::string timeout_key;  // "BA_Timeout"
    std::string path;         // "/credit_debit/send_data_gateway.asp"
};

inline const WebService kCardGateway{"BA_URL", "BA_Timeout", "/credit_debit/send_data_gateway.asp"};
inline const WebService kAirtimeService{"TA_URL", "TA_Timeout", "/TelcoWS/service1.asmx/TopUpPurchase"};

// The service's time limit: <timeout_key> in whole seconds above 0, default 60.
std::chrono::seconds time_limit(const runtime::Configuration& configuration, const WebService& service);

// The request of a form post to the service: its address from <url_key> (default
// "http://localhost"; "https://..." checks the peer against CertificadosCA or the system's store),
// its time limit (time_limit above), dropped when `stop` is requested (the server's stop). An
// address that is not http or https fails with Error("EHttpClientError", "Invalid URL: ...").
remoting::HttpClientRequest form_request(const runtime::Configuration& configuration, const WebService& service,
                                         std::string body, std::stop_token stop);

// The fields of a form in order, those with an empty value left out.
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields);

// Posts and returns the reply. A status outside 200-299 fails with
// remoting::HttpClientError("HTTP/1.1 <code> <reason>", remoting::outcome_of_status);
// the client's failures pass through.
remoting::HttpClientResponse post_form(const remoting::HttpClientRequest& request);

// The lines of a log kept as the last reply: the file's whole content replaced at once.
void replace_log(const std::string& path, const std::vector<std::string>& lines);

}  // namespace zelvantas::payments::gateway
