// The instructions that stand for short sequences of others, or for none: kills, fences, clocks, the set-up of flat
// scratch, the definitions of inputs, the pseudo-instructions, returns, and register arrays at a per-lane index.

#include "compiler/emit/encode/inst_encoder.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/region.h"
#include "support/align.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum McOperandKind;

McRoutine* EnclosingRoutine(const McBlock& block) {
    return block.region ? block.region->EnclosingRoutine() : nullptr;
}

// The first instruction from `inst` on that is neither a reload of a spilled scalar (a lane read into a scalar
// register, or the merge of such reads into a wider one) nor a wait. A mask that a region saved and the allocator
// spilled is reloaded so right before the write that gives it back to exec, and a wait that the last accesses or
// exports of the region need may stand before that write too.
const McInst* FirstPastScalarReloads(const McInst* inst) {
    while (inst && (inst->Is(SWaitcnt, SNop) || (inst->Is(VReadlaneB32, Merge) && IsScalarKind(inst->GetDstKind())))) {
        inst = inst->Next();
    }
    return inst;
}

// Whether the lanes that a kill removes stay removed up to the routine's end: no region around the block gives
// exec back at its end.
bool KeepsKillsToRoutineEnd(const McBlock& block) {
    for (McRegion* region = block.region; region && !region->IsRoutine(); region = region->parent) {
        if (!region->IsLoop() && !region->IsTwoWay()) {
            return false;
        }
        const McInst* first = region->end ? FirstPastScalarReloads(region->end->FirstNonPhi()) : nullptr;
        if (first && first->GetDstKind() == Exec) {
            return false;
        }
    }
    return true;
}

// Which user-data kinds an input definition can report.
bool IsReportableInput(UserDataKind kind) {
    const uint32_t code = ToUnderlying(kind);
    return code <= ToUnderlying(UserDataKind::GlobalSyncBase) ||
           (code >= ToUnderlying(UserDataKind::FetchShader) && code <= ToUnderlying(UserDataKind::IndirectUavTable)) ||
           kind == UserDataKind::LdsRingBase || kind == UserDataKind::UserValue ||
           kind == UserDataKind::InternalConstantTable;
}

}  // namespace

void McInstEncoder::VisitFence(McFenceInst& inst) {
    McBlock* block = inst.Block();
    if (inst.Is(Killnz)) {
        // Source 0 holds the lanes to kill, source 1 those that are alive; scc tells whether any is left.
        const uint32_t alive = a_.SrcOperandCode(inst, 1);
        const uint32_t killed = a_.SrcOperandCode(inst, 0);
        e_.EncodeSop2(SAndn2B64, a_.SDstCode(inst), alive, killed);
        if (!KillJumpsToExit(inst)) {
            return;
        }
        // A wave with no live lane left goes to the exit with EXEC empty: the work of the exit block, such as the
        // clamp of a conservative depth, would otherwise run in lanes whose values the rest of the program never
        // computed.
        e_.EncodeSop2(SCselectB64, kExecCode, kExecCode, Inline(0));
        a_.exitBranches.PushBack(a_.NextPosition());
        e_.EncodeSopp(SCbranchScc0);
        const McRoutine* routine = EnclosingRoutine(*block);
        if (!routine || !routine->isMain) {
            return;
        }
        // A region that gives EXEC back at its end would wake the killed lanes there without what the rest of the
        // region computes for them, and their quads' derivatives after it would read stale values, or a loop test
        // one that was never written. So inside such a region they run on as helpers, as Direct3D has a discarded
        // pixel do, and only the live mask, which stores and exports go by, loses them.
        if (!KeepsKillsToRoutineEnd(*block)) {
            return;
        }
        e_.EncodeSop2(SAndB64, kExecCode, kExecCode, a_.SrcOperandCode(inst, 1));
        const bool wholeQuads = compiler_.Stage() == ShaderStage::Pixel && a_.layout.As<PixelRegLayout>().wholeQuadMode;
        const McLoopRegion* loop = block->region->EnclosingLoop();
        if (wholeQuads && (block->region->IsLoop() || !loop || !loop->tripRecord)) {
            e_.EncodeSop1(SWqmB64, kExecCode, kExecCode);
        }
    } else if (inst.Is(Fence)) {
        if (inst.barrier) {
            e_.EncodeSopp(Fence);
        } else if (inst.sourcePos.position > 0 && compiler_.WantsDebugCode()) {
            e_.EncodeSopp(SNop);
        }
    } else if (inst.Is(SMemtime, SMemrealtime)) {
        e_.EncodeSmem(inst.Opcode(), {.data = a_.SDstCode(inst), .isImmediate = false, .offset = 0});
    } else if (inst.Is(InitFlatScratch)) {
        // The low half takes the bytes of scratch for each lane, the high half the offset of the wave's scratch.
        constexpr uint32_t kOffsetShift = 8, kAlignment = 16;
        const uint32_t bytes = AlignUp(4 * a_.layout.ScratchEnd(), kAlignment);
        if (FitsSimm16(static_cast<int32_t>(bytes))) {
            e_.EncodeSopk(SMovB32, hw_.FlatScratchLoCode(), bytes);
        } else {
            e_.EncodeSop1(SMovB32, hw_.FlatScratchLoCode(), e_.Literal(bytes));
        }
        const uint32_t offset = a_.SrcOperandCode(inst, 0);
        e_.EncodeSop2(SLshrB32, hw_.FlatScratchHiCode(), offset, Inline(kOffsetShift));
    }
}

// Counts the registers that the definition gives values, and reports the inputs that the hardware or the client
// loads into scalar registers.
void McInstEncoder::VisitInit(McInitInst& inst) {
    const McOperand* dst = inst.GetDst();
    if (!dst) {
        return;
    }
    const bool marks = !inst.Is(InitOpnd, SysInput);
    const uint32_t first = dst->number;
    const uint32_t count = dst->Dwords();
    if (inst.inputKind == UserDataKind::None) {
        if (dst->Is(ScalarReg)) {
            a_.sgprCount = std::max(a_.sgprCount, first + count);
            if (marks) {
                a_.layout.MarkUsedRegisters(first, count, true);
            }
        } else if (dst->Is(VectorReg)) {
            a_.vgprCount = std::max(a_.vgprCount, first + count);
            if (marks) {
                a_.layout.MarkUsedRegisters(first, count, false);
            }
            a_.NoteSpecialVgprWrite(*dst);
            const ShaderStage stage = compiler_.Stage();
            const uint32_t last = first + count - 1;
            if ((stage == ShaderStage::Vertex || stage == ShaderStage::Domain || stage == ShaderStage::Geometry) &&
                last < hw_.InputVgprLimit()) {
                uint32_t& highest = a_.layout.As<VertexRegLayout>().highestInputRegister;
                highest = std::max(highest, last);
            }
        }
        return;
    }
    if (!IsReportableInput(inst.inputKind)) {
        Fail();
        return;
    }
    if (a_.func.userDataEntryCount != 0 || !dst->Is(ScalarReg)) {
        return;
    }
    constexpr uint32_t kRowMask = 0x3FFFF, kRowShift = 2;
    const uint32_t key = inst.inputKind == UserDataKind::InlineConstants ? (inst.inputValue & kRowMask) << kRowShift
                                                                         : UserDataEntry::kSlot(inst.inputValue);
    const uint32_t registers = UserDataEntry::kSize(count);
    a_.sgprCount = std::max(a_.sgprCount, first + count);
    if (marks) {
        a_.layout.MarkUsedRegisters(first, count, true);
    }
    if (first + registers > hw_.InputSgprLimit()) {
        Fail();
    }
    a_.layout.AddUserDataEntry({.kind = inst.inputKind, .key = key, .offset = first, .extent = registers},
                               !inst.Has(McFlag::Dead));
}

void McInstEncoder::VisitPseudo(McInst& inst) {
    const auto sdst = [&](uint32_t i) { return a_.SDstCode(inst, i); };
    const auto ssrc = [&](uint32_t i) { return a_.SrcOperandCode(inst, i); };
    if (inst.Is(DivStepU32)) {
        // One step of an unsigned division; destinations 2 and 3 hold what is in between.
        e_.EncodeSop2(SSubU32, sdst(2), ssrc(1), ssrc(2));
        e_.EncodeSop2(SCselectB32, sdst(1), ssrc(1), sdst(2));
        e_.EncodeSop2(SCselectB32, sdst(3), Inline(0), Inline(1));
        e_.EncodeSop2(SAddU32, sdst(0), ssrc(0), sdst(3));
    } else if (inst.Is(LaneActive)) {
        // Whether the lane numbered by source 0 is in exec; destination 1 is a 64-bit vector temporary.
        const uint32_t mask = a_.DstRegCode(inst, 1);
        const uint32_t lane = VgprCode(a_.RegNumber(inst, 0));
        if (hw_.HasHwOpcode(VLshlB64)) {
            e_.EncodeVop3(VLshlB64, mask, Inline(1), lane);
        } else {
            e_.EncodeVop3(VLshlrevB64, mask, lane, Inline(1));
        }
        e_.EncodeVop2(VAndB32, mask, kExecCode, mask);
        e_.EncodeVop2(VAndB32, mask + 1, kExecCode + 1, mask + 1);
        const HwOp compare = hw_.VopcHwOpcode(VCmpU64, McCond::NotEqual);
        if (inst.GetDstKind(0) == Vcc) {
            e_.EncodeVopc(compare, Inline(0), mask);
        } else {
            e_.EncodeVop3(compare, a_.SDstOrVccCode(inst, 0), Inline(0), VgprCode(mask));
        }
    } else if (inst.Is(LaneId)) {
        const uint32_t id = a_.DstRegCode(inst);
        e_.EncodeVop3(VMbcntLoU32B32, id, Inline(UINT32_MAX), Inline(0));
        if (IsVop2OpcodeInVop3(hw_.HwOpcode(VMbcntHiU32B32))) {
            e_.EncodeVop2(VMbcntHiU32B32, id, Inline(UINT32_MAX), id);
        } else {
            e_.EncodeVop3(VMbcntHiU32B32, id, Inline(UINT32_MAX), VgprCode(id));
        }
    } else if (inst.Is(ReadArrayUniformIndex, WriteArrayUniformIndex)) {
        // Source 0 is the uniform index, source 1 the array's first register or the value; destination 1 keeps m0.
        const bool read = inst.Is(ReadArrayUniformIndex);
        const bool keepsM0 = inst.NumDsts() > 1;
        if (keepsM0) {
            e_.EncodeSop1(SMovB32, sdst(1), kM0Code);
        }
        const uint32_t dst = a_.DstRegCode(inst, 0);
        if (hw_.HasHwOpcode(SSetGprIdxOn)) {
            e_.EncodeSopc(SSetGprIdxOn, ssrc(0), read ? kIndexSource0 : kIndexDestination);
            e_.EncodeVop1(VMovB32, dst, a_.VSrcOperandCode(inst, 1));
            e_.EncodeSopp(SSetGprIdxOff);
        } else {
            e_.EncodeSop1(SMovB32, kM0Code, ssrc(0));
            e_.EncodeVop1(read ? VMovrelsB32 : VMovreldB32, dst, a_.VSrcOperandCode(inst, 1));
        }
        if (keepsM0) {
            RestoreM0(sdst(1));
        }
    }
}

// The restore is a scalar ALU write of m0, from which a message or GDS access right after the array access must keep
// its distance.
void McInstEncoder::RestoreM0(uint32_t savedCode) {
    e_.EncodeSop1(SMovB32, kM0Code, savedCode);
    McOperand m0;
    m0.kind = McOperandKind::M0;
    m0.number = 0;
    m0.size = 4;
    Rings().m0.Record(&m0);
}

void McInstEncoder::VisitControl(McControlInst& inst) {
    if (inst.Is(Ret)) {
        e_.EncodeSop1(SSetpcB64, 0, a_.SrcOperandCode(inst, 0));
    } else if (inst.Is(Call)) {
        const uint32_t pair = a_.SDstCode(inst);
        e_.EncodeSop1(SSwappcB64, pair, pair);
    } else if (inst.Is(ReadArray, WriteArray)) {
        EncodeDivergentArrayAccess(inst);
    }
}

// A loop that serves the lanes of one index value at a time. Destination 1 takes the index, 2 the lanes still to
// serve, 3 those of the index, 4 the exec that was; a sixth keeps m0.
void McInstEncoder::EncodeDivergentArrayAccess(McControlInst& inst) {
    constexpr uint32_t kIndex = 1, kLeft = 2, kServed = 3, kSavedExec = 4, kSavedM0 = 5;
    const bool read = inst.Is(ReadArray);
    const bool indexMode = hw_.HasHwOpcode(SSetGprIdxOn);
    const bool keepsM0 = inst.NumDsts() > kSavedM0;
    // The skip over the sequence when no lane is active; the offset written here is patched once the loop is known.
    constexpr uint32_t kReadSkipPlaceholder = 8, kWriteSkipPlaceholder = 7;
    const uint32_t start = e_.NextIndex();
    e_.EncodeSopp(SCbranchExecz, read ? kReadSkipPlaceholder : kWriteSkipPlaceholder);
    if (keepsM0) {
        e_.EncodeSop1(SMovB32, a_.SDstCode(inst, kSavedM0), kM0Code);
    }
    e_.EncodeSop1(SMovB64, a_.SDstCode(inst, kSavedExec), kExecCode);
    const uint32_t loop = e_.NextIndex();
    const uint32_t index = a_.DstRegCode(inst, kIndex);
    e_.EncodeVop1(VReadfirstlaneB32, index, a_.VSrcOperandCode(inst, 0));
    if (!indexMode) {
        e_.EncodeSop1(SMovB32, kM0Code, index);
    }
    const uint32_t left = a_.SDstCode(inst, kLeft);
    e_.EncodeSop1(SMovB64, left, kExecCode);
    const uint32_t served = a_.SDstCode(inst, kServed);
    e_.EncodeVop3(hw_.VopcHwOpcode(VCmpxI32, McCond::Equal), served, index, a_.VSrcOperandCode(inst, 0));
    e_.EncodeSop2(SAndn2B64, left, left, served);
    const uint32_t dst = a_.DstRegCode(inst, 0);
    if (indexMode) {
        e_.EncodeSopc(SSetGprIdxOn, index, read ? kIndexSource0 : kIndexDestination);
        e_.EncodeVop1(VMovB32, dst, a_.VSrcOperandCode(inst, 1));
        e_.EncodeSopp(SSetGprIdxOff);
    } else {
        e_.EncodeVop1(read ? VMovrelsB32 : VMovreldB32, dst, a_.VSrcOperandCode(inst, 1));
    }
    e_.EncodeSop1(SMovB64, kExecCode, left);
    e_.EncodeSopp(SCbranchExecnz, loop - e_.NextIndex() - 1);
    e_.EncodeSop1(SMovB64, kExecCode, a_.SDstCode(inst, kSavedExec));
    if (keepsM0) {
        RestoreM0(a_.SDstCode(inst, kSavedM0));
    }
    e_.PatchBranchOffset(start, e_.NextIndex());
}

}  // namespace yub::sc
