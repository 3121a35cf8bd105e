// Fixture of the layer check (never compiled): the runtime includes a generated service class.
#include "TServiceX.hpp"
