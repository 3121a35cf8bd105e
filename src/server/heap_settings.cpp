#include "server/heap_settings.hpp"

#include <malloc.h>

namespace zelvantas::server {

void tune_heap() {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace zelvantas::server
