// Loads of constant buffers and of the shader's memory areas (scratch arrays, persistent and global memory), and the
// waits for the acknowledgement of memory writes.

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/core/option.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/vliw/emit/vliw_assembler.h"
#include "compiler/vliw/isa/cf_ops.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "compiler/vliw/target/vliw_target.h"
#include "support/not_built.h"

namespace yub::sc {

namespace {

// Constant buffer b is fetched as buffer b + 128.
constexpr uint32_t kFirstConstantFetchBuffer = 128;
constexpr uint32_t kIndexedFetchType = 2;
constexpr uint32_t kVectorBytesLessOne = 15;
// Memory-read and memory-export words count elements of (element size + 1) dwords: scratch and persistent memory
// in elements of four dwords, global memory, whose index is the dword of a view's word, in single dwords.
constexpr uint32_t kElementSize = 3;
constexpr uint32_t kDwordElementSize = 0;

}  // namespace

void VliwAssembler::EmitWaitAck() {
    vliw::VliwWord64 word;
    fields_->SetCfOpcode(word.w, fields_->CfOpcodeFor(vliw::VliwCfRole::WaitAck));
    fields_->SetCfAddr(word.w, 0);
    SetCfBit31(word.w);
    fields_->SetCfCount(word.w, 0);
    AppendCfWord(word);
}

uint32_t VliwAssembler::ArrayOffset(const ScInst& inst) {
    return inst.Payload().memory.hasOffset ? static_cast<uint32_t>(std::max(inst.Payload().memory.offset, 0)) : 0;
}

uint32_t VliwAssembler::ArrayBase(uint32_t n) {
    return n == 0 ? 0 : arrayTotals.AtOneBased(n);
}

uint32_t VliwAssembler::ArrayLength(uint32_t n) const {
    const ScCfg& cfg = Cfg();
    if (n < cfg.scratchBuffers.Count()) {
        return static_cast<uint32_t>(std::max(cfg.scratchBuffers.Get(n).size, 0));
    }
    if (cfg.spillBase && static_cast<int32_t>(n) == cfg.spillBase->DstNumber()) {
        return static_cast<uint32_t>(std::max({cfg.spillSlotsUsed, cfg.spillBaseSlots, 0}));
    }
    return 0;
}

bool VliwAssembler::IndexesThroughRegister(const ScInst& index) {
    return index.HasDst() && IsRegisterKind(index.DstKind()) && !index.Is(IrOp::Undefined);
}

uint32_t VliwAssembler::ConstantIndexOf(const ScInst& index) const {
    // A spill slot is the element of its number. Slots are declarations, which write no destination, so only
    // their kind tells them apart.
    if (index.Is(IrOp::SpillSlot) && index.DstKind() == OperandKind::ScratchSlot) {
        return static_cast<uint32_t>(index.DstNumber());
    }
    if (index.IsLiteralChannel(0)) {
        return index.LiteralBits(0);
    }
    // An index that the program never wrote may be any element: the first.
    if (index.Is(IrOp::Undefined)) {
        return 0;
    }
    return static_cast<uint32_t>(index.Payload().immediate);
}

void VliwAssembler::EmitConstantLoad(ScInst& inst) {
    if (inst.Is(IrOp::LoadIndexed) && !IsFirstGenChip()) {
        EmitMemoryReadWord(inst);
    } else {
        EmitMemoryRead(inst);
    }
}

void VliwAssembler::EmitIndexedLoad(ScInst& inst) {
    EmitConstantLoad(inst);
}

void VliwAssembler::EmitMemoryRead(ScInst& inst) {
    const vliw::VliwFieldAccessors& f = *fields_;
    const ScInst* memory = inst.GetOperandDef(1);
    ScInst* index = inst.GetOperandDef(2);
    if (!memory || !index) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    switch (memory->DstKind()) {
    case OperandKind::Scratch: EmitScratchReadExport(inst, *memory, *index); return;
    case OperandKind::PersistentMemory:
    case OperandKind::GlobalMemory:
        // Reads and writes of these areas would share an export opcode, and a read's types are those of
        // acknowledged writes: the first generation cannot read them, so the compile fails.
        RefuseInstruction(inst);
    case OperandKind::ControlFlowIndex:
        // The buffer that the index register selects would have to be named in a field that neither generation
        // has: the word would read buffer 128 whatever the index.
        RefuseInstruction(inst);
    case OperandKind::ConstBuffer: break;
    default:
        // A load of another memory kind has no word.
        RefuseInstruction(inst);
    }
    clauseKind = NextClauseKind(clauseKind, inst);

    uint32_t* w = fetchWord.w;
    fetchPending = 1;
    fetchWord = {};
    f.SetFetchWord3(w, vliw::kFetchWord3Filler);
    const int32_t hw = HwOpcode(IrOp::LoadConstant);
    if (hw < 0) {
        RefuseInstruction(inst);
    }
    f.SetVtxFetchOpcode(w, static_cast<uint32_t>(hw));
    // An index that a copy left behind is read where the copy read it.
    int channel = inst.GetSrcSwizzleComp(2, 0) & 3;
    const ScInst* source = index;
    if (!index->IsLinked()) {
        if (ScInst* live = ScInst::FindDefThroughCopies(index, channel)) {
            source = live;
        }
    }
    f.SetVtxSrcGpr(w, NamedRegister(*source));
    uint32_t mode = 0;
    f.SetVtxSrcRel(w, SourceRelMode(inst, 2, mode, clauseIndexFlag) ? 1 : 0);
    f.SetVtxSrcSelX(w, static_cast<uint32_t>(channel) & 3);
    SetFetchRun(w, true, kVectorBytesLessOne);
    f.SetVtxUseConstFields(w, 1);
    const auto buffer = static_cast<uint32_t>(memory->DstNumber());
    fetchBufferMask |= 1u << (buffer & 31);
    f.SetVtxBufferId(w, buffer + kFirstConstantFetchBuffer);
    f.SetVtxOffset(w, 0);
    const int32_t dst = DestRegister(inst);
    if (dst < 0) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    f.SetVtxDstGpr(w, static_cast<uint32_t>(dst));
    f.SetVtxDstSelX(w, FetchDstSelect(inst, 0));
    f.SetVtxDstSelY(w, FetchDstSelect(inst, 1));
    f.SetVtxDstSelZ(w, FetchDstSelect(inst, 2));
    f.SetVtxDstSelW(w, FetchDstSelect(inst, 3));
    f.SetVtxFetchType(w, kIndexedFetchType);
    if (inst.HasFlag(InstFlag::FeedsFetch)) {
        fetchFlag = 1;
    }
    if (target.MarksUsedConstants() && static_cast<int32_t>(buffer) == target.DefaultConstantBuffer()) {
        MarkAddedConstantUsed(inst, *index);
    }
}

// A load whose index adds a known constant to a value reads that constant's neighbourhood: the constant is marked in
// the stage's indexed-use set (0 when the index adds none).
void VliwAssembler::MarkAddedConstantUsed(const ScInst& inst, const ScInst& index) {
    uint32_t added = 0;
    if (index.Is(IrOp::AddI32)) {
        const int channel = inst.GetSrcSwizzleComp(2, 0);
        for (int k = 1; k <= index.NumSrcs() && channel <= 3; ++k) {
            const ScInst* term = index.GetOperandDef(k);
            const int c = index.GetSrcSwizzleComp(k, channel);
            if (term && c <= 3 && term->IsLiteralChannel(c)) {
                added = term->LiteralBits(c);
                break;
            }
        }
    }
    if (added < vliw::VliwSelect::kConstantFileSize) {
        compiler.MarkStageIndexedUsed(static_cast<int32_t>(added));
    }
}

// The element of a memory export: at the array base plus the index register's x (the type's indexed form) or plus the
// constant index; the component mask names the channels the instruction writes.
void VliwAssembler::SetExportElement(uint32_t* w, const ScInst& inst, const ScInst& index, uint32_t base, uint32_t type,
                                     uint32_t rwGpr) {
    const vliw::VliwFieldAccessors& f = *fields_;
    if (IndexesThroughRegister(index)) {
        f.SetExpIndexGpr(w, static_cast<uint32_t>(RegisterOfDef(inst, 2)));
        f.SetExpType(w, type | static_cast<uint32_t>(vliw::VliwMemExportType::WriteIndexed));
        f.SetExpArrayBase(w, base);
    } else {
        f.SetExpIndexGpr(w, 0);
        f.SetExpType(w, type);
        f.SetExpArrayBase(w, base + ConstantIndexOf(index));
    }
    f.SetExpRwGpr(w, rwGpr);
    uint32_t mask = 0;
    for (int c : inst.writeMask.Written()) {
        mask |= 1u << c;
    }
    f.SetExpCompMask(w, mask);
}

// The first generation reads scratch memory (the reloads of spilled values among others) through an export word in
// the control-flow stream: it ends the open clause, and the element lands in the written channels of the destination.
void VliwAssembler::EmitScratchReadExport(ScInst& inst, const ScInst& memory, const ScInst& index) {
    const vliw::VliwFieldAccessors& f = *fields_;
    if (clauseKind != VliwClauseKind::kNone) {
        FlushClause();
    }
    vliw::VliwWord64 word;
    uint32_t* w = word.w;
    f.SetExpBarrier(w, 1);
    f.SetExpOpcode(w, static_cast<uint32_t>(vliw::VliwCfOp::ScratchRead));
    const uint32_t base = ArrayBase(static_cast<uint32_t>(std::max(memory.DstNumber(), 0))) + ArrayOffset(inst);
    f.SetExpArraySize(w, arrayTotal - 1);
    const int32_t dst = DestRegister(inst);
    if (dst < 0) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    SetExportElement(w, inst, index, base, static_cast<uint32_t>(vliw::VliwMemReadExportType::Read),
                     static_cast<uint32_t>(dst));
    f.SetExpElemSize(w, kElementSize);
    cfTargetPending.Clear();
    main_.cf->Append(word);
}

void VliwAssembler::EmitMemoryReadWord(ScInst& inst) {
    const vliw::VliwFieldAccessors& f = *fields_;
    const ScInst* memory = inst.GetOperandDef(1);
    const ScInst* index = inst.GetOperandDef(2);
    if (!memory || !index) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    const OperandKind kind = memory->DstKind();
    if (kind != OperandKind::Scratch && kind != OperandKind::PersistentMemory && kind != OperandKind::GlobalMemory) {
        RefuseInstruction(inst);
    }
    uint32_t* w = fetchWord.w;
    clauseKind = NextClauseKind(clauseKind, inst);
    fetchPending = 1;
    fetchWord = {};
    f.SetFetchWord3(w, vliw::kFetchWord3Filler);
    f.SetMrdInst2(w);
    f.SetMrdElemSize(w, kind == OperandKind::GlobalMemory ? kDwordElementSize : kElementSize);
    uint32_t base = 0;
    if (kind == OperandKind::Scratch) {
        f.SetMrdOp0(w);
        base = ArrayBase(static_cast<uint32_t>(memory->DstNumber())) + ArrayOffset(inst);
        f.SetMrdArraySize(w, arrayTotal - 1);
    } else if (kind == OperandKind::PersistentMemory) {
        f.SetMrdOp1(w);
        f.SetMrdArraySize(w, static_cast<uint32_t>(Cfg().persistentSize));
    } else {
        f.SetMrdOp2(w);
        f.SetMrdArraySize(w, 0);
    }
    f.SetMrdUncached(w, 1);
    if (IndexesThroughRegister(*index)) {
        f.SetMrdIndexed(w, 1);
        f.SetMrdSrcGpr(w, static_cast<uint32_t>(RegisterOfDef(inst, 2)));
        f.SetMrdArrayBase(w, base);
    } else {
        f.SetMrdIndexed(w, 0);
        f.SetMrdSrcGpr(w, 0);
        f.SetMrdArrayBase(w, base + ConstantIndexOf(*index));
    }
    f.SetMrdW0Bits13(w, 1);
    uint32_t mode = 0;
    f.SetMrdSrcRel(w, SourceRelMode(inst, 2, mode, clauseIndexFlag) ? 1 : 0);
    f.SetMrdSrcSelX(w, static_cast<uint32_t>(inst.GetSrcSwizzleComp(2, 0)) & 3);
    f.SetMrdBurstCount(w, 0);
    const int32_t dst = DestRegister(inst);
    if (dst < 0) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    f.SetMrdDstGpr(w, static_cast<uint32_t>(dst));
    f.SetMrdDstRel(w, SourceRelMode(inst, 0, mode, clauseIndexFlag) ? 1 : 0);
    f.SetMrdDstSelX(w, FetchDstSelect(inst, 0));
    f.SetMrdDstSelY(w, FetchDstSelect(inst, 1));
    f.SetMrdDstSelZ(w, FetchDstSelect(inst, 2));
    f.SetMrdDstSelW(w, FetchDstSelect(inst, 3));
    const uint32_t components = FetchComponentCount(f.MrdDstSelX(w), f.MrdDstSelY(w), f.MrdDstSelZ(w), f.MrdDstSelW(w));
    f.SetMrdDataFormat(
        w, kind == OperandKind::GlobalMemory ? VliwDataFormatForComponents(components) : vliw::VliwDataFormat::k32x4);
    f.SetMrdNumFormatAll(w, 0);
    f.SetMrdFormatCompAll(w, 0);
    f.SetMrdSrfModeAll(w, 0);
    f.SetMrdEndianSwap(w, 0);
    f.SetMrdW2Bit19(w, 1);
    if (inst.HasFlag(InstFlag::FeedsFetch)) {
        fetchFlag = 1;
    }
    // A target that wants a read of one dword into x marked would need a field that neither word layout has.
    if (kind == OperandKind::GlobalMemory && target.WantsSingleChannelFlag() && VliwSingleChannelFromX(inst)) {
        RefuseInstruction(inst);
    }
}

void VliwAssembler::EmitIndexedWrite(ScInst& inst) {
    EmitMemoryWrite(inst);
}

// A store names its array in its own destination: the kind of the memory area and the array's number.
void VliwAssembler::EmitMemoryWrite(ScInst& inst) {
    const vliw::VliwFieldAccessors& f = *fields_;
    const OperandKind kind = inst.DstKind();
    const ScInst* value = inst.GetOperandDef(1);
    const ScInst* index = inst.GetOperandDef(2);
    if (kind != OperandKind::Scratch && kind != OperandKind::PersistentMemory && kind != OperandKind::GlobalMemory) {
        // A store into another memory kind has no export word.
        RefuseInstruction(inst);
    }
    if (!value || !index) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    if (clauseKind != VliwClauseKind::kNone) {
        FlushClause();
    }
    vliw::VliwWord64 word;
    uint32_t* w = word.w;
    f.SetExpBarrier(w, 1);
    uint32_t base = 0;
    const auto number = static_cast<uint32_t>(std::max(inst.DstNumber(), 0));
    // One element a store, but for a store of the inputs: the run of registers they arrive in, one element each.
    const bool storesInputs = kind == OperandKind::Scratch && number < Cfg().scratchBuffers.Count() &&
                              Cfg().scratchBuffers.Get(number).holdsInputs;
    f.SetExpBurstCount(w, storesInputs ? static_cast<uint32_t>(std::max(inst.Payload().immediate, 0)) : 0);
    switch (kind) {
    case OperandKind::Scratch:
        f.SetExpOpcode(w, static_cast<uint32_t>(vliw::VliwCfOp::ScratchWrite));
        base = ArrayBase(number) + ArrayOffset(inst);
        f.SetExpArraySize(w, arrayTotal - 1);
        break;
    case OperandKind::PersistentMemory:
        f.SetExpOpcode(w, f.CfOpcodeFor(vliw::VliwCfRole::MemoryExport));
        f.SetExpArraySize(w, Cfg().persistentSize);
        break;
    default:
        f.SetExpOpcode(w, static_cast<uint32_t>(vliw::VliwCfOp::GlobalWrite));
        f.SetExpArraySize(w, 0);
        if (compiler.IsFlagOn(Option::ValidPixelModeForScatter)) {
            f.SetExpValidPixelMode(w, 1);
            f.SetExpWholeQuadMode(w, 0);
        }
        break;
    }
    // A store asks for its acknowledgement when a later read waits for it; the client may ask it of every one.
    const bool ack = inst.HasFlag(InstFlag::WaitAfter) ||
                     (target.ForcesExportAck() && compiler.IsFlagOn(Option::WriteAckWorkaround));
    if (inst.HasFlag(InstFlag::WaitBefore)) {
        if (clauseKind != VliwClauseKind::kNone) {
            FlushClause();
        }
        EmitWaitAck();
    }
    const uint32_t reg = NamedRegister(*value);
    using Type = vliw::VliwMemExportType;
    SetExportElement(w, inst, *index, base, static_cast<uint32_t>(ack ? Type::WriteAck : Type::Write), reg);
    // Channel c of a global store lands at dword index + c; a burst of global stores writes whole elements of four
    // dwords from its constant index on, which is a multiple of four.
    const uint32_t burst = kind == OperandKind::GlobalMemory ? BurstCountOf(inst, static_cast<int32_t>(reg)) : 0;
    if (burst > 0) {
        f.SetExpBurstCount(w, burst);
        f.SetExpArrayBase(w, f.ExpArrayBase(w) / kNumChannels);
    }
    f.SetExpElemSize(w, kind == OperandKind::GlobalMemory && burst == 0 ? kDwordElementSize : kElementSize);
    if (kind == OperandKind::Scratch) {
        VliwExportFacts& facts = target.ExportFacts();
        facts.scratchExtent = std::max(facts.scratchExtent, base + ArrayLength(number));
    }
    cfTargetPending.Clear();
    main_.cf->Append(word);
    if (inst.HasFlag(InstFlag::WaitAfter)) {
        EmitAckSequence();
    }
}

void VliwAssembler::EmitAckSequence() {
    if (!(Cfg().ackSequence && compiler.IsFlagOn(Option::UavSyncWorkaround)) &&
        !compiler.IsFlagOn(Option::UavSyncLastInstructionWorkaround)) {
        return;
    }
    EmitWaitAck();
    VliwExportFacts& facts = target.ExportFacts();
    if (exportArrayBase < 0) {
        // Past every array, not only past those written so far: a store emitted later may write the array that
        // begins at the extent reached now, and the sequence's writes would land in it.
        exportArrayBase = static_cast<int32_t>(std::max(facts.scratchExtent, arrayTotal));
        facts.scratchExtent = static_cast<uint32_t>(exportArrayBase) + 2;
    }
    const vliw::VliwFieldAccessors& f = *fields_;
    vliw::VliwWord64 word;
    uint32_t* w = word.w;
    f.SetExpOpcode(w, static_cast<uint32_t>(vliw::VliwCfOp::ScratchWrite));
    f.SetExpArraySize(w, 1);
    f.SetExpIndexGpr(w, 0);
    f.SetExpRwGpr(w, 0);
    f.SetExpCompMask(w, 1);
    f.SetExpElemSize(w, kElementSize);
    f.SetExpType(w, static_cast<uint32_t>(vliw::VliwMemExportType::Write));
    f.SetExpArrayBase(w, static_cast<uint32_t>(exportArrayBase));
    main_.cf->Append(word);
    f.SetExpType(w, static_cast<uint32_t>(vliw::VliwMemExportType::WriteAck));
    f.SetExpArrayBase(w, static_cast<uint32_t>(exportArrayBase) + 1);
    main_.cf->Append(word);
}

void VliwAssembler::EmitFenceOrTimer(ScInst& inst) {
    // A fence that orders memory writes waits for their acknowledgement; timers are read by the ALU words.
    if (!inst.Is(IrOp::Fence) || !inst.Payload().sync.Has(SyncFlag::GlobalMemory)) {
        return;
    }
    if (clauseKind != VliwClauseKind::kNone) {
        FlushClause();
        ForgetResults();
    }
    EmitWaitAck();
}

}  // namespace yub::sc
