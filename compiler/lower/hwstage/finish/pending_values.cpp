/*
 * Completes what could not be settled while instructions were lowered one after another. Sources
 * still missing are lowered channel by channel, and a phi of two 16-bit halves gets one packed
 * dword from each predecessor. Both steps set lowering.currentBlock to the block that they work on
 * and look up lowered destinations, so the instructions concerned must have been lowered.
 * KeepDependenceRoots reads the same table of lowered values to hand their defining instructions
 * to the function.
 */
#include "compiler/ir/cfg.h"
#include "compiler/lower/hwstage/finish/finish_steps.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/mc/mc_hw_info.h"

namespace yub::sc {
namespace {

int SourceCount(const ScInst& inst) {
    return inst.IsPhi() ? inst.srcCount : inst.NumSrcs();
}

// Needs a channel whose lowered value has a defining instruction, as neither pointer is tested.
McInst& LoweredInst(const HwStageLowering& lowering, const ScInst& inst, int channel) {
    return *lowering.values.GetLoweredDst(inst, channel).operand->def;
}

// Offsets count bytes: 2 and 6 are the upper halves of dwords 0 and 1, and 4 is the lower half of
// dword 1.
bool IsUpperHalf(const McValue& half) {
    return half.offset % 4 != 0;
}

McValue DwordAround(const McValue& half) {
    return half.IsImmediate() ? half : McValue(half.operand).Dword(half.offset / 4);
}

McValue PackHalves(const HwStageLowering& lowering, McBuilder b, const McValue& low, const McValue& high) {
    // Halves that already lie in order in one dword need no instruction.
    if (low.operand && DwordAround(low) == DwordAround(high) && !IsUpperHalf(low) && IsUpperHalf(high)) {
        return DwordAround(low);
    }
    // The pack is an operation on floats, so it is used only when the low half comes from a float
    // instruction. Other bits go through the permute, which moves bytes unchanged.
    if (low.Def() && low.Def()->Row().dstType == McDataType::Float &&
        lowering.HwInfo().HasHwOpcode(McOp::VPackB32F16)) {
        return b.Emit(McOp::VPackB32F16, low, high);
    }
    // Bytes 0 to 3 are those of the permute's second source, and 4 to 7 those of its first.
    const uint32_t lowBytes = IsUpperHalf(low) ? 0x0302 : 0x0100;
    // With `low` in an upper half and `high` in a lower one the selector is 0x05040302: bytes 2
    // and 3 of the low dword, then bytes 0 and 1 of the high dword.
    const uint32_t highBytes = IsUpperHalf(high) ? 0x0706 : 0x0504;
    return b.Emit(McOp::VPermB32, DwordAround(high), DwordAround(low), highBytes << 16 | lowBytes);
}

void CompletePairPhi(HwStageLowering& lowering, ScInst& phi, int firstChannel) {
    McInst& lowered = LoweredInst(lowering, phi, firstChannel);
    for (int src : phi.SrcIndices()) {
        // A phi's source has to be ready at the end of the predecessor that it belongs to, so the
        // halves are packed there, before the terminator. IR source 1 belongs to predecessor 0.
        lowering.currentBlock = lowered.Block()->GetPred(src - 1);
        // Only holds the two halves.
        McInst& halves = *CreateMcInst(lowering.compiler, McOp::VPermB32);
        LowerSrc(lowering, phi, src, halves, 0, firstChannel);
        LowerSrc(lowering, phi, src, halves, 1, firstChannel + 1);
        const McBuilder b = McBuilder::BeforeTerminator(lowering.currentBlock);
        lowered.AssignSrc(src - 1, PackHalves(lowering, b, halves.Src(0), halves.Src(1)));
    }
}

}  // namespace

void CompletePendingSources(HwStageLowering& lowering) {
    for (ScInst* inst : lowering.pendingSources) {
        for (int c : inst->writeMask.Written()) {
            McInst& lowered = LoweredInst(lowering, *inst, c);
            lowering.currentBlock = lowered.Block();
            // IR sources count from 1 and machine sources from 0. Slots filled when the
            // instruction was first lowered are left alone.
            for (int src = 1; src <= SourceCount(*inst); ++src) {
                if (!lowered.GetSrc(src - 1)) {
                    LowerSrc(lowering, *inst, src, lowered, src - 1, c);
                }
                // Its definition is an instruction that has no lowering.
                if (!lowered.GetSrc(src - 1) && lowered.GetDst()->IsVirtual()) {
                    lowering.compiler.Abort(ScStatus::Unsupported);
                }
            }
        }
    }
}

void CompletePairPhis(HwStageLowering& lowering) {
    for (ScInst* phi : lowering.pendingPairPhis) {
        // A pair is named by its first channel, x for xy and z for zw, so a phi that writes xyzw
        // is completed in two steps.
        for (int c : phi->writeMask.Written() & "xz") {
            CompletePairPhi(lowering, *phi, c);
        }
    }
}

void KeepDependenceRoots(HwStageLowering& lowering) {
    for (const ScInst* root : lowering.cfg.dependenceRoots) {
        // A root that is no longer linked gives no channels and is passed over.
        for (int c : root->IsLinked() ? root->writeMask.Written() : ChannelFlags()) {
            const McOperand* value = lowering.values.GetLoweredDst(*root, c).operand;
            // A channel that has no value or became an immediate has no defining instruction to
            // keep.
            if (value && !value->IsImmediateKind()) {
                lowering.Func().extraRoots.PushBack(value->def);
            }
        }
    }
}

}  // namespace yub::sc
