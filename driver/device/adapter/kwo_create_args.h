#pragma once

#include "platform/ddi/multimedia_library.h"

namespace yub {

// What the multimedia library is given to make its device, and what it gives back.
using ddi::KwoCreateArgs;
using ddi::KwoCreateOutput;

// The library's export "KwoYubCreateDevice".
using KwoCreateDeviceEntry = ddi::KwoCreateDeviceFn;

}  // namespace yub
