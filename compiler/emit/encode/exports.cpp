// Exports. A colour export whose format the client may still change, and every depth export, become a sequence of a
// fixed length: the conversion to the format, s_nop to fill, and the export. The assembler keeps the sequence of
// each format, so that the client can patch another in.

#include "compiler/emit/encode/inst_encoder.h"
#include "compiler/lower/layout/stage_layouts.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum McOperandKind;

struct ExportConversion {
    McOp opcode;  // SNop for none.
    bool packs;   // Two channels into one register, and the export is compressed.
};

// By format, for 32-bit sources and then for 16-bit ones.
constexpr ExportConversion kConversions[2][kColourExportFormatCount] = {
    {{SNop, false},
     {SNop, false},
     {SNop, false},
     {SNop, false},
     {VCvtPkrtzF16F32, true},
     {VCvtPknormU16F32, true},
     {VCvtPknormI16F32, true},
     {VCvtPkU16U32, true},
     {VCvtPkI16I32, true},
     {SNop, false}},
    {{SNop, false},
     {VCvtF32F16, false},
     {VCvtF32F16, false},
     {VCvtF32F16, false},
     {VLshlrevB32, true},
     {VCvtPknormU16F16, true},
     {VCvtPknormI16F16, true},
     {VCvtU16F16, false},
     {VCvtI16F16, false},
     {VCvtF32F16, false}},
};

// The channels that each format keeps, bit c for channel c.
constexpr uint8_t kKeptChannels[kColourExportFormatCount] = {0x0, 0x1, 0x3, 0x9, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF};

constexpr uint32_t kPackedHalfShift = 16;

bool Keeps(ColourExportFormat format, uint32_t channel) {
    return (kKeptChannels[ToUnderlying(format)] >> channel) & 1;
}

bool IsPackingFormat(ColourExportFormat format) {
    return format >= ColourExportFormat::Float16 && format <= ColourExportFormat::Sint16;
}

}  // namespace

bool McInstEncoder::IsFollowedByEndPgm(const McInst& inst) {
    const McInst* next = inst.Next();
    for (const McBlock* block = inst.Block(); block;) {
        for (; next; next = next->Next()) {
            if (!next->Is(SWaitcnt, TermOpnd)) {
                return next->Is(SEndpgm);
            }
        }
        block = block->Next();
        next = block ? block->FirstInst() : nullptr;
    }
    return false;
}

void McInstEncoder::BuildExportSequence(const McExportInst& inst, ColourExportFormat format, uint32_t* out,
                                        uint32_t words, bool validMask) {
    uint32_t enable = inst.channelMask;
    const auto reg = [&](uint32_t c) { return a_.RegNumber(inst, c); };
    const bool x = inst.HasChannel(0), y = inst.HasChannel(1), z = inst.HasChannel(2), w = inst.HasChannel(3);
    // A disabled channel of a pair takes the register of the other.
    std::array<uint32_t, 4> regs{x   ? reg(0)
                                 : y ? reg(1)
                                     : 0,
                                 y   ? reg(1)
                                 : x ? reg(0)
                                     : 0,
                                 z   ? reg(2)
                                 : w ? reg(3)
                                     : 0,
                                 w   ? reg(3)
                                 : z ? reg(2)
                                     : 0};
    std::array<uint32_t, 4> temps{};
    for (uint32_t t = 1; t < temps.size(); ++t) {
        temps[t] = inst.NumDsts() > t ? a_.DstRegCode(inst, t) : 0;
    }
    if (compiler_.IsFlagOn(Option::DepthExportWorkaround) && enable != 0 && inst.GetDstKind() == DepthTarget && !x) {
        enable |= 1;
        regs[0] = 0;
    }
    uint32_t keptEnable = 0;
    std::array<uint32_t, 4> kept{};
    for (uint32_t c = 0, k = 0; c < 4; ++c) {
        if (Keeps(format, c)) {
            keptEnable |= ((enable >> c) & 1) << k;
            kept[k++] = regs[c];
        }
    }
    const ExportConversion conversion = kConversions[inst.halfSources ? 1 : 0][ToUnderlying(format)];
    const uint32_t target = a_.ExportTargetCode(inst);
    const auto fill = [&] {
        for (uint32_t n = words; n > 2; --n) {
            e_.EncodeSopp(SNop);
        }
    };
    e_.SetDirectOutput(out);
    if (conversion.opcode == SNop && format == ColourExportFormat::None) {
        fill();
        if (IsFollowedByEndPgm(inst)) {
            e_.EncodeExp({.target = kNullExportTarget, .validMask = true});
        } else {
            e_.EncodeSopp(SNop);
            e_.EncodeSopp(SNop);
        }
        e_.SetDirectOutput(nullptr);
        return;
    }
    if (!conversion.packs) {
        if (conversion.opcode != SNop) {
            for (uint32_t c = 0; c < 4; ++c) {
                if (Keeps(format, c) && std::find(regs.begin(), regs.begin() + c, regs[c]) == regs.begin() + c) {
                    e_.EncodeVop1(conversion.opcode, regs[c], VgprCode(regs[c]));
                    --words;
                }
            }
        }
        fill();
        e_.EncodeExp({.target = target, .enableMask = keptEnable, .src = kept, .validMask = validMask});
        e_.SetDirectOutput(nullptr);
        return;
    }
    const bool hasConversion = hw_.HwOpcode(conversion.opcode) != kNoHwOpcode;
    const bool oneWord = conversion.opcode != VLshlrevB32 && IsVop2OpcodeInVop3(hw_.HwOpcode(conversion.opcode));
    // Packs sources `first` and `first` + 1, held in `a` and `b`, into `dst`; returns the register to export.
    const auto pack = [&](uint32_t a, uint32_t b, uint32_t first, uint32_t dst) -> uint32_t {
        if (conversion.opcode == VLshlrevB32) {
            if (inst.GetSrcAccessSize(first) == 2 && inst.GetSrcAccessSize(first + 1) == 2) {
                return a;
            }
            if (hw_.IsOpcodeAvailable(VLshlOrB32)) {
                e_.EncodeVop3(VLshlOrB32, dst, VgprCode(b), Inline(kPackedHalfShift), VgprCode(a));
            } else {
                e_.EncodeVop2(VLshlrevB32, dst, Inline(kPackedHalfShift), b);
                e_.EncodeVop2(VOrB32, dst, VgprCode(dst), a);
            }
            words -= 2;
        } else if (oneWord) {
            e_.EncodeVop2(conversion.opcode, dst, VgprCode(a), b);
            words -= 1;
        } else {
            e_.EncodeVop3(conversion.opcode, dst, VgprCode(a), VgprCode(b));
            words -= 2;
        }
        return dst;
    };
    const bool low = (enable & 0x3) != 0, high = (enable & 0xC) != 0;
    uint32_t dst0 = 0, dst1 = 0;
    if (enable == 0xF && regs[0] == regs[2] && regs[1] == regs[3]) {
        dst0 = dst1 = pack(regs[0], regs[1], 0, temps[1]);
    } else {
        if (low && high) {
            // The low half must not overwrite what the high half still reads.
            const auto free =
                std::find_if(temps.begin() + 1, temps.end(), [&](uint32_t t) { return t != regs[2] && t != regs[3]; });
            dst0 = free == temps.end() ? 0 : *free;
            dst1 = dst0 == temps[1] ? temps[2] : temps[1];
        } else {
            dst0 = low ? temps[1] : 0;
            dst1 = high ? temps[1] : 0;
        }
        if (low && hasConversion) {
            dst0 = pack(regs[0], regs[1], 0, dst0);
        }
        if (high && hasConversion) {
            dst1 = pack(regs[2], regs[3], 2, dst1);
        }
    }
    fill();
    e_.EncodeExp({.target = target,
                  .enableMask = (low ? 0x3u : 0u) | (high ? 0xCu : 0u),
                  .src = {dst0, dst1, 0, 0},
                  .compressed = true,
                  .validMask = validMask});
    e_.SetDirectOutput(nullptr);
}

void McInstEncoder::EmitPrebuiltSequence(std::span<const uint32_t> words, CodePosition* exportPosition) {
    const McFormats& formats = e_.Formats();
    for (uint32_t i = 0; i < words.size();) {
        switch (formats.EncodingOfWord(words[i])) {
        case McEncoding::Exp:
            if (exportPosition) {
                *exportPosition = a_.NextPosition();
            }
            e_.EmitWords(words[i], words[i + 1]);
            a_.CountInstruction(McInstClass::Export);
            i += 2;
            break;
        case McEncoding::Vop3:
            e_.EmitWords(words[i], words[i + 1]);
            a_.CountInstruction(McInstClass::VectorAlu);
            i += 2;
            break;
        case McEncoding::Vop1:
        case McEncoding::Vop2:
            e_.EmitWord(words[i]);
            a_.CountInstruction(McInstClass::VectorAlu);
            ++i;
            break;
        default: e_.EmitWord(words[i++]);
        }
    }
}

void McInstEncoder::VisitExport(McExportInst& inst) {
    const McOperandKind kind = inst.GetDstKind();
    const bool pixel = compiler_.Stage() == ShaderStage::Pixel;
    const bool inExit = inst.Block() == a_.func.ExitBlock();
    const uint32_t words = hw_.ExportSequenceWords();
    std::array<uint32_t, ColourExportPatch::kMaxVariantWords> sequence{};
    if (kind == ColorTarget && !inst.format) {
        const CodePosition start = a_.NextPosition();
        const uint32_t target = inst.GetDst()->number;
        if (target >= kColourTargetCount) {
            Fail();
            return;
        }
        BuildExportSequence(inst, ColourExportFormat::Float16, sequence.data(), words, inExit && pixel);
        EmitPrebuiltSequence(std::span(sequence).first(words), nullptr);
        if (pixel) {
            ScColourPatches& patches = a_.layout.As<PixelRegLayout>().colourPatches;
            patches.variantWords = words;
            for (uint32_t format = 0; format < kColourExportFormatCount; ++format) {
                BuildExportSequence(inst, ColourExportFormat(format), patches.targets[target].variants[format].data(),
                                    words, inExit);
            }
            a_.exports.colours[target] = start;
        }
        a_.exports.lastColourTarget = target;
        return;
    }
    if (kind == DepthTarget) {
        if (!pixel) {
            Fail();
            return;
        }
        const ColourExportFormat format = a_.layout.As<PixelRegLayout>().DepthExportFormat();
        BuildExportSequence(inst, format, sequence.data(), words, inExit);
        a_.exports.lastColourTarget.reset();
        EmitPrebuiltSequence(std::span(sequence).first(words), &a_.exports.lastDepth);
        return;
    }
    uint32_t enable = inst.channelMask;
    std::array<uint32_t, 4> src{};
    for (uint32_t c = 0; c < src.size(); ++c) {
        src[c] = inst.HasChannel(c) ? a_.RegNumber(inst, c) : 0;
    }
    bool compressed = false, done = false;
    bool validMask = pixel && IsFollowedByEndPgm(inst);
    if (kind == PositionTarget) {
        a_.exports.lastPosition = a_.NextPosition();
    } else if (kind == ColorTarget) {
        done = IsFollowedByEndPgm(inst);
        if (done) {
            // This export ends the program and carries its own done bit.
            a_.exports.lastDepth = {};
        }
        validMask = inExit && *inst.format != ColourExportFormat::None;
        if (IsPackingFormat(*inst.format)) {
            compressed = true;
            src = {src[0], src[2], 0, 0};
        } else {
            // The channels that the format keeps move down, with their registers.
            uint32_t kept = 0;
            std::array<uint32_t, 4> keptSrc{};
            for (uint32_t c = 0, k = 0; c < 4; ++c) {
                if (Keeps(*inst.format, c)) {
                    kept |= ((enable >> c) & 1) << k;
                    keptSrc[k++] = src[c];
                }
            }
            enable = kept;
            src = keptSrc;
        }
    }
    const uint32_t target = a_.ExportTargetCode(inst);
    e_.EncodeExp({.target = target,
                  .enableMask = enable,
                  .src = src,
                  .compressed = compressed,
                  .validMask = validMask,
                  .done = done});
}

}  // namespace yub::sc
