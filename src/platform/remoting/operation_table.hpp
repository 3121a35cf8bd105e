#pragma once
// The invoker's table of one service: for each operation, the function that reads its arguments
// from the request (in definition order), calls the service and returns the response message
// ("<Operation>Response" with "Result" and then the out parameters).
#include <span>
#include <string_view>

#include "platform/remoting/message_reader.hpp"
#include "platform/remoting/message_writer.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::remoting {

template <class Service>
struct Operation {
    std::string_view name;  // spelled as in the definition
    MessageWriter (*invoke)(Service& service, MessageReader& request);
};

// The operation named `name` ignoring ASCII letter case, or nullptr.
template <class Service>
const Operation<Service>* find_operation(std::span<const Operation<Service>> table, std::string_view name) {
    for (const auto& op : table) {
        if (text::iequals(op.name, name)) return &op;
    }
    return nullptr;
}

}  // namespace zelvantas::remoting
