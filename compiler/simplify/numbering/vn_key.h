#pragma once

#include <array>
#include <optional>

#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/value_table.h"
#include "compiler/simplify/numbering/value_number.h"

namespace yub::sc {

class ScVnTables;
struct ScVnConstant;
struct ScVnEntry;

struct VnChannel {
    ValueNumber number = kNoNumber;
    ValueClasses classes;
};

using VnChannelTable = std::array<VnChannel, kNumChannels>;

// What a source delivers to each channel of the operation. A constant has its modifiers folded into its number.
struct VnSrcRow {
    std::array<ValueNumber, kNumChannels> numbers{};
    ChannelFlags negate;
    ChannelFlags abs;
    int32_t regIndex = 0;

    bool operator==(const VnSrcRow&) const = default;
};

// Everything besides its sources that decides what an instruction computes.
struct VnOperation {
    // What an operation without parameters has.
    static const InstPayload kNoPayload;

    IrOp opcode = IrOp::None;
    std::optional<uint32_t> uniqueTag;  // Keeps it from matching other instructions, or those of other blocks.
    InstFlags flags;
    int16_t outShift = 0;
    std::array<uint8_t, 3> outModes{};
    // Never changed once made, so keys share it: most operations have none, and a key made again keeps its own.
    const InstPayload* payload = &kNoPayload;

    bool operator==(const VnOperation& other) const {
        return opcode == other.opcode && uniqueTag == other.uniqueTag && flags == other.flags &&
               outShift == other.outShift && outModes == other.outModes &&
               (payload == other.payload || *payload == *other.payload);
    }
};

// Describes an instruction by value numbers: what it reads, what it computes and what its destination then holds.
// Instructions whose keys are equal compute the same. Keys live in the pass arena.
//
// To number an instruction: Build, NumberResultChannels, NumberCarriedChannels, NumberDstChannels.
class ScVnKey {
public:
    explicit ScVnKey(ScInst* inst);
    static ScVnKey* Create(ScInst* inst);
    // The numbered key of an instruction whose sources do not matter.
    static ScVnKey* MakeForDeclaration(ScInst* inst);
    // Gives a new instruction such a key, and in the value form makes that its destination's current one.
    static void MakeForInst(ScInst* inst);
    ScVnKey* Clone() const;

    ScVnTables& Tables() const {
        YUB_ASSERT(inst->Cfg()->vnTables);
        return *inst->Cfg()->vnTables;
    }

    // Sources, by operand record.

    // Finds the definition that reaches each source, and after them the destination's previous one.
    void ResolveSrcDefs();
    ScInst* SrcDef(int index) const { return srcDefs.ValueAt(index); }
    // The key of the source's definition or, while it has none, the current key of its value.
    ScVnKey* SrcKey(int index) const;
    ValueNumber SrcNumber(int index, int c) const {
        return static_cast<uint32_t>(index) < rows.Size() ? rows[index].numbers[c] : kNoNumber;
    }
    void SwapSources12();

    // Building.

    void ComputeSrcChannelMasks();
    // Also gives a memory access the number of its address.
    void Build();
    // After the instruction has changed.
    void Recompute();
    // The channel holds the half of a 64-bit source that has no sign.
    bool IsLowWordChannel(int c) const;
    // The constant as channel `c` of the source delivers it.
    ValueNumber WithSrcModifiers(ValueNumber constant, int index, int c) const;

    // Numbering.

    // Drops a saturation that changes nothing.
    void NumberResultChannels();
    // Widens a partial write to the channels in which it would write what is there already.
    void NumberCarriedChannels();
    // Makes this the instruction's key.
    void NumberDstChannels();
    // The channel's entry, made if it has none.
    ScVnEntry& ChannelResultEntry(int c);

    // Comparing.

    uint32_t Hash() const;
    bool Equals(const ScVnKey& other) const;
    uint32_t DstHash() const;
    bool DstEquals(const ScVnKey& other) const;

    // Queries of the rules.

    // The two sources deliver the same value: in every written channel, or in one.
    bool SrcsSame(int a, int b) const;
    bool SrcsSameChannel(int c, int a, int b) const;
    // The source delivers one number to all the channels that read it.
    bool SrcIsUniform(int index) const;
    // An operation of the vector ALU that works channel by channel and has sources, each of them uniform, so that it
    // computes one value for all its channels. Only such an operation: the channels of a fetch or a reduction differ
    // however uniform its sources are, and so do the halves of a wide read of the local data share.
    bool AllSrcsUniform() const;
    bool SrcEqualsNumber(ValueNumber number, int index) const;
    // The one constant that the source delivers: to every written channel, to an operation on one value, to the terms
    // of a reduction, or to the lighting operation.
    std::optional<uint32_t> GetSrcUniformConstant(int index) const;
    std::optional<uint32_t> GetSrcScalarConstant(int index) const;
    std::optional<uint32_t> GetReductionSrcConstant(int index) const;
    std::optional<uint32_t> GetLightingSrcConstant(int index) const;
    // A channel of the source's value that holds the one number which it delivers to `read`; else kSelectNone.
    int UniformSrcChannel(int index, ChannelFlags read) const;

    ScInst* const inst;
    ChannelFlags selector;  // Of a fact about the instruction: the channels that it covers.

    VnChannelTable dst;                                   // As the readers see the destination.
    VnChannelTable result;                                // What the operation computes.
    VnChannelTable carried;                               // What the tied source supplies.
    std::array<ScVnConstant*, kNumChannels> constants{};  // The channels that folding has settled.
    std::array<ScVnEntry*, kNumChannels> entries{};

    VnOperation operation;
    std::optional<ValueKey> fixedDst;  // A destination for which no other register can stand.
    ArenaVector<VnSrcRow> rows;        // The opcode's own sources, then those that only order the instruction.
    ArenaVector<ChannelFlags> readChannels;
    ArenaVector<ScInst*> srcDefs;
};

}  // namespace yub::sc
