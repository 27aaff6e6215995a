#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "driver/hwl/packets/copy_engine_packets.h"
#include "driver/hwl/packets/field_names.h"

// One row for each packet of the copy engines: its form, its name, the header bits that tell it apart, and the named
// dwords of the whole packet, header first. The driver writes these packets from the fields, and the simulated copy
// engine finds each packet's row by its header and reads it by the same fields, so that both agree on its length and
// on where a field lies. The bit fields of copy_engine_packets.h give what the fields hold.
namespace yub::copy_engine {

// The packet forms: those of family 110, of the later families before 130, and of families 130 and 135.
enum class Form : uint8_t { Family110, Later, LaterWide };

// The forms a row belongs to.
enum Forms : uint8_t {
    kOld = 1 << static_cast<uint8_t>(Form::Family110),
    kNarrowLater = 1 << static_cast<uint8_t>(Form::Later),
    kWideLater = 1 << static_cast<uint8_t>(Form::LaterWide),
    kAnyLater = kNarrowLater | kWideLater,
    kAnyForm = kOld | kAnyLater,
};

// A later packet is told apart by its opcode and sub-opcode; one of family 110 by its opcode and sub-opcode nibbles,
// but for the flags a row leaves out of its mask.
inline constexpr uint32_t kLaterMatch = kOpcode.kMask | kSubOpcode.kMask;
inline constexpr uint32_t kOldMatch = kOldOpcode.kMask | kOldSubOpcode.kMask;
inline constexpr uint32_t kOldLinearCopyMatch = kOldMatch & ~kOldCopyDwords.kMask;
inline constexpr uint32_t kWholeHeader = ~0u;

// clang-format off
// Row(kind, forms, name, code, mask, fields...)
#define YUB_COPY_PACKET_ROWS(Row)                                                                                     \
    Row(Nop, kAnyLater, "no-op", kNop, kLaterMatch, header)                                                           \
    Row(Fence, kAnyLater, "fence", kFence, kLaterMatch, header, addressLow, addressHigh, value)                       \
    Row(Condition, kNarrowLater, "condition", kCondition, kLaterMatch, header, addressLow, addressHigh, count)         \
    /* beforeCount is kLaterConditionWord. */                                                                         \
    Row(LongCondition, kWideLater, "condition", kCondition, kLaterMatch, header, addressLow, addressHigh,              \
        beforeCount, count)                                                                                           \
    Row(Fill, kAnyLater, "fill", kFill, kLaterMatch, header, addressLow, addressHigh, value, count)                   \
    Row(LinearCopy, kAnyLater, "linear copy", kLinearCopy, kLaterMatch, header, count, reserved, sourceLow,           \
        sourceHigh, destinationLow, destinationHigh)                                                                  \
    /* Each side: its address, its corner, its slice index beside its pitch less one, and its slice less one. */      \
    Row(LinearSubWindow, kAnyLater, "linear sub-window", kLinearSubWindow, kLaterMatch, header, sourceLow,            \
        sourceHigh, sourcePoint, sourcePitch, sourceSlice, destinationLow, destinationHigh, destinationPoint,          \
        destinationPitch, destinationSlice, extent, depth)                                                            \
    Row(TiledRows, kAnyLater, "tiled rows", kTiledRows, kLaterMatch, header, tiledLow, tiledHigh, pitchAndHeight,     \
        sliceTiles, tiling, startRow, sliceIndex, linearLow, linearHigh, linearPitch, count)                          \
    Row(TiledSubWindow, kAnyLater, "tiled sub-window", kTiledSubWindow, kLaterMatch, header, tiledLow, tiledHigh,     \
        tiledPoint, tiledPitch, tiledSlice, tiling, linearLow, linearHigh, linearPoint, linearPitch, linearSlice,     \
        extent, depth)                                                                                                \
    /* The destination's tiling word leaves out the element size and the micro-tile mode. */                          \
    Row(TiledToTiled, kAnyLater, "tiled-to-tiled", kTiledToTiled, kLaterMatch, header, sourceLow, sourceHigh,         \
        sourcePoint, sourcePitch, sourceSlice, sourceTiling, destinationLow, destinationHigh, destinationPoint,       \
        destinationPitch, destinationSlice, destinationTiling, extent, depth)                                         \
    Row(OldNop, kOld, "no-op", kOldNop, kWholeHeader, header)                                                         \
    Row(OldFence, kOld, "fence", kOldFence, kOldMatch, header, addressLow, addressHigh, value)                        \
    /* The count of dwords to skip is in the header. */                                                               \
    Row(OldCondition, kOld, "condition", kOldCondition, kOldMatch, header, addressLow, addressHigh)                   \
    Row(OldFill, kOld, "fill", kOldFill, kOldMatch, header, addressLow, value, addressHigh)                           \
    /* The header's kOldCopyDwords chooses between a count of dwords and one of bytes. */                             \
    Row(OldLinearCopy, kOld, "linear copy", kOldLinearCopy, kOldLinearCopyMatch, header, destinationLow, sourceLow,   \
        destinationHigh, sourceHigh)                                                                                  \
    Row(OldLinearCopyBytes, kOld, "linear byte copy", kOldLinearCopyBytes, kOldMatch, header, destinationLow,         \
        sourceLow, destinationHigh, sourceHigh)                                                                       \
    /* Each side: its address, its pitch beside its high address byte, and its slice bytes. */                        \
    Row(OldLinearSubWindow, kOld, "linear sub-window", kOldLinearSubWindow, kOldMatch, header, sourceLow,             \
        sourcePitch, sourceSlice, destinationLow, destinationPitch, destinationSlice, extent, depth)                  \
    Row(OldTiledRows, kOld, "tiled rows", kOldTiledRows, kOldMatch, header, tiledAddress, tiling, pitch, slice,       \
        sliceIndex, row, linearLow, linearHigh)                                                                       \
    Row(OldTiledSubWindow, kOld, "tiled sub-window", kOldTiledSubWindow, kOldMatch, header, tiledAddress, tiling,     \
        pitch, slice, sliceIndex, row, linearLow, linearPitch, linearSlice, extent, depth)                            \
    Row(OldTiledToTiled, kOld, "tiled-to-tiled", kOldTiledToTiled, kOldMatch, header, sourceAddress, sourcePitch,     \
        sourceSlice, destinationAddress, destinationPitch, destinationSlice, sourceTiling, corners, cornerRows,       \
        slices, extent, depth)                                                                                        \
    /* Known by the whole header in every form. */                                                                    \
    Row(Timestamp, kAnyForm, "timestamp", kTimestamp, kWholeHeader, header, addressLow, addressHigh)
// clang-format on

#define YUB_COPY_PACKET_KIND(kind, ...) kind,
enum class Kind : uint8_t { YUB_COPY_PACKET_ROWS(YUB_COPY_PACKET_KIND) };
#undef YUB_COPY_PACKET_KIND

// The whole packet of each kind: its members are the packet's dwords, in order, the header first.
template <Kind kKind>
struct Body;

#define YUB_COPY_PACKET_BODY(kind, rowForms, text, headerCode, headerMask, ...)       \
    template <>                                                                       \
    struct Body<Kind::kind> {                                                         \
        static constexpr Kind kKind = Kind::kind;                                     \
        static constexpr uint8_t kForms = rowForms;                                   \
        static constexpr std::string_view kName = text;                               \
        static constexpr uint32_t kCode = headerCode;                                 \
        static constexpr uint32_t kMatch = headerMask;                                \
        static constexpr std::string_view kFieldNames = #__VA_ARGS__;                 \
        static constexpr uint32_t kDwords = packets::field_names::Count(kFieldNames); \
        uint32_t __VA_ARGS__;                                                         \
    };                                                                                \
    static_assert(sizeof(Body<Kind::kind>) == 4 * Body<Kind::kind>::kDwords);         \
    static_assert((Body<Kind::kind>::kCode & Body<Kind::kind>::kMatch) == Body<Kind::kind>::kCode);
YUB_COPY_PACKET_ROWS(YUB_COPY_PACKET_BODY)
#undef YUB_COPY_PACKET_BODY

struct CopyPacketRow {
    Kind kind;
    uint8_t forms;
    std::string_view name;
    uint32_t code;
    uint32_t match;
    std::string_view fieldNames;
    uint32_t dwords;

    constexpr bool Has(Form form) const { return (forms & (1u << static_cast<uint8_t>(form))) != 0; }
    constexpr bool Matches(Form form, uint32_t header) const { return Has(form) && (header & match) == code; }
    constexpr std::string_view FieldName(uint32_t index) const { return packets::field_names::At(fieldNames, index); }
};

#define YUB_COPY_PACKET_ROW(kind, ...)           \
    CopyPacketRow{Kind::kind,                    \
                  Body<Kind::kind>::kForms,      \
                  Body<Kind::kind>::kName,       \
                  Body<Kind::kind>::kCode,       \
                  Body<Kind::kind>::kMatch,      \
                  Body<Kind::kind>::kFieldNames, \
                  Body<Kind::kind>::kDwords},
inline constexpr CopyPacketRow kCopyPacketRows[] = {YUB_COPY_PACKET_ROWS(YUB_COPY_PACKET_ROW)};
#undef YUB_COPY_PACKET_ROW

// The row of the packet that starts with `header` in the form; null for a header that is no packet of it.
constexpr const CopyPacketRow* FindCopyPacketRow(Form form, uint32_t header) {
    const auto found =
        std::ranges::find_if(kCopyPacketRows, [&](const CopyPacketRow& row) { return row.Matches(form, header); });
    return found == std::end(kCopyPacketRows) ? nullptr : &*found;
}

template <Kind kKind>
constexpr uint32_t kDwords = Body<kKind>::kDwords;

// The dword of the packet, counted from its header, at which a field lies: for the host's address patches.
template <Kind kKind>
constexpr uint32_t DwordOf(uint32_t Body<kKind>::*field) {
    Body<kKind> body{};
    body.*field = 1;
    const auto words = std::bit_cast<std::array<uint32_t, kDwords<kKind>>>(body);
    return static_cast<uint32_t>(std::ranges::find(words, 1u) - words.begin());
}

// The packet's dwords, in order.
template <Kind kKind>
constexpr std::array<uint32_t, kDwords<kKind>> WordsOf(const Body<kKind>& body) {
    return std::bit_cast<std::array<uint32_t, kDwords<kKind>>>(body);
}

// The named fields of a packet whose row the engine has found and whose dwords it has taken.
template <Kind kKind>
Body<kKind> ReadCopyPacket(std::span<const uint32_t> words) {
    Body<kKind> body{};
    std::memcpy(&body, words.data(), 4 * std::min<size_t>(words.size(), kDwords<kKind>));
    return body;
}

// The fence of either form, in which the engine writes the value at the address. Family 110's address has bit 0
// set and bit 1 clear.
inline constexpr uint32_t kFenceDwords = kDwords<Kind::Fence>;
static_assert(kDwords<Kind::OldFence> == kFenceDwords);
// `oldForm` gives family 110's.
constexpr std::array<uint32_t, kFenceDwords> Fence(bool oldForm, uint64_t address, uint32_t value) {
    if (oldForm) {
        return WordsOf(
            Body<Kind::OldFence>{.header = kOldFence,
                                 .addressLow = (Low32(address) & kOldFenceAddressMask) | kOldFenceAddressFlag,
                                 .addressHigh = kOldFenceAddressHigh(High32(address)),
                                 .value = value});
    }
    return WordsOf(Body<Kind::Fence>{
        .header = kFence, .addressLow = Low32(address), .addressHigh = High32(address), .value = value});
}

// The packet in which the engine writes its clock at `address`, which must be 8-byte aligned.
constexpr std::array<uint32_t, kDwords<Kind::Timestamp>> Timestamp(uint64_t address) {
    return WordsOf(Body<Kind::Timestamp>{.header = kTimestamp,
                                         .addressLow = kTimestampAddress(Low32(address) / kTimestampAlignment),
                                         .addressHigh = High32(address)});
}

// A linear side of family 110's sub-window: the address of its corner element, its pitch and its slice in bytes.
struct OldLinearSide {
    uint64_t corner = 0;
    uint32_t pitchBytes = 0;
    uint32_t sliceBytes = 0;
};

// Family 110's sub-window between two linear sides, of elements of 1 << elementSizeLog2 bytes.
constexpr Body<Kind::OldLinearSubWindow> OldLinearSubWindow(const OldLinearSide& source,
                                                            const OldLinearSide& destination, uint32_t width,
                                                            uint32_t height, uint32_t elementSizeLog2) {
    return {.header = kOldLinearSubWindow,
            .sourceLow = OldDwordAddress(source.corner),
            .sourcePitch = kOldPitch(source.pitchBytes) | OldAddressHigh(source.corner),
            .sourceSlice = source.sliceBytes,
            .destinationLow = OldDwordAddress(destination.corner),
            .destinationPitch = kOldPitch(destination.pitchBytes) | OldAddressHigh(destination.corner),
            .destinationSlice = destination.sliceBytes,
            .extent = kExtentWidth(width) | kExtentHeight(height),
            .depth = kDepthOne | kOldElementSize(elementSizeLog2)};
}

}  // namespace yub::copy_engine
