/*
 * Works out the component size of a buffer access from the data format in its IR payload, and
 * chooses the format that a typed machine instruction names. FamilyOf sorts formats by component
 * size, and the three public functions build on it, so opcode choice, offsets and destination
 * layout see the same sizes.
 */
#include "compiler/lower/hwstage/operands/buffer_formats.h"

#include <algorithm>
#include <array>

#include "compiler/ir/inst.h"
#include "compiler/mc/inst_kinds.h"

namespace yub::sc {
namespace {

struct FormatFamily {
    uint32_t componentBytes;
    std::array<HwDataFormat, kNumChannels> byCount;
};

// There are no formats of three bytes or of three halves.
constexpr FormatFamily kFamilies[] = {
    {4, {HwDataFormat::X32, HwDataFormat::X32Y32, HwDataFormat::X32Y32Z32, HwDataFormat::X32Y32Z32W32}},
    {2, {HwDataFormat::X16, HwDataFormat::X16Y16, HwDataFormat::X16Y16Z16W16, HwDataFormat::X16Y16Z16W16}},
    {1, {HwDataFormat::X8, HwDataFormat::X8Y8, HwDataFormat::X8Y8Z8W8, HwDataFormat::X8Y8Z8W8}},
};

HwDataFormat FormatOf(const ScInst& inst) {
    return static_cast<HwDataFormat>(inst.Payload().resource.dataFormat);
}

// An access without a format moves dwords. Null for a packed format.
const FormatFamily* FamilyOf(HwDataFormat format) {
    for (const FormatFamily& family : kFamilies) {
        // Invalid matches in the first round, so the dword family must stay first in the table.
        if (format == HwDataFormat::Invalid || std::ranges::count(family.byCount, format) > 0) {
            return &family;
        }
    }
    return nullptr;
}

}  // namespace

uint32_t BufferFormatComponentBytes(const ScInst& inst) {
    const FormatFamily* family = FamilyOf(FormatOf(inst));
    return family ? family->componentBytes : 0;
}

bool DstStartsAtChannel0(const ScInst& inst) {
    const uint32_t bytes = BufferFormatComponentBytes(inst);
    const ChannelFlags written = inst.writeMask.Written();
    // Halves into y, z and w would begin at byte 2 with three components, so the load takes all
    // four from x. A packed format, with a size of 0, cannot be entered at a later channel either.
    const bool wouldBeUnaligned = bytes < 4 && written.First() == kChannelY && written.Last() > kChannelY;
    return bytes == 0 || wouldBeUnaligned || written.First() == kChannelX;
}

void SetBufferFormat(const ScInst& inst, McTbufferInst& lowered, uint32_t count) {
    lowered.format = FormatOf(inst);
    lowered.numFormat = static_cast<IlNumberFormat>(inst.Payload().resource.numberFormat);
    if (const FormatFamily* family = FamilyOf(lowered.format)) {
        const uint32_t accessBytes = lowered.IsLoad() ? lowered.Row().loadBytes : lowered.Row().storeBytes;
        // Without a format, two components on an opcode that moves 8 bytes need no name and stay
        // Invalid; if the sizes differ, the dword format with `count` components is named.
        const bool impliedByOpcode =
            lowered.format == HwDataFormat::Invalid && family->componentBytes * count == accessBytes;
        const bool hasFormat = !impliedByOpcode && count >= 1 && count <= kNumChannels;
        lowered.format = hasFormat ? family->byCount[count - 1] : HwDataFormat::Invalid;
    }
}

}  // namespace yub::sc
