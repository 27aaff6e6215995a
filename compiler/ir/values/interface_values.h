#pragma once

#include <array>

#include "compiler/ir/inst_payload.h"
#include "compiler/ir/operand.h"

namespace yub::sc {

// An output with a fixed meaning. Instructions write a temporary, which an export in the exit block passes on.
class ScExportValue final : public ScOperand {
public:
    ScExportValue(ScCfg& cfg, OperandKind kind, int32_t number);

    bool IsExport() const override { return true; }
    ScOperand* ResolveForMask(WriteMask mask) override;
    ScInst* GetInterfaceInst() const override { return exportInst; }

    ScInst* exportInst = nullptr;
    ScOperand* sourceTemp = nullptr;

private:
    void ShapeAndRecordExport();
};

// A value passed between stages: an input of the pixel stage, and an output of the stages before it.
class ScInputValue final : public ScOperand {
public:
    ScInputValue(ScCfg& cfg, OperandKind kind, int32_t number);

    bool IsInput() const override { return true; }
    ScOperand* ResolveForMask(WriteMask mask) override;
    ScInst* GetInterfaceInst() const override { return interfaceInst; }
    ScInst* GetAuxInst(OperandKind systemKind, int32_t systemNumber) override;
    ScVnKey* MakeDefinition(ScBlock& block) override;

    ScInst* declInst = nullptr;                                      // The pixel stage's declaration.
    ScInst* interfaceInst = nullptr;                                 // Any other stage's export.
    ScOperand* valueTemp = nullptr;                                  // The temporary that `interfaceInst` reads.
    std::array<FlagSet<InterpFlag>, kNumChannels> componentFlags{};  // How each channel is interpolated.
    bool isInterpolatedCopy = false;                                 // Made to evaluate another input in a given mode.
    bool isPerVertex = false;  // Declared without interpolation, to be evaluated by such copies.

private:
    void DeclarePixelInput();
    void MakeExport();
    void MakeGeometryOutputWrite(WriteMask mask);

    ArenaVector<ScInst*> auxInsts_;
};

}  // namespace yub::sc
