#include "standins/bank_bridge_standin.hpp"

#include <thread>

namespace zelvantas::testing {

BankBridgeStandIn::BankBridgeStandIn() {
    default_transaction_.body = approved_answer();
    remoting::HttpServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.worker_threads = 32;
    http_ = std::make_unique<remoting::HttpServer>(
        options, [this](const remoting::HttpRequest& request) { return respond(request); });
    http_->start();
}

BankBridgeStandIn::~BankBridgeStandIn() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    http_->stop();
}

std::string BankBridgeStandIn::address() const { return "http://127.0.0.1:" + std::to_string(http_->port()); }

void BankBridgeStandIn::script_transaction(BankBridgeReply reply) {
    std::lock_guard lock(mutex_);
    transaction_script_.push_back(std::move(reply));
}

void BankBridgeStandIn::script_language(BankBridgeReply reply) {
    std::lock_guard lock(mutex_);
    language_script_.push_back(std::move(reply));
}

void BankBridgeStandIn::set_default_transaction(BankBridgeReply reply) {
    std::lock_guard lock(mutex_);
    default_transaction_ = std::move(reply);
}

void BankBridgeStandIn::release() {
    {
        std::lock_guard lock(mutex_);
        ++releases_;
    }
    changed_.notify_all();
}

std::vector<BankBridgeRequest> BankBridgeStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> BankBridgeStandIn::transactions() const {
    std::vector<std::string> bodies;
    for (const auto& request : requests())
        if (request.target.ends_with("/transaction")) bodies.push_back(request.body);
    return bodies;
}

bool BankBridgeStandIn::wait_for_hung(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return hung_ >= count; });
}

std::string BankBridgeStandIn::approved_answer(const std::string& auth_code, const std::string& reference) {
    return "PAYW_RESULT=A&PAYW_CODE=00&TEXT=APROBADA&AUTH_CODE=" + auth_code + "&REFERENCE=" + reference +
           "&ISSUING_BANK=BANCO%20UNO&CARD_BRAND=VISA&CARD_TYPE=CREDITO&AUTH_RESULT=00&CONTROL_NUMBER=C1"
           "&MERCHANT_ID=7001&REFERRED_CARD=1234";
}

remoting::HttpResponse BankBridgeStandIn::respond(const remoting::HttpRequest& request) {
    BankBridgeReply reply;
    {
        std::unique_lock lock(mutex_);
        requests_.push_back({request.target, request.body});
        const bool language = request.target.ends_with("/language");
        auto& script = language ? language_script_ : transaction_script_;
        if (!script.empty()) {
            reply = std::move(script.front());
            script.pop_front();
        } else if (!language) {
            reply = default_transaction_;
        }
        if (reply.behaviour == BankBridgeReply::Behaviour::hang) {
            ++hung_;
            changed_.notify_all();
            const std::size_t seen = releases_;
            changed_.wait(lock, [&] { return releases_ != seen || stopping_; });
            --hung_;
        }
    }
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    remoting::HttpResponse response;
    response.drop = reply.behaviour == BankBridgeReply::Behaviour::drop;
    response.status = reply.status;
    response.content_type = "application/x-www-form-urlencoded";
    response.body = reply.body;
    return response;
}

}  // namespace zelvantas::testing
