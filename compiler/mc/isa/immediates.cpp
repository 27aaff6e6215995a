/*
 * Turns wait counts, messages, lane shuffles and typed-buffer formats into the values of
 * instruction fields. The functions keep no state and can be called in any order. The two
 * typed-buffer functions belong together: both take the same format attribute, and for 0 one picks
 * the size while the other picks floats.
 */
#include "compiler/mc/isa/immediates.h"

#include <iterator>

#include "compiler/include/hw/data_format.h"
#include "compiler/mc/isa/mc_op_table.h"
#include "support/assert.h"

namespace yub::sc {

uint32_t WaitcntImmediate(int32_t vectorMemory, int32_t exports, int32_t ldsAndScalar) {
    using namespace waitcnt;
    return kVectorMemory(vectorMemory) | kExport(exports) | kLdsAndScalar(ldsAndScalar);
}

uint32_t SendMsgImmediate(McMessage message, uint32_t stream) {
    using namespace sendmsg;
    // Only emits and cuts carry the stream; the other messages ignore it.
    uint32_t toStream = kId(Id::Geometry) | kStream(stream);
    switch (message) {
    case McMessage::GeometryDone: return kId(Id::GeometryDone);
    case McMessage::Emit: return toStream | kEmit(true);
    case McMessage::Cut: return toStream | kCut(true);
    case McMessage::EmitThenCut: return toStream | kEmit(true) | kCut(true);
    case McMessage::Interrupt: return kId(Id::Interrupt);
    default: return 0;
    }
}

std::optional<uint32_t> LaneShuffleControlCode(LaneShuffleMode mode, LaneShift shift, uint32_t amount) {
    using namespace shuffle_control;
    constexpr uint32_t kRowLanes = 16;
    const uint32_t waveShifts[] = {kWaveShiftLeft, kWaveShiftRight, kWaveRotateLeft, kWaveRotateRight};
    // Both tables are indexed by the value of LaneShift, so their order must follow that enum. The
    // row codes have no left rotation: a rotation left by 3 is written as one right by 16 - 3 =
    // 13.
    const uint32_t rowShifts[] = {kRowShiftLeft + amount, kRowShiftRight + amount, kRowRotateRight + kRowLanes - amount,
                                  kRowRotateRight + amount};
    switch (mode) {
    case LaneShuffleMode::QuadPermute: return amount;
    case LaneShuffleMode::WaveShift: return waveShifts[ToUnderlying(shift)];
    case LaneShuffleMode::RowShift: return rowShifts[ToUnderlying(shift)];
    case LaneShuffleMode::RowMirror: return kRowMirror;
    case LaneShuffleMode::RowHalfMirror: return kRowHalfMirror;
    case LaneShuffleMode::RowBroadcast15: return kRowBroadcast15;
    case LaneShuffleMode::RowBroadcast31: return kRowBroadcast31;
    }
    return std::nullopt;
}

uint32_t TbufferDataFormat(uint32_t format, McOp op) {
    const McOpInfo& info = OpInfo(op);
    if (format != 0 || (info.kind != McKind::TbufferLoad && info.kind != McKind::TbufferStore)) {
        return format;
    }
    // The opcode's size in dwords, less one, is the index: 12 bytes give 12 / 4 - 1 = 2.
    return ToUnderlying(kDwordFormats[(info.loadBytes + info.storeBytes) / 4 - 1]);
}

uint32_t TbufferNumFormat(uint32_t format) {
    using enum HwNumberFormat;
    // The format attribute, 0 to 7, is the index. Float must stay first, because 0 stands for the
    // default.
    constexpr HwNumberFormat kNumFormats[] = {Float, Unorm, Snorm, Uscaled, Sscaled, Uint, Sint, Float};
    YUB_ASSERT(format < std::size(kNumFormats));
    return ToUnderlying(kNumFormats[format]);
}

}  // namespace yub::sc
