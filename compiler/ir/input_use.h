#pragma once

#include <cstdint>

namespace yub::sc {

// The kinds of the records (ScCfg::instRecords) that tell which inputs a load reads. All but the first name a vertex or
// control point and then a register; a record's value has a bit for each channel read.
enum class InputUse : uint32_t {
    PatchConstant = 0,
    ControlPoint = 1,
    ControlPointPhaseInput = 2,
    GeometryVertex = 3,
};

// Stands in such a record for a number that is only known at run time.
inline constexpr int32_t kDynamicInputIndex = 32;

}  // namespace yub::sc
