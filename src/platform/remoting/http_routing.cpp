#include "platform/remoting/http_routing.hpp"

#include "platform/system/text.hpp"

namespace zelvantas::remoting {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

HttpResponse invalid_path() { return {500, "text/html", std::string(kInvalidPathText)}; }

}  // namespace

std::string request_path(std::string_view target) {
    target = target.substr(0, target.find('?'));
    std::string path;
    path.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '%' && i + 2 < target.size()) {
            const int hi = hex_value(target[i + 1]);
            const int lo = hex_value(target[i + 2]);
            if (hi >= 0 && lo >= 0) {
                path += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        path += target[i];
    }
    return path;
}

HttpResponse route_request(const HttpRequest& request, std::string_view path_info,
                           const std::function<HttpResponse(const std::string& body)>& dispatch) {
    if (request.method != "GET" && request.method != "HEAD" && request.method != "POST")
        return {200, "", ""};
    const std::string path = request_path(request.target);
    std::string_view rest = path;
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    const std::string_view first_segment = rest.substr(0, rest.find('/'));
    if (!text::iequals(first_segment, path_info)) {
        if (text::iequals(path, "/clientaccesspolicy.xml")) return {500, "", ""};
        return invalid_path();
    }
    if (request.body.empty()) return invalid_path();
    return dispatch(request.body);
}

}  // namespace zelvantas::remoting
