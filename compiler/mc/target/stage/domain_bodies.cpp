// Puts the whole body of a domain shader into the else-arm of an IF that decides whether it runs.

#include "compiler/il/hull/patch_bases.h"
#include "compiler/mc/target/mc_target.h"
#include "compiler/mc/target/stage/editing.h"
#include "compiler/mc/target/stage/setup_steps.h"
#include "compiler/passes/structure/block_cleanup.h"
#include "compiler/passes/structure/builders.h"
#include "compiler/passes/structure/region_copy.h"

namespace yub::sc {
namespace {

// The hardware register that tells, in z, whether the patch data went off the chip.
constexpr int32_t kWaveConfigReg = 2;
constexpr uint32_t kOffchipBit = 1u << 23;
constexpr uint32_t kOffchipBitBeforeGeometry = 1u << 0;
constexpr uint32_t kPatchIndexMask = 0x7FFFFFFF;
// A position that the rasteriser throws away.
constexpr uint32_t kNotANumber = 0xFFE00000;

ScBlock* NewBlockAfterEntry(ScCfg& cfg) {
    return InsertSimpleAfter(cfg.entryBlock, cfg.entryBlock->GetSucc(0));
}

// The blocks from `first` to `last`, which are listed after `test`, run in place of the body when `value` is 0.
void ReplaceBodyIfZero(ScBlock* test, IrChannel value, ScBlock* first, ScBlock* last) {
    ScCfg& cfg = *test->cfg;
    ScBlock* body = test->GetSucc(0);
    const IrBuilder b(cfg, test);
    ScInst* cond = b.Make(IrOp::IfValue, {}, {b.Compute(IrOp::CmpNeI32, {value, 0})});
    cond->EditPayload().condition = CompareCondition::Zero;

    ScIfHeader* header = ScIfHeader::Create(cond, nullptr, first, &cfg.compiler);
    cond->BindOperands();
    header->elseArm = body;
    header->isInnermost = false;
    cfg.InsertBlockAfter(test, header);
    cfg.InsertBlockBefore(cfg.exitBlock, header->footer);
    ScBlock::SplitEdge(test, body, header);
    ScBlock::AddEdge(last, header->footer);
    if (ScBlock* bodyEnd = cfg.exitBlock->GetPred(0)) {
        ScBlock::SplitEdge(bodyEnd, cfg.exitBlock, header->footer);
    } else {
        ScBlock::AddEdge(header->footer, cfg.exitBlock);
    }
    InsertSimpleBlocks(cfg);
}

// The instruction before a load of patch data makes its address in memory from the one in LDS.
void ReadFromLdsInstead(ScInst& load) {
    const IrSrc address = IrSrc(load.prev->Src(1)).X();
    InstCursor at = InstCursor::After(load);
    for (int c : load.writeMask.Written()) {
        at.Emit(IrOp::LdsRead, IrReg(load.GetDst()).At(c), {at.Compute(IrOp::AddI32, {address, 4 * c})});
    }
}

// The patch's control points start at CpAreaBase + patch x CpBytesPerPatch and its constants at PatchAreaBase +
// patch x PatchBytes, where the hull stage wrote them. Both are made, in the order of the table's words; the second is
// the result.
IrChannel PatchConstantsAddress(IrBuilder b) {
    TargetRoot& target = b.Cfg().Target();
    const IrChannel cpBytes = LoadTessParam(b, TessParam::CpBytesPerPatch);
    const RegChannel location = target.LocateSystemValue(SystemValue::PatchIndex);
    IrChannel patch = IrReg(OperandKind::SystemInput, location.reg).At(static_cast<int>(location.channel));
    if (target.OffchipMode() != TessOffchipMode::OnChip) {
        patch = b.Compute(IrOp::And, {patch, kPatchIndexMask});
    }
    const IrChannel cpOffset = b.Compute(IrOp::MulI24, {patch, cpBytes});
    b.Compute(IrOp::AddI32, {LoadTessParam(b, TessParam::CpAreaBase), cpOffset});
    const IrChannel offset = b.Compute(IrOp::MulI24, {patch, LoadTessParam(b, TessParam::PatchBytes)});
    return b.Compute(IrOp::AddI32, {LoadTessParam(b, TessParam::PatchAreaBase), offset});
}

void WriteCulledPosition(IrBuilder b) {
    ScCfg& cfg = b.Cfg();
    if (const ScInst* position = cfg.exports.positionExportInst) {
        b.Mov(position->SrcValue(1), kNotANumber);
    } else if (cfg.Target().FeedsRasterizer()) {
        b.Mov(IrReg(OperandKind::PositionExport), kNotANumber);
        cfg.exports.positionExportInst->EditPayload().io.outputFlags.Set(OutputFlag::NoStreamOut);
    }
}

}  // namespace

void DuplicateBodyForLds(ScCfg& cfg) {
    ScBlock* test = NewBlockAfterEntry(cfg);
    const RegionCopy copy = CloneRegion(test->GetSucc(0), cfg.exitBlock, test);
    for (ScBlock* block : copy.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (inst->IsGKindLoad()) {
                ReadFromLdsInstead(*inst);
            }
        }
    }
    const uint32_t bit = cfg.Target().DomainFeedsGeometry() ? kOffchipBitBeforeGeometry : kOffchipBit;
    const IrChannel config = IrReg(OperandKind::SystemInput, kWaveConfigReg).Z();
    ReplaceBodyIfZero(test, IrBuilder(cfg, test).Compute(IrOp::And, {config, bit}), copy.First(), copy.Last());
}

void GuardBodyByLdsFlag(ScCfg& cfg) {
    ScBlock* test = NewBlockAfterEntry(cfg);
    ScBlock* culled = ScBlock::Create(&cfg.compiler);
    cfg.InsertBlockAfter(test, culled);
    WriteCulledPosition(IrBuilder(cfg, culled));

    const IrBuilder b(cfg, test);
    const IrChannel factorReg = LoadTessParam(b, TessParam::CullFactorRegister);
    const IrChannel address = b.Compute(IrOp::MadI24, {factorReg, 16, PatchConstantsAddress(b)});
    ReplaceBodyIfZero(test, b.Compute(IrOp::LdsRead, {address}), culled, culled);
}

}  // namespace yub::sc
