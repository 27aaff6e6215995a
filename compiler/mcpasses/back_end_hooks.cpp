/*
 * Adapts a function to the hardware generation just before the back end goes on with it. For
 * generations 14 and 15 the position export becomes a set of returned values, position and
 * parameter exports lose their mark, and a jump to a return address is added at the exit. The
 * results are published in the layout's register report and in the main routine's signature. Other
 * generations get the base class.
 */
#include "compiler/mcpasses/back_end_hooks.h"

#include "compiler/core/compiler.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcanalysis/func_signature.h"
#include "support/align.h"

namespace yub::sc {
namespace {

// Generations 14 and 15, which can compile a vertex shader as a function that returns its position.
class BackEndHooksGen14 final : public BackEndHooks {
public:
    using BackEndHooks::BackEndHooks;

    // The values are appended before the jump, so the jump stays last if both go to the same
    // block. The answer tells only whether exports were converted; the return jump is added in
    // either case.
    bool PrepareFunction() override {
        const bool changed = ConvertExportsToReturn();
        ReturnToCaller();
        return changed;
    }

    uint32_t ExtraReturnDwordsA() const override { return Returns() ? 4 : 0; }
    uint32_t ExtraReturnDwordsB() const override { return Returns() ? 2 : 0; }

private:
    bool Returns() const { return compiler_.GetLayout().TracksRegisterUsage(); }

    bool ConvertExportsToReturn() const {
        McFunc& func = compiler_.GetMcFunc();
        bool changed = false;
        for (McBlock* block : func.Blocks()) {
            for (McInst* inst : block->Insts()) {
                // The destination kind is asked of exports only; None matches neither target
                // below. Parameter exports are unmarked with nothing put in their place.
                const McOperandKind target = inst->IsExport() ? inst->GetDstKind() : McOperandKind::None;
                if (target == McOperandKind::PositionTarget) {
                    ReturnPosition(*inst);
                }
                if (target == McOperandKind::PositionTarget || target == McOperandKind::ParameterTarget) {
                    func.UnmarkInst(inst);
                    changed = true;
                }
            }
        }
        return changed;
    }

    void ReturnPosition(const McInst& position) const {
        McFunc& func = compiler_.GetMcFunc();
        McRoutine& main = *func.MainRoutine();
        // An existing signature is kept and the four records are appended to it.
        main.signature = main.signature ? main.signature : func.NewSignature();
        McInst* values = McBuilder::AtEnd(main.end).EmitInst(McOp::RetValues, {McDst::Empty()});
        func.MarkInst(values);

        constexpr uint32_t kBase = McIsa::FirstReturnVgpr();
        for (uint32_t i = 0; i < 4; ++i) {
            // Channel i is returned in vector register kBase + i, one register each, and keeps its
            // access size.
            values->CopySrcFrom(i, position, i);
            main.signature->rets.PushBack(func.GetArena().New<McArgRecord>(
                McArgRecord{1, McValuePlace::VectorRegisters, kBase + i, position.GetSrcAccessSize(i)}));
        }
        ScRegisterReport& report = compiler_.GetLayout().registerReport;
        report.scalarReturnBase = report.vectorReturnBase = kBase;
        report.extraReturnDwords = {static_cast<uint16_t>(ExtraReturnDwordsB()),
                                    static_cast<uint16_t>(ExtraReturnDwordsA())};
    }

    // The return address comes in the first free pair of scalar registers.
    void ReturnToCaller() const {
        McFunc& func = compiler_.GetMcFunc();
        ShaderRegLayout& layout = compiler_.GetLayout();
        // The pair must start at an even register: with 13 in use the address goes to 14 and 15,
        // and the count is raised to 16.
        const uint32_t reg = AlignUp(layout.TotalScalarRegisters(), 2u);
        layout.registerReport.returnAddressRegister = static_cast<uint16_t>(reg);
        layout.RaiseScalarRegisters(reg + 2);

        const McDst pair = McDst::Fixed(McOperandKind::ScalarReg, static_cast<int32_t>(reg), 8);
        // Defining the pair at entry and reading it in the exit jump keeps the address live
        // through the whole function.
        const McValue address = McBuilder::BeforeExitOps(func.EntryBlock()).EmitTo(pair, McOp::InitOpnd);
        func.MarkInst(McBuilder::AtEnd(func.ExitBlock()).EmitInst(McOp::SSetpcB64, {McDst::Empty()}, {address}));
    }
};

}  // namespace

BackEndHooks* BackEndHooks::Create(ScCompiler& compiler) {
    Arena& arena = compiler.GetFunctionArena();
    if (compiler.Generation() == 14 || compiler.Generation() == 15) {
        return arena.New<BackEndHooksGen14>(compiler);
    }
    return arena.New<BackEndHooks>(compiler);
}

}  // namespace yub::sc
