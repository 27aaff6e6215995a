// Image-fetch words: the steps of the counters of the global data share, the accesses of its memory and the stores of
// tessellation factors. The word reads one register through its source selects and returns at most one dword; it
// waits in fetchWord for the group flush, but in the indexed form, which writes a copy of it for each control point
// in a region of its own.

#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/vliw/emit/vliw_assembler.h"
#include "compiler/vliw/isa/fetch_ops.h"
#include "compiler/vliw/isa/select_codes.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {
namespace {

// A destination or source select that reads or writes no channel.
constexpr uint32_t kNoChannel = 7;
// The compiler's swizzle byte of a channel that is not read.
constexpr int kUnread = 4;

// The tessellation-factor store has opcode 0, which its word never writes.
static_assert(static_cast<uint32_t>(vliw::VliwFetchOp::StoreTessFactor) == 0);

bool WritesRegister(const ScInst& inst) {
    return inst.HasDst() && IsRegisterKind(inst.DstKind());
}

bool IsCounterStep(const ScInst& inst) {
    return inst.Is(IrOp::GdsAppend, IrOp::GdsConsume);
}

// The register file code of the word: 0 for the general registers, 2 for the shared ones; none for a value of any
// other kind.
std::optional<uint32_t> RegisterKindCode(const ScInst& inst) {
    if (inst.HasDst() && IsRegisterKind(inst.DstKind())) {
        return 0;
    }
    if (inst.DstKind() == OperandKind::SharedReg || inst.DstKind() == OperandKind::SharedRegIndexed) {
        return 2;
    }
    return std::nullopt;
}

uint32_t SourceSelect(const ScInst& inst, int channel) {
    const int select = inst.GetSrcSwizzleComp(1, channel);
    return select >= kUnread ? kNoChannel : static_cast<uint32_t>(select);
}

// The channel that the only written channel of a mask names, kNoChannel for none; nothing for two or more.
std::optional<uint32_t> SingleWrittenChannel(const ScInst& inst) {
    const ChannelFlags written = inst.writeMask.Written();
    if (written.Empty()) {
        return kNoChannel;
    }
    if (written.Count() != 1) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(written.First());
}

// The named opcode of an access of the share's memory whose operation is its atomic operation; the opcode itself
// for the others.
IrOp GdsAccessOpcode(const ScInst& inst) {
    using enum IrOp;
    const bool returns =
        inst.Is(GdsAtomicU32Rtn, GdsAtomicI32Rtn, GdsAtomicF32Rtn, GdsAtomicU64Rtn, GdsAtomicI64Rtn, GdsAtomicF64Rtn);
    const bool signedOp = inst.Is(GdsAtomicI32, GdsAtomicI32Rtn, GdsAtomicI64, GdsAtomicI64Rtn);
    const auto pick = [&](IrOp plain, IrOp returning) { return returns ? returning : plain; };
    if (inst.Is(GdsAtomicF32, GdsAtomicF32Rtn, GdsAtomicF64, GdsAtomicF64Rtn)) {
        const bool wide = inst.Is(GdsAtomicF64, GdsAtomicF64Rtn);
        switch (inst.Payload().memory.atomicOp) {
        case AtomicOp::Min: return wide ? pick(GdsMinF64, GdsMinF64Rtn) : pick(GdsMinF32, GdsMinF32Rtn);
        case AtomicOp::Max: return wide ? pick(GdsMaxF64, GdsMaxF64Rtn) : pick(GdsMaxF32, GdsMaxF32Rtn);
        default: return inst.Opcode();
        }
    }
    if (inst.Is(GdsAtomicU64, GdsAtomicI64, GdsAtomicU64Rtn, GdsAtomicI64Rtn)) {
        switch (inst.Payload().memory.atomicOp) {
        case AtomicOp::Add: return pick(GdsAdd64, GdsAdd64Rtn);
        case AtomicOp::Subtract: return pick(GdsSub64, GdsSub64Rtn);
        case AtomicOp::ReverseSubtract: return pick(GdsSubRev64, GdsSubRev64Rtn);
        case AtomicOp::Increment: return pick(GdsInc64, GdsInc64Rtn);
        case AtomicOp::Decrement: return pick(GdsDec64, GdsDec64Rtn);
        case AtomicOp::Min: return signedOp ? pick(GdsMinI64, GdsMinI64Rtn) : pick(GdsMinU64, GdsMinU64Rtn);
        case AtomicOp::Max: return signedOp ? pick(GdsMaxI64, GdsMaxI64Rtn) : pick(GdsMaxU64, GdsMaxU64Rtn);
        case AtomicOp::And: return pick(GdsAnd64, GdsAnd64Rtn);
        case AtomicOp::Or: return pick(GdsOr64, GdsOr64Rtn);
        case AtomicOp::Xor: return pick(GdsXor64, GdsXor64Rtn);
        default: return inst.Opcode();
        }
    }
    if (!returns && !signedOp && !inst.Is(GdsAtomicU32)) {
        return inst.Opcode();
    }
    switch (inst.Payload().memory.atomicOp) {
    case AtomicOp::Add: return pick(GdsAdd, GdsAddRtn);
    case AtomicOp::Subtract: return pick(GdsSub, GdsSubRtn);
    case AtomicOp::ReverseSubtract: return pick(GdsSubRev, GdsSubRevRtn);
    case AtomicOp::Increment: return pick(GdsInc, GdsIncRtn);
    case AtomicOp::Decrement: return pick(GdsDec, GdsDecRtn);
    case AtomicOp::Min: return signedOp ? pick(GdsMinI32, GdsMinI32Rtn) : pick(GdsMinU32, GdsMinU32Rtn);
    case AtomicOp::Max: return signedOp ? pick(GdsMaxI32, GdsMaxI32Rtn) : pick(GdsMaxU32, GdsMaxU32Rtn);
    case AtomicOp::And: return pick(GdsAnd, GdsAndRtn);
    case AtomicOp::Or: return pick(GdsOr, GdsOrRtn);
    case AtomicOp::Xor: return pick(GdsXor, GdsXorRtn);
    default: return inst.Opcode();
    }
}

}  // namespace

// The value a counter step or a returning operation gives back is read by the projection that follows it, whose
// register and channel the word writes at once, as a buffer atomic does.
const ScInst* VliwAssembler::ImageFetchResult(const ScInst& inst) {
    // Declarations between them write no word.
    const auto writesNoWord = [](const ScInst& between) {
        return !between.IsLinked() || (between.HasFlag(InstFlag::Pseudo) && !between.HasOpFlag(OpFlag::Project) &&
                                       !WritesRegister(between) && between.NumSrcs() == 0);
    };
    const ScInst* next = inst.next;
    while (next && next->block == inst.block && writesNoWord(*next)) {
        next = next->next;
    }
    for (const ScInst* reader = next; reader && reader->block == inst.block; reader = reader->next) {
        if (reader->IsLinked() && reader->HasOpFlag(OpFlag::Project) && reader->GetOperandDef(1) == &inst &&
            WritesRegister(*reader)) {
            // Something between them could hold what the early write destroys.
            const int channels = inst.opInfo->Category() == OpCategory::Gds64 ? 2 : 1;
            if (reader != next || reader->writeMask.Written().Count() != channels) {
                compiler.Abort(ScStatus::OperandNotEncodable);
            }
            return reader;
        }
    }
    return nullptr;
}

void VliwAssembler::EmitImageFetch(ScInst& inst) {
    const vliw::VliwFieldAccessors& f = *fields_;
    // A generation without the word's fields would write a word that is zero but for its filler.
    if (vliw::VliwFieldRowOf(vliw::VliwField::ImgOpcode).Width(f.Generation()) == 0) {
        RefuseInstruction(inst);
    }
    const IrOp op = inst.Opcode();
    const int32_t hw = HwOpcode(GdsAccessOpcode(inst));
    const ScInst* source = inst.NumSrcs() >= 1 ? inst.GetOperandDef(1) : nullptr;
    if (hw < 0 || !source) {
        RefuseInstruction(inst);
    }
    clauseKind = NextClauseKind(clauseKind, inst);
    fetchPending = 1;
    fetchWord = {};
    uint32_t* w = fetchWord.w;
    f.SetFetchWord3(w, vliw::kFetchWord3Filler);
    f.SetImgDstChan(w, kNoChannel);
    f.SetImgDstChan1(w, kNoChannel);
    f.SetImgDstChan2(w, kNoChannel);
    f.SetImgDstChan3(w, kNoChannel);
    f.SetImgSrcGpr(w, static_cast<uint32_t>(DestRegister(*source)));
    if (const std::optional<uint32_t> kind = RegisterKindCode(*source)) {
        f.SetImgSrcKind(w, *kind);
    }

    if (IsCounterStep(inst)) {
        f.SetImgOpcode(w, static_cast<uint32_t>(hw));
        f.SetImgResourceId(w, static_cast<uint32_t>(inst.Payload().resource.number));
        f.SetImgReturns(w, 1);
        f.SetImgLaneSteps(w, 1);
        f.SetImgSrcSelX(w, kUnread);
        f.SetImgSrcSelY(w, static_cast<uint32_t>(inst.GetSrcSwizzleComp(1, 1)));
        f.SetImgSrcSelZ(w, kUnread);
        // The value before the step goes to its reader's register and channel; with no reader the word only steps.
        if (const ScInst* result = ImageFetchResult(inst)) {
            f.SetImgDstChan(w, static_cast<uint32_t>(result->writeMask.Written().First()));
            f.SetImgDstKind(w, 0);
            f.SetImgDstGpr(w, static_cast<uint32_t>(DestRegister(*result)));
        }
        return;
    }

    if (op == IrOp::StoreTessFactor) {
        f.SetImgSrcSelX(w, static_cast<uint32_t>(inst.GetSrcSwizzleComp(1, 0)));
        f.SetImgSrcSelY(w, static_cast<uint32_t>(inst.GetSrcSwizzleComp(1, 1)));
        f.SetImgSrcSelZ(w, kUnread);
        if (inst.Payload().memory.writesSecondPair) {
            EmitIndexedImageFetch(inst, fetchWord);
        }
        return;
    }

    if (inst.HasOpFlag(OpFlag::GdsRead, OpFlag::GdsWrite, OpFlag::GdsReturn)) {
        EmitGdsAccess(inst);
        return;
    }
    f.SetImgOpcode(w, static_cast<uint32_t>(hw));
    f.SetImgSrcSelX(w, SourceSelect(inst, 0));
    f.SetImgSrcSelY(w, SourceSelect(inst, 1));
    f.SetImgSrcSelZ(w, SourceSelect(inst, 2));
    const ScInst* d = WritesRegister(inst) ? &inst : ImageFetchResult(inst);
    if (!d) {
        return;
    }
    f.SetImgResourceId(w, static_cast<uint32_t>(inst.Payload().resource.number));
    f.SetImgDstGpr(w, static_cast<uint32_t>(DestRegister(*d)));
    if (const std::optional<uint32_t> kind = RegisterKindCode(*d)) {
        f.SetImgDstKind(w, *kind);
    }
    // A dword comes back into one channel; a mask of more keeps none.
    if (const std::optional<uint32_t> channel = SingleWrittenChannel(*d)) {
        f.SetImgDstChan(w, *channel);
    }
}

// An access of the share's memory: the source's x holds the address, its y the data. A read gives the
// dword into its own register; an operation that returns gives the dword before it to the projection that follows,
// as a counter step does. Reads and writes of bytes and halves lie within a dword. A pair's datum is y and z, and the
// value before it comes back into two channels; a pair's compare or masked or, whose two data no register holds with
// the address, has no word.
void VliwAssembler::EmitGdsAccess(ScInst& inst) {
    const vliw::VliwFieldAccessors& f = *fields_;
    uint32_t* w = fetchWord.w;
    const bool read = inst.HasOpFlag(OpFlag::GdsRead);
    const bool pair = inst.opInfo->Category() == OpCategory::Gds64;
    if (!WritesRegister(*inst.GetOperandDef(1))) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    f.SetImgOpcode(w, static_cast<uint32_t>(HwOpcode(GdsAccessOpcode(inst))));
    f.SetImgLaneSteps(w, 1);
    f.SetImgSrcSelX(w, SourceSelect(inst, 0));
    f.SetImgSrcSelY(w, read ? kNoChannel : SourceSelect(inst, 1));
    if (pair) {
        // The translation packs the datum with the address; data it could not pack stay sources of their own.
        if (!read && inst.NumSrcs() != 1) {
            RefuseInstruction(inst);
        }
        f.SetImgPair(w, 1);
        f.SetImgSrcSelZ(w, read ? kNoChannel : SourceSelect(inst, 2));
        const ScInst* result = read ? &inst : ImageFetchResult(inst);
        if (!result || !WritesRegister(*result)) {
            return;
        }
        const ChannelFlags written = result->writeMask.Written();
        if (written.Count() != 2) {
            compiler.Abort(ScStatus::OperandNotEncodable);
        }
        // The low dword into the lower channel.
        uint32_t channels[2] = {};
        int n = 0;
        for (const int c : written) {
            channels[n++] = static_cast<uint32_t>(c);
        }
        f.SetImgReturns(w, 1);
        f.SetImgDstGpr(w, static_cast<uint32_t>(DestRegister(*result)));
        f.SetImgDstKind(w, 0);
        f.SetImgDstChan(w, channels[0]);
        f.SetImgDstChan1(w, channels[1]);
        return;
    }
    // A compare takes the compared value in y and the new one in z, a masked or the mask in y and the bits in z.
    const bool twoData = inst.Is(IrOp::GdsCompareStore, IrOp::GdsCompareExchange, IrOp::GdsMaskOr, IrOp::GdsMaskOrRtn,
                                 IrOp::GdsCompareStoreF32, IrOp::GdsCompareExchangeF32);
    f.SetImgSrcSelZ(w, twoData ? SourceSelect(inst, 2) : kNoChannel);
    const ScInst* result = read ? &inst : ImageFetchResult(inst);
    if (!result || !WritesRegister(*result)) {
        // A read that no register takes, or an operation whose old value nothing reads.
        return;
    }
    const std::optional<uint32_t> channel = SingleWrittenChannel(*result);
    if (!channel || *channel == kNoChannel) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    f.SetImgReturns(w, 1);
    f.SetImgDstGpr(w, static_cast<uint32_t>(DestRegister(*result)));
    f.SetImgDstKind(w, 0);
    f.SetImgDstChan(w, *channel);
}

// A store that each control point of a patch makes of its own factor runs once for each of them, the lanes of the
// point whose number the source's w holds alone active: an ALU clause that pushes and leaves those lanes, the word in
// a fetch clause of its own, and a pop.
void VliwAssembler::EmitIndexedImageFetch(ScInst& inst, const vliw::VliwWord128& word) {
    const vliw::VliwFieldAccessors& f = *fields_;
    const uint32_t select = f.GetAt(256, word.w);
    const int32_t count = Cfg().tessellation.cpOutCount;
    if (count <= 0) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        vliw::VliwWord64 alu;
        f.SetSrc0Sel(alu.w, select);
        f.SetSrc0Chan(alu.w, static_cast<uint32_t>(SrcSwizzleComp(inst, 1, kChannelW)));
        f.SetSrc1Sel(alu.w, vliw::VliwSelect::kLiteral);
        f.SetSrc1Chan(alu.w, 0);
        f.SetDstGpr(alu.w, 0);
        f.SetDstChan(alu.w, 0);
        f.SetWriteMask(alu.w, 0);
        f.SetAluOpcode(alu.w, static_cast<uint32_t>(HwOpcode(IrOp::PredSetEqI32)));
        f.SetUpdatePred(alu.w, 1);
        f.SetUpdateExecMask(alu.w, 1);
        f.SetLast(alu.w, 1);
        main_.alu->Append(alu);
        main_.alu->Append({{static_cast<uint32_t>(i), 0}});

        AddCfStackDepth(PushCost(), true);
        vliw::VliwWord64 clause;
        f.SetClauseOpcode(clause.w, static_cast<uint32_t>(vliw::VliwClauseOp::AluPushBefore));
        f.SetClauseAddr(clause.w, aluClauseStart);
        f.SetClauseCount(clause.w, 1);
        f.SetClauseBarrier(clause.w, 1);
        aluClauseStart += 2;
        cfTargetPending.Clear();
        main_.cf->Append(clause);

        clauseLastItem += 1;
        main_.fetch->Append(word);
        clauseKind = VliwClauseKind::kIndexedImage;
        FlushClause();
        EmitPopWord();
    }
    fetchPending = 0;
}

}  // namespace yub::sc
