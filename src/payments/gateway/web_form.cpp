#include "payments/gateway/web_form.hpp"

#include <boost/beast/http/status.hpp>

#include <charconv>

#include "payments/bank/bank_files.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::payments::gateway {

namespace {

constexpr int kDefaultTimeout = 60;

int timeout_seconds(const runtime::Configuration& configuration, const std::string& key) {
    const std::string value = configuration.LeeINI(key, std::to_string(kDefaultTimeout));
    const std::string_view digits = text::trim(value);
    int seconds = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    if (error != std::errc() || end != digits.data() + digits.size() || seconds <= 0) return kDefaultTimeout;
    return seconds;
}

}  // namespace

remoting::HttpClientRequest form_request(const runtime::Configuration& configuration, const WebService& service,
                                         std::string body) {
    const remoting::Url url = remoting::parse_url(configuration.LeeINI(service.url_key, "http://localhost"));
    remoting::HttpClientRequest request = remoting::request_to(url, "POST");
    request.target = service.path;
    request.content_type = "application/x-www-form-urlencoded";
    request.body = std::move(body);
    request.timeout = std::chrono::seconds(timeout_seconds(configuration, service.timeout_key));
    request.ca_file = configuration.LeeINI("CertificadosCA", "");
    return request;
}

std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::vector<remoting::FormField> present;
    for (const auto& [name, value] : fields)
        if (!value.empty()) present.push_back({name, value});
    return remoting::form_encode(present);
}

remoting::HttpClientResponse post_form(const remoting::HttpClientRequest& request) {
    remoting::HttpClientResponse response = remoting::http_exchange(request);
    if (response.status < 200 || response.status > 299) {
        namespace http = boost::beast::http;
        const auto reason = http::obsolete_reason(http::int_to_status(response.status));
        throw Error("EHttpClientError",
                    "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(reason.data(), reason.size()));
    }
    return response;
}

void replace_log(const std::string& path, const std::vector<std::string>& lines) { bank::write_lines(path, lines); }

}  // namespace zelvantas::payments::gateway
