/*
 * Prepares, sends and checks form posts to web services. A caller encodes its fields with
 * form_body and passes the result to form_request, which adds the address, time limit and
 * certificate file from the configuration; post_form then sends that request and returns only a
 * 2xx reply. Preparing and sending are separate steps, so an unusable address fails before
 * anything is posted. No state is kept between calls.
 */
#include "payments/gateway/web_form.hpp"

#include <charconv>

#include "payments/payment_files.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::payments::gateway {

namespace {

constexpr int kDefaultTimeout = 60;

int timeout_seconds(const runtime::Configuration& configuration, const std::string& key) {
    // Held in a local because digits only views it.
    const std::string value = configuration.LeeINI(key, std::to_string(kDefaultTimeout));
    const std::string_view digits = text::trim(value);
    int seconds = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    // The whole trimmed text must be a number above 0 that fits an int: "30s", "0" and "-5" all
    // give 60, while " 45 " gives 45.
    if (error != std::errc() || end != digits.data() + digits.size() || seconds <= 0) return kDefaultTimeout;
    return seconds;
}

// The standard reason phrase of a status a web service may answer with.
std::string reason_of(unsigned status) {
    switch (status) {
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        // A code without a phrase of its own gets its class, as 418 gives "Client Error". No 2xx
        // arrives here, since post_form asks only about failures.
        default: return status < 200 ? "Informational" : status < 400 ? "Redirection" : status < 500 ? "Client Error" : "Server Error";
    }
}

}  // namespace

std::chrono::seconds time_limit(const runtime::Configuration& configuration, const WebService& service) {
    return std::chrono::seconds(timeout_seconds(configuration, service.timeout_key));
}

remoting::HttpClientRequest form_request(const runtime::Configuration& configuration, const WebService& service,
                                         std::string body, std::stop_token stop) {
    const remoting::Url url = remoting::parse_url(configuration.LeeINI(service.url_key, "http://localhost"));
    remoting::HttpClientRequest request = remoting::request_to(url, "POST");
    // The target is the service's own path, so a path in the configured address has no effect.
    request.target = service.path;
    request.content_type = "application/x-www-form-urlencoded";
    request.body = std::move(body);
    request.timeout = time_limit(configuration, service);
    request.ca_file = configuration.LeeINI("CertificadosCA", "");
    request.stop = std::move(stop);
    return request;
}

std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::vector<remoting::FormField> present;
    // Only an empty string is dropped: the sale's tip of "0" is still sent.
    for (const auto& [name, value] : fields)
        if (!value.empty()) present.push_back({name, value});
    return remoting::form_encode(present);
}

remoting::HttpClientResponse post_form(const remoting::HttpClientRequest& request) {
    remoting::HttpClientResponse response = remoting::http_exchange(request);
    // A redirect is a failure here too: 302 raises "HTTP/1.1 302 Found", together with the outcome
    // derived from the code.
    if (response.status < 200 || response.status > 299)
        throw remoting::HttpClientError("HTTP/1.1 " + std::to_string(response.status) + " " +
                                            reason_of(response.status),
                                        remoting::outcome_of_status(response.status));
    return response;
}

void replace_log(const std::string& path, const std::vector<std::string>& lines) { write_lines(path, lines); }

}  // namespace zelvantas::payments::gateway
