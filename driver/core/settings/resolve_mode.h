#pragma once

#include <cstdint>

namespace yub {

// The methods of a resolve: the values of the resolve setting, and what a resolve request and its record carry. 0 asks
// for nothing.
namespace resolve_mode {
constexpr uint32_t kNone = 0;
constexpr uint32_t kFixedFunction = 1;
constexpr uint32_t kPass = 2;
constexpr uint32_t kTwoPass = 3;
constexpr uint32_t kCoverage = 4;
constexpr uint32_t kMetadata = 5;
}  // namespace resolve_mode

}  // namespace yub
