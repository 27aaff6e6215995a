/*
 * Hands out object ids from one counter shared by the whole process.
 */
#include "driver/pipeline/object_id.h"

#include <atomic>

namespace yub {

uint32_t NextObjectId() {
    static std::atomic<uint32_t> next{kFirstObjectId};
    // Relaxed order is enough: the atomic addition alone keeps concurrent callers' ids apart.
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace yub
