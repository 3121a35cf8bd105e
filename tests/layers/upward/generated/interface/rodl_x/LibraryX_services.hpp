// Fixture of the layer check (never compiled): generated interface code that includes the server.
#include "server/server.hpp"
