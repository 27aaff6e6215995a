#pragma once

#include <array>
#include <cstdint>

#include "compiler/ir/literal.h"
#include "compiler/ir/opcodes/ir_op.h"
#include "compiler/ir/swizzle.h"

// The simplifier rewrites one instruction at a time while the renaming walk numbers it. Every operation takes the
// instruction's key and answers whether it changed the instruction; the callers rebuild the key where a stage says so.

namespace yub::sc {

class ScInst;
class ScVnKey;
struct ScVnConstant;

// What the step, the fold and the rules have settled of the channels of one instruction.
struct SimplifyState {
    std::array<uint32_t, 4> bits{};
    std::array<bool, 4> pending{true, true, true, true};  // The channel is not settled yet.

    void Settle(int c, uint32_t value) {
        bits[c] = value;
        pending[c] = false;
    }
};

// Makes the instruction a move of the constants in its written channels; null when nothing can provide them.
ScInst* ReplaceByConstant(ScVnKey& key, const LiteralVec4& values);

// The register offset that the constant `bits` of an index move selects: the bits as they stand, or a float rounded
// down or to nearest (the sum in single precision, the floor in double). A float that no 32-bit integer holds gives
// INT32_MIN, which every reader treats as out of range.
int32_t ConstantIndexOf(uint32_t bits, bool asInteger, bool toNearest);

class ScSimplifier {
public:
    // The stages, then the step until it stops asking for another pass. False when the simplifier is switched off.
    static bool Run(ScVnKey& key);
    // One pass of the fold, the opcode's own rules and the built-in rules. True when another pass may find more.
    static bool Step(ScVnKey& key);
    // The key keeps the constants of the channels that `result` settled.
    static void RecordSettledChannels(ScVnKey& key, const SimplifyState& result);

    // Stages of the driver.

    // Indexed sources and destinations whose index is a known constant become direct ones.
    static bool ResolveConstantIndices(ScVnKey& key);
    // Swizzles that read nothing become identities, and kills test only the channels that can fail.
    static bool CanonicalizeSwizzles(ScVnKey& key);
    // A load of what a dominating store of the same address wrote reads the stored value. True when the load's state
    // now skips stores of other elements; what it forwarded does not count.
    static bool ForwardStoredValues(ScVnKey& key);
    // The store that writes what the load reads, if there is one that nothing clobbers in between. The key's state
    // definition moves past the stores of other elements on the way.
    static ScInst* FindReachingStore(ScVnKey& key, ChannelFlags channels);
    // The address in source `index` reads through the additions of a constant that computed it.
    static bool RewriteSrcThroughDef(ScVnKey& key, ScInst& inst, int index);
    // The address that `def` computes, rebuilt before `user` with its constant terms last; null when nothing changes.
    static ScInst* RebuildAddress(ScInst& def, ScInst& user, ChannelFlags read, bool unit);
    // Channel x of a new instruction before `user` holds `op` of channel `c` of the value and `imm`; or an equal
    // instruction that follows the value already.
    static ScInst* GetOrAddImmOp(ScInst& value, IrOp op, int c, uint32_t imm, ScInst& user);
    static ScInst* GetOrAddChannelCopy(ScInst& value, int c, ScInst& user);
    // A move of a move reads what the first one read.
    static bool CleanUpMove(ScVnKey& key);
    // Sources that hold known constants read literals.
    static bool SubstituteLiterals(ScVnKey& key);
    // Of the numbering of the def-linked program: a write of an indexed output whose index is a known constant
    // writes its register directly, the index moves that read the write go, and their readers read what stands in
    // for them.
    static bool FoldIndexMoves(ScVnKey& key);

    // Folding.

    // Settles the channels whose result the sources decide; true when it replaced the instruction outright.
    static bool FoldConstantChannels(ScVnKey& key, SimplifyState& result);
    // The instruction becomes a move of the constants; null when nothing can provide them.
    static ScInst* MoveLiteral(ScVnKey& key, const LiteralVec4& literal);
    // The instruction becomes a move of what the program already holds of the constant; null when nothing does.
    static ScInst* MoveFromValue(ScVnKey& key, const ScVnConstant& record);

    // A sample whose level of detail is zero becomes a sample at level zero.
    static bool SampleWithZeroLod(ScVnKey& key);

    // Algebraic rules. Whole-instruction rules rebuild the key when they answer true; per-channel rules say whether
    // they dealt with channel `c`.

    static bool CancelSourceNegates(ScVnKey& key);
    static bool ForwardSource(ScVnKey& key, int index);
    static void ReplaceBySourceScaled(ScVnKey& key, int index, int16_t exponent);
    static void ReplaceBySourceChannel(ScVnKey& key, int index, int component, int16_t exponent);
    static void MakePassThrough(ScVnKey& key, int index);
    static bool DstEqualsSrc(const ScVnKey& key, int index);
    static void RebuildAsBinary(ScVnKey& key, IrOp opcode, int a, int b);
    // A multiply-add becomes an add of its addend and of the product that `literal` holds in the channels `swizzle`
    // reads, negated when `negated`.
    static void RebuildMadAsAdd(ScVnKey& key, ScInst* literal, Swizzle swizzle, bool negated);

    static bool MulByZero(ScVnKey& key, SimplifyState& result);
    static bool MulByOne(ScVnKey& key, SimplifyState& result);
    static bool MulByPowerOfTwo(ScVnKey& key, SimplifyState& result);
    static bool MulByZeroChannel(ScVnKey& key, SimplifyState& result, int c);
    static bool MulByOneChannel(ScVnKey& key, SimplifyState& result, int c);
    static bool MulByPowerOfTwoChannel(ScVnKey& key, SimplifyState& result, int c);

    static bool MadByZero(ScVnKey& key, SimplifyState& result);
    static bool MadZeroAddend(ScVnKey& key, SimplifyState& result);
    static bool MadByOne(ScVnKey& key, SimplifyState& result);
    static bool MadConstantProduct(ScVnKey& key, SimplifyState& result);
    static bool MadByZeroChannel(ScVnKey& key, SimplifyState& result, int c);
    static bool MadZeroAddendChannel(ScVnKey& key, SimplifyState& result, int c);
    static bool MadByOneChannel(ScVnKey& key, SimplifyState& result, int c);

    static bool MaxByRange(ScVnKey& key, SimplifyState& result);
    static bool MinByRange(ScVnKey& key, SimplifyState& result);
    static bool MinMaxSame(ScVnKey& key, SimplifyState& result);
    static bool MinMaxNegated(ScVnKey& key, SimplifyState& result, bool maximum);
    static bool MinMaxSameChannel(ScVnKey& key, SimplifyState& result, int c);
    static bool MaxNegatedChannel(ScVnKey& key, SimplifyState& result, int c);
    static bool MinNegatedChannel(ScVnKey& key, SimplifyState& result, int c);

    static bool Dp3UnitVector(ScVnKey& key, SimplifyState& result);
    static bool Dp4UnitVector(ScVnKey& key, SimplifyState& result);
    static bool DotScaleToOutput(ScVnKey& key, SimplifyState& result);
    static bool Dp4ToDp3(ScVnKey& key, SimplifyState& result);

    // `c` is -1 for the whole instruction.
    static bool SelectByRange(ScVnKey& key, SimplifyState& result, int c);
    static bool SelectSameOperands(ScVnKey& key, SimplifyState& result);
    static bool SelectToAbs(ScVnKey& key, SimplifyState& result);
    static bool SelectSameOperandsChannel(ScVnKey& key, SimplifyState& result, int c);

    static bool FoldCondByRange(ScVnKey& key, SimplifyState& result);
    static bool FoldCondSameOperands(ScVnKey& key, SimplifyState& result);
    static bool FoldIfByRange(ScVnKey& key, SimplifyState& result);
    // Records what the condition implies for the blocks it leads to.
    static void RecordBranchFacts(ScVnKey& key);
    static bool CompareByRange(ScVnKey& key, SimplifyState& result);
    static bool CompareConstantChannel(ScVnKey& key, SimplifyState& result, int c);
    static bool CompareSameOperands(ScVnKey& key, SimplifyState& result);
    static bool CompareSameOperandsChannel(ScVnKey& key, SimplifyState& result, int c);
    static void SetConditionOperands(ScVnKey& key, const LiteralVec4& outcomes);

    static bool AddOrXorZero(ScVnKey& key, SimplifyState& result);
    static bool AddZeroChannel(ScVnKey& key, SimplifyState& result, int c);
    static bool AddNegated(ScVnKey& key, SimplifyState& result);
    static bool AddNegatedChannel(ScVnKey& key, SimplifyState& result, int c);
    static bool AddSelf(ScVnKey& key, SimplifyState& result);
    static bool AddSelfChannel(ScVnKey& key, SimplifyState& result, int c);
    static bool FloatAddZero(ScVnKey& key, SimplifyState& result);
    static bool AndConstant(ScVnKey& key, SimplifyState& result);
    static bool AndConstantChannel(ScVnKey& key, SimplifyState& result, int c);
    static bool ShiftByZero(ScVnKey& key, SimplifyState& result);
    static bool ShiftZeroChannel(ScVnKey& key, SimplifyState& result, int c);

    static bool IntMulByOneOrZero(ScVnKey& key, SimplifyState& result);
    static bool IntMulByPowerOfTwo(ScVnKey& key, SimplifyState& result);
    static bool IntMulByPowerOfTwoChannel(ScVnKey& key, SimplifyState& result, int c);
    static bool UDivByZeroOrOne(ScVnKey& key, SimplifyState& result);
    static bool UDivByZeroOrOneChannel(ScVnKey& key, SimplifyState& result, int c);
    static bool UDivByConstant(ScVnKey& key, SimplifyState& result);
    static bool UDivByConstantChannel(ScVnKey& key, SimplifyState& result, int c);
    static bool URemByZeroOrOne(ScVnKey& key, SimplifyState& result);
    static bool URemByZeroOrOneChannel(ScVnKey& key, SimplifyState& result, int c);
    static bool URemByPowerOfTwo(ScVnKey& key, SimplifyState& result);
    static bool URemByPowerOfTwoChannel(ScVnKey& key, SimplifyState& result, int c);
    static bool URemByConstant(ScVnKey& key, SimplifyState& result);
    static bool URemByConstantChannel(ScVnKey& key, SimplifyState& result, int c);
};

}  // namespace yub::sc
