#pragma once
// Routing of the endpoint's HTTP requests: the one message dispatcher on the path "Bin" (first
// path segment, any letter case), the invalid-path reply for everything else, and the 200-empty
// answer to methods other than GET, HEAD and POST.
#include <functional>
#include <string>

#include "platform/remoting/http_server.hpp"

namespace zelvantas::remoting {

inline constexpr std::string_view kInvalidPathText =
    "<font size=\"7\">500 Invalid Path</font><br />Cannot find message dispatcher. Maybe there is "
    "no message component configured for the requested path?";

// Answers a request; `dispatch` receives the non-empty body of a request on the dispatcher's path.
HttpResponse route_request(const HttpRequest& request, std::string_view path_info,
                           const std::function<HttpResponse(const std::string& body)>& dispatch);

// True for every request that route_request answers without calling an operation (another
// method, another path, an empty body, the probe, the definition): the server answers those on
// its I/O threads.
bool is_quick_request(const HttpRequest& request, std::string_view path_info);

// The URL path of a request target: percent-decoded, without the query.
std::string request_path(std::string_view target);

}  // namespace zelvantas::remoting
