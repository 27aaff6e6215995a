#pragma once

#include <array>
#include <cstdint>

namespace yub::sc {

// Hands out the ids and numbers of a program's IR.
struct IrCounters {
    uint32_t nextInstId = 0;
    uint32_t nextBlockId = 0;
    uint32_t nextValueId = 0;
    int32_t nextTempIndex = 1;
    int32_t constValueCount = 0;
    // Counts down, so that the compiler's temporaries never collide with the IL's.
    int32_t nextTempNumber = -1;
    // The last register number given out by the passes that number values upwards.
    int32_t lastRegisterNumber = 0;
    // The numbers that VLIW spill code has made in allocation mode 1, each the extra-number base plus this count.
    int32_t extraRegNumbers = 0;

    // The last number of each kind of index and counter register; raised before use.
    int32_t nextCbiIndex = 0;
    int32_t nextCliIndex = 0;
    int32_t nextVliIndex = 0;
    int32_t nextOliIndex = 0;
    int32_t nextTriIndex = 0;
    int32_t nextSbiIndex = 0;

    // The integer constants kept for loops without one and for the barrier's loop; negative until first needed.
    int32_t loopConstNumber = -1;
    int32_t barrierLoopConst = -1;

    uint32_t nextParameterExport = 0;
};

// Hands out the ids and virtual register numbers of a program's machine code.
struct McCounters {
    static constexpr uint32_t kOperandKindCount = 41;

    uint32_t nextInstId = 0;
    // By machine operand kind.
    std::array<uint32_t, kOperandKindCount> nextRegister{};
};

}  // namespace yub::sc
