#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "compiler/ir/opcodes/ir_op.h"

namespace yub::sc {

// A table of fold rows laid out by opcode, so that finding an opcode's fold is one index. Where two rows name one
// opcode, the first holds, as a search of the rows from the top would find it.
template <typename Fold, typename Row, size_t kRows>
constexpr std::array<Fold, kIrOpCount> FoldsByOpcode(const Row (&rows)[kRows]) {
    std::array<Fold, kIrOpCount> byOpcode{};
    for (size_t i = kRows; i-- > 0;) {
        byOpcode[static_cast<uint32_t>(rows[i].op)] = rows[i].fold;
    }
    return byOpcode;
}

template <typename Fold>
Fold FoldOf(const std::array<Fold, kIrOpCount>& byOpcode, IrOp op) {
    const auto index = static_cast<uint32_t>(op);
    return index < kIrOpCount ? byOpcode[index] : nullptr;
}

}  // namespace yub::sc
