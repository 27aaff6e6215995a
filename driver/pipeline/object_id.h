#pragma once

#include <cstdint>

namespace yub {

// Ids below this name the driver's own objects.
inline constexpr uint32_t kFirstObjectId = 16;

// A number that names an object of the device in cache keys. It is never handed out twice in a process, so that a
// key never stands for an object that another has taken the place of.
uint32_t NextObjectId();

}  // namespace yub
