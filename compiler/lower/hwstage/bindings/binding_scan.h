#pragma once

#include <cstdint>

namespace yub::sc {

class HwStageLowering;
class ScBlock;
class ScInst;

// A literal that names something the driver binds.
struct BindingWord {
    enum class Type : uint16_t { ConstantBuffer = 20, AttributeValue = 21 };

    explicit BindingWord(uint32_t bits) : type(static_cast<Type>(bits)), number(bits >> 16) {}

    Type type;
    uint32_t number;
};

// Enters what the instruction reads into the binding tables.
void RegisterBindings(HwStageLowering& lowering, ScInst& inst);
// Makes a LoadDescriptor read its descriptor out of the table where it can, unless there is a descriptor layout.
void PrepareDescriptorLoad(HwStageLowering& lowering, ScInst& load);

// An append or consume whose counter lies in a buffer, not in the global data share.
bool IsBufferCounterOp(const HwStageLowering& lowering, const ScInst& inst);

}  // namespace yub::sc
