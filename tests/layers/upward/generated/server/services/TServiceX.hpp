// Fixture of the layer check (never compiled): a generated service class, as the server has them.
#include "LibraryX_services.hpp"
