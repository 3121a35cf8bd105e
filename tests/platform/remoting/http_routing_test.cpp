#include "platform/remoting/http_routing.hpp"

#include <gtest/gtest.h>

namespace zelvantas::remoting {
namespace {

TEST(HttpRouting, PathsMethodsAndBodies) {
    const auto dispatch = [](const std::string& body) { return HttpResponse{200, "application/binary", "dispatched " + body}; };
    const std::string invalid(
        "<font size=\"7\">500 Invalid Path</font><br />Cannot find message dispatcher. Maybe there is "
        "no message component configured for the requested path?");
    struct Case { std::string method; std::string target; std::string body; unsigned status; std::string reply; std::string content_type; };
    // The path is unescaped before it is compared, so "/%42in" is "/Bin", and letter case does not
    // count. A match must end at a segment's end: "/Bin/rodl" passes, "/Binary" does not. A GET is
    // dispatched only with a body, and PUT, DELETE and OPTIONS get an empty 200 whatever the path.
    const Case cases[] = {
        {"POST", "/Bin", "x", 200, "dispatched x", "application/binary"},
        {"POST", "/bin", "x", 200, "dispatched x", "application/binary"},
        {"POST", "/BIN/", "x", 200, "dispatched x", "application/binary"},
        {"POST", "/Bin/rodl", "x", 200, "dispatched x", "application/binary"},
        {"POST", "/Bin?x=1", "x", 200, "dispatched x", "application/binary"},
        {"POST", "/%42in", "x", 200, "dispatched x", "application/binary"},
        {"GET", "/Bin", "x", 200, "dispatched x", "application/binary"},
        {"GET", "/Bin", "", 500, invalid, "text/html"},
        {"GET", "/", "", 500, invalid, "text/html"},
        {"GET", "/rodl", "", 500, invalid, "text/html"},
        {"POST", "//Bin", "x", 500, invalid, "text/html"},
        {"POST", "/Binary", "x", 500, invalid, "text/html"},
        {"POST", "", "x", 500, invalid, "text/html"},
        {"GET", "/clientaccesspolicy.xml", "", 500, "", ""},
        {"GET", "/ClientAccessPolicy.XML", "", 500, "", ""},
        {"PUT", "/Bin", "x", 200, "", ""},
        {"DELETE", "/anything", "", 200, "", ""},
        {"OPTIONS", "/Bin", "", 200, "", ""},
    };
    for (const auto& c : cases) {
        const HttpResponse r = route_request({c.method, c.target, c.body}, "Bin", dispatch);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(r.body, c.reply) << c.method << " " << c.target;
        EXPECT_EQ(r.content_type, c.content_type) << c.method << " " << c.target;
    }
}

TEST(HttpRouting, RequestPathDecoding) {
    EXPECT_EQ(request_path("/a%20b?c=%20"), "/a b");
    // An escape that is cut short or not hexadecimal stays in the path as it came.
    EXPECT_EQ(request_path("/a%2"), "/a%2");
    EXPECT_EQ(request_path("/a%zz"), "/a%zz");
    EXPECT_EQ(request_path(""), "");
}

}  // namespace
}  // namespace zelvantas::remoting
