// Calls the operations of both services with well-typed arguments made from the input: the input's
// bytes choose up to four operations, one after another on the same database, and the value of
// every argument. Any answer is fine, an error reply included; a crash, a sanitizer report, a leak,
// a hang or a reply that is not a well-formed message is a finding.
//
// ZELVANTAS_FUZZ_REPORT=1 prints each distinct error reply once (operation, kind, text): the
// errors that are not the operation's own answers, such as "Exception", are worth a look.
// ZELVANTAS_FUZZ_TRACE=1 prints every call with its reply's status and time (to replay a finding).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "in_process_server.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/remoting/message_writer.hpp"
#include "platform/system/error.hpp"

namespace {

using namespace zelvantas;

constexpr int kMaxCallsPerInput = 4;

// The caller's identifier: always the same, so that an input replays the same way.
remoting::Guid client_id() {
    remoting::Guid id;
    id.bytes.fill(0x5A);
    return id;
}

fuzzing::InProcessServer& server() {
    // One server for the whole run; each input restores its database.
    static fuzzing::InProcessServer instance;
    return instance;
}

// Prints the first few distinct error replies of each operation.
void report_error(const fuzzing::OperationSignature& operation, const std::string& reply) {
    static const bool enabled = std::getenv("ZELVANTAS_FUZZ_REPORT") != nullptr;
    static std::map<std::string, std::set<std::string>> seen;
    if (!enabled) return;
    std::string text;
    try {
        remoting::MessageReader reader(reply, {});
        text = reader.interface_name() + " " + reader.message_name();
    } catch (const Error& e) {
        text = e.kind() + " " + e.what();
    }
    std::set<std::string>& texts = seen[operation.service + "." + operation.name];
    if (texts.size() < 3 && texts.insert(text).second)
        std::fprintf(stderr, "ERROR REPLY %s.%s: %s\n", operation.service.c_str(), operation.name.c_str(), text.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InProcessServer& s = server();
    const auto& operations = s.catalogue().operations;
    FuzzedDataProvider input(data, size);
    fuzzing::ValueMaker values(s.catalogue(), s.fixture(), input);
    s.restore();
    for (int call = 0; call < kMaxCallsPerInput && input.remaining_bytes() > 0; ++call) {
        const fuzzing::OperationSignature& operation =
            operations[input.ConsumeIntegralInRange<std::size_t>(0, operations.size() - 1)];
        remoting::MessageWriter request(operation.service, operation.name);
        for (const fuzzing::ParameterSignature& parameter : operation.request) values.write(request, parameter.type);
        const auto start = std::chrono::steady_clock::now();
        const remoting::HttpResponse reply = s.dispatch(std::move(request).finish(client_id()));
        static const bool trace = std::getenv("ZELVANTAS_FUZZ_TRACE") != nullptr;
        if (trace)
            std::fprintf(stderr, "CALL %s.%s: %u in %lld ms\n", operation.service.c_str(), operation.name.c_str(),
                         reply.status,
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - start)
                                                    .count()));
        if (reply.status == 200) {
            // The reply must read back as this operation's response.
            remoting::MessageReader response(reply.body, {});
            if (response.message_name() != operation.name + "Response") __builtin_trap();
        } else if (reply.status == 500) {
            report_error(operation, reply.body);
        } else {
            __builtin_trap();
        }
    }
    return 0;
}
