#pragma once

#include <string>

#include "platform/api.h"

namespace yub::platform {

// While it lives, the process appears to be another program. One at a time, made while the driver is idle.
class YUB_PLATFORM_API AssumedIdentity {
public:
    AssumedIdentity(std::u16string executablePath, std::string commandLine);
    ~AssumedIdentity();
    AssumedIdentity(const AssumedIdentity&) = delete;
    AssumedIdentity& operator=(const AssumedIdentity&) = delete;
};

}  // namespace yub::platform
