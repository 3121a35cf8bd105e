#pragma once
// What the mobile-service tests share: JPEG images made on the spot, Base64 text, and a client of
// the mobile service of one's own (support/own_proxy.hpp).
#include "support/own_proxy.hpp"
#include "support/sample_images.hpp"
