#pragma once

namespace yub::sc {

class ScCompiler;
class ScInst;

// The local rewrites that the opcode descriptors' hooks call for one instruction at a time on the VLIW road. Each
// recognises one pattern around the instruction and the definitions of its sources, changes the instructions in
// place and answers whether it did; a rewrite whose conditions fail changes nothing.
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

    // built with the add and output-write workers
};

}  // namespace yub::sc
