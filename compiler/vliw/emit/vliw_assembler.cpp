// The assembler object, its program start, block and instruction-list emission and the clause breaks.

#include "compiler/vliw/emit/vliw_assembler.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/include/compile_output.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/vliw/isa/cf_ops.h"
#include "compiler/vliw/isa/select_codes.h"
#include "compiler/vliw/regalloc/group_forwarding.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "compiler/vliw/target/vliw_target.h"
#include "support/not_built.h"

namespace yub::sc {

using vliw::VliwWord64;

VliwAssembler::VliwAssembler(ScCompiler& compiler, VliwTarget& target)
    : compiler(compiler),
      target(target),
      loopExitLists(compiler.GetPassArena()),
      loopStartStack(compiler.GetPassArena()),
      predSelStack(compiler.GetPassArena()),
      ifStack(compiler.GetPassArena()),
      jumpTableStack(compiler.GetPassArena()),
      jumpTableEndStack(compiler.GetPassArena()),
      cfTargetPending(compiler.GetPassArena()),
      literalPatchList(compiler.GetPassArena()),
      openStructures(compiler.GetPassArena()),
      callSites(compiler.GetPassArena()),
      subroutineNeeds(compiler.GetPassArena()),
      fetchBufferOwners(compiler.GetPassArena()) {}

ScCfg& VliwAssembler::Cfg() const {
    return compiler.GetCfg();
}

const VliwOpcodeRow& VliwAssembler::RowOf(IrOp op) const {
    return target.OpcodeRow(op);
}

bool VliwAssembler::IsFirstGenChip() const {
    const uint32_t chip = target.ChipValue();
    return chip >= 1 && chip <= 4;
}

void VliwAssembler::SetupStage() {
    Init();
    BeginProgram();
}

void VliwAssembler::Init() {
    Arena& arena = compiler.GetPassArena();
    const ScCfg& cfg = compiler.GetCfg();
    // The arrays lie one after the other, in the order of their numbers: entry n holds the end of array n.
    arrayTotals.Init(arena);
    uint32_t end = 0;
    for (uint32_t n = 0; n < cfg.scratchBuffers.Count(); ++n) {
        end += static_cast<uint32_t>(std::max(cfg.scratchBuffers.Get(n).size, 0));
        arrayTotals.PushBack(end);
    }
    arrayTotal = ArrayBase(cfg.scratchBuffers.Count()) + (cfg.spillBase ? ArrayLength(cfg.scratchBuffers.Count()) : 0);
    // Scratch reads and writes bound their element by the whole scratch area.
    if (arrayTotal > target.ScratchElementLimit()) {
        compiler.Abort(ScStatus::OutOfSharedMemory);
    }
    main_ = {arena.New<VliwWordBuffer>(arena), arena.New<VliwWordBuffer>(arena), arena.New<VliwFetchWordBuffer>(arena)};
    if (compiler.Stage() == ShaderStage::Geometry) {
        second_ = {arena.New<VliwWordBuffer>(arena), arena.New<VliwWordBuffer>(arena),
                   arena.New<VliwFetchWordBuffer>(arena)};
    }
    cfStackMax = cfStackDepth = cfStackDepthLocal = cfStackBase = cfStackDepthMax = cfStackDepthMaxSaved = 0;
    cfStackExtraMax = 0;
    predSelStack.PushBack(0);
    literalCount = 0;
    for (VliwLiteral& entry : literal) {
        entry.special = 0;
    }
    fields_ = &target.CreateFieldAccessors();
    // Derivatives taken through the LDS leave no derivative behind, only the slot that they claimed.
    pixelFlags = compiler.Stage() == ShaderStage::Pixel && compiler.IsFlagOn(Option::MarkPixelFetches) &&
                 cfg.scratchLoweringOffset < 0;
    for (ScBlock* block : cfg.Blocks()) {
        for (const ScInst* inst : block->Insts()) {
            if (inst->HasOpFlag(OpFlag::Derivative) || inst->HasOpFlag(OpFlag::NeedsQuad)) {
                pixelFlags = false;
            }
        }
    }
}

void VliwAssembler::BeginProgram() {
    main_.alu->Clear();
    main_.cf->Clear();
    cfTargetPending.Clear();
    literalPatchList.Clear();
    clauseKind = VliwClauseKind::kNone;
    fetchSubroutineCalled = 0;
    clauseLastAluWord = -1;
    clauseLastItem = -1;
    slotMask = 0;
    scalarHoldsVectorOp = 0;
    fetchPending = 0;
    fetchFlag = clauseIndexFlag = 0;
    sawOpcode350 = 0;
    firstGroupRemovable = 0;
    kcacheMode.fill(0);
    kcacheIndex.fill(0);
    for (VliwLiteral& entry : literal) {
        entry.special = 0;
    }
    constReadCount = 0;
    exportCfIndex.fill(-1);
    parameterCounter = 0;
    cfStackMax = cfStackDepth = cfStackDepthLocal = cfStackBase = cfStackDepthMax = cfStackDepthMaxSaved = 0;
    cfStackExtraMax = 0;
    hasUnresolvedCall = false;
    clauseWordSet.reset();
    prevClauseWordSet.reset();
    prevResultReg.fill(-1);
    curResultReg.fill(-1);
    predSelStack.Clear();
    predSelStack.PushBack(0);
    loopExitLists.Clear();
    loopStartStack.Clear();
    ifStack.Clear();
    jumpTableStack.Clear();
    jumpTableEndStack.Clear();
    openStructures.Clear();
    extraCallWordDone = false;
    exportArrayBase = -1;
    // A geometry program in which some path may emit no vertex while others do starts with a cut of stream 0.
    if (Cfg().HasFlag(CfgFlag::EmitCountVaries)) {
        const int32_t cut = HwOpcode(IrOp::CutStrip);
        if (cut < 0) {
            compiler.Abort(ScStatus::UnsupportedInstruction);
        }
        VliwWord64 word;
        fields_->SetCfOpcode(word.w, static_cast<uint32_t>(cut));
        fields_->SetCfCond(word.w, 0);
        SetCfBit31(word.w);
        AppendCfWord(word);
    }
    if (compiler.IsFlagOn(Option::InitVertexInputs)) {
        InitVertexInputRegisters();
    }
}

// The fetch program writes only the components that the vertex format has: the others read (0, 0, 0, 1) because
// this clause, ahead of the call of the fetch program, puts those values in every register it loads.
void VliwAssembler::InitVertexInputRegisters() {
    // The declarations lie in the block that starts the program: the entry block, or the one after an empty entry.
    const ScBlock* block = Cfg().entryBlock;
    if (block->IsEmpty() && block->NumSuccs() == 1) {
        block = block->GetSucc(0);
    }
    uint32_t inputs = 0;
    for (const ScInst* inst : block->Insts()) {
        if (!inst->IsLinked() || !inst->HasOpFlag(OpFlag::VertexInput)) {
            continue;
        }
        const int32_t reg = RaPhysReg(Cfg(), *inst);
        if (reg < 0 || reg >= static_cast<int32_t>(vliw::VliwSelect::kRegisterCount)) {
            compiler.Abort(ScStatus::OutOfRegisters);
        }
        for (int c = 0; c < kNumChannels; ++c) {
            VliwWord64 word;
            fields_->SetAluOpcode(word.w, static_cast<uint32_t>(HwOpcode(IrOp::Mov)));
            fields_->SetSrc0Sel(word.w, c == kChannelW ? vliw::VliwSelect::kOne : vliw::VliwSelect::kZero);
            fields_->SetSrc1Sel(word.w, vliw::VliwSelect::kZero);
            fields_->SetDstGpr(word.w, static_cast<uint32_t>(reg));
            fields_->SetDstChan(word.w, static_cast<uint32_t>(c));
            fields_->SetWriteMask(word.w, 1);
            fields_->SetLast(word.w, c == kChannelW ? 1 : 0);
            main_.alu->Append(word);
            ++clauseLastAluWord;
            clauseWordSet.set(static_cast<size_t>(clauseLastAluWord));
        }
        ++clauseLastItem;
        ++inputs;
    }
    if (inputs > 0) {
        clauseKind = VliwClauseKind::kAlu;
        FlushClause();
    }
}

VliwWord64 VliwAssembler::NewCfWord() const {
    return {};
}

void VliwAssembler::AppendCfWord(const VliwWord64& word) {
    cfTargetPending.Clear();
    main_.cf->Append(word);
}

uint32_t VliwAssembler::LabelHere() {
    const uint32_t index = main_.cf->Count();
    ArenaVector<uint32_t>& labels = Context().labels;
    if (labels.Empty() || labels.Back() != index) {
        labels.PushBack(index);
    }
    return index;
}

void VliwAssembler::AddCfStackDepth(int32_t n, bool /*reserve*/) {
    // Both extra reserves that the VLIW targets ask for are two entries.
    constexpr int32_t kReserve = 2;
    cfStackDepth += n;
    cfStackDepthLocal += n;
    cfStackMax = std::max(cfStackMax, cfStackBase + cfStackDepth);
    cfStackDepthMax = std::max(cfStackDepthMax, cfStackDepth);
    cfStackExtraMax = std::max(cfStackExtraMax, kReserve);
}

int32_t VliwAssembler::PushCost() const {
    // A push takes two entries of a 16-lane wave's stack and one of a wider wave's.
    return target.WaveSize() == 16 ? 2 : 1;
}

bool VliwAssembler::CfStackNearFull() const {
    // The stack holds 4 entries of a 64-lane wave and 8 of the narrower ones.
    const int32_t limit = target.WaveSize() == 64 ? 4 : 8;
    return compiler.IsFlagOn(Option::AluStackEntryWorkaround) && cfStackBase + cfStackDepthLocal >= limit - 1;
}

void VliwAssembler::ForgetResults() {
    prevResultReg.fill(-1);
    curResultReg.fill(-1);
}

uint32_t VliwAssembler::EmitPushWord(bool nested) {
    AddCfStackDepth(PushCost(), nested);
    VliwWord64 word;
    fields_->SetCfOpcode(word.w, fields_->CfOpcodeFor(vliw::VliwCfRole::Push));
    SetCfBit31(word.w);
    AppendCfWord(word);
    return main_.cf->Count() - 1;
}

uint32_t VliwAssembler::EmitElseWord() {
    VliwWord64 word;
    fields_->SetCfOpcode(word.w, fields_->CfOpcodeFor(vliw::VliwCfRole::Else));
    SetCfBit31(word.w);
    AppendCfWord(word);
    return main_.cf->Count() - 1;
}

uint32_t VliwAssembler::EmitPopWord() {
    cfStackDepthLocal -= PushCost();
    cfStackDepth -= PushCost();
    VliwWord64 word;
    const uint32_t index = main_.cf->Count();
    fields_->SetCfOpcode(word.w, fields_->CfOpcodeFor(vliw::VliwCfRole::Pop));
    fields_->SetCfPopCount(word.w, 1);
    SetCfBit31(word.w);
    fields_->SetCfAddr(word.w, index + 1);
    AppendCfWord(word);
    return index;
}

uint32_t VliwAssembler::PopLimit(const VliwWord64& word) const {
    // Words of the ALU-clause and export classes pop nothing.
    constexpr uint32_t kMaxPopCount = 7;
    if (CfOpcodeHighBits(word.w) != 0) {
        return 0;
    }
    const uint32_t opcode = fields_->CfOpcode(word.w);
    if (opcode == fields_->CfOpcodeFor(vliw::VliwCfRole::Else)) {
        return 1;
    }
    if (opcode == fields_->CfOpcodeFor(vliw::VliwCfRole::Push) ||
        opcode == fields_->CfOpcodeFor(vliw::VliwCfRole::Pop) || static_cast<int32_t>(opcode) == HwOpcode(IrOp::Jump)) {
        return kMaxPopCount;
    }
    return 0;
}

// Blocks.

void VliwAssembler::PatchCfAddrToNext(uint32_t index) {
    fields_->SetCfAddr((*main_.cf)[index].w, main_.cf->Count());
    cfTargetPending.PushBack(index);
}

void VliwAssembler::EmitBlock(ScBlock& block) {
    if (predSelStack.Back() != 0) {
        SetPredicateSelect(block, predSelStack.Back());
    }
    if (block.NumPreds() > 0 && block.GetPred(0)->IsJumpTable()) {
        PatchCfAddrToNext(jumpTableStack.PopBack());
    }
    if (block.IsAny()) {
        FlushClause();
        wholeQuadMode = 1;
    }
    MarkLastOutput(block);
    block.Emit(Context());
    if (block.IsAny()) {
        FlushClause();
        wholeQuadMode = 0;
    }
    if (block.IsExit()) {
        EmitProgramEnd(false);
        cfStackDepthMaxSaved = cfStackDepthMax;
        cfStackDepthMax = 0;
    }
    if (block.NumSuccs() > 0 && block.GetSucc(0)->IsJumpTableFooter()) {
        jumpTableEndStack.PushBack(EmitJump());
    }
}

// Where writes to a ring are acknowledged, the last of a block's output writes carries the mark that asks for it.
void VliwAssembler::MarkLastOutput(ScBlock& block) {
    const bool geometry = compiler.Stage() == ShaderStage::Geometry;
    if (!compiler.IsFlagOn(Option::UavSyncLastInstructionWorkaround) ||
        !(target.ExportsToRing() || target.ExportsToRingAlt() || geometry)) {
        return;
    }
    for (ScInst* inst : block.InstsReversed()) {
        if (inst->IsLinked() && (geometry ? inst->Is(IrOp::StoreGeometryOutput) : inst->IsExportLike())) {
            inst->SetFlag(InstFlag::LastOutput);
            return;
        }
    }
}

bool VliwAssembler::MoveToBlockEnd(ScBlock& block, ScInst& inst) {
    for (int i = 1; i <= inst.NumSrcs(); ++i) {
        const ScInst* def = inst.GetOperandDef(i);
        if (def &&
            (def->DstKind() == OperandKind::ConstCache || def->DstKind() == OperandKind::ConstCacheLoopIndexed)) {
            return false;
        }
    }
    ScInst* first = nullptr;
    for (ScInst* candidate : block.Insts()) {
        if (candidate->IsLinked() && !candidate->Is(IrOp::Phi)) {
            first = candidate;
            break;
        }
    }
    if (first) {
        for (ScInst* member = first; member;
             member = member->HasFlag(InstFlag::ChainedToNext) ? member->next : nullptr) {
            if (member->HasOpFlag(OpFlag::Fetch)) {
                return false;
            }
        }
        for (ScInst* member = first; member;
             member = member->HasFlag(InstFlag::ChainedToNext) ? member->next : nullptr) {
            member->ClearFlag(InstFlag::GroupStart);
        }
    }
    inst.RemoveFromList();
    block.AppendInst(&inst);
    inst.SetFlag(InstFlag::GroupStart);
    return true;
}

// A read that must see the writes before it waits for their acknowledgement, between clauses.
void VliwAssembler::EmitWaitBefore(const ScInst&, bool leadsGroup) {
    if (!leadsGroup) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    if (clauseKind != VliwClauseKind::kNone) {
        FlushClause();
    }
    EmitWaitAck();
}

// The emitters of work outside the ALU.

void VliwAssembler::EmitUavWrite(ScInst& inst) {
    EmitBufferWrite(inst);
}
void VliwAssembler::EmitScalarUavStore(ScInst& inst) {
    EmitBufferWriteSimple(inst);
}
// Counters, global-data-share accesses and atomics, and tessellation-factor stores are words of the image-fetch form.
void VliwAssembler::EmitGds(ScInst& inst) {
    EmitImageFetch(inst);
}
// The value after a call is the value the subroutine left in its source: the scheduler's preparation makes such an
// instruction the move it stands for, and one that reaches emission otherwise is emitted as that move.
void VliwAssembler::EmitSubrReturn(ScInst& inst) {
    inst.SetOpcode(IrOp::Mov);
    EmitMove(inst);
}

// Instruction lists.

namespace {

ScInst* NextInGroup(ScInst* inst) {
    return inst->HasFlag(InstFlag::ChainedToNext) ? inst->next : nullptr;
}

bool IsAluInst(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::Alu);
}

// The emission statistic that counts the moves left out.
constexpr size_t kRedundantMoveStatistic = 2;

bool GroupHasStartMark(ScInst* leader) {
    for (ScInst* member = leader; member; member = NextInGroup(member)) {
        if (member->IsLinked() && member->HasFlag(InstFlag::GroupStart)) {
            return true;
        }
    }
    return false;
}

// The ALU words the group will take at most, its literal words included.
uint32_t GroupWordCount(const VliwTarget& target, ScInst* leader, uint32_t literalWords) {
    uint32_t words = 0;
    for (ScInst* member = leader; member; member = NextInGroup(member)) {
        if (!member->IsLinked() || !IsAluInst(*member)) {
            continue;
        }
        switch (target.OpcodeRow(member->Opcode()).unitClass) {
        case VliwUnitClass::FourSlots:
        case VliwUnitClass::ChannelPair:
        case VliwUnitClass::Special: words += 4; break;
        case VliwUnitClass::Replicated: words += 3; break;
        default: words += static_cast<uint32_t>(std::max(member->WrittenChannelCount(), 1)); break;
        }
    }
    return std::min<uint32_t>(words, VliwAssembler::kSlotCount) + literalWords;
}

}  // namespace

uint32_t VliwAssembler::NextClauseKind(uint32_t kind, const ScInst& inst) {
    // A buffer's size query is a texture-fetch word, which a vertex clause of the first generation would read as an
    // unknown vertex fetch.
    if (inst.HasOpFlag(OpFlag::TextureUnit) || inst.Is(IrOp::BufferInfo, IrOp::BufferInfoIndexed)) {
        return VliwClauseKind::kTexture;
    }
    // Image-fetch words run in clauses of their own.
    if (inst.HasOpFlag(OpFlag::Gds)) {
        return VliwClauseKind::kImage;
    }
    // Memory-access words run only in vertex clauses, on both generations.
    if (inst.HasOpFlag(OpFlag::VliwLocalRead, OpFlag::VliwLocalWrite)) {
        return VliwClauseKind::kVertex;
    }
    // A read of global memory counts single dwords, and a memory-read word of element size 0 would read as a
    // texture word in a texture clause: it runs in a vertex clause.
    if (inst.Is(IrOp::LoadIndexed) && inst.GetOperandDef(1) &&
        inst.GetOperandDef(1)->DstKind() == OperandKind::GlobalMemory) {
        return VliwClauseKind::kVertex;
    }
    // Constants read through the texture cache run in texture clauses on the first generation as well; their
    // vertex-fetch words carry a fetch type that tells them from the texture words there.
    if (inst.Is(IrOp::LoadImmediateConstant, IrOp::LoadConstant) &&
        compiler.IsFlagOn(Option::FetchConstantsThroughTextureCache)) {
        return VliwClauseKind::kTexture;
    }
    if (inst.HasOpFlag(OpFlag::Fetch)) {
        return IsFirstGenChip() ? VliwClauseKind::kVertex : VliwClauseKind::kTexture;
    }
    if (inst.HasOpFlag(OpFlag::Lds) && inst.Is(IrOp::LoadIndexed, IrOp::StoreIndexed)) {
        return inst.DstKind() == OperandKind::Lds ? VliwClauseKind::kLdsAccess : VliwClauseKind::kVertex;
    }
    if (IsAluInst(inst)) {
        return VliwClauseKind::kAlu;
    }
    return inst.HasFlag(InstFlag::Pseudo) ? kind : VliwClauseKind::kNone;
}

void VliwAssembler::EmitFetchSubroutineCall() {
    VliwWord64 word = NewCfWord();
    fields_->SetCfOpcode(word.w, static_cast<uint32_t>(HwOpcode(IrOp::CallFetchShader)));
    SetCfBit31(word.w);
    AppendCfWord(word);
    AddCfStackDepth(PushCost(), false);
    cfStackDepth -= PushCost();
    cfStackDepthLocal -= PushCost();
    fetchSubroutineCalled = 1;
}

void VliwAssembler::EmitInstList(ScBlock& block, const ScInst* stop) {
    if (compiler.IsFlagOn(Option::ForceFetchShaderCall) && fetchSubroutineCalled == 0) {
        EmitFetchSubroutineCall();
    }
    bool regionOpen = false;
    ScInst* leader = block.FirstInst();
    const ScInst* materialized = nullptr;  // The group whose forwarded reads were last given their copies.
    const bool spillsRegisters = compiler.IsFlagOn(Option::RegisterSpilling);
    while (leader && leader != stop) {
        // Under the register-spilling option, reads of the group before that the allocation marked go through
        // copies of their own, in a group of copies right before their group; the copies read the forwarded results,
        // and the group reads the copies'. Without it the group reads those results from the group before it.
        if (spillsRegisters && leader != materialized && leader->IsLinked() && leader->GroupHasForwardedReads()) {
            materialized = leader;
            ScInst* before = leader->prev;
            VliwMaterializeForwardedReads(leader, compiler);
            leader = before->next;
        }
        // The group runs from its leader along the chain.
        ScInst* last = leader;
        while (last->HasFlag(InstFlag::ChainedToNext) && last->next && block.LastInst() != last && last->next != stop) {
            last = last->next;
        }
        ScInst* after = last == block.LastInst() ? nullptr : last->next;

        // A lone move whose register already holds what it copies needs no code.
        if (!leader->HasFlag(InstFlag::ChainedToNext) && !leader->HasFlag(InstFlag::GroupStart) &&
            !leader->HasFlag(InstFlag::KeepCopy) && leader->IsLinked() && target.IsRedundantMove(*leader, Cfg())) {
            ++Context().statistics[kRedundantMoveStatistic];
            leader = after;
            continue;
        }

        bool breakClause = leader->HasFlag(InstFlag::GroupStart);
        if (!breakClause && (IsAluInst(*leader) || leader->HasFlag(InstFlag::Pseudo))) {
            breakClause = GroupHasStartMark(leader);
        }
        if (!breakClause && clauseKind == VliwClauseKind::kAlu) {
            // The literal words of the group are not known before it is emitted; four literals take two words.
            constexpr uint32_t kMostLiteralWords = 2;
            if (GroupWordCount(target, leader, kMostLiteralWords) + static_cast<uint32_t>(clauseLastAluWord + 1) +
                        predMoveInClause >=
                    kClauseWordLimit ||
                sawKnDest) {
                breakClause = true;
            }
        }
        if (!breakClause) {
            // The words the group adds to a fetch clause, with those that load what a sample's own word has no room
            // for.
            int32_t fetchWords = 0;
            for (ScInst* member = leader; member; member = NextInGroup(member)) {
                if (!member->IsLinked()) {
                    continue;
                }
                const uint32_t kind = NextClauseKind(clauseKind, *member);
                constexpr int32_t kFetchClauseLimit = 8;
                // The clause word counts at most 8 fetches on the first generation and 16 on the second.
                const int32_t vertexClauseLimit = IsFirstGenChip() ? 8 : 16;
                const bool textureClause = kind == VliwClauseKind::kTexture || kind == VliwClauseKind::kLdsAccess ||
                                           kind == VliwClauseKind::kIndexedImage || kind == VliwClauseKind::kImage;
                if (kind == VliwClauseKind::kImage) {
                    fetchWords += 1;
                } else if (textureClause) {
                    fetchWords += static_cast<int32_t>(FetchWordCount(*member));
                }
                const bool ownFetchClause = (kind == VliwClauseKind::kTexture ||
                                             (kind == VliwClauseKind::kLdsAccess && !member->Is(IrOp::StoreIndexed))) &&
                                            FetchesTakeOwnClauses();
                if (RowOf(member->Opcode()).unitClass == VliwUnitClass::Message || kind != clauseKind ||
                    (textureClause && kFetchClauseLimit < clauseLastItem + 1 + fetchWords) || ownFetchClause ||
                    (kind == VliwClauseKind::kVertex && vertexClauseLimit <= clauseLastItem + 1)) {
                    breakClause = true;
                    break;
                }
            }
        }
        if (breakClause) {
            ForgetResults();
            FlushClause();
            // Inside a region of the counter form, what no predicate select can hold back runs on the lanes that
            // the counter lets through, in a region of the stack that a pop closes again.
            if (predSelStack.Back() != 0) {
                bool needsMask = false;
                for (ScInst* member = leader; member; member = NextInGroup(member)) {
                    if (member->IsLinked() && !member->HasFlag(InstFlag::Pseudo) &&
                        (!IsAluInst(*member) || RowOf(member->Opcode()).unitClass == VliwUnitClass::Message)) {
                        needsMask = true;
                    }
                    if (member == last) {
                        break;
                    }
                }
                if (needsMask && !regionOpen) {
                    OpenPredicatedRegion();
                    regionOpen = true;
                } else if (!needsMask && regionOpen) {
                    EmitPopWord();
                    regionOpen = false;
                }
            }
        }
        // From the first instruction that a predicate select holds back, every group of the clause first takes the
        // predicate from the counter again: the predicate-set words of the regions leave it as their test made it.
        for (ScInst* member = leader; member; member = NextInGroup(member)) {
            if (member->IsLinked() && IsAluInst(*member) && member->predicateSelect != 0 &&
                RowOf(member->Opcode()).unitClass != VliwUnitClass::Message) {
                predMoveInClause = 1;
            }
            if (member == last) {
                break;
            }
        }
        if (predMoveInClause) {
            if (!predCopyInst) {
                predCopyInst = NewScratchOp(IrOp::PredRestore, 3);
                ReadScratch(*predCopyInst, 1, 3);
            }
            ClearAluGroup();
            predCopyInst->opInfo->Accept(*predCopyInst, *this);
            FlushAluGroup();
            ++statGeneratedInsts;
        }

        slotWord.fill({});
        slotMask = 0;
        scalarHoldsVectorOp = 0;
        for (ScInst* member = leader; member; member = NextInGroup(member)) {
            if (!member->IsLinked()) {
                continue;
            }
            if (!member->HasFlag(InstFlag::Pseudo)) {
                if (IsEvalOp(member->Opcode())) {
                    // Neither generation has a word that evaluates an attribute at the centroid, a sample or an
                    // offset, and nothing before emission turns the evaluation into interpolations: left out, it
                    // would leave its register as it was.
                    RefuseInstruction(*member);
                }
                if (member->HasFlag(InstFlag::Waits)) {
                    EmitWaitBefore(*member, member == leader);
                }
                member->opInfo->Accept(*member, *this);
                NoteDstUse(*member);
            } else if (member->Is(IrOp::ImmediateConstants)) {
                StoreConstantTable(*member);
            } else if (member->IsLiteralDef()) {
                // A literal of the instruction words is in the words of the groups that read it.
                const auto& components = member->Payload().literal.components;
                if (member->DstKind() != OperandKind::Literal ||
                    std::ranges::any_of(components, [](const LiteralComponent& component) {
                        return component.type == LiteralType::Untyped;
                    })) {
                    RecordConstantDecl(*member);
                }
                NoteDstUse(*member);
            } else if (member->HasOpFlag(OpFlag::Input) && compiler.Stage() == ShaderStage::Pixel) {
                target.RecordSpecialOutput(*member, RaPhysReg(Cfg(), *member));
            } else if (member->HasOpFlag(OpFlag::VertexInput)) {
                RecordInputDecl(*member);
                // The fetch program loads the declared registers when the program calls it, before any reads them.
                if (fetchSubroutineCalled == 0) {
                    EmitFetchSubroutineCall();
                }
            }
            if (member == last) {
                break;
            }
        }
        FlushAluGroup();
        leader = after;
    }
    if (regionOpen) {
        FlushClause();
        EmitPopWord();
    }
    ForgetResults();
}

// On the second generation, while more than 15 waves of a compute program that uses the local memory are in flight,
// every word of a texture clause but a store to the LDS takes a clause of its own. (The LDS reads carry none of the
// access flags that would spare them too.)
bool VliwAssembler::FetchesTakeOwnClauses() {
    constexpr int32_t kMostWavesSharingClauses = 15;
    return target.IsVliwGen5() && compiler.Stage() == ShaderStage::Compute &&
           Cfg().threadGroup.localSizePerThread != 0 && GroupsInFlight() > kMostWavesSharingClauses;
}

void VliwAssembler::OpenPredicatedRegion() {
    const bool counterZero = predSelStack.Back() == 3;
    ScInst* predicate = NewPredicateOp(counterZero ? IrOp::PredSetEqF32 : IrOp::PredSetNeF32);
    ReadScratch(*predicate, 1, 3);
    ReadLiteral(*predicate, 2, 0);
    EmitAluInstAlone(*predicate);
    FlushClause();
    fields_->SetClauseOpcode(main_.cf->Back().w, static_cast<uint32_t>(vliw::VliwClauseOp::AluPushBefore));
    AddCfStackDepth(PushCost(), false);
}

// A vertex input declares the register that the fetch program loads input `immediate` into.
void VliwAssembler::RecordInputDecl(const ScInst& inst) {
    const int32_t reg = RaPhysReg(Cfg(), inst);
    if (reg < 0 || reg >= static_cast<int32_t>(vliw::VliwSelect::kRegisterCount)) {
        compiler.Abort(ScStatus::OutOfRegisters);
    }
    uint32_t mask = 0;
    for (int c = 0; c < kNumChannels; ++c) {
        mask |= inst.writeMask.Writes(c) ? 1u << c : 0u;
    }
    target.AddInputDecl(static_cast<uint32_t>(InterfaceUsage::Generic), static_cast<uint32_t>(inst.Payload().immediate),
                        static_cast<uint32_t>(reg), mask);
}

void VliwAssembler::RecordConstantDecl(const ScInst& inst) {
    VliwExportFacts& facts = target.ExportFacts();
    ++facts.constantDeclCount;
    if (inst.DstKind() != OperandKind::IntLiteral) {
        RecordInstLiterals(inst);
        return;
    }
    // A loop's count, start and step, in x, y and z. Loops name the constant by number and the hardware reads it from
    // its loop-constant file, so the driver must load each.
    if (!inst.IsLiteralChannel(kChannelX)) {
        return;
    }
    const auto number = static_cast<uint32_t>(inst.DstNumber());
    const auto channel = [&](int c) { return inst.IsLiteralChannel(c) ? inst.LiteralBits(c) : 0u; };
    if (number >= ScVliwProgramInfo::kLoopConstantCount ||
        !facts.loopConstants.Append({.number = number,
                                     .count = channel(kChannelX),
                                     .start = static_cast<int32_t>(channel(kChannelY)),
                                     .step = static_cast<int32_t>(channel(kChannelZ))})) {
        compiler.Abort(ScStatus::TooManyIntConstants);
    }
}

void VliwAssembler::StoreConstantTable(const ScInst& inst) {
    const ScCfg& cfg = Cfg();
    const std::span<const uint32_t> words = inst.Payload().inlineData == cfg.immediateConstBuffer.data()
                                                ? cfg.immediateConstBuffer
                                                : std::span<const uint32_t>{};
    if (words.empty()) {
        return;
    }
    if (constantData_.empty()) {
        const auto bytes = static_cast<uint32_t>(words.size_bytes());
        auto* memory = static_cast<uint32_t*>(compiler.AllocateOutput(bytes, compiler.Output().constantDataDescriptor));
        constantData_ = {memory, words.size()};
        compiler.Output().constantData = memory;
        compiler.Output().constantDataSize = bytes;
    }
    // The block has the size of the first table stored; a larger one does not fit it.
    if (words.size() > constantData_.size()) {
        compiler.Abort(ScStatus::Unsupported);
    }
    std::ranges::copy(words, constantData_.begin());
}

bool VliwAssembler::PrevClauseChangesExecMask(const VliwWord64& clauseWord) const {
    if (prevSawKnDest) {
        return true;
    }
    const int32_t n = static_cast<int32_t>(CfAluCount(clauseWord.w));
    const int32_t start = static_cast<int32_t>(main_.alu->Count()) - (clauseLastAluWord + 1) - (n + 1);
    for (int32_t i = n; i >= 0; --i) {
        if (start + i < 0) {
            continue;
        }
        const uint32_t* word = (*main_.alu)[static_cast<uint32_t>(start + i)].w;
        // Any instruction word of the clause may change the mask, not only its last.
        if (AluOp3Bits(word) == 0 && prevClauseWordSet.test(static_cast<size_t>(i)) &&
            (fields_->UpdateExecMask(word) != 0 ||
             static_cast<int32_t>(fields_->AluOpcode(word)) == HwOpcode(IrOp::Fence))) {
            return true;
        }
    }
    return false;
}

}  // namespace yub::sc
