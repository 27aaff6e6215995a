#pragma once

#include "driver/core/lock.h"
#include "platform/ddi/descriptor_heap_type.h"

namespace yub {

// The process-wide lock under which descriptors of one type are made and copied, when the settings ask for that.
LockCs& DescriptorLock(ddi::DescriptorHeapType type);

}  // namespace yub
