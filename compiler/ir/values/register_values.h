#pragma once

#include "compiler/ir/operand.h"

namespace yub::sc {

// A value in a register that the compiler is free to rename.
class ScTempValue : public ScOperand {
public:
    ScTempValue(ScCfg& cfg, OperandKind kind, int32_t number);

    bool IsTemp() const override { return true; }
    ScVnKey* MakeDefinition(ScBlock& block) override;
};

// A vertex that the fetch stage delivers in a register.
class ScVxValue final : public ScOperand {
public:
    ScVxValue(ScCfg& cfg, OperandKind kind, int32_t number) : ScOperand(cfg, kind, number) { index = number; }

    bool IsConstant() const override { return true; }
    ScVnKey* MakeDefinition(ScBlock& block) override;
};

// A register that all wavefronts of a SIMD share.
class ScSpecialRegValue final : public ScOperand {
public:
    ScSpecialRegValue(ScCfg& cfg, OperandKind kind, int32_t number) : ScOperand(cfg, kind, number) { index = number; }

    ScVnKey* MakeDefinition(ScBlock& block) override;
};

// A piece of machine state without a general register, which mostly serves to order the instructions that touch it.
class ScSlotValue final : public ScOperand {
public:
    ScSlotValue(ScCfg& cfg, OperandKind kind, int32_t number);

    bool IsSlot() const override { return true; }
    ScVnKey* MakeDefinition(ScBlock& block) override;
};

// One indexed access to a register file.
class ScIndexedValue : public ScOperand {
public:
    ScIndexedValue(ScCfg& cfg, OperandKind kind, int32_t number, int32_t reg) : ScOperand(cfg, kind, number) {
        index = reg;
    }

    int32_t GetRegIndex() const override { return regIndex; }

    int32_t regIndex = 0;  // The register that the index counts from.
};

// An access through an index register.
class ScIndexRegValue final : public ScIndexedValue {
public:
    ScIndexRegValue(ScCfg& cfg, OperandKind kind, int32_t number) : ScIndexedValue(cfg, kind, number, number) {}

    bool IsIndexReg() const override { return true; }
};

// An access through the loop counter, or to an indexed output.
class ScCounterRegValue final : public ScIndexedValue {
public:
    using ScIndexedValue::ScIndexedValue;

    bool IsCounterReg() const override { return true; }
};

// A memory or resource space. Its definitions are the writes to it, so that they stay in order.
class ScMemValue final : public ScOperand {
public:
    ScMemValue(ScCfg& cfg, OperandKind kind, int32_t number);

    ScVnKey* MakeDefinition(ScBlock& block) override;
};

}  // namespace yub::sc
