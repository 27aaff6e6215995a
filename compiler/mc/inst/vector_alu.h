#pragma once

#include "compiler/mc/inst/kind_class.h"
#include "compiler/mc/isa/operand_codes.h"

namespace yub::sc {

// What an operation needs done with denormal inputs and results.
enum class DenormMode : uint8_t {
    Unset = 0,
    FlushBoth = 1,
    FlushOutputOnly = 2,
    FlushInputOnly = 3,
    AllowBoth = 4,
    Any = 5,
    // These leave the other side open.
    FlushOutput = 6,
    AllowOutput = 7,
    FlushInput = 8,
    AllowInput = 9,
};

// Whether an instruction with mode `mode` does what one with mode `wanted` asks for.
bool SatisfiesDenormMode(DenormMode mode, DenormMode wanted);
// The mode of one operation that takes the inputs of `first` and gives the result of `second`; Unset if there is none.
DenormMode CombineFloatModes(DenormMode first, DenormMode second);

enum class McRounding : uint8_t { Any, NearestEven, TowardPositive, TowardNegative, TowardZero };

// Marks a minimum or maximum by the width whose mode it depends on.
enum class MinMaxMode : uint8_t { None, Single, HalfOrDouble };

// What a 16-bit operation needs of the mode register's extension bit.
enum class HalfMode : uint8_t { Any, SetExtension, ClearExtension };

// The instructions of the vector ALU.
class McVopInst : public McInst {
public:
    // Only so many sources can have modifiers.
    static constexpr uint32_t kMaxModifiedSrcs = 8;

    using McInst::McInst;
    static constexpr bool Covers(McKind kind) { return IsVectorAluKind(kind); }

    // The bytes of the destination register that are written. When they are fewer than 4, the source after the fixed
    // ones supplies the others.
    uint8_t dstByteOffset = 0;
    uint8_t dstWidth = 4;
    bool clamp = false;
    bool precise = false;  // Must follow the IEEE rules, whatever the options allow.
    int8_t omod = 0;       // The result is multiplied by 2 to this power, from -1 to 2.
    DenormMode denormMode = DenormMode::Unset;
    McRounding roundMode = McRounding::NearestEven;
    MinMaxMode minMaxMode = MinMaxMode::None;
    HalfMode halfMode = HalfMode::Any;

    // Bit i for source i.
    uint8_t negMask = 0;
    uint8_t absMask = 0;
    uint8_t signExtendMask = 0;

    // Sets the modes that the compile's options give the opcode.
    void InitFloatModes(const ScCompiler& compiler);
    // All but the masks of the sources.
    void CopyModifiersFrom(const McVopInst& other);

    bool HasNarrowDst() const { return dstWidth < 4; }
    bool HasOutputModifiers() const { return clamp || omod != 0; }

    bool SupportsOmod() const;
    bool SupportsModifiers(const McIsa& isa) const;
    bool SupportsClamp(const McIsa& isa) const;
    bool AllowsLaneModifiers() const;
    bool CanWritePartialDst(const McIsa& isa) const;

    // The compact encoding will do only when all three are false.
    bool NeedsFullFormForModifiers() const;
    bool NeedsFullFormForOperands(const McIsa& isa) const;
    bool NeedsFullFormForSourceFiles(const McIsa& isa) const;
    bool NeedsFullForm(const McIsa& isa) const;
};

using McVop1Inst = McKindInst<McKind::Vop1, McVopInst>;
using McVop2Inst = McKindInst<McKind::Vop2, McVopInst>;
using McVop3Inst = McKindInst<McKind::Vop3, McVopInst>;
// Each element of a packed source is a source of its own.
using McVop3pInst = McKindInst<McKind::Vop3p, McVopInst>;
using McVop3BinaryInst = McKindInst<McKind::Vop3Binary, McVopInst>;
using McVop3WideInst = McKindInst<McKind::Vop3Wide, McVopInst>;
using McVMovWideInst = McKindInst<McKind::VMovWide, McVopInst>;
// Sources: the two values, the carry.
using McVCarryInst = McKindInst<McKind::VCarry, McVopInst>;
// Sources: the mask, the value where it is clear, the value where it is set.
using McVCndMaskInst = McKindInst<McKind::VCndMask, McVopInst>;
using McVMadKInst = McKindInst<McKind::VMadK, McVopInst>;
using McReadLaneInst = McKindInst<McKind::ReadLane, McVopInst>;
using McWriteLaneInst = McKindInst<McKind::WriteLane, McVopInst>;
using McDivFmasInst = McKindInst<McKind::DivFmas, McVopInst>;

// A vector compare.
class McVopxInst : public McKindInst<McKind::Vopx, McVopInst> {
public:
    using McKindInst::McKindInst;

    McCond cond = McCond::Never;
};

class McInterpInst : public McKindInst<McKind::Interp, McVopInst> {
public:
    using McKindInst::McKindInst;

    bool highHalf = false;         // A 16-bit attribute lies in the upper half of its dword.
    bool highHalfOfUpper = false;  // The same, in the packed form, for the attribute of the upper result.
};

// An operation whose first source comes from another lane. Sources: that value, the bank mask, the row mask, the
// pattern's argument, and the second value if the operation has one.
class McLaneOtherInst : public McKindInst<McKind::LaneOther, McVopInst> {
public:
    using McKindInst::McKindInst;

    McOp aluOpcode = McOp::VMovB32;
    LaneShuffleMode pattern = LaneShuffleMode::QuadPermute;
    LaneShift shift = LaneShift::Left;
    bool boundCtrl = false;
};

// Reads a value from the lane that each lane names. Sources: the value, the lane, what to give when that lane is
// inactive, and the mask of the lanes that take that anyway.
class McReceiveLaneInst : public McKindInst<McKind::ReceiveLane, McVopInst> {
public:
    using McKindInst::McKindInst;

    static constexpr uint32_t kLaneSrc = 1;
    static constexpr uint32_t kSubstituteSrc = 2;
    static constexpr uint32_t kSubstituteMaskSrc = 3;

    bool skipsActiveTest = false;
    bool expanded = false;  // The select that stands for the last two sources has been made.

    // Whether the lanes that are read are active.
    McInst* BuildLaneActiveBefore();
    // The lanes that take the substitute. `laneActive` may be null.
    McValue BuildMaskOrNotBefore(McInst* laneActive);
    // A select that takes over the destination: by `mask` when that is a value, else by `laneActive`.
    McInst* BuildCndMaskAfter(McInst* laneActive, const McValue& mask);
};

}  // namespace yub::sc
