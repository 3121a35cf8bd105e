#pragma once
// TServiceZelvantasAppMobile: the object that serves one call of the mobile service.
#include "LibraryZelvantas_services.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::server {

class TServiceZelvantasAppMobile final : public LibraryZelvantas::ServiceZelvantasAppMobile_Pending {
public:
    explicit TServiceZelvantasAppMobile(runtime::CallContext context) : context_(std::move(context)) {}

private:
    runtime::CallContext context_;
};

}  // namespace zelvantas::server
