#include "standins/web_form_standin.hpp"

#include <thread>

namespace zelvantas::testing {

WebFormStandIn::WebFormStandIn(WebFormReply default_reply) : default_(std::move(default_reply)) {
    remoting::HttpServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.worker_threads = 32;
    http_ = std::make_unique<remoting::HttpServer>(
        options, [this](const remoting::HttpRequest& request) { return respond(request); });
    http_->start();
}

WebFormStandIn::~WebFormStandIn() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    http_->stop();
}

std::string WebFormStandIn::address() const { return "http://127.0.0.1:" + std::to_string(http_->port()); }

void WebFormStandIn::script(WebFormReply reply) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(reply));
}

void WebFormStandIn::set_default(WebFormReply reply) {
    std::lock_guard lock(mutex_);
    default_ = std::move(reply);
}

void WebFormStandIn::release() {
    {
        std::lock_guard lock(mutex_);
        ++releases_;
    }
    changed_.notify_all();
}

bool WebFormStandIn::wait_for_held(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return held_ >= count; });
}

std::vector<WebFormRequest> WebFormStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> WebFormStandIn::bodies() const {
    std::vector<std::string> out;
    for (const auto& request : requests()) out.push_back(request.body);
    return out;
}

WebFormReply WebFormStandIn::gateway_approval(const std::string& authorization) {
    WebFormReply reply;
    reply.headers = {{"response_message", "TRANSACCION APROBADA"},
                     {"authorization_number", authorization},
                     {"id_tx", "TX-901"},
                     {"CardType", "CREDITO"},
                     {"OperType", "VENTA"},
                     {"IssuingBank", "BANCO UNO"}};
    reply.body = "<html>ok</html>";
    return reply;
}

WebFormReply WebFormStandIn::gateway_message(const std::string& message) {
    WebFormReply reply;
    reply.headers = {{"response_message", message}};
    return reply;
}

WebFormReply WebFormStandIn::airtime_reply(const std::string& accepted, const std::string& transID,
                                           const std::string& idTrans) {
    WebFormReply reply;
    reply.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<TopUpResponse>\r\n  <accepted>" + accepted +
                 "</accepted>\r\n  <transID>" + transID + "</transID>\r\n  <idTrans>" + idTrans +
                 "</idTrans>\r\n  <notes>RECARGA EXITOSA</notes>\r\n  <instructions>SIN INSTRUCCIONES</instructions>\r\n"
                 "</TopUpResponse>";
    return reply;
}

remoting::HttpResponse WebFormStandIn::respond(const remoting::HttpRequest& request) {
    WebFormReply reply;
    {
        std::unique_lock lock(mutex_);
        requests_.push_back({request.target, request.body});
        if (!script_.empty()) {
            reply = std::move(script_.front());
            script_.pop_front();
        } else {
            reply = default_;
        }
        if (reply.behaviour == WebFormReply::Behaviour::hold) {
            ++held_;
            changed_.notify_all();
            const std::size_t seen = releases_;
            changed_.wait(lock, [&] { return releases_ != seen || stopping_; });
            --held_;
        }
    }
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    remoting::HttpResponse response;
    response.drop = reply.behaviour == WebFormReply::Behaviour::drop;
    response.status = reply.status;
    response.content_type = reply.body.empty() ? "" : "text/xml; charset=utf-8";
    response.body = reply.body;
    response.headers = reply.headers;
    return response;
}

}  // namespace zelvantas::testing
