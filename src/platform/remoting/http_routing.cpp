/*
 * Decides from method, path and body whether a request reaches the dispatch callback or gets a
 * fixed reply. Both public checks test the path through the same helper, which decodes it first.
 * Their conditions must change together, or a request that calls an operation could be taken for a
 * quick one.
 */
#include "platform/remoting/http_routing.hpp"

#include "platform/remoting/message_dispatcher.hpp"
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
    // The query is cut before decoding, so an encoded %3F stays in the path as a question mark.
    target = target.substr(0, target.find('?'));
    std::string path;
    path.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        // A truncated or malformed escape, such as %4 at the end or %zz, is copied unchanged.
        if (target[i] == '%' && i + 2 < target.size()) {
            const int hi = hex_value(target[i + 1]);
            const int lo = hex_value(target[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // For %42 this gives 4 * 16 + 2 = 66, the letter B.
                path += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        path += target[i];
    }
    return path;
}

namespace {

bool on_dispatcher_path(std::string_view target, std::string_view path_info) {
    const std::string path = request_path(target);
    std::string_view rest = path;
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    // For /Bin/x this compares Bin; with no further slash, find returns npos and the whole rest is
    // compared.
    return text::iequals(rest.substr(0, rest.find('/')), path_info);
}

bool known_method(const std::string& method) { return method == "GET" || method == "HEAD" || method == "POST"; }

}  // namespace

bool is_quick_request(const HttpRequest& request, std::string_view path_info) {
    return !known_method(request.method) || request.body.empty() ||
           MessageDispatcher::answers_at_once(request.body) || !on_dispatcher_path(request.target, path_info);
}

HttpResponse route_request(const HttpRequest& request, std::string_view path_info,
                           const std::function<HttpResponse(const std::string& body)>& dispatch) {
    // Tested before the path, so another method gets 200 even on an unknown path.
    if (!known_method(request.method)) return {200, "", ""};
    if (!on_dispatcher_path(request.target, path_info)) {
        if (text::iequals(request_path(request.target), "/clientaccesspolicy.xml")) return {500, "", ""};
        return invalid_path();
    }
    if (request.body.empty()) return invalid_path();
    return dispatch(request.body);
}

}  // namespace zelvantas::remoting
