/*
 * Answers one request body: the two fixed sizes directly, anything else by reading the message,
 * finding the factory for its interface and finishing the writer that the factory returns.
 * Exceptions derived from std::exception that arise on that path are turned into error replies. No
 * member is changed, so concurrent calls share only read access to them.
 */
#include "platform/remoting/message_dispatcher.hpp"

#include "platform/remoting/message_reader.hpp"
#include "platform/remoting/message_writer.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::remoting {
namespace {

constexpr const char* kBinaryContentType = "application/binary";

}  // namespace

HttpResponse MessageDispatcher::dispatch(const std::string& body, MemoryAccount* memory) const {
    // The two sizes answered at once (answers_at_once).
    if (body.size() == 4) return {200, "text/xml; charset=\"utf-8\"", service_definition_};
    if (body.size() == 5) return {200, kBinaryContentType, "PROBEDOK"};

    // The reply carries the caller's identifier, or a new one when the caller sent none.
    Guid client_id = client_id_of(body);
    // Settled before the try block, so that an error reply carries an identifier even when the
    // message cannot be read.
    if (client_id.is_null()) client_id = Guid::generate();
    std::string operation;
    const auto error_reply = [&](std::string_view kind, const std::string& message, const std::string& detail = {}) {
        // The log gets the detail, or else the uncut message; only the text sent to the caller is
        // bounded by kMaxErrorText. `operation` is captured by reference and stays empty until the
        // names have been read.
        if (log_failure_) log_failure_(operation, kind, detail.empty() ? message : detail);
        const std::string sent = text::quote_prefix(message, kMaxErrorText);
        return HttpResponse{500, kBinaryContentType, write_error_message(kind, sent, client_id, options_)};
    };
    try {
        // Declared ahead of the reader and the response, so the turn is held until the reply is
        // written, or until an exception unwinds the block.
        BodyTurn turn;
        if (large_bodies_.take_turn && body.size() >= large_bodies_.from_bytes && !(turn = large_bodies_.take_turn()))
            throw Error("EROException", kLargeBodiesBusy);
        MessageReader request(body, options_, memory);
        operation = request.interface_name() + "." + request.message_name();
        if (request.interface_name().empty())
            throw Error("EROException", "The message does not have an interface name");
        if (request.message_name().empty()) throw Error("EROException", "The message does not have a name");
        const ClassFactory* factory = factories_.find(request.interface_name());
        if (!factory)
            throw Error("EROException",
                        "Class factory for interface " + request.interface_name() + " not found");
        MessageWriter response = factory->invoke(request, client_id);
        return {200, kBinaryContentType, std::move(response).finish(client_id, options_)};
    } catch (const Error& e) {
        // The handlers run from specific to general: bad_alloc is itself a std::exception and
        // would lose its own kind if that handler came first.
        return error_reply(e.kind(), e.what(), e.detail());
    } catch (const std::bad_alloc&) {
        return error_reply("EOutOfMemory", "Out of memory");
    } catch (const std::exception& e) {
        return error_reply("Exception", e.what());
    }
}

}  // namespace zelvantas::remoting
