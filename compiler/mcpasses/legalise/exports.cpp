// Exports. For the 16-bit colour formats two channels share a dword, channel c in its low half; every channel value
// goes into a vector register and is widened to a whole dword; an export whose format is patched later gets the
// registers that the patch needs.

#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mcpasses/legalise/lowering_visitor.h"
#include "compiler/mcpasses/legalise/operand_rules.h"
#include "support/align.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum ColourExportFormat;

constexpr uint32_t kChannels = 4;
constexpr uint32_t kLowHalfMask = 0xffff;

// Gives the whole dword around a channel's half: a half at offset 6 yields the 4 bytes from offset
// 4.
McValue DwordOf(const McInst& inst, uint32_t i) {
    return McValue(inst.GetSrc(i)).Slice(AlignDown(inst.GetSrcByteOffset(i), 4), 4);
}

bool InHighHalf(const McInst& inst, uint32_t i) {
    return inst.GetSrcByteOffset(i) % 4 == 2;
}

}  // namespace

// The format decides the path. Pairs of 16-bit channels are packed and nothing more is done; the
// rest is either lowered as a compressed export or has its channels legalised one by one. Without
// a format the default case applies.
void McLoweringVisitor::VisitExport(McExportInst& inst) {
    const bool compressed = inst.halfSources;
    const auto packPairs = [&](bool mayPack) {
        for (uint32_t channel : {0u, 2u}) {
            if (inst.HasChannel(channel) || inst.HasChannel(channel + 1)) {
                PackExportPair(inst, channel, mayPack);
            }
        }
    };
    switch (inst.format.value_or(None)) {
    case Float16:
    case Unorm16:
    case Snorm16: return packPairs(true);
    case Uint16:
    case Sint16:
        // Integer pairs are merged without the float pack, which could change their bits. If they
        // are already compressed they take the paths below the switch.
        if (!compressed) {
            return packPairs(false);
        }
        break;
    default: break;
    }
    if (compressed && compiler_.IsFlagOn(Option::ExportD16)) {
        return LowerCompressedExport(inst);
    }
    LegalizeExportChannels(inst);
    GiveExportDestinations(inst);
}

void McLoweringVisitor::LegalizeExportChannels(McExportInst& inst) {
    for (uint32_t channel = 0; channel < kChannels; ++channel) {
        if (!inst.HasChannel(channel)) {
            continue;
        }
        if (!IsVectorKind(inst.SrcKind(channel))) {
            // Noted before the move, since afterwards the source is a register and no longer shows
            // that it was a constant.
            const bool constant = inst.SrcIsImm(channel);
            MoveSrcToVgpr(inst, channel);
            if (constant) {
                HoistExportConstant(inst, channel);
            }
        }
        ExtractDataSlice(inst, channel);
    }
}

// A constant that a pixel shader exports at its very end is set a block earlier, where there is one way on.
void McLoweringVisitor::HoistExportConstant(McExportInst& inst, uint32_t channel) {
    McInst* move = inst.SrcDef(channel);
    McBlock* block = move ? move->Block() : nullptr;
    // The single edge between the two blocks matters in both directions: the move still runs
    // before the export on every path, and no other path has to execute it.
    if (compiler_.Stage() != ShaderStage::Pixel || !block || block != compiler_.GetMcFunc().ExitBlock() ||
        block->NumPreds() != 1 || block->GetPred(0)->NumSuccs() != 1) {
        return;
    }
    move->Unlink();
    block->GetPred(0)->InsertInstBeforeExitOps(move);
}

// Applies to depth and colour targets that have no format yet. Channels 0 and 1 alone give one
// extra destination; channels 0 and 2 touch both pairs and give three.
void McLoweringVisitor::GiveExportDestinations(McExportInst& inst) {
    const McOperandKind target = inst.GetDstKind();
    if (inst.format || (target != McOperandKind::DepthTarget && target != McOperandKind::ColorTarget)) {
        return;
    }
    FreshDst(inst, 1, McOperandKind::VirtualVector, 4);
    const bool lowPair = inst.HasChannel(0) || inst.HasChannel(1);
    const bool highPair = inst.HasChannel(2) || inst.HasChannel(3);
    if (lowPair && highPair) {
        FreshDst(inst, 2, McOperandKind::VirtualVector, 4);
        FreshDst(inst, 3, McOperandKind::VirtualVector, 4);
    }
}

// Leaves both channels reading one dword, channel c in bytes 0-1 and d in bytes 2-3. The cases run
// from those that need no new instruction, or just one move, down to shifts and a merge, and the
// first that fits returns.
void McLoweringVisitor::PackExportPair(McExportInst& inst, uint32_t channel, bool mayPack) {
    const uint32_t c = channel;
    const uint32_t d = channel + 1;
    const auto readHalves = [&](McInst* packed) {
        inst.SetSrcSlice(c, packed->GetDst(), 0, 2);
        inst.SetSrcSlice(d, packed->GetDst(), 2, 2);
    };
    // Each new instruction goes directly before the export, so a sequence of calls keeps its order
    // and an operand has to be made before its reader.
    const auto make = [&](McOp opcode, std::initializer_list<McValue> srcs) {
        McInst* made = Make(opcode);
        FreshDst(*made, 0, opcode == SMovB32 ? McOperandKind::VirtualScalar : McOperandKind::VirtualVector);
        for (const McValue& src : srcs) {
            made->AppendSrc(src);
        }
        InsertInstBefore(&inst, made);
        return made;
    };
    // For instructions whose own operands may need lowering: the visitor runs on them once they
    // stand in the block.
    const auto visited = [&](McOp opcode, std::initializer_list<McValue> srcs) {
        McInst* made = make(opcode, srcs);
        made->Accept(*this);
        return made;
    };

    McOperand* a = inst.GetSrc(c);
    McOperand* b = inst.GetSrc(d);
    if (inst.SrcIsImm(c) && inst.SrcIsImm(d)) {
        // Masking keeps stray upper bits of one channel out of the other: c = 0x3c00 and d =
        // 0x3800 give 0x38003c00.
        const uint32_t both = (inst.SrcImm(d) & kLowHalfMask) << 16 | (inst.SrcImm(c) & kLowHalfMask);
        return readHalves(make(VMovB32, {both}));
    }
    if (!inst.SrcIsImm(c) && inst.SrcIsImm(d) && inst.SrcImm(d) == 0 && a && !a->IsImmediateKind() && a->def &&
        a->def->IsVectorAlu() && a->def->DefaultDstSize(0) == 2) {
        // A 16-bit result leaves the upper half of its register 0.
        inst.SetSrcSlice(d, a, 2, 2);
        return;
    }
    // Both channels are halves of the same dword: offsets 0 and 2, or 4 and 6, differ in just the
    // bit of value 2. With c in the low half the pair is already in place. Otherwise shifting the
    // doubled dword by 2 bytes exchanges the halves, so 0xccccdddd becomes 0xddddcccc.
    if (a && a == b && (inst.GetSrcByteOffset(c) ^ inst.GetSrcByteOffset(d)) == 2) {
        if (InHighHalf(inst, c)) {
            return readHalves(visited(VAlignbyteB32, {DwordOf(inst, c), DwordOf(inst, d), 2u}));
        }
        return;
    }
    if (mayPack && Isa().HasHwOpcode(VPackB32F16)) {
        McInst* pack = Make(VPackB32F16);
        FreshDst(*pack, 0, McOperandKind::VirtualVector);
        pack->CopySrcFrom(0, inst, c);
        pack->CopySrcFrom(1, inst, d);
        InsertInstBefore(&inst, pack);
        pack->Accept(*this);
        return readHalves(pack);
    }
    if (Isa().IsOpcodeAvailable(VPermB32)) {
        // Bytes 0-1 from channel c's dword, which is source 1, and bytes 2-3 from channel d's, which is source 0.
        const uint32_t low = InHighHalf(inst, c) ? 0x0302 : 0x0100;
        // With c in a low half and d in a high half the selector is 0x07060100.
        const uint32_t high = InHighHalf(inst, d) ? 0x0706 : 0x0504;
        McInst* selector = make(SMovB32, {high << 16 | low});
        return readHalves(visited(VPermB32, {DwordOf(inst, d), DwordOf(inst, c), McValue(selector->GetDst())}));
    }
    // Without a byte permute: channel c's half down, channel d's half up, and the two merged under a mask.
    McValue low = DwordOf(inst, c);
    // Only a half on the wrong side is shifted. What remains in the other half does no harm,
    // because the merge takes the lower 16 bits from low and the upper 16 from high.
    if (InHighHalf(inst, c)) {
        low = McValue(visited(VLshrrevB32, {16u, low})->GetDst());
    }
    McValue high = DwordOf(inst, d);
    if (!InHighHalf(inst, d)) {
        high = McValue(visited(VLshlrevB32, {16u, high})->GetDst());
    }
    McInst* mask = make(SMovB32, {kLowHalfMask});
    readHalves(visited(VBfiB32, {McValue(mask->GetDst()), low, high}));
}

// Decides per channel whether a plain copy is enough or a slice has to be extracted, then does the
// extractions pair by pair, so that a pair that is already packed can be left alone.
void McLoweringVisitor::LowerCompressedExport(McExportInst& inst) {
    std::array<bool, kChannels> widen{};
    for (uint32_t channel = 0; channel < kChannels; ++channel) {
        if (!inst.HasChannel(channel)) {
            continue;
        }
        widen[channel] = inst.GetSrcByteOffset(channel) % 4 != 0;
        if (inst.SrcIsImm(channel)) {
            MoveSrcToVgpr(inst, channel);
            HoistExportConstant(inst, channel);
        } else if (!IsVectorKind(inst.SrcKind(channel))) {
            // A scalar source narrower than a dword is left to the extraction below; a whole dword
            // at an aligned offset needs just the copy.
            if (inst.GetSrcAccessSize(channel) < 4) {
                widen[channel] = true;
            } else if (!widen[channel]) {
                MoveSrcToVgpr(inst, channel);
            }
        }
    }
    for (uint32_t c : {0u, 2u}) {
        // Both channels already share one register in the right order. Channel c + 1 was marked
        // for widening because of its offset 2, and extracting it would break up the pair.
        const bool packed = inst.GetSrc(c) && inst.GetSrc(c) == inst.GetSrc(c + 1) && inst.GetSrcAccessSize(c) == 2 &&
                            inst.GetSrcAccessSize(c + 1) == 2 && inst.GetSrcByteOffset(c) == 0 &&
                            inst.GetSrcByteOffset(c + 1) == 2;
        if (packed || !legalizeOperands) {
            continue;
        }
        for (uint32_t channel : {c, c + 1}) {
            if (widen[channel]) {
                ExtractSrcSlice(inst, channel, McExtension::Zero);
            }
        }
    }
    GiveExportDestinations(inst);
}

}  // namespace yub::sc
