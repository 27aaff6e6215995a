#pragma once

#include <array>
#include <cstdint>
#include <ranges>

#include "compiler/containers/arena_vector.h"
#include "compiler/core/compiler.h"
#include "compiler/ir/inst_flags.h"
#include "compiler/ir/inst_payload.h"
#include "compiler/ir/opcodes/op_info.h"

namespace yub::sc {

class ScBlock;
class ScCfg;
class ScCompiler;
class ScOperand;
class ScVnKey;
struct InstNote;

// Where in the IL an instruction came from.
struct SourcePos {
    int32_t line = -1;
    uint32_t offset = 0;

    bool IsSet() const { return line != -1; }
    bool operator==(const SourcePos&) const = default;
};

// The position of code that the compiler made up.
inline constexpr SourcePos kSyntheticPos{-2, 0};

// The absolute value is taken before the negation.
struct SrcModifiers {
    bool negate = false;
    bool abs = false;
};

// A destination or a source. During translation it names a value; once in SSA form a source names the instruction
// that defines it.
struct OperandRecord {
    ScOperand* value = nullptr;
    ScInst* def = nullptr;  // Of a destination: the instruction that replaced this one.
    int32_t number = -1;
    OperandKind kind = OperandKind::None;
    Swizzle swizzle;
    bool negate = false;
    bool abs = false;
    bool forwarded = false;  // Of a VLIW source: it reads the result of the group before, not the register file.

    void CopyModsAndSwizzle(const OperandRecord& from) {
        swizzle = from.swizzle;
        negate = from.negate;
        abs = from.abs;
    }
};

// What a copy of an instruction shares with it, besides the opcode, the source position, the operands and the payload.
//
// An instruction starts kLineOffset bytes before a cache line, so that the attributes that few walks read lie on the
// line before, and the rest, the links, the descriptor and the first three operand records fill the three lines after
// it.
struct InstAttributes {
    int32_t dstIndex = 0;  // The register index of an indexed destination.
    // The VLIW encoding keeps a fetch in one clause with the fetches that follow it: by a bit of the fetch word, or,
    // for memory fetches, by a byte of their own.
    bool followMark = false;
    uint8_t followMarkByte = 0;
    CompareCondition branchCond = CompareCondition::FloatEqual;  // With InstFlag::BranchValue.
    // Of the VLIW road: which lanes the instruction runs on inside a region of the counter form (0 all of them).
    uint8_t predicateSelect = 0;

    int srcCount = 0;
    WriteMask writeMask;
    int16_t outShift = 0;     // The result is scaled by two to this power, -3 to 3.
    uint8_t outRounding = 0;  // These three override the compile's float modes; 0 leaves them be.
    uint8_t outDenormals = 0;
    uint8_t outHalfOverflow = 0;
    // Working data of the passes.
    ChannelFlags neededChannels;
    // Of the VLIW group formation: the channels in which the result was placed, by a move to a channel or as a move
    // of the channels that a source reads.
    ChannelFlags placedChannels;

    uint32_t mark = 0;  // Visited when equal to the container's mark epoch.
    int32_t sequence = 0;

    // Last, so that the links of the instruction follow it in the same line: every walk over a block reads both.
    InstFlags flags = InstFlag::Linked;
};

// One four-channel operation of the compiler IR.
//
// Operands are numbered: 0 is the destination and 1 to srcCount are the sources. The first NumSrcs() sources are the
// opcode's own; after them come extra sources, which only order the instruction; last may come a tied source, the
// previous value of the destination, which supplies the channels that are not written.
class ScInst : public InstAttributes {
public:
    // Creation.

    // Abandons the compile when the attempt forbids new instructions, unless `allowAlways`.
    static ScInst* Create(IrOp opcode, ScCompiler* compiler, bool allowAlways = false);
    // A null source is left for the caller to fill. The operands are not bound yet.
    static ScInst* CreateWith1Src(IrOp opcode, ScOperand* dst, WriteMask mask, ScOperand* src1, Swizzle swizzle1,
                                  ScCompiler* compiler);
    static ScInst* CreateWith2Srcs(IrOp opcode, ScOperand* dst, WriteMask mask, ScOperand* src1, Swizzle swizzle1,
                                   ScOperand* src2, Swizzle swizzle2, ScCompiler* compiler);
    static ScInst* CreateWith3Srcs(IrOp opcode, ScOperand* dst, WriteMask mask, ScOperand* src1, Swizzle swizzle1,
                                   ScOperand* src2, Swizzle swizzle2, ScOperand* src3, Swizzle swizzle3,
                                   ScCompiler* compiler);
    ScInst(IrOp opcode, ScCompiler* compiler);
    ScInst(const ScInst&) = delete;

    // Where a cache line starts in an instruction: at its count of sources, after the attributes that few walks read.
    static constexpr size_t kLineOffset = 8;

    // A copy in no block, with its own id and no users. It is not yet a user of its sources.
    ScInst* Clone() const;
    // Takes everything but the id, the place, the users and the value-numbering keys.
    void CopyFrom(const ScInst& from);
    // Makes this object, which must be out of its block, a new instruction with a new id. Its readers stay its
    // readers, and a walk that stands on it can go on. The old sources are forgotten without bookkeeping.
    void Reconstruct(IrOp opcode);

    ScCfg* Cfg() const { return &compiler->GetCfg(); }

    // Opcode and flags.

    IrOp Opcode() const { return opcode_; }
    template <typename... Ops>
    bool Is(Ops... opcodes) const {
        return ((opcode_ == opcodes) || ...);
    }
    template <typename... Flags>
    bool HasOpFlag(Flags... anyOf) const {
        return opInfo->HasAny(anyOf...);
    }
    bool IsPhi() const { return Is(IrOp::Phi); }
    // One of the six loads of a buffer element through a resource (format, raw and structured, each also indexed).
    bool IsBufferLoad() const { return IsInRange(opcode_, IrOp::BufferLoadFormat, IrOp::BufferLoadStructuredIndexed); }
    // A buffer load whose result is not a slot of a scratch buffer.
    bool HasNarrowSelectProperty() const {
        return HasOpFlag(OpFlag::BufferLoad) && DstKind() != OperandKind::ScratchSlot;
    }
    // An indexed load that reads memory: the constant loads of the same family do not count.
    bool IsLoadOp() const { return HasOpFlag(OpFlag::IndexedLoad) && !Is(IrOp::LoadConstant); }
    // Leaves the operands as they are.
    void SetOpcode(IrOp opcode);
    // Cuts or pads the opcode's own sources; extra and tied sources move along.
    void ChangeOpcode(IrOp opcode);
    // Drops every source beyond the new opcode's own.
    void SetOpcodeAndTrim(IrOp opcode);

    bool HasFlag(InstFlag flag) const { return flags.Has(flag); }
    void SetFlag(InstFlags which, bool on = true) { flags.Set(which, on); }
    void ClearFlag(InstFlags which) { flags.Clear(which); }
    bool IsLinked() const { return HasFlag(InstFlag::Linked); }
    bool IsRoot() const { return HasFlag(InstFlag::Root); }
    bool HasDst() const { return HasFlag(InstFlag::HasDst); }
    bool HasTiedSrc() const { return HasFlag(InstFlag::TiedSrc); }
    bool Saturates() const { return HasFlag(InstFlag::Saturate); }
    bool HasOutputModifiers() const;
    // Sets the root flag and enters the container's root set.
    void MakeRoot();
    // Makes the instruction a root that writes {kind, number} without defining it.
    void MakeDeclaration(OperandKind kind, int32_t number);

    // Operands. Writing to a source that does not exist makes it (srcCount is the caller's to raise); reading one
    // gives an empty record.

    OperandRecord& Operand(int index) { return index < kInlineOperands ? operands_[index] : ExtraOperand(index); }
    const OperandRecord& Operand(int index) const {
        return index < kInlineOperands ? operands_[index] : ExtraOperand(index);
    }
    OperandRecord& Dst() { return operands_[0]; }
    const OperandRecord& Dst() const { return operands_[0]; }
    OperandRecord& Src(int index) { return Operand(index); }
    const OperandRecord& Src(int index) const { return Operand(index); }

    // The number of the opcode's own sources.
    int NumSrcs() const {
        const int fixed = opInfo->SrcCount(*this);
        return fixed < 0 ? srcCount : fixed;
    }
    int NumUntiedSrcs() const { return srcCount - HasTiedSrc(); }
    bool HasExtraSrcs() const { return NumSrcs() < NumUntiedSrcs(); }
    // for (int i : inst->SrcIndices()) visits every source, OwnSrcIndices the opcode's own ones.
    auto SrcIndices() const { return std::views::iota(1, srcCount + 1); }
    auto OwnSrcIndices() const { return std::views::iota(1, NumSrcs() + 1); }
    auto Srcs() {
        return SrcIndices() | std::views::transform([this](int i) -> OperandRecord& { return Src(i); });
    }
    auto Srcs() const {
        return SrcIndices() | std::views::transform([this](int i) -> const OperandRecord& { return Src(i); });
    }

    OperandKind DstKind() const { return Dst().kind; }
    int32_t DstNumber() const { return Dst().number; }
    ScOperand* GetDst() const { return Dst().value; }
    ScOperand* SrcValue(int index) const { return Src(index).value; }
    ScInst* GetOperandDef(int index) const { return Operand(index).def; }
    ScInst* GetLastSrcDef() const { return srcCount > 0 ? GetOperandDef(srcCount) : nullptr; }
    ScInst* GetTiedDef() const { return HasTiedSrc() ? GetLastSrcDef() : nullptr; }
    // The kind that the source's definition writes; without a definition, the record's own.
    OperandKind SrcKind(int index) const;
    // The row of the operand's kind, which says how it is indexed. A missing destination is not indexed.
    const OperandKindInfo& OperandIndexInfo(int index) const;
    int32_t OperandRegIndex(int index) const;

    Swizzle GetSrcSwizzle(int index) const { return Src(index).swizzle; }
    void SetSrcSwizzle(int index, Swizzle swizzle) { Src(index).swizzle = swizzle; }
    int GetSrcSwizzleComp(int index, int c) const { return Src(index).swizzle[c]; }
    void SetSrcSwizzleComp(int index, int c, int select) { Src(index).swizzle[c] = static_cast<uint8_t>(select); }
    // The sources of a phi have no modifiers.
    bool SrcNegate(int index) const { return Src(index).negate && !IsPhi(); }
    bool SrcAbs(int index) const { return Src(index).abs && !IsPhi(); }
    bool SrcHasModifier(int index) const { return SrcNegate(index) || SrcAbs(index); }
    void SetSrcNegate(int index, bool on = true) { Src(index).negate = on; }
    void SetSrcAbs(int index, bool on = true) { Src(index).abs = on; }

    // These change one record and no user list or use count.
    void SetOperand(int index, ScOperand* value);
    void SetDst(ScOperand* value) { SetOperand(0, value); }
    void SetOperandDef(int index, ScInst* def) { Operand(index).def = def; }
    void SetOperandNumKind(int index, int32_t number, OperandKind kind);
    void SetOperandRecord(int index, const OperandRecord& record) { Operand(index) = record; }
    void CopyOperandFrom(int index, const ScInst* from, int fromIndex);
    // The record, the write mask and the register index.
    void CopyDstFrom(const ScInst* from);
    // The SSA name of a new temporary: the instruction's own id.
    void SetFreshTempDst() { SetOperandNumKind(0, static_cast<int32_t>(id), OperandKind::Temp); }
    void SwapOperands(int a, int b) { std::swap(Operand(a), Operand(b)); }
    // Later sources move down by one.
    void RemoveOperand(int index);
    // Adds a last source. The destination's own value, beyond the opcode's sources, becomes the tied source.
    void AppendSrc(ScOperand* value);
    // Adds a source before the tied one. Does nothing to a phi.
    void PushSrc(ScOperand* value);

    // Binds every record that only names a kind and a number to its value, and enters the instruction in the values'
    // definition and user lists.
    void BindOperands();
    // Makes the source read {kind, number} in whichever form the container is in.
    void BindSrcNumber(int index, OperandKind kind, int32_t number);
    void SetSrc1FromDef(ScInst* def);

    // Definitions and uses. Without `track`, user lists and use counts follow when the container keeps them.

    void ReplaceOperandDef(int index, ScInst* def);
    void ReplaceOperandDef(int index, ScInst* def, bool track);
    // Points the source at def and moves the use from the old definition to def, whether the container keeps user
    // lists or only use counts.
    void RedirectSrc(int index, ScInst* def);
    // The same, and removes the old definition when that was its last use.
    void RedirectSrcRemovingOld(int index, ScInst* def);
    // Sets the source, without bookkeeping, if the target allows it there.
    bool ReplaceSrcChecked(int index, ScInst* def, SrcModifiers modifiers, Swizzle swizzle);
    // Empties the record but for its swizzle.
    void ClearOperand(int index);
    // Drops the definition, and removes it when that was its last use.
    void ClearSrcDef(int index, bool track);
    // Adds a source with this definition before the tied one and returns its index; 0 for a phi.
    int PushSrcDef(ScInst* def);
    // Removes the first extra source that has this definition and returns its index, or 0.
    int RemoveVarSrcByDef(ScInst* def);
    void TrimVarSrcs();
    // Adds the tied source when there is none.
    void SetTiedDef(ScInst* def);
    void SetTiedDef(ScInst* def, bool track);
    void SetTiedFromRecord(const OperandRecord& record, bool track);
    void RemoveTiedSrc();
    void RemoveTiedSrc(bool track);
    // Gives up the source's claim on its definition or value.
    void ReleaseSrc(int index);
    // For all sources, and only while the container keeps user lists.
    void RegisterAsUser();
    void UnregisterAsUser();
    void DropUseCounts();

    int UseCount() const;
    void SetUseCount(int count);
    void AddUse() { SetUseCount(UseCount() + 1); }
    void DropUse() { --useCount_; }
    bool HasOneUse() const { return UseCount() == 1; }
    // One use, and free to be rewritten.
    bool HasSingleUse() const { return !HasFlag(InstFlag::FeedsOutput) && HasOneUse(); }
    // Needs the dominator tree when the two are in different blocks.
    bool Dominates(const ScInst* other) const;

    // Removal. An instruction that leaves its block keeps `prev`, `next` and `block`.

    // Leaves the block and the user lists of the sources; `deep` also takes back their uses. Returns `prev`.
    ScInst* Unlink(bool keepUses, bool deep);
    ScInst* UnlinkDeep(bool keepUses) { return Unlink(keepUses, true); }
    // Only closes the list around the instruction, so that it can be placed elsewhere.
    void RemoveFromList();
    // Unlinks an instruction that has no use and is no root. Pass as `keepUses` whether user lists are kept.
    bool RemoveIfUnused(bool keepUses);
    bool RemoveIfUnused();
    // The value form's removal: leaves the block and the lists of its values.
    void Delete();
    // Becomes a copy of `from`, in its own place and with its own readers; `from` is unlinked unless it is a root.
    void TakeOverFrom(ScInst* from);
    // Turns `def` into a move of a copy of itself, and makes the user's source read that move.
    static void SplitDefThroughMove(ScInst* user, int index, ScInst* def);

    // Channels.

    int WrittenChannelCount() const { return writeMask.Written().Count(); }
    bool HasSingleChannelDst() const { return WriteMaskIsSingleChannel(writeMask); }
    bool AnyDstChannelSkipped() const { return writeMask.Written() != kAllChannels; }
    bool SrcSwizzleIsXyz(int index) const { return SwizzleIsXyz(GetSrcSwizzle(index)); }
    // The components of the source's swizzle that the opcode uses to compute the channels of `mask`.
    ChannelFlags SrcChannelsReadByOpcode(int index, WriteMask mask) const;
    // The channels of the source's value that are read to compute the `needed` channels of the result.
    ChannelFlags GetSrcChannelsUsed(int index, ChannelFlags needed = kAllChannels) const;
    ChannelFlags ResourceCoordChannels() const;
    // Marks as unused the components that the opcode does not read.
    void NarrowSrcSwizzle(int index);
    // Marks as unused, in the opcode's own sources, the components of the channels that are not written.
    void ClearUnreadSrcComponents();
    // Stops writing the channels that compute the same as an earlier one.
    void DropDuplicateChannels();
    // Whether the source's definition writes all, or none, of the channels that its swizzle names.
    bool SrcReadsOnlyWrittenChannels(int index) const;
    bool SrcReadsOnlyUnwrittenChannels(int index) const;
    // Whether `def` writes all, or some, of the channels that are read from the source.
    bool TiedSrcCovers(int index, const ScInst* def) const;
    bool SrcReadsSomeChannelOf(int index, const ScInst* def) const;
    // Whether this instruction supplies a channel that shows through the partial write `other`.
    bool WritesOutsideOf(const ScInst* other) const;

    // The modifiers applied to a constant.
    uint32_t ApplySaturate(uint32_t bits) const;
    uint32_t ApplyOutputShift(uint32_t bits) const;
    uint32_t ApplySrcNegate(int index, uint32_t bits) const;

    // Literals.

    bool IsLiteralDef() const { return HasOpFlag(OpFlag::Literal) && DstKind() != OperandKind::ScratchSlot; }
    bool IsLiteralChannel(int c) const {
        return IsLiteralDef() && c < kNumChannels && Payload().literal.present.Has(c);
    }
    uint32_t LiteralBits(int c) const { return Payload().literal.components[c].bits; }

    // Channel k of the source reads component k of the literal.
    void SetSrcLiteral(int index, const LiteralComponents& components);
    void SetSrcFloatLiteral(int index, float x, float y, float z, float w);
    void SetSrcIntLiteral(int index, uint32_t x, uint32_t y, uint32_t z, uint32_t w);
    void SetSrcUntypedLiteral(int index, uint32_t x, uint32_t y, uint32_t z, uint32_t w);
    void SetSrcFloatLiteral(int index, float all) { SetSrcFloatLiteral(index, all, all, all, all); }
    void SetSrcIntLiteral(int index, uint32_t all) { SetSrcIntLiteral(index, all, all, all, all); }
    void SetSrcUntypedLiteral(int index, uint32_t all) { SetSrcUntypedLiteral(index, all, all, all, all); }

    bool SrcConstantEquals(int index, WriteMask mask, const LiteralVec4& expected) const;
    // The bytes of a float that the sources hold, which place the sign that their modifiers change: 2, 4, or 8 for a
    // value in two channels.
    uint32_t SrcFloatBytes() const;
    bool GetSrcConstantVector(int index, WriteMask mask, LiteralVec4& out, bool broadcastFirst = false,
                              uint32_t dataSize = 4) const;
    bool GetSrcScalarConstant(int index, WriteMask mask, LiteralComponent& out) const;
    bool GetSrcScalarConstantMasked(int index, LiteralComponent& out) const;
    bool FirstSrcIsNonNegativeFloatLiteral() const;

    // Inputs, outputs and resources.

    void SetChannelTag(int c, Semantic semantic, int number, ChannelMode mode = ChannelMode::Unused) {
        EditPayload().io.tags[c] = {static_cast<uint16_t>(number), semantic, mode};
    }
    // The tag of the first channel that the instruction writes; both are 0 when it writes none.
    uint16_t FirstWrittenChannelCode() const { return FirstWrittenChannelTag().number; }
    Semantic FirstWrittenChannelByte() const { return FirstWrittenChannelTag().semantic; }
    ChannelTag FirstWrittenChannelTag() const {
        const int channel = writeMask.Written().First();
        return channel < 0 ? ChannelTag{} : Payload().io.tags[channel];
    }
    // The constants that the channels default to, as a swizzle.
    Swizzle ChannelDefaultsSwizzle() const;
    // The declaration of an input that is interpolated.
    bool IsSpecialDeclaration() const;

    void SetResourceNumber(int32_t number);
    void SetUavNumber(int32_t number);
    // The unordered-access view that the instruction names, or -1.
    int32_t ResourceIndex() const;
    IlDimension ResourceDim() const;
    // The instruction's own description of the view applies, not the declaration's.
    bool UsesOwnResourceType() const;
    // The description of the unordered-access view that it accesses: its own, or else the declaration's.
    ResourceDecl UavDecl() const;
    bool HasResourceFlag(ResourceFlag flag) const { return Payload().resource.flags.Has(flag); }
    void SetResourceFlag(ResourceFlag flag, bool on = true) {
        if (on || payload_) {
            EditPayload().resource.flags.Set(flag, on);
        }
    }

    // Instruction groups of the VLIW road: runs of the block's list issued together, kept by the chain, join and
    // group-start flags. Instructions that are not linked are walked over, but never found or marked.

    ScInst* GroupFirst();
    ScInst* GroupLast();
    // Stays in the group of the instructions around it by its kind.
    bool IsGroupBound() const;
    // `member` is a linked instruction of the chain that starts at `start`.
    static bool GroupContains(const ScInst* member, ScInst* start);
    void ClearGroupStartMarks();
    // Gives the group start to the first linked member only; the instruction after the group.
    ScInst* RenormalizeGroupStart();
    // Ends the group before this instruction, which is moved or removed.
    void DetachFromGroup();
    bool GroupHasStartMark();
    // Some linked member of the group that starts here reads a result of the forwarding group.
    bool GroupHasForwardedReads();
    // The first linked member of the group that starts here, made from the instruction `inst` was made from (the same
    // id), that writes `channel` (any channel for 4).
    ScInst* FindSameInstInGroup(const ScInst& inst, int channel);
    // Produces entries of the LDS queue: a queue read, or a projection of an LDS access.
    bool IsQueueProducer() const;
    // A move that pops the LDS queue and may be placed on its own at the end of the run before its group.
    bool IsQueuePopMove();
    // Walking groups forward from `start`: the first linked member whose opcode loads an index register and that
    // writes exactly channel `channel` of number `number`; null at a run start or a block's end.
    static ScInst* FindLaterChannelWriter(ScInst* start, int32_t number, int channel);
    // From `inst`, the last of the instructions chained to each other that load or project index registers.
    static ScInst* LastOfTiedRun(ScInst* inst);
    void SetSrcForwarded(int index) { Src(index).forwarded = true; }
    // A linked member of the chain from this instruction is an ALU operation.
    bool ChainHasFlag7Member();
    ScInst* GroupLeader();
    bool IsPlainRegisterCopy() const;

    // Classes of instructions.

    // The destination is an ordinary register value.
    bool WritesPlainRegister() const {
        return HasDst() && IsRegisterKind(DstKind()) &&
               !flags.HasAny({InstFlag::ExternalDst, InstFlag::NotAllocated}) && !HasOpFlag(OpFlag::Undefined);
    }
    // It also has no fixed register, so it can take any name.
    bool HasRenamableDst() const { return WritesPlainRegister() && !HasFlag(InstFlag::FixedRegister); }
    // An equal instruction's result can stand for the destination.
    bool DstTakesKey() const;
    bool IsExportLike() const { return HasOpFlag(OpFlag::Export, OpFlag::GeometryOutput); }
    bool IsIndexMoveToAr() const { return HasOpFlag(OpFlag::Project) && DstKind() == OperandKind::AddressReg; }
    bool IsMoveToOri() const { return HasOpFlag(OpFlag::Move) && DstKind() == OperandKind::OutputIndexed; }
    bool IsAppendConsume() const { return Is(IrOp::GdsAppend, IrOp::GdsConsume); }
    // Neither the source nor the result is modified.
    bool SrcHasNoModifiers(int index) const { return !HasOutputModifiers() && !SrcHasModifier(index); }
    // The destination's channels are tracked one by one.
    bool HasChannelDst() const {
        return WritesPlainRegister() || WritesSrOrSbi() || IsConstantKind(DstKind()) ||
               HasKindFlag(DstKind(), KindFlag::Input);
    }
    bool WritesSbiMove() const { return HasOpFlag(OpFlag::Move) && DstKind() == OperandKind::SharedRegIndexed; }
    bool WritesSrOrSbi() const { return DstKind() == OperandKind::SharedReg || WritesSbiMove(); }
    // Some channel of a register is written with a constant.
    bool WritesSpecialChannels() const;
    bool WritesIndexKind() const;
    bool WritesKcKind() const;
    bool HasMemoryDst() const;
    bool WritesMemoryKind() const;
    bool ReadsMemoryKind() const;
    bool IsGKindLoad() const;
    bool IsGKindStore() const;
    // No source or output modifier, no constant channel and no indexed destination.
    bool HasNoModifiers() const;
    // HasNoModifiers, and every source is read with the identity swizzle.
    bool IsPlain() const;
    // An unmodified move between ordinary registers that ties nothing. It may swizzle.
    bool IsPlainMove() const;
    // IsPlainMove with the identity swizzle.
    bool IsCoalescableCopy() const;
    bool IsRegisterSelfCopy() const;
    bool SrcIsUniformKind(int index) const { return HasKindFlag(SrcKind(index), KindFlag::Uniform); }
    bool SrcIsConstantKind(int index) const { return IsConstantKind(SrcKind(index)); }
    bool Src1HasInputKind() const { return HasKindFlag(SrcKind(1), KindFlag::Input); }
    bool Src1IsRegisterOrFloatConst() const;
    bool Src1IsCounterKind() const;
    // The first source that pops the shared-memory queue, or 0.
    int FirstLdsQSrc() const;
    ScInst* LdsWriteDataDef() const;

    // Queries through definitions.

    bool AllSrcsHaveDefs() const;
    // An operation of the vector ALU that works channel by channel, each of whose sources reads one channel for all
    // of its own, so that it computes one value for all its channels. Not a read of the local data share, whose
    // halves differ however alike its addresses are.
    bool AllSrcsReplicate() const;
    // The one instruction, other than this, that defines all sources, seen through plain copies; or null.
    ScInst* UniqueSrcDef() const;
    // Follows moves from `inst`, composing `swizzle` on the way. Without `modifiers` it stops at a move that has some.
    static ScInst* SkipMovesWithSwizzle(ScInst* inst, Swizzle& swizzle, SrcModifiers* modifiers = nullptr);
    // The same, but first steps back over partial writes that supply none of the channels read.
    static ScInst* ResolveReadDef(ScInst* inst, Swizzle& swizzle, SrcModifiers* modifiers = nullptr);
    // In a chain of one-channel logarithms, the one that writes the channel; or null.
    static ScInst* FindSingleChannelDef(ScInst* inst, int channel);
    // Steps back over partial writes and removed copies to the instruction that supplies the channel, which becomes
    // that instruction's; null when none does.
    static ScInst* FindDefThroughCopies(ScInst* inst, int& channel);
    // Whether `inst` can be computed again anywhere its value is read: from literals, from an array element that
    // nothing writes, or from values that pass the test themselves, up to the compiler's depth limit.
    static bool KeepInRegisterTest(int depth, ScInst& inst, ScCompiler& compiler);
    // A constant load whose element and address are literals.
    bool IsAddressFormInKeptRegister() const;
    // Whether the channel of the result provably fits in so many bits.
    bool FitsSignedBits(int channel, int bits) const;
    bool FitsUnsignedBits(int channel, int bits) const;
    bool SrcIsZeroConstant(int index) const;
    // Whether the result of `kept` may stand for that of `merged` under the rules of precise arithmetic.
    static bool PrecisionCompatible(const ScInst* kept, const ScInst* merged);

    // Rewrites in place.

    // Puts the constant source of a commutative operation second.
    void CanonicalizeCommutative();
    // Becomes a move of one source. Definitions that only the other sources read are removed, unless `keepOthers`.
    void ReplaceByMoveOfSrc(int index, bool keepOthers);
    bool MoveOfSrc1IfCompatible();
    // Makes the source read a new move before this instruction, which takes over its modifiers.
    ScInst* CopySrcToMove(int index);
    // Folds one channel (`srcs` is indexed by source), turning a following read of the carry into a constant.
    bool FoldChannelWithCarry(uint32_t& out, const uint32_t* srcs);
    // Turns a branch into a compare that writes x, outside any block.
    void ConvertToSetCompare();
    // Gives a compare the opcode that, with its two sources exchanged, tests the opposite; any other opcode stays.
    void MirrorCompareOpcode();
    // Turns a two-source phi into a select on `compare`, outside any block. Source 1 is taken where it is not zero.
    void CompareToSelect(ScInst* compare, Swizzle swizzle, bool integerSelect);
    // Fits a select on x >= 0 to the float condition of `compare`, an IF that compares x with zero, so that the select
    // takes its second source exactly when the condition holds.
    static void AdjustSelectForCompare(const ScInst& compare, ScInst& select);

    // The keys of the numbering in progress. Slot 0 is the instruction's own; a phi has one more for each source.
    ScVnKey* GetVnKey(int slot = 0) const;
    // In def-linked IR, tells whether the slot now describes other values than before.
    bool SetVnKey(int slot, ScVnKey* key);

    // What a walk over a block reads of every instruction lies together, right after the flags that end the
    // attributes: the links, the block and the descriptor on the first line, which a walk that asks only for the
    // opcode's flags reads alone; then the compiler, the id, the opcode, the count of uses and the inline operand
    // records. The payload, which few opcodes read, lies elsewhere.
    ScInst* next = nullptr;  // Null at the block's tail marker.
    ScInst* prev = nullptr;  // Null at the block's head marker.
    ScBlock* block = nullptr;
    ScOpInfo* opInfo = nullptr;  // Changed only through SetOpcode.
    ScCompiler* const compiler;
    uint32_t id = 0;

private:
    static constexpr int kInlineOperands = 4;

    IrOp opcode_{};
    int32_t useCount_ = 0;  // Counted from the container's use base, so that raising the base resets every count.

public:
    // Where in the IL the instruction came from. It fills the bytes before the operand records, which keeps them
    // where the first two sources share the third line.
    SourcePos srcPos;

private:
    std::array<OperandRecord, kInlineOperands> operands_;

public:
    // Of a register value that spill code stores: the slot it is stored in.
    ScInst* spillSlotLink = nullptr;
    // What the pairing of VLIW instructions noted about this one (AppendNote); null until the first note.
    ArenaVector<InstNote*>* notes = nullptr;

    // One entry for each source that reads this instruction, while the container keeps user lists.
    ArenaVector<ScInst*> users;

    std::array<ArenaVector<ScVnKey*>*, 2> vnKeys{};  // In the pass arena.

    // The opcode's parameters, copied and cleared with the attributes. Few instructions have any, so they lie out of
    // line, made on the first write; until then the instruction reads the default.
    const InstPayload& Payload() const { return payload_ ? *payload_ : kDefaultPayload; }
    InstPayload& EditPayload() { return payload_ ? *payload_ : MakePayload(); }
    // Takes the parameters of `from` into a payload of its own.
    void CopyPayloadFrom(const ScInst& from);
    void ClearPayload();

private:
    InstPayload& MakePayload();
    void Reset(IrOp opcode);
    // These three do no bookkeeping.
    void EmptyOperand(int index);
    void MoveOperand(int from, int to);
    // Makes room for a source before the tied one and returns its index.
    int OpenUntiedSrc();
    OperandRecord& ExtraOperand(int index);
    const OperandRecord& ExtraOperand(int index) const;

    ArenaVector<OperandRecord*> extraSrcs_;
    InstPayload* payload_ = nullptr;  // In the IR arena.
};

// The output shift for a scale of 1/8 to 8. For anything that is no such power of two, false and 0.
bool PowerOfTwoExponent(int32_t& exponent, float scale);
int16_t ScaleToShift(float scale);

}  // namespace yub::sc
