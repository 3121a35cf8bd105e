#pragma once
// Callers that each try to keep the server for themselves, for the overload check: endless
// reports, a flood of wrong sign-ins and card sales at a gateway that never answers. Each runs on
// threads of its own from its start until its check is read, which tells how the server
// answered them.
#include <future>
#include <string>

#include "standins/web_form_standin.hpp"

namespace zelvantas::loadgen {

struct OverloadCheck {
    std::string what;
    bool passed;
    std::string detail;
};

// Ten reports that never end on their own, as many as the pool has connections: each must be
// refused or end at the server's time limit for reports.
std::future<OverloadCheck> endless_reports(const std::string& host, unsigned short port);
// 64 callers signing in with a wrong password, 4 times each: each answered "not valid" or
// refused as one sign-in too many.
std::future<OverloadCheck> wrong_sign_ins(const std::string& host, unsigned short port);
// 70 card sales at once while `gateway` holds every request unanswered (released afterwards):
// those over the server's bound are refused at once, the others end at the gateway's time limit.
std::future<OverloadCheck> sales_at_a_silent_gateway(const std::string& host, unsigned short port,
                                                     testing::WebFormStandIn& gateway);

}  // namespace zelvantas::loadgen
