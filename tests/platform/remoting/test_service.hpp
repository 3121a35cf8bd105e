#pragma once
// A TestService (LibraryTest.rodl) that keeps what each call received and answers with fixed
// values, and the server side of a call: the request run through the generated invoker table.
#include <string>
#include <utility>
#include <vector>

#include "LibraryTest_services.hpp"
#include "platform/remoting/client_channel.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/remoting/message_writer.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::testing {

class Recorder final : public LibraryTest::TestService {
public:
    std::vector<std::string> calls;
    remoting::Nested<LibraryTest::TPerson> person;

    std::string Ping() override {
        record("Ping");
        return "pong";
    }
    std::int32_t Scalars(std::int32_t i, std::int64_t l, double d, double t, remoting::Currency c, bool b,
                         LibraryTest::Color e) override {
        record("Scalars " + std::to_string(i) + " " + std::to_string(l) + " " + std::to_string(d) + " " +
               std::to_string(t) + " " + std::to_string(c.scaled) + " " + std::to_string(b) + " " +
               std::to_string(static_cast<int>(e)));
        return 7;
    }
    std::string Texts(const std::string& a, const std::string& u, const std::string& w, const std::string& x) override {
        record("Texts " + a + "|" + u + "|" + w + "|" + x);
        return "ñ";
    }
    remoting::Nested<remoting::Binary> Blob(const remoting::Nested<remoting::Binary>& data) override { return data; }
    remoting::Variant Variants(const remoting::Variant& v) override { return v; }
    remoting::Nested<LibraryTest::TPerson> Person(const remoting::Nested<LibraryTest::TPerson>& p) override {
        record("Person");
        person = p;
        return {};
    }
    remoting::Nested<LibraryTest::TAllTypes> AllTypes(const remoting::Nested<LibraryTest::TAllTypes>& v) override {
        return v;
    }
    remoting::Nested<LibraryTest::AAddress> Lists(const remoting::Nested<LibraryTest::AAddress>& a,
                                                  const remoting::Nested<LibraryTest::AIntegers>& n,
                                                  const remoting::Nested<LibraryTest::AStrings>& s) override {
        record("Lists " + std::to_string(a->size()) + " " + std::to_string(n->size()) + " " +
               std::to_string(s.has_value()));
        return a;
    }
    bool Update(const remoting::Nested<LibraryTest::TPerson>& p, std::int32_t& count, std::string& name) override {
        count = p->age;
        name += "!";
        return true;
    }
    void Notify(const std::string& text) override { record("Notify " + text); }
    void Nothing() override { throw Error("EDatabaseError", "no connection"); }

private:
    void record(std::string call) { calls.push_back(std::move(call)); }
};

// Runs `request` through the invoker table of TestService and returns the response; a failure
// leaves as the error it is.
inline std::string invoke(LibraryTest::TestService& service, const std::string& request) {
    remoting::MessageReader reader(request);
    const auto* op = remoting::find_operation(LibraryTest::TestService_operations(), reader.message_name());
    if (op == nullptr) throw Error("EROException", "Unknown method " + reader.message_name());
    return op->invoke(service, reader).finish(reader.client_id());
}

// What a server sends back for `request`: the response, or the error reply of a failure.
struct Answer {
    std::string message;
    bool failed = false;
};

inline Answer answer(LibraryTest::TestService& service, const std::string& request) {
    try {
        return {invoke(service, request)};
    } catch (const Error& e) {
        return {remoting::write_error_message(e.kind(), e.what(), remoting::client_id_of(request)), true};
    }
}

// A client channel that hands each request straight to the invoker table, and keeps the requests.
class InvokerChannel final : public remoting::ClientChannel {
public:
    explicit InvokerChannel(LibraryTest::TestService& service) : service_(service) {}

    std::vector<std::string> requests;

    std::string dispatch(const std::string& request, std::stop_token) override {
        requests.push_back(request);
        return answer(service_, request).message;
    }

private:
    LibraryTest::TestService& service_;
};

}  // namespace zelvantas::testing
