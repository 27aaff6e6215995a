#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "compiler/containers/arena_vector.h"
#include "compiler/containers/intrusive_list.h"
#include "compiler/mc/annotation.h"
#include "compiler/mc/inst/kind_traits.h"
#include "compiler/mc/isa/mc_attributes.h"
#include "compiler/mc/isa/mc_op_table.h"
#include "compiler/mc/operand.h"
#include "support/flag_set.h"

namespace yub::sc {

class McControlInst;
class McInstVisitor;
class McStackObject;
class McVopInst;
class ScCompiler;
struct McPatternLeeway;

enum class McFlag : uint32_t {
    Dead = 1u << 0,  // Taken out of its block.
    Volatile = 1u << 1,
    WritesInactiveLanes = 1u << 2,  // So its result may not share a register with values of other lanes' paths.
    Required = 1u << 3,             // A position or another output that must be invariant depends on it.
    KeepCopy = 1u << 4,             // Its readers are not to be pointed at its source.
    NoRematerialize = 1u << 5,
    IdentityCopy = 1u << 6,  // Source and destination got the same registers; only debug information wants it.
    DerivedThreadId = 1u << 7,
    SkipsNullResource = 1u << 8,  // A load that is skipped when its descriptor is empty.
    RemovableCopy = 1u << 10,     // A move that the lowering made for one reader.
    LocalThreadId = 1u << 11,     // This and the next two tell which ids a sys_input defines.
    GroupId = 1u << 12,
    AbsoluteThreadId = 1u << 13,
    Ballot = 1u << 15,           // A compare whose mask is read as a number.
    CrossLane = 1u << 16,        // Its result depends on which lanes are active.
    JoinHalfCopy = 1u << 17,     // A 16-bit move that a phi, call or return reads: it stays a value of its own.
    Reassociated = 1u << 18,     // Made by a reassociation of products, which is not to be undone or done again.
    NestedCall = 1u << 19,       // A call of a routine that calls others.
    NeedsLoopMark = NestedCall,  // A memory access whose block needs the loop mark.
};

// Where an instruction comes from, for debug information.
struct McSourcePos {
    int32_t position = -1;
    int32_t index = -1;

    // Of instructions that stand for nothing in the source.
    static constexpr McSourcePos Generated() { return {-2, 0}; }
    bool operator==(const McSourcePos&) const = default;
};

// A source of an instruction: some bytes of an operand.
struct McSrcEntry {
    McOperand* operand = nullptr;
    uint16_t accessSize = 0;
    uint16_t byteOffset = 0;
};

// An instruction of the machine, or a pseudo-instruction of the back end. The opcode's kind decides the class of the
// object (inst_kinds.h), which holds the fields of its encoding.
//
// Setting a source or destination beyond the last adds empty ones up to it; reading there gives an empty one.
class McInst : public IntrusiveNode<McInst>, public McAnnotated {
public:
    McInst(Arena& arena, McOp opcode, uint32_t id);

    // Where a cache line starts in an instruction: at the link to the next, where a link takes the arena's alignment.
    static constexpr size_t kLineOffset = sizeof(void*) % Arena::kAlignment == 0 ? sizeof(void*) : 0;

    uint32_t Id() const { return id_; }
    McOp Opcode() const { return opcode_; }
    // Only to an opcode whose class has the same fields.
    void SetOpcode(McOp opcode);
    const McOpInfo& Row() const { return OpInfo(opcode_); }
    McKind Kind() const { return Row().kind; }
    template <typename... Ops>
    bool Is(McOp opcode, Ops... others) const {
        return opcode_ == opcode || (... || (opcode_ == others));
    }
    bool Has(McFlag flag) const { return flags.Has(flag); }

    // The class of a kind or of a family of kinds.
    template <typename T>
    T* TryAs() {
        return T::Covers(Kind()) ? static_cast<T*>(this) : nullptr;
    }
    template <typename T>
    const T* TryAs() const {
        return const_cast<McInst*>(this)->TryAs<T>();
    }
    template <typename T>
    T* As() {
        YUB_ASSERT(T::Covers(Kind()));
        return static_cast<T*>(this);
    }
    template <typename T>
    const T* As() const {
        return const_cast<McInst*>(this)->As<T>();
    }
    // Null for other kinds.
    McVopInst* AsVectorAlu();
    const McVopInst* AsVectorAlu() const;
    McControlInst* AsControl();

    void Accept(McInstVisitor& visitor);

    // Its place.

    McBlock* Block() const { return block_; }
    bool IsLive() const { return !Has(McFlag::Dead); }
    // The instruction before it in the layout, in whichever block, that is not a phi.
    McInst* PrevNonPhi() const;
    // Takes it out of its block, to be put somewhere else.
    void Unlink();
    // Takes it out for good; the function no longer keeps it either.
    void RemoveAndDestroy();

    // Destinations. One that has been given away leaves a null behind.

    uint32_t NumDsts() const { return dsts_.Size(); }
    std::span<McOperand* const> Dsts() const { return dsts_; }
    // A sole destination answers for every position.
    McOperand* GetDst(uint32_t i = 0) const { return dsts_.ValueAt(NumDsts() > 1 ? i : 0); }
    McOperandKind GetDstKind(uint32_t i = 0) const { return GetDst(i) ? GetDst(i)->kind : McOperandKind::None; }
    uint16_t DefaultDstSize(uint32_t i = 0) const;
    // Rewrites the record that is there, so that its readers follow.
    McOperand* SetDst(uint32_t i, McOperandKind kind, int32_t number, uint32_t size);
    McOperand* SetDstDefaultSize(uint32_t i, McOperandKind kind, int32_t number);
    // Takes a record, and with it its readers, away from the instruction that defines it.
    void SetDstOperand(uint32_t i, McOperand* operand);
    void SetDstChannelRef(uint32_t i, ScOperand* value);

    // Sources. Only AssignSrc and those built on it touch the negate and absolute-value modifiers.

    uint32_t NumSrcs() const { return srcs_.Size(); }
    std::span<const McSrcEntry> Srcs() const { return srcs_; }
    McOperand* GetSrc(uint32_t i) const { return srcs_.ValueAt(i).operand; }
    uint16_t GetSrcAccessSize(uint32_t i) const { return srcs_.ValueAt(i).accessSize; }
    uint16_t GetSrcByteOffset(uint32_t i) const { return srcs_.ValueAt(i).byteOffset; }
    McOperandKind SrcKind(uint32_t i) const { return GetSrc(i) ? GetSrc(i)->kind : McOperandKind::None; }
    int32_t GetSrcReg(uint32_t i) const { return GetSrc(i)->number; }
    McInst* SrcDef(uint32_t i) const { return GetSrc(i) ? GetSrc(i)->def : nullptr; }
    bool SrcIsImm(uint32_t i) const { return SrcKind(i) == McOperandKind::Immediate; }
    uint32_t SrcImm(uint32_t i) const { return static_cast<uint32_t>(SrcImm64(i)); }
    uint64_t SrcImm64(uint32_t i) const { return GetSrc(i)->bits; }
    McBlock* SrcBlock(uint32_t i) const { return GetSrc(i)->block; }

    // A source with its slice and its modifiers.
    McValue Src(uint32_t i) const;
    void AssignSrc(uint32_t i, const McValue& value);
    void AppendSrc(const McValue& value) { AssignSrc(NumSrcs(), value); }
    void SwapSrcs(uint32_t i, uint32_t j);
    // Leaves the modifiers behind unless both instructions are of the vector ALU.
    void CopySrcFrom(uint32_t i, const McInst& other, uint32_t j);
    // Later sources move down, with their modifiers.
    void RemoveSrc(uint32_t i);

    // The whole operand. A constant or a block reference is copied, into the source's own record if it has one.
    void SetSrc(uint32_t i, McOperand* operand);
    void SetSrcRaw(uint32_t i, McOperand* operand);
    // Part of a constant becomes a constant of its own.
    void SetSrcSlice(uint32_t i, McOperand* operand, uint32_t byteOffset, uint32_t accessSize,
                     McExtension extension = McExtension::None);
    void ReplaceSrcKeepSlice(uint32_t i, McOperand* operand);
    void SetSrcAccessSize(uint32_t i, uint32_t size) { srcs_.At(i).accessSize = static_cast<uint16_t>(size); }
    // The dword n bytes further on: a wide constant is shifted down into a 4-byte one, any other source reads 4 bytes
    // from n bytes later.
    void AdvanceSrcBytes(uint32_t i, uint32_t n);
    // Whether source k of `b` reads the same operand as source 0 of `a`, from where that slice ends.
    static bool SrcSliceFollows(const McInst& a, const McInst& b, uint32_t k);
    void SetSrcByteOffset(uint32_t i, uint32_t offset) { srcs_.At(i).byteOffset = static_cast<uint16_t>(offset); }
    void SetSrcImm16(uint32_t i, uint16_t value) { SetSrcConstant(i, value, 2); }
    void SetSrcImm(uint32_t i, uint32_t value) { SetSrcConstant(i, value, 4); }
    void SetSrcImm64(uint32_t i, uint64_t value) { SetSrcConstant(i, value, 8); }
    void SetSrcImmF32(uint32_t i, float value) { SetSrcImm(i, std::bit_cast<uint32_t>(value)); }
    void SetSrcImmF64(uint32_t i, double value) { SetSrcImm64(i, std::bit_cast<uint64_t>(value)); }
    void SetSrcBlockRef(uint32_t i, McBlock* block);
    void SetSrc1ObjectRef(McFuncSignature* signature);
    void SetSrcStackObject(const McStackObject& object);
    void SetSrcChannelRef(uint32_t i, ScOperand* value);

    // False, or None, for other kinds than those of the vector ALU.
    bool SrcNegated(uint32_t i) const;
    bool SrcAbs(uint32_t i) const;
    // How a source that reads less than the operation takes is widened; None for one that is read whole.
    McExtension SrcPartialReadKind(uint32_t i, bool ignoreOffset = false) const;
    // Vector ALU only.
    void SetSrcNegated(uint32_t i, bool on);
    void SetSrcAbs(uint32_t i, bool on);
    void SetSrcPartialMark(uint32_t i, McExtension extension);
    // Applies a source's slice and modifiers to its constant. Nothing for other sources, or outside the vector ALU.
    void FoldSrcModifiersToConst(uint32_t i);
    // The first source of a phi that has only one value besides its own result; -1 for any other phi.
    int UniquePhiSource() const;

    // The sources that are values of the operation. Those after them keep part of the destination, or order it.
    uint32_t FixedSrcCount() const;
    // In bytes, with 3 for 24 bits; 0 when the opcode does not fix it.
    uint32_t GetSrcWidth(uint32_t i) const;
    bool SrcNeedsLiteral(uint32_t i, const McIsa& isa) const;
    bool SrcIsLaneMask(uint32_t i) const;

    // The positions of operands with a role; -1 where there is none.
    int WideDstIndex() const;
    int ResourceSrcIndex() const;
    int SamplerSrcIndex() const;
    // After the descriptors, an access may have a further source for each of them.
    int ResourcePairSrcIndex() const;
    int SamplerPairSrcIndex() const;

    // What it is.

    bool IsPseudo() const { return KindHasTraits(Kind(), McKindTrait::Pseudo); }
    bool IsVectorUnit() const { return KindHasTraits(Kind(), McKindTrait::VectorUnit); }
    bool IsScalarUnit() const {
        const McKind kind = Kind();
        if (KindHasTraits(kind, McKindTrait::UnitOfResult)) {
            return !Is(McOp::LaneActive) && IsScalarKind(GetDstKind());
        }
        return KindHasTraits(kind, McKindTrait::ScalarUnit);
    }
    bool IsAlu() const { return IsScalarAlu() || IsVectorAlu(); }
    bool IsScalarAlu() const { return KindHasTraits(Kind(), {McKindTrait::ScalarUnit, McKindTrait::Alu}); }
    bool IsVectorAlu() const { return IsVectorAluKind(Kind()); }
    bool IsVop3Only() const;
    bool IsShift() const;
    bool IsCompare() const { return Kind() == McKind::Sopc || Kind() == McKind::Vopx; }
    bool IsInterp() const { return Kind() == McKind::Interp; }
    bool IsMadK() const { return Kind() == McKind::VMadK; }
    bool IsExport() const { return Kind() == McKind::Export; }
    bool IsPhi() const { return Is(McOp::Phi); }
    bool IsProloguePseudoOp() const;
    // Code of the program that has a place of its own in the source: no pseudo-operation, exit marker or wait, and
    // nothing that a pass added without a place.
    bool IsRealInst() const;

    // Through the caches, which LDS and exports are not.
    bool IsMemoryAccess() const { return KindHasTraits(Kind(), McKindTrait::Memory); }
    bool IsDs() const { return IsDsKind(Kind()); }
    bool IsGws() const { return Kind() == McKind::DsGws; }
    bool IsBuffer() const;
    bool IsTypedBuffer() const { return Kind() == McKind::TbufferLoad || Kind() == McKind::TbufferStore; }
    bool IsImage() const;
    bool IsGather() const { return Kind() == McKind::ImageGather; }
    bool IsFlatFamily() const;
    // Has a memory order and scope.
    bool IsBufferDsFlatOrFence() const;
    bool IsLoad() const { return KindHasTraits(Kind(), McKindTrait::Load); }
    bool IsStore() const { return KindHasTraits(Kind(), McKindTrait::Store); }
    bool IsAtomic() const { return KindHasTraits(Kind(), McKindTrait::Atomic); }
    // Has two offsets.
    bool IsLdsPairOp() const;
    // A data-share write of two values, the second in source 2.
    bool HasSecondData() const;
    bool IsBarrierFence() const;
    bool IsKill() const { return Is(McOp::Killz, McOp::Killnz); }

    bool IsTerminator() const;
    // A terminator, or what has to stay with it at the end of a block.
    bool IsExitOp() const;
    // Goes to a block.
    bool IsBranch() const;
    bool IsConditionalBranch() const { return Kind() == McKind::ScalarBranch; }
    bool IsVccBranch() const { return Is(McOp::SCbranchVccz, McOp::SCbranchVccnz); }
    bool IsEndProgram() const { return Is(McOp::SEndpgm); }

    bool DstIsLaneMask() const;
    bool IsF64() const;
    bool IsInt64() const;
    bool IsFloat32Or64Op() const;
    bool IsHalfFloatOp(const McIsa& isa) const;
    // Of the vector condition register.
    bool WritesCondition() const;
    bool ReadsCondition() const;
    bool HasCopyBlockingFlags() const;
    // Of a compare or a control instruction; Never for others.
    McCond ConditionCode() const;
    void SetConditionCode(McCond cond);
    uint32_t Cost() const;

    // Matching against the instructions of a pattern, which is `this`.

    bool FitsPatternNode(const McInst& candidate, const McPatternLeeway& leeway, const McIsa& isa) const;
    bool SrcModifiersMatch(uint32_t i, const McInst& candidate, uint32_t j, const McPatternLeeway& leeway) const;
    // A candidate of the scalar unit for this pattern instruction of opcode `opcode`, whose twin it is.
    bool FitsAsTwinOf(McOp opcode, const McInst& candidate, const McPatternLeeway& leeway, const McIsa& isa) const;
    // Reads and writes whole registers.
    bool IsPlainForm() const;

    // Copies, in no block and with an id of their own.

    // The opcode, the flags and the fields of the kind, without operands.
    McInst* Clone(ScCompiler& compiler) const;
    McInst* Clone(Arena& arena, ScCompiler& compiler) const;
    // With the same sources, and destinations that are new records of the same registers.
    McInst* CloneWithOperands(ScCompiler& compiler) const;
    // With the same sources, and new virtual registers as destinations.
    McInst* CloneWithFreshRegs(ScCompiler& compiler) const;

protected:
    // What Clone keeps.
    McInst(const McInst& other);

private:
    friend class McBlock;

    // The destinations. Most instructions have one, which the row keeps within the instruction itself, so that a walk
    // over a block reads it from the instruction's own record; once the row has grown, the same room holds the pointer
    // to its block. More grow into blocks of the instruction's arena, as an arena vector grows; a position past the
    // end reads as null. A copy starts empty, as Clone wants it. The counts are of 16 bits, and lie after the room, so
    // that the instruction keeps a field of its own in the row's last bytes.
    class DstRow {
    public:
        DstRow() = default;
        DstRow(const DstRow&) : DstRow() {}
        DstRow& operator=(const DstRow&) = delete;

        uint32_t Size() const { return size_; }
        operator std::span<McOperand* const>() const { return {Data(), size_}; }
        McOperand*& operator[](uint32_t i) const {
            YUB_ASSERT(i < size_);
            return Data()[i];
        }
        McOperand* ValueAt(uint32_t i) const { return i < size_ ? Data()[i] : nullptr; }
        McOperand*& At(uint32_t i, Arena& arena) {
            if (i >= size_) [[unlikely]] {
                ExtendThrough(i, arena);
            }
            return Data()[i];
        }
        int IndexOf(const McOperand* operand) const {
            McOperand** data = Data();
            const auto found = std::find(data, data + size_, operand);
            return found == data + size_ ? -1 : static_cast<int>(found - data);
        }
        void Clear() { size_ = 0; }

    private:
        McOperand** Data() const { return capacity_ > 1 ? room_.block : const_cast<McOperand**>(&room_.first); }
        void ExtendThrough(uint32_t i, Arena& arena);

        union {
            McOperand* first = nullptr;
            McOperand** block;
        } room_;
        uint16_t size_ = 0;
        uint16_t capacity_ = 1;
    };

    Arena& GetArena() const { return srcs_.GetArena(); }
    void StoreDst(uint32_t i, McOperand* operand);
    McOperand* PrivateSrcRecord(uint32_t i, McOperandKind kind, int32_t number, uint32_t size);
    void SetSrcConstant(uint32_t i, uint64_t bits, uint32_t size);

    // The fields lie in the order of the walks' reads, and an instruction starts one link before a cache line
    // (kLineOffset): its link to the next, its record, its flags, its opcode, the row of its destinations with the id
    // in its last bytes, its block and the elements and size of its row of sources fill one line, so that a walk that
    // asks where a source's definition lies, or which instruction it is, reads one line of it. The arena of the row
    // and the rest lie on the next.
public:
    FlagSet<McFlag> flags;

private:
    McOp opcode_;
    [[no_unique_address]] DstRow dsts_;
    uint32_t id_;
    McBlock* block_ = nullptr;
    ArenaVector<McSrcEntry> srcs_;

public:
    McSourcePos sourcePos;
};

// A new instruction of the opcode's class, without operands and in no block; null for McOp::ScOpUnknown.
McInst* CreateMcInst(ScCompiler& compiler, McOp opcode);
McInst* CreateMcInstInArena(Arena& arena, ScCompiler& compiler, McOp opcode);

// A number that no virtual register of the kind has yet.
int32_t NewRegNumber(ScCompiler& compiler, McOperandKind kind);

}  // namespace yub::sc
