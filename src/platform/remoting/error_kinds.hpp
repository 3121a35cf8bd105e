#pragma once
// The error kinds a client knows by name. An error reply whose kind name is registered (ignoring
// ASCII letter case) is raised with that kind; any other with "EROUnregisteredServerException".
// The remoting layer's own kinds ("EROException", "EROInvalidStream",
// "EROUnregisteredServerException") are registered from the start.
#include <optional>
#include <string>
#include <string_view>

namespace zelvantas::remoting {

void register_error_kind(std::string_view kind);
void unregister_error_kind(std::string_view kind);
// The registered spelling of `kind`, when it is registered.
std::optional<std::string> find_error_kind(std::string_view kind);

}  // namespace zelvantas::remoting
