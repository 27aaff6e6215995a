#pragma once

#include <span>

#include "compiler/emit/assembler.h"
#include "compiler/mc/visitor.h"

namespace yub::sc {

// The encoders of the instruction kinds: each turns one allocated instruction into its machine words, through the
// assembler's operand rules and its word encoder. What cannot be encoded sets the assembler's operandError; the words
// are still written, so that encoding goes on and the compile fails at the end.
//
// The operations are spread over the files of this folder by the family of instructions that they encode.
class McInstEncoder : public McInstVisitor {
public:
    explicit McInstEncoder(McAssembler& assembler);

    // Vector ALU.
    void VisitVop1(McVop1Inst& inst) override;
    void VisitLaneOther(McLaneOtherInst& inst) override;
    void VisitVop2(McVopInst& inst) override;
    void VisitVCndMask(McVCndMaskInst& inst) override;
    void VisitVCarry(McVCarryInst& inst) override;
    void VisitReadLane(McReadLaneInst& inst) override;
    void VisitWriteLane(McWriteLaneInst& inst) override;
    void VisitVMadK(McVMadKInst& inst) override;
    void VisitVop3(McVopInst& inst) override;
    void VisitReceiveLane(McReceiveLaneInst& inst) override { VisitVop3(inst); }
    void VisitVop3Binary(McVop3BinaryInst& inst) override;
    void VisitVMovWide(McVMovWideInst& inst) override;
    void VisitDivFmas(McDivFmasInst& inst) override;
    void VisitVop3Wide(McVop3WideInst& inst) override;
    void VisitVop3p(McVop3pInst& inst) override;
    void VisitVopx(McVopxInst& inst) override;
    void VisitInterp(McInterpInst& inst) override;

    // Scalar ALU and program control.
    void VisitSop1(McInst& inst) override;
    void VisitSop2(McSop2Inst& inst) override;
    void VisitSopc(McSopcInst& inst) override;
    void VisitSopk(McSopkInst& inst) override;
    void VisitSopp(McInst& inst) override;
    void VisitSoppMisc(McSoppMiscInst& inst) override;

    // Scalar memory and the data shares.
    void VisitSmemLoad(McSmemLoadInst& inst) override;
    void VisitSmemStore(McSmemStoreInst& inst) override;
    void VisitSmemCache(McSmemCacheInst& inst) override;
    void VisitDsRead(McDsReadInst& inst) override;
    void VisitDsWrite(McDsWriteInst& inst) override;
    void VisitDsAtomic(McDsAtomicInst& inst) override;
    void VisitDsWriteSrc2(McDsWriteSrc2Inst& inst) override;
    void VisitDsGws(McDsGwsInst& inst) override;

    // Buffers, images and flat addresses.
    void VisitBufferLoad(McBufferLoadInst& inst) override;
    void VisitBufferStore(McBufferStoreInst& inst) override;
    void VisitBufferAtomic(McBufferAtomicInst& inst) override;
    void VisitCacheInv(McCacheInvInst& inst) override;
    void VisitTbufferLoad(McTbufferLoadInst& inst) override;
    void VisitTbufferStore(McTbufferStoreInst& inst) override;
    void VisitImageSample(McImageSampleInst& inst) override;
    void VisitImageGather(McImageGatherInst& inst) override;
    void VisitImageLoad(McImageLoadInst& inst) override;
    void VisitImageStore(McImageStoreInst& inst) override;
    void VisitImageAtomic(McImageAtomicInst& inst) override;
    void VisitImageResInfo(McImageResInfoInst& inst) override;
    void VisitFlatLoad(McFlatLoadInst& inst) override;
    void VisitFlatStore(McFlatStoreInst& inst) override;
    void VisitFlatAtomic(McFlatAtomicInst& inst) override;

    // Exports, and the instructions that stand for short sequences or for none.
    void VisitExport(McExportInst& inst) override;
    void VisitFence(McFenceInst& inst) override;
    void VisitInit(McInitInst& inst) override;
    void VisitPseudo(McInst& inst) override;
    void VisitControl(McControlInst& inst) override;

    // Whether the instruction after `inst`, past waits and terminal operands, ends the program.
    static bool IsFollowedByEndPgm(const McInst& inst);
    // Writes the words of a colour or depth export in `format` to `out`, filling up to `words` with s_nop.
    void BuildExportSequence(const McExportInst& inst, ColourExportFormat format, uint32_t* out, uint32_t words,
                             bool validMask);

protected:
    // What the accesses to memory share.

    // The scalar registers of a vector memory access must have settled.
    void PadSourceHazards(const McInst& inst);
    // Around a load that is skipped when its descriptor is empty. The end waits for the load.
    bool EmitVskipBegin(const McInst& inst);
    void EmitVskipEnd();
    // Whether an access bypasses the cache by the client's policy, where the lowering does not ask it to.
    bool LoadGlcPolicy(const McInst& inst) const;
    bool StoreGlcPolicy(const McInst& inst) const;
    // The data of a wide store must not be overwritten at once.
    void RecordWideStoreData(const McInst& inst);
    void EncodeSmemAccess(const McInst& inst, HwOp op, SmemAccess access);
    void PadGdsWindow(const McDsInst& inst);
    void EncodeImage(const McImageInst& inst, HwOp op, const ImageAccess& access);
    // A sample or a gather; an encoding with channels that the kind cannot take fails.
    void EncodeSample(const McImageInst& inst, bool channelsValid);
    // Appends the words of an export sequence, counting them as instructions. The position of the export goes to
    // `exportPosition` if that is not null.
    void EmitPrebuiltSequence(std::span<const uint32_t> words, CodePosition* exportPosition);
    void EncodeDivergentArrayAccess(McControlInst& inst);
    void RestoreM0(uint32_t savedCode);

    // What the vector ALU shares.

    // The source code that stands for source 0 read in part, or for a result written in part; the extension word
    // follows the instruction.
    uint32_t SubDwordSourceCode(const McVopInst& inst);
    // The source code of source 0 taken from another lane.
    void RecordCarryOut(const McInst& inst, int carry);
    uint32_t LaneShuffleSourceCode(const McLaneOtherInst& inst);
    // The modifiers of the sources `first` and on, in the positions 0 and on.
    VopModifiers Modifiers(const McVopInst& inst, uint32_t first = 0, uint32_t count = 3) const;
    // Runs `encode` with the register that receives the result; a result written in part goes to its preserved
    // source, which is then copied into the destination if that is elsewhere.
    template <typename Encode>
    void WithPreservedDst(const McVopInst& inst, Encode encode);

    // Pads `waits` wait states.
    void Pad(uint32_t waits) { a_.PadWaitStates(waits); }
    McHazardTracker& Rings() const { return a_.Hazards(); }
    uint32_t Inline(uint32_t value) const { return hw_.InlineConstantCode(value); }
    void Fail() { a_.operandError = true; }

    McAssembler& a_;
    McEncoder& e_;
    const McHwInfo& hw_;
    ScCompiler& compiler_;
};

}  // namespace yub::sc
