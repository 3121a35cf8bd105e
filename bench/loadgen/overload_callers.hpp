#pragma once
// Callers that each try to keep the server for themselves, for the overload check: endless
// reports, a flood of wrong sign-ins and card sales at a gateway that never answers. Each runs on
// threads of its own from its start until its check is read, which tells how the server
// answered them.
#include <future>
#include <memory>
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
// 70 card sales at once while `gateway` holds every request unanswered: those over the server's
// bound are refused at once, the others wait until the gateway's time limit or until released.
// Each `round` (from 1) uses cards and tickets of its own: a card whose sale went out unanswered is
// not charged again until a person settles it.
class SilentGatewaySales {
public:
    SilentGatewaySales(const std::string& host, unsigned short port, testing::WebFormStandIn& gateway, int round);
    // Lets the held sales go (finish(true)) if finish() was not called.
    ~SilentGatewaySales();
    SilentGatewaySales(const SilentGatewaySales&) = delete;
    SilentGatewaySales& operator=(const SilentGatewaySales&) = delete;

    // Waits (at most 30 s) until the server's bound of sales wait at the gateway; whether they do.
    bool wait_until_held() const;
    // Waits for every sale to end (`release`: the gateway answers the held ones now; otherwise
    // they end at the server's time limit for the gateway), gives the gateway its approving
    // answer back and tells whether the server answered them as it must.
    OverloadCheck finish(bool release);

    static constexpr int kSales = 70;

private:
    struct Callers;
    std::unique_ptr<Callers> callers_;
    testing::WebFormStandIn& gateway_;
};

// The sales above, started now and ending at the gateway's time limit.
std::future<OverloadCheck> sales_at_a_silent_gateway(const std::string& host, unsigned short port,
                                                     testing::WebFormStandIn& gateway, int round);

}  // namespace zelvantas::loadgen
