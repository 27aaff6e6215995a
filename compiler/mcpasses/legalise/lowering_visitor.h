#pragma once

// Legalisation of machine instructions, once over the whole function before register allocation. Each instruction
// goes to the handler of its kind, which brings its operands into the files and forms that its encoding takes: at
// most one literal, and none in the three-operand form; at most one read of the scalar constant bus in a vector
// instruction; vector registers where the encoding names a vector register; whole registers where the generation
// cannot read a part of one. Where the hardware lacks an opcode or a modifier the handler rewrites the instruction
// into others that compute the same. New instructions go right before the one being lowered, or right after it, and
// are not visited again unless a handler hands them to the visitor itself.

#include <array>
#include <cstdint>

#include "compiler/mc/block.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mc/visitor.h"

namespace yub::sc {

class ScCompiler;

// Where a new instruction N goes that gives source j of `inst` in `block` a value: at the end of the j-th way into
// the block for a phi (before its exit operations), else right before `inst`.
void InsertBeforeUse(McBlock* block, uint32_t j, McInst* inst, McInst* n);

class McLoweringVisitor final : public McInstVisitor {
public:
    explicit McLoweringVisitor(ScCompiler& compiler);
    // A visitor for one run, in the pass arena.
    static McLoweringVisitor* Create(ScCompiler& compiler);

    // Visits every instruction of the function once. Returns whether some handler met a form that it left as it was.
    bool Run();

    // When set, the handlers also rewrite opcodes and modified moves.
    bool lowerModifiedMoves = true;
    // When set, operands are moved into the register files that their encodings take.
    bool legalizeOperands = true;
    bool changed = false;
    // The instructions visited so far in this run.
    uint32_t visitedCount = 0;

    // Handlers, by kind.

    void VisitVop1(McVop1Inst& inst) override;
    void VisitLaneOther(McLaneOtherInst& inst) override;
    void VisitVop2(McVopInst& inst) override;
    void VisitVCndMask(McVCndMaskInst& inst) override;
    void VisitVCarry(McVCarryInst& inst) override;
    void VisitReadLane(McReadLaneInst& inst) override;
    void VisitWriteLane(McWriteLaneInst& inst) override;
    void VisitVMadK(McVMadKInst& inst) override;
    // Also of the lane reads, whose kind forwards here.
    void VisitVop3(McVopInst& inst) override;
    void VisitVop3Binary(McVop3BinaryInst& inst) override;
    void VisitVMovWide(McVMovWideInst& inst) override;
    void VisitDivFmas(McDivFmasInst& inst) override;
    void VisitVop3Wide(McVop3WideInst& inst) override;
    void VisitVop3p(McVop3pInst& inst) override;
    void VisitVopx(McVopxInst& inst) override;
    void VisitInterp(McInterpInst& inst) override;

    // Also of the instructions that set the program counter.
    void VisitSop1(McInst& inst) override;
    void VisitSop2(McSop2Inst& inst) override { VisitScalarAlu(inst); }
    void VisitSopc(McSopcInst& inst) override { VisitScalarAlu(inst); }
    void VisitSopk(McSopkInst&) override {}
    // Also of the branches and the messages.
    void VisitSopp(McInst& inst) override { VisitScalarAlu(inst); }
    void VisitSmemLoad(McSmemLoadInst& inst) override;
    void VisitSmemStore(McSmemStoreInst& inst) override;
    void VisitSmemCache(McSmemCacheInst&) override { changed = true; }
    void VisitFence(McFenceInst& inst) override;

    void VisitDsRead(McDsReadInst& inst) override { LegalizeDsRead(inst); }
    void VisitDsWriteSrc2(McDsWriteSrc2Inst& inst) override { LegalizeDsRead(inst); }
    void VisitDsWrite(McDsWriteInst& inst) override;
    void VisitDsAtomic(McDsAtomicInst& inst) override;
    void VisitDsGws(McDsGwsInst& inst) override;
    void VisitBufferLoad(McBufferLoadInst& inst) override { LegalizeBufferLoad(inst); }
    void VisitTbufferLoad(McTbufferLoadInst& inst) override { LegalizeBufferLoad(inst); }
    void VisitBufferStore(McBufferStoreInst& inst) override { LegalizeBufferStore(inst); }
    void VisitBufferAtomic(McBufferAtomicInst& inst) override { LegalizeBufferStore(inst); }
    void VisitTbufferStore(McTbufferStoreInst& inst) override { LegalizeBufferStore(inst); }
    // The cache invalidations have nothing to legalise.
    void VisitCacheInv(McCacheInvInst&) override {}
    void VisitImageSample(McImageSampleInst& inst) override { VisitImageRead(inst); }
    void VisitImageGather(McImageGatherInst& inst) override { VisitImageRead(inst); }
    void VisitImageLoad(McImageLoadInst& inst) override { VisitImageRead(inst); }
    void VisitImageResInfo(McImageResInfoInst& inst) override { VisitImageRead(inst); }
    void VisitImageStore(McImageStoreInst& inst) override { VisitImageWrite(inst); }
    void VisitImageAtomic(McImageAtomicInst& inst) override { VisitImageWrite(inst); }
    void VisitFlatLoad(McFlatLoadInst& inst) override;
    void VisitFlatStore(McFlatStoreInst& inst) override { LegalizeFlatStore(inst); }
    void VisitFlatAtomic(McFlatAtomicInst& inst) override { LegalizeFlatStore(inst); }
    void VisitGlobalLoad(McGlobalLoadInst& inst) override;
    void VisitGlobalStore(McGlobalStoreInst& inst) override { LegalizeGlobalStore(inst); }
    void VisitGlobalAtomic(McGlobalAtomicInst& inst) override { LegalizeGlobalStore(inst); }
    void VisitScratchLoad(McScratchLoadInst& inst) override;
    void VisitScratchStore(McScratchStoreInst& inst) override;

    void VisitExport(McExportInst& inst) override;
    // Also of the notes and the stack instructions.
    void VisitPseudo(McInst& inst) override;
    void VisitControl(McControlInst& inst) override;

    // Copies of sources. Each new instruction goes right before `inst`, and the source reads its result.

    // In vector registers. The flags move a source's absolute value and negation onto the copy of its sign dword.
    void MoveSrcToVgpr(McInst& inst, uint32_t i, bool moveAbs = false, bool moveNeg = false);
    void MoveSrcToSgpr(McInst& inst, uint32_t i);
    // Into the class of scalar register that the relative moves take as index.
    void MoveSrc1ToSpecialSgpr(McInst& inst);
    // An 8-byte source as a lane mask.
    void MaterializeImm64Src(McInst& inst, uint32_t i);
    // An 8-byte constant from two scalar moves.
    void SplitImm64ToScalarPair(McInst& inst, uint32_t i);
    // The instruction writes scalar registers, and moves after it give its old destination the value.
    void ScalarDstToVector(McInst& inst);

    // Parts of registers as whole ones.

    // Reuses one of the two extracts made last if it lies in `block` and reads the same; `isNew` stays as it is
    // then, and is cleared otherwise. A new one is not in a block.
    McInst* FindOrMakeExtract3(McBlock* block, McOp opcode, McOperand* operand, bool& isNew, uint32_t byteOffset,
                               uint32_t imm1, uint32_t imm2);
    McInst* FindOrMakeShift2(McBlock* block, McOp opcode, McOperand* operand, bool& isNew, uint32_t byteOffset,
                             uint32_t imm0);
    static bool MatchesExtract3(const McInst& candidate, const McOperand* operand, uint32_t byteOffset, uint32_t imm1,
                                uint32_t imm2);
    static bool MatchesShift2(const McInst& candidate, const McOperand* operand, uint32_t byteOffset, uint32_t imm0);
    // Zero- or sign-extends what source i reads into a dword of its own.
    void ExtractSrcSlice(McInst& inst, uint32_t i, McExtension extension);
    // Extracts every source that reads less than the opcode takes, or an unaligned part of a dword.
    void LegalizeSrcSlices(McInst& inst);

    // Brings the literals and the reads of the constant bus within what the encoding takes. `noLiteral` for the
    // three-operand form; `shareLiterals` lets a literal that the next instructions repeat go into a register once.
    void LegalizeConstantBus(McInst& inst, bool noLiteral, bool shareLiterals);
    // A move with modifiers becomes the maximum of its source with itself; a move of an unaligned half a shift.
    void LowerModifiedMove(McInst& inst);

    // A v_perm_b32 of a constant selector. True when `inst` was replaced.
    bool SimplifyPerm(McInst& inst);
    void ZeroExtendPermSrc(McInst& inst, uint32_t i, McExtension extension);
    void LowerMadLiteral(McVopInst& inst);

    // The lanes of a lane mask as 0 or -1 (or 1, for a carry) in a vector register, right after its definition.
    McInst* LaneMaskToVector(McOperand* mask);
    // Before the terminator of `block`, a vector register that holds the bit of each lane of a constant mask.
    McInst* MaterializeLaneMaskConstant(uint32_t low, uint32_t high, McBlock* block);
    // Gives a use a copy of a scalar value that is defined in another block of its region.
    void LocalizeScalarSources(McInst& inst);

    void PackExportPair(McExportInst& inst, uint32_t channel, bool mayPack);
    void LowerCompressedExport(McExportInst& inst);
    // Computes a DS address again right before `inst` when the last use lies far back.
    void RematerializeDsAddress(McDsInst& inst);

private:
    const McIsa& Isa() const { return hwInfo_; }

    void VisitScalarAlu(McInst& inst);
    void VisitImageRead(McImageInst& inst);
    void VisitImageWrite(McImageInst& inst);
    // The base of a scalar memory access in scalar registers, and its second offset as the generation takes it.
    void LegalizeSmemAddress(McInst& inst);
    void LegalizeDsRead(McDsInst& inst);
    void LegalizeBufferLoad(McBufferInst& inst);
    void LegalizeBufferStore(McBufferInst& inst);
    void LegalizeFlatAddress(McFlatInst& inst);
    void LegalizeFlatStore(McFlatInst& inst);
    void LegalizeGlobalStore(McFlatInst& inst);

    // Shared steps of the handlers.

    McInst* Make(McOp opcode) const;
    McOperand* FreshDst(McInst& inst, uint32_t i, McOperandKind kind, uint32_t size = 0) const;
    // `replacement`, already in the block, takes over the source position, the debug records and the mark of `inst`,
    // which leaves the function.
    void Replace(McInst& inst, McInst& replacement) const;
    // A source in the register file that the encoding wants, copied or extracted as it needs.
    void FixSrcInVgpr(McInst& inst, uint32_t i);
    // The data of a store: in a vector register, and whole. False when it had to be copied.
    bool LegalizeDataSrc(McInst& inst, uint32_t i);
    void MoveUnlessVgpr(McInst& inst, uint32_t i);
    void MoveUnlessInlineToSgpr(McInst& inst, uint32_t i);
    void ExtractDataSlice(McInst& inst, uint32_t i);

    void ExpandSaturatingAdd(McVopInst& inst);
    void ExpandSaturatingMul24(McVopInst& inst, McOp mad);
    void EmulateMad24Clamp(McVopInst& inst, McOp wide, McOp extract);
    void EmulateVop3BinaryClamp(McVopInst& inst, McOp replacement);
    bool FoldNegateIntoOpcode(McVopInst& inst);

    void LegalizeExportChannels(McExportInst& inst);
    void GiveExportDestinations(McExportInst& inst);
    void HoistExportConstant(McExportInst& inst, uint32_t channel);

    void LowerLaneMaskPhi(McInst& phi);
    void LowerPackedPair(McVopInst& inst, uint32_t pair, bool& scalarTaken, McInst*& lastPack);

    ScCompiler& compiler_;
    const McHwInfo& hwInfo_;
    // The newest first.
    std::array<McInst*, 2> extractCache_{};
    std::array<McInst*, 2> shiftCache_{};
};

}  // namespace yub::sc
