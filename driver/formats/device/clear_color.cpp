/*
 * Brings a clear colour into the form its destination needs: for integer formats the record's
 * float colour becomes integer words kept in the record's state, and classification reads those
 * words once the record is marked as holding them, so conversion has to come first.
 */
#include "driver/core/numeric/conversions.h"
#include "driver/formats/fixed_point.h"
#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"

#include <bit>

namespace yub::iop {

ClearColorClass InternalOpDevice::ClassifyOpClearColor(const InternalOpRecord& record) const {
    const uint32_t* values = record.runState & op_run::kConvertedColor ? record.convertedColor : record.color;
    return ClassifyClearColor(*formatLibrary, record.dstSurfaces[0].format, values);
}

void InternalOpDevice::ConvertClearColor(InternalOpRecord& record) const {
    const FormatRecord* format = RecordOf(record.dstSurfaces[0].format);
    if (!format) {
        return;
    }
    const NumberType type = NumberTypeOf(*format);
    if (type != NumberType::Sint && type != NumberType::Uint) {
        return;
    }
    // The widest channel's width serves all four channels, so narrower ones are converted at that
    // width too.
    const uint32_t width = format->MaxChannelBits();
    std::array<uint32_t, 4>& converted = record.state->convertedColor;
    for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
        const float value = std::bit_cast<float>(record.color[channel]);
        converted[channel] = type == NumberType::Sint
                                 ? static_cast<uint32_t>(ConvertFloatToFixed(width, 0, false, value))
                                 : FloatToUFixed(width, 0, FixedRounding::Truncate, value);
    }
    // Points into record.state, so the colour lasts no longer than that state or its next
    // conversion.
    record.convertedColor = converted.data();
    record.runState |= op_run::kConvertedColor;
}

}  // namespace yub::iop
