#pragma once

#include "compiler/ir/operand.h"

namespace yub::sc {

// A constant register, a literal or a uniform system value. Making one declares it in the entry block.
class ScConstValue final : public ScOperand {
public:
    ScConstValue(ScCfg& cfg, OperandKind kind, int32_t number);

    bool IsConstant() const override { return true; }
    int32_t GetNumber() const override { return mappedNumber_; }
    bool IsNumberMapped() const override { return numberMapped_; }
    // On a target without constant registers, a constant that the driver supplies is loaded into a temporary.
    ScOperand* ResolveForMask(WriteMask mask) override;
    ScVnKey* MakeDefinition(ScBlock& block) override;

private:
    void CheckRegisterLimit() const;
    bool NeedsDeclaration() const;
    bool IsSuppliedByDriver() const;
    ScOperand* LoadFromConstBuffer();

    int32_t mappedNumber_;
    bool numberMapped_ = false;
    ScOperand* loadedValue_ = nullptr;
};

// The number of the value that stands for all of the immediate constant buffer.
inline constexpr int32_t kWholeImmediateBuffer = -1;

// One vector of the shader's immediate constant buffer.
class ScIcbValue final : public ScOperand {
public:
    using ScOperand::ScOperand;

    ScVnKey* MakeDefinition(ScBlock& block) override;
};

}  // namespace yub::sc
