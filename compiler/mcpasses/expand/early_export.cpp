// The conversion of export channels into the format that the export sends: 32-bit floats from halves, or two
// 16-bit values packed into one dword.

#include <optional>

#include "compiler/mc/block.h"
#include "compiler/mcpasses/expand/expansion.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum ColourExportFormat;

// PerChannel converts each present channel by itself. PerPair packs channels 0 and 1, or 2 and 3,
// into the halves of one dword.
enum class ConversionForm : uint8_t { PerChannel, PerPair };

struct Conversion {
    McOp opcode;
    ConversionForm form;
};

// An empty result means that the channels stay as they are: 32-bit formats with full sources,
// Float16 with half sources, and the formats not listed. The integer formats change form as well
// as opcode with the source width.
std::optional<Conversion> ConversionOf(ColourExportFormat format, bool halfSources) {
    using enum ConversionForm;
    switch (format) {
    case Red32:
    case RedGreen32:
    case RedAlpha32:
    case All32: return halfSources ? std::optional(Conversion{VCvtF32F16, PerChannel}) : std::nullopt;
    case Float16: return halfSources ? std::nullopt : std::optional(Conversion{VCvtPkrtzF16F32, PerPair});
    case Unorm16: return Conversion{halfSources ? VCvtPknormU16F16 : VCvtPknormU16F32, PerPair};
    case Snorm16: return Conversion{halfSources ? VCvtPknormI16F16 : VCvtPknormI16F32, PerPair};
    case Uint16: return halfSources ? Conversion{VCvtU16F16, PerChannel} : Conversion{VCvtPkU16U32, PerPair};
    case Sint16: return halfSources ? Conversion{VCvtI16F16, PerChannel} : Conversion{VCvtPkI16I32, PerPair};
    default: return std::nullopt;
    }
}

}  // namespace

// Each conversion is inserted before the export and takes its sources from it; only afterwards do
// the export's sources point to the results. An export without a format is left alone.
void McEarlyExpandVisitor::VisitExport(McExportInst& inst) {
    const std::optional<Conversion> conversion =
        inst.format ? ConversionOf(*inst.format, inst.halfSources) : std::nullopt;
    if (!conversion) {
        return;
    }
    if (conversion->form == ConversionForm::PerChannel) {
        for (uint32_t channel = 0; channel < 4; ++channel) {
            if (!inst.HasChannel(channel)) {
                continue;
            }
            McInst* convert = McExpandInst(compiler, conversion->opcode);
            convert->CopySrcFrom(0, inst, channel);
            InsertInstBefore(&inst, convert);
            inst.SetSrc(channel, convert->GetDst());
        }
        return;
    }
    for (uint32_t first : {0u, 2u}) {
        // One present channel is enough to convert the pair, since both share a dword.
        if (!inst.HasChannel(first) && !inst.HasChannel(first + 1)) {
            continue;
        }
        McInst* convert = McExpandInst(compiler, conversion->opcode);
        convert->CopySrcFrom(0, inst, first);
        convert->CopySrcFrom(1, inst, first + 1);
        InsertInstBefore(&inst, convert);
        // The pack instruction writes its first source to the low half and its second to the high
        // half, so the channels take bytes 0 to 1 and 2 to 3 of the same result.
        inst.SetSrcSlice(first, convert->GetDst(), 0, 2);
        inst.SetSrcSlice(first + 1, convert->GetDst(), 2, 2);
        // Both channels of a converted pair are enabled, even if only one was before. A mask of
        // 0b0100 skips the first pair and becomes 0b1100 through the second.
        inst.channelMask |= static_cast<uint8_t>(0b11u << first);
    }
}

}  // namespace yub::sc
