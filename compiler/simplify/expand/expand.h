#pragma once

#include "compiler/ir/inst.h"

namespace yub::sc {

class ScCfg;
class ScCompiler;
class ScOpInfo;

// The expansion workers of the VLIW targets: local rewrites around one instruction that the opcode descriptors'
// rewrite hooks and the targets' per-instruction and per-use operations call. None of them runs on the
// machine-instruction road. Each successful rewrite counts itself in the container's statistics.
class ScExpand {
public:
    // Under a multiply or multiply-add (or add) I whose source k is defined by D of the same operation, and whose
    // other factor is a literal or a shader input: moves one replicated operand of D and that factor into D, which
    // then computes one channel. Float products are reassociated: only where the instruction is not strict.
    static bool PairScalarOperands(ScInst& inst, int srcIndex, bool allowAbs, bool distributeNegate,
                                   ScCompiler& compiler);
    // A discard on (a + b) compared with 0.0 discards on a compared with -b; not exact, so not where strict.
    static bool FoldKillOfAdd(ScInst& inst, ScCompiler& compiler);
    // A select whose condition is a literal that chooses the same source in every written channel becomes a copy.
    static bool FoldConstantSelect(ScInst& inst, ScCompiler& compiler);
    // max(min(x, 1.0), 0.0) and min(max(x, 0.0), 1.0) become a saturated move of x, where not strict.
    static bool FoldClampToSaturate(ScInst& inst, ScCompiler& compiler);
    // max(x, -x) becomes |x| and min(x, -x) becomes -|x|, where not strict.
    static bool FoldMaxMinOfNegation(ScInst& inst, ScCompiler& compiler);
    // dot(a, s * v) becomes s * dot(a, v) for a single-channel dot product, where not strict.
    static bool FactorScalarOutOfDot(ScInst& inst, ScCompiler& compiler);
    // A float compare becomes a subtraction and a select on its sign, where not strict.
    static bool ExpandCompare(ScInst& inst, ScCompiler& compiler);
    // A sample whose explicit level is a literal zero becomes the sample at level zero.
    static bool UseLodZeroSample(ScInst& inst, ScCompiler& compiler);
    // Two shifts by constant amounts become one shift, a move or an and.
    static bool CombineShifts(ScInst& inst, ScCompiler& compiler);
    // (x shl c1) shr c2 becomes a bit-field extract of x.
    static bool FormBitFieldExtract(ScInst& inst, ScCompiler& compiler);

    // Add chains, output writes and moves.

    // Of a chain of one associative and commutative operation rooted at `inst` (which `user` reads, or nothing
    // does): folds its constant operands into one literal and, when the chain is deep, rotates it into a tree of
    // smaller height. True only when `inst` itself was replaced (made a copy, or folded), so that the caller looks
    // at it again; every other change answers false.
    static bool ReassociateChain(const ScOpInfo& info, ScInst* user, ScInst& inst, ScCompiler& compiler);
    // The depth of the chain of the instruction's own opcode below it, with `depth` levels above; the deepest
    // node and its depth are kept in `deepest` and `bestDepth`. Sets the chain side of every node it passes.
    static int ChainDepth(ScInst& inst, int depth, ScCfg& cfg, ScInst*& deepest, int& bestDepth);
    // The same over a chain of integer adds and subtractions; a subtraction continues through its minuend only.
    static int AddSubChainDepth(ScInst& inst, int depth, ScCfg& cfg, ScInst*& deepest, int& bestDepth);
    // Whether `def`, which `user` reads through `index`, can be absorbed into the user's chain.
    static bool IsChainLink(const ScInst& user, int index, const ScInst& def, ScCfg& cfg);
    // `second` is a float add, and either both instructions have an operand computed by a legacy multiply, or
    // neither has.
    static bool MulOperandsAgree(const ScInst& first, const ScInst& second);
    // Rotates the chain of `length` nodes below `root`, whose first instruction in block order is `first`, so that
    // its height halves.
    static void RebalanceChain(ScInst& root, ScInst& first, int length, ScCompiler& compiler);

    // x + x becomes a move of x with the output scale raised by one. Returns the instruction to go on with.
    static ScInst* FoldDoubleAdd(ScInst& inst, ScCompiler& compiler);
    // Merges a partial write of an output register with another write of the same register from the same value.
    static void MergeOutputWrite(ScInst& inst, ScCfg& cfg);
    // The same, with the candidates taken from the container's work set.
    static void MergeOutputWriteInWorkSet(ScInst& inst, ScCfg& cfg);

    // Whether the instruction that computes `value` (seen through single-use plain moves, and through the partial
    // writes it is tied to for the channels in `channels`) can take `scale` more of output scale.
    static bool CanPushOutputScale(ScInst& value, int scale, ChannelFlags channels, ScCfg& cfg);
    static void PushOutputScale(ScInst& value, int scale, ChannelFlags channels, ScCfg& cfg);
    // Of a product of sources `index` and `other`: the output scale of a move that feeds `index` moves into what
    // computes `other`.
    static void MoveScaleToOtherFactor(ScInst& product, int index, int other, ScCfg& cfg);
    // Moves output scales from adds and multiplies below `root` into the instructions that compute their operands.
    // True when `root` itself changed.
    static bool PushScalesDown(ScInst& root, ScCfg& cfg);

    // Whether `a`'s source `aIndex` and `b`'s source `bIndex` read the same value with the same modifiers and
    // swizzle, also where one reads a partial write that leaves the channels it reads to the other's definition;
    // with `apply`, that source is made to read the other's definition.
    static bool SrcOperandsMatch(ScInst& a, int aIndex, ScInst& b, int bIndex, ScCfg& cfg, bool apply);
    // Whether two multiply-adds multiply the same two values, directly (1 with 1) or crossed; the matching pairing is
    // applied, the direct one first.
    static bool MadProductsMatch(ScInst& a, ScInst& b, ScCfg& cfg, bool& direct);

    // Of a per-channel instruction tied to an earlier partial write of the same operation on the same values: the
    // instruction also computes the earlier write's channels, and the earlier write goes when nothing else reads it.
    static bool MergeTiedPartialWrite(ScInst& inst, ScCfg& cfg);
    // The two writes compute the same operation of the same values in channels that do not overlap.
    static bool TiedWriteCompatible(const ScInst& inst, const ScInst& earlier, ScCfg& cfg);
    // Under the option that keeps channel w apart, a write of w alone is not merged with a write of other channels.
    static bool WChannelPairingOk(const ScInst& inst, const ScInst& earlier, ScCfg& cfg);

    // Moves.

    // Of a move of a value that only the move reads: the move's modifiers go into what computes the value, and the
    // value is computed directly into the move's destination. True when something changed.
    static bool FoldMoveChain(ScInst& move, ScCfg& cfg);
    // The move's saturate and output scale move into the instruction that computes its source.
    static bool PushOutputModifiersIntoDef(ScInst& move, ScCfg& cfg);
    // The move's negation moves into the sources of the add or product it reads, where not strict.
    static bool PushSourceModifiersIntoDefs(ScInst& move, ScCfg& cfg);
    // A move that reads one channel of a value of several channels computes that channel itself.
    static bool RematerializeReplicatedRead(ScInst& move, ScCfg& cfg);
    // The move takes over the computation of its single-use source.
    static bool FoldMoveIntoDef(ScInst& move, ScCfg& cfg);
    // `user`'s source `index`, which reads `move`, reads what the move reads, with the move's swizzle and modifiers
    // composed into its own; the move goes when nothing else reads it. Counted against the compile's forward budget.
    static bool ForwardMoveIntoUse(ScInst& user, int index, ScInst& move, ScCfg& cfg);
    // Of a fetch that only `user` reads, through source `index`: the fetch writes its components in the order the
    // user reads them, and a plain move of it becomes the fetch itself.
    static bool CompactFetchForUse(ScInst& user, int index, ScCfg& cfg);

    // Reuse of equal operations.

    // Moves the instruction up to just after the last of its sources' definitions, in the block that holds them (those
    // of the entry block aside), found on the way up the dominator tree: `idom` must be up to date. Not into an IF's
    // footer, a loop's header or a block in more loops; only for a computation without other effects. True when it
    // moved.
    static bool HoistInst(ScInst& inst, ScCfg& cfg);
    // An add or multiply of two values that an instruction before it adds or multiplies the same way is replaced by
    // it; one that does not come before is hoisted where that makes it come before. Needs user lists.
    static bool ReuseCommonOperation(ScInst& inst, ScCfg& cfg);
    // (a + b) + c becomes (a + c) + b where an earlier instruction of the block computes a + c; the same for
    // multiplies. Not where strict. Needs user lists.
    static bool RegroupOperations(ScInst& inst, ScCfg& cfg);
};

}  // namespace yub::sc
