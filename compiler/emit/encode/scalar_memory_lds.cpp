// Scalar memory, and the ordinary accesses to the local and global data share.

#include "compiler/emit/encode/inst_encoder.h"

namespace yub::sc {
namespace {

using enum McOperandKind;

// Encodes scalar loads and stores, and reads, writes and atomics on the data shares. The scalar
// visitors choose the opcode by access size and fill in the data register, then EncodeSmemAccess
// adds the base and the offset and writes the word. The data share visitors first pad for m0 if
// the access is to GDS, then fill a DsAccess with just the fields that the opcode uses. The wait
// states must come before the instruction's own words.
constexpr uint32_t kSmemOffsetSrc = 1, kSmemDataSrc = 3;
constexpr uint32_t kDsAddressSrc = 0, kDsData0Src = 1, kDsData1Src = 2;

}  // namespace

// Scalar memory: the offset is an immediate if it fits, else a literal or a register.
void McInstEncoder::VisitSmemLoad(McSmemLoadInst& inst) {
    if (compiler_.IsFlagOn(Option::ReadLaneScalarLoadWorkaround)) {
        uint32_t waits = 0;
        for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
            waits = std::max(waits, Rings().sgprToSmem.CheckSource(inst, i));
        }
        Pad(waits);
    }
    // Scalar loads have a separate opcode for each width, so the destination's size in bytes takes
    // part in the choice; without a destination it is 0.
    const uint32_t bytes = inst.GetDst() ? inst.GetDst()->size : 0;
    const HwOp op = SmemHwOpcode(hw_.Generation(), inst.Opcode(), bytes);
    SmemAccess access{.data = a_.SDstCode(inst)};
    EncodeSmemAccess(inst, op, access);
}

void McInstEncoder::VisitSmemStore(McSmemStoreInst& inst) {
    if (compiler_.IsFlagOn(Option::ReadLaneScalarLoadWorkaround)) {
        uint32_t waits = 0;
        for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
            waits = std::max(waits, Rings().sgprToSmem.CheckSource(inst, i));
        }
        Pad(waits);
    }
    // A store has no destination, so the width comes from the data source.
    const HwOp op = SmemHwOpcode(hw_.Generation(), inst.Opcode(), inst.GetSrcAccessSize(kSmemDataSrc));
    SmemAccess access{.data = a_.SdataCode(inst)};
    EncodeSmemAccess(inst, op, access);
}

void McInstEncoder::EncodeSmemAccess(const McInst& inst, HwOp op, SmemAccess access) {
    access.basePair = a_.SbaseCode(inst);
    switch (inst.SrcKind(kSmemOffsetSrc)) {
    case Immediate: {
        const uint32_t offset = inst.SrcImm(kSmemOffsetSrc);
        if (hw_.IsSmemOffsetEncodable(offset)) {
            access.offset = offset;
        } else {
            // The literal counts dwords.
            e_.Literal(static_cast<uint32_t>(static_cast<int32_t>(offset) / 4));
            access.isImmediate = false;
            access.offset = kLiteralCode;
        }
        break;
    }
    case ScalarReg:
        access.isImmediate = false;
        // The offset may lie inside a wider value: byte 4 of one that starts at s10 is s11.
        access.offset = inst.GetSrcReg(kSmemOffsetSrc) + inst.GetSrcByteOffset(kSmemOffsetSrc) / 4;
        break;
    case M0:
        access.isImmediate = false;
        access.offset = kM0Code;
        break;
    default: Fail(); return;
    }
    e_.EncodeSmem(op, access);
}

void McInstEncoder::VisitSmemCache(McSmemCacheInst& inst) {
    e_.EncodeSmem(inst.Opcode(), {.data = 0, .basePair = 0, .isImmediate = true, .offset = 0});
}

// A GDS access reads its window from m0, which must have settled.
void McInstEncoder::PadGdsWindow(const McDsInst& inst) {
    // Local accesses skip this, as does hardware without the hazard.
    if (!inst.gds || !hw_.HasM0ReadHazard()) {
        return;
    }
    uint32_t waits = 0;
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        waits = std::max(waits, Rings().m0.CheckSource(inst, i));
    }
    Pad(waits);
}

void McInstEncoder::VisitDsRead(McDsReadInst& inst) {
    PadGdsWindow(inst);
    DsAccess access{.gds = inst.gds, .dst = a_.DstRegCode(inst)};
    access.address = a_.RegNumber(inst, kDsAddressSrc);
    // A pair operation packs its two offsets into the one offset field; a single access has that
    // field to itself.
    access.offset = inst.IsLdsPairOp() ? DsAccess::Pair(inst.offset0, inst.offset1) : inst.offset0;
    e_.EncodeDs(inst.Opcode(), access);
}

void McInstEncoder::VisitDsWrite(McDsWriteInst& inst) {
    PadGdsWindow(inst);
    DsAccess access{.gds = inst.gds, .address = a_.RegNumber(inst, kDsAddressSrc)};
    access.data0 = a_.RegNumber(inst, kDsData0Src);
    if (inst.IsLdsPairOp()) {
        access.offset = DsAccess::Pair(inst.offset0, inst.offset1);
        // Only a pair writes a second value, so for other writes source 2 is not read.
        access.data1 = a_.RegNumber(inst, kDsData1Src);
    } else {
        access.offset = inst.offset0;
    }
    e_.EncodeDs(inst.Opcode(), access);
}

void McInstEncoder::VisitDsAtomic(McDsAtomicInst& inst) {
    using enum McOp;
    PadGdsWindow(inst);
    DsAccess access{.gds = inst.gds, .offset = inst.offset0};
    if (inst.atomicOp != McAtomicOp::None) {
        // These forms take their operand from a second place in the data share, not from a
        // register, so the data field stays 0.
        const bool fromSecondAddress = inst.Is(DsAtomicSrc2I32, DsAtomicSrc2U32, DsAtomicSrc2F32, DsAtomicSrc2I64,
                                               DsAtomicSrc2U64, DsAtomicSrc2F64);
        // Whether the old value is wanted shows in the destination alone, and it selects the
        // opcode as well as the field.
        const bool returns = inst.GetDstKind() == VectorReg;
        access.dst = returns ? a_.DstRegCode(inst) : 0;
        access.address = a_.RegNumber(inst, kDsAddressSrc);
        access.data0 = fromSecondAddress ? 0 : a_.RegNumber(inst, kDsData0Src);
        e_.EncodeDs(AtomicHwOpcode(hw_.Generation(), inst.Opcode(), inst.atomicOp, returns), access);
        return;
    }
    // From here on the opcode itself tells whether a value returns: DsCmpstB32 has no destination,
    // DsCmpstRtnB32 has one.
    const bool returns = !inst.Is(DsCmpstB32, DsCmpstB64, DsCmpstF32, DsCmpstF64, DsMskorB32, DsMskorB64);
    const bool pair = inst.IsLdsPairOp();
    // A compare and swap needs the value to compare and the new one, a masked or needs the mask
    // and the bits.
    const bool twoData =
        pair || inst.Is(DsCmpstB32, DsCmpstB64, DsCmpstF32, DsCmpstF64, DsMskorB32, DsMskorB64) ||
        inst.Is(DsCmpstRtnB32, DsCmpstRtnB64, DsCmpstRtnF32, DsCmpstRtnF64, DsMskorRtnB32, DsMskorRtnB64, DsWrapRtnB32);
    access.dst = returns ? a_.DstRegCode(inst) : 0;
    // Append and consume find their counter without an address register, so the field stays 0.
    if (!inst.Is(DsAppend, DsConsume)) {
        access.address = a_.RegNumber(inst, kDsAddressSrc);
    }
    if (pair) {
        // Replaces the single offset set at the start, which lacks the second one.
        access.offset = DsAccess::Pair(inst.offset0, inst.offset1);
    }
    if (!inst.Is(DsAppend, DsConsume, DsSwizzleB32, DsOrderedCount)) {
        access.data0 = a_.RegNumber(inst, kDsData0Src);
    }
    if (twoData && !inst.Is(DsOrderedCount)) {
        access.data1 = a_.RegNumber(inst, kDsData1Src);
    }
    e_.EncodeDs(inst.Opcode(), access);
}

}  // namespace yub::sc
