#pragma once

#include <cstdint>

#include "platform/api.h"

namespace yub::platform {

// While it lives, the nth thread from now (the next is 0) cannot be created. One at a time.
class YUB_PLATFORM_API FailedThreadCreation {
public:
    explicit FailedThreadCreation(uint64_t nth);
    ~FailedThreadCreation();
    FailedThreadCreation(const FailedThreadCreation&) = delete;
    FailedThreadCreation& operator=(const FailedThreadCreation&) = delete;
};

}  // namespace yub::platform
