// The encoders' entry, and what the accesses to memory share.

#include "compiler/emit/encode/inst_encoder.h"

namespace yub::sc {

using enum McOperandKind;

// Starts the encoding of a shader and supplies steps that memory accesses share: wait states
// before the access, the skip around a load, the choice to bypass the cache, and the record of
// wide store data. AssembleShader builds the assembler first, then the encoders over it, and
// passes both to its overload. The encoders keep references into the assembler, so it must outlive
// them.
McInstEncoder::McInstEncoder(McAssembler& assembler)
    : a_(assembler), e_(assembler.encoder), hw_(assembler.hwInfo), compiler_(assembler.compiler) {}

bool AssembleShader(ScCompiler& compiler) {
    McAssembler assembler(compiler);
    McInstEncoder encoders(assembler);
    return AssembleShader(assembler, encoders);
}

void McInstEncoder::PadSourceHazards(const McInst& inst) {
    if (!hw_.NeedsWaitStateInsertion()) {
        return;
    }
    uint32_t waits = 0;
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        // One run of wait states serves all the sources at once, so the largest need counts, not
        // the sum: needs of 2 and 5 give 5.
        waits = std::max(waits, Rings().sgprToVmem.CheckSource(inst, i));
    }
    Pad(waits);
}

// The descriptor's last dword tells whether it is empty. An image descriptor's word is tested inverted.
bool McInstEncoder::EmitVskipBegin(const McInst& inst) {
    constexpr uint32_t kTestedDword = 3, kTestedBit = 31;
    if (!a_.NeedsVskip(inst)) {
        return false;
    }
    const uint32_t word = a_.SrcOperandCode(inst, McBufferInst::kDataSrc) + kTestedDword;
    if (inst.IsImage()) {
        // The inversion happens in the descriptor's own register, so the second one below must put
        // the word back before the load reads it.
        e_.EncodeSop1(McOp::SNotB32, word, word);
    }
    e_.EncodeSopc(McOp::SSetvskip, word, Inline(kTestedBit));
    if (inst.IsImage()) {
        e_.EncodeSop1(McOp::SNotB32, word, word);
    }
    return true;
}

void McInstEncoder::EmitVskipEnd() {
    e_.EncodeSopc(McOp::SSetvskip, kInlineZeroCode, kInlineZeroCode);
    e_.EncodeSopp(McOp::SWaitcnt, WaitcntImmediate(0, kNoWait, kNoWait));
}

namespace {

// Two bits of a policy word for each class of memory.
constexpr BitField<0, 2> kScratchPolicy;
constexpr BitField<2, 2> kUavPolicy;
constexpr BitField<4, 2> kOtherBufferPolicy;
constexpr BitField<6, 2> kOtherImagePolicy;
constexpr uint32_t kBypassCache = 1;

}  // namespace

bool McInstEncoder::LoadGlcPolicy(const McInst& inst) const {
    const uint32_t policy = compiler_.ClientHwInfo().loadCachePolicy;
    McOperandKind memory = None;
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        const McOperandKind kind = inst.SrcKind(i);
        memory = kind == ScratchToken || kind == UavToken || kind == ResourceToken ? kind : memory;
    }
    if (memory == ScratchToken) {
        return kScratchPolicy.Get(policy) == kBypassCache;
    }
    // Resource tokens share the UAV field. With a token only the value 1 bypasses, while the
    // fields below count any value but 0: a policy of 0x20 holds 2 in the buffer field and
    // bypasses.
    if (memory != None) {
        return kUavPolicy.Get(policy) == kBypassCache;
    }
    return (inst.IsBuffer() && kOtherBufferPolicy.Get(policy) != 0) ||
           (inst.IsImage() && kOtherImagePolicy.Get(policy) != 0);
}

bool McInstEncoder::StoreGlcPolicy(const McInst& inst) const {
    const uint32_t policy = compiler_.ClientHwInfo().storeCachePolicy;
    switch (inst.GetDstKind()) {
    case ScratchToken: return kScratchPolicy.Get(policy) == kBypassCache;
    case UavToken: return kUavPolicy.Get(policy) == kBypassCache;
    default: return false;
    }
}

void McInstEncoder::RecordWideStoreData(const McInst& inst) {
    constexpr uint32_t kWideDwords = 2;
    const uint32_t data = McBufferInst::kDataSrc;
    // The size rounds up to whole dwords: 12 bytes make 3 and are recorded, 8 bytes make 2 and are
    // not.
    if (inst.SrcKind(data) == VectorReg && (inst.GetSrcAccessSize(data) + 3u) / 4 > kWideDwords &&
        hw_.WideStoreHazardDepth() != 0) {
        Rings().wideStoreData.Record(inst.GetSrc(data));
    }
}

}  // namespace yub::sc
