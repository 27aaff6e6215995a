#pragma once

#include "platform/dynamic_library.h"

namespace yub {

// The work of DllMain: the private heap and the logger exist from attach to unload. False refuses the load.
bool HandleDllNotification(platform::DllReason reason, bool processIsExiting);

}  // namespace yub
