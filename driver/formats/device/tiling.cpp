// What a surface's tile-mode index means: the chip's table of tile-mode words, copied into the device at creation,
// decoded into tiling modes, micro-tile classes and macro-tile geometry; and the few rewrites of descriptors that
// let an operation treat a surface as tiled, linear or a flat buffer.

#include <algorithm>
#include <optional>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/memory/address/library.h"
#include "support/bits.h"

namespace yub::iop {
namespace {

using addr::TileMode;

namespace mode_word {
// The micro-tile field has two places: two bits at the bottom of the word, or three bits from bit
// 22 on wide chips. GetMicroField picks one by IsWideChip; the other fields are read from the same
// place on both.
constexpr BitField<0, 2> kNarrowMicro;
constexpr BitField<2, 4> kArrayMode;
constexpr BitField<6, 5> kPipeLayout;
constexpr BitField<11, 3> kSplit;
constexpr BitField<14, 2> kBankWidth;
constexpr BitField<16, 2> kBankHeight;
constexpr BitField<18, 2> kMacroAspect;
constexpr BitField<20, 2> kBankCount;
constexpr BitField<22, 3> kWideMicro;
}  // namespace mode_word

constexpr uint32_t kLinearArrayMode = 1;
constexpr uint32_t kThin1DArrayMode = 2;
constexpr uint32_t kThin2DArrayMode = 4;
// The micro-tile field of depth-ordered words, in either width; only they split their tiles.
constexpr uint32_t kDepthMicroField = 2;
// The split field is a shift of this unit: code 0 is 64 bytes, code 2 is 64 << 2 = 256.
constexpr uint32_t kSplitUnitBytes = 64;

// Indexed by the four-bit array mode, so the order is the encoding. TilingModeToArrayMode searches
// the same table backwards, which needs every mode to appear once.
constexpr TileMode kModeOfArrayMode[16] = {
    TileMode::LinearGeneral, TileMode::LinearAligned, TileMode::Thin1D,       TileMode::Thick1D,
    TileMode::Thin2D,        TileMode::PagedThin,     TileMode::PagedThin2D,  TileMode::Thick2D,
    TileMode::ExtraThick2D,  TileMode::PagedThick,    TileMode::PagedThick2D, TileMode::PagedThin3D,
    TileMode::Thin3D,        TileMode::Thick3D,       TileMode::ExtraThick3D, TileMode::PagedThick3D};

// Compares the raw field codes as DecodeModeWord stores them, so a geometry to match against must
// hold codes, not sizes in bytes or banks.
bool SameGeometry(const ModeGeometry& a, const ModeGeometry& b) {
    return a.banks == b.banks && a.bankWidth == b.bankWidth && a.bankHeight == b.bankHeight &&
           a.macroAspect == b.macroAspect && a.tileSplit == b.tileSplit && a.pipeConfig == b.pipeConfig;
}

// The word of a table index; none for -2, for an index outside the table (the address library's -1 among them) and
// when the host gave no table.
std::optional<uint32_t> WordAt(const InternalOpDevice& device, int32_t index) {
    if (!device.tileModes || index < 0 || index >= device.tileModeCount) {
        return std::nullopt;
    }
    return device.tileModes[index];
}

}  // namespace

TileMode ArrayModeToTilingMode(uint32_t arrayMode, bool wide) {
    if (arrayMode > 15) {
        return TileMode::LinearGeneral;
    }
    // Wide chips give the last array mode another meaning: 15 is Save there and PagedThick3D
    // elsewhere.
    if (arrayMode == 15 && wide) {
        return TileMode::Save;
    }
    return kModeOfArrayMode[arrayMode];
}

uint32_t TilingModeToArrayMode(TileMode mode) {
    constexpr uint32_t kLastArrayMode = 15;
    // Save is not in the table, so it is answered before the search. It shares number 15 with
    // PagedThick3D, and only the wide flag tells them apart on the way back. A mode found nowhere
    // gives 0, the number of LinearGeneral.
    if (mode == TileMode::Save) {
        return kLastArrayMode;
    }
    const auto* found = std::ranges::find(kModeOfArrayMode, mode);
    return found != std::end(kModeOfArrayMode) ? static_cast<uint32_t>(found - kModeOfArrayMode) : 0;
}

// Fields 1 and 2 both fall into class 1, and SubClassOfField separates them: field 1 is class 1,
// subclass 0; field 2 is class 1, subclass 1. Fields above 4 count as class 0.
uint32_t MicroClassOfField(uint32_t field) {
    constexpr uint32_t kClasses[] = {0, 1, 1, 2, 3};
    return field < std::size(kClasses) ? kClasses[field] : 0;
}

uint32_t SubClassOfField(uint32_t field) {
    return field == kDepthMicroField ? 1 : 0;
}

// Goes back from class to field without a subclass, so class 1 gives field 2, the depth-ordered
// one, and never field 1.
uint32_t MicroClassToWideField(uint32_t microClass) {
    constexpr uint32_t kFields[] = {0, 2, 3, 4};
    return microClass < std::size(kFields) ? kFields[microClass] : 0;
}

// Bytes of the depth part of one sample; stencil is not counted, so D32FloatS8Uint gives 4. The 0
// of other formats makes the split comparison in CheckDstTiling pass for them.
uint32_t DepthBytesOfFormat(PixelFormat format) {
    using enum PixelFormat;
    switch (format) {
    case D32FloatS8Uint:
    case D32FloatS8Packed:
    case D32Float:
    case D24UnormS8Uint:
    case R24G8Unorm:
    case D24FloatS8: return 4;
    case D16Unorm:
    case D16UnormS8Uint: return 2;
    default: return 0;
    }
}

// A missing word gives 0, which is also a real field value. A caller that must tell the two apart
// has to look the word up itself, as GetMicroClass does.
uint32_t InternalOpDevice::GetMicroField(int32_t index) const {
    const std::optional<uint32_t> word = WordAt(*this, index);
    if (!word) {
        return 0;
    }
    return IsWideChip() ? mode_word::kWideMicro.Get(*word) : mode_word::kNarrowMicro.Get(*word);
}

// Reads the wide micro field whatever the chip, so the result has meaning for wide words;
// CheckDstTiling calls it only on those. Words that are not depth-ordered give 0, since their
// split field does not apply.
uint32_t InternalOpDevice::GetSplitBytes(int32_t index) const {
    const std::optional<uint32_t> word = WordAt(*this, index);
    if (!word) {
        return 0;
    }
    return mode_word::kWideMicro.Get(*word) == kDepthMicroField ? kSplitUnitBytes << mode_word::kSplit.Get(*word) : 0;
}

// The fields stay encoded as they are in the word. Without a word the result is a default
// ModeGeometry, which cannot be told from a decoded one.
ModeGeometry InternalOpDevice::DecodeModeWord(int32_t index) const {
    ModeGeometry geometry;
    if (const std::optional<uint32_t> found = WordAt(*this, index)) {
        const uint32_t word = *found;
        geometry.tileSplit = mode_word::kSplit.Get(word);
        geometry.banks = mode_word::kBankCount.Get(word);
        geometry.bankWidth = mode_word::kBankWidth.Get(word);
        geometry.bankHeight = mode_word::kBankHeight.Get(word);
        geometry.macroAspect = mode_word::kMacroAspect.Get(word);
        geometry.pipeConfig = mode_word::kPipeLayout.Get(word);
    }
    return geometry;
}

// kNoTableEntry counts as valid because it is how a descriptor says it is linear. The address
// library's -1 does not.
bool InternalOpDevice::IsModeIndexValid(int32_t index) const {
    return index == SurfaceDesc::kNoTableEntry || (index >= 0 && index < tileModeCount);
}

// Finds the first entry with the same array mode and micro field 1. An index without a word is
// searched as array mode 0. When nothing fits the result is tileModeCount, one past the table,
// which WordAt turns into no word. The loop reads tileModes directly, so a positive count requires
// a table.
int32_t InternalOpDevice::FindWideSibling(int32_t index) const {
    const uint32_t arrayMode = mode_word::kArrayMode.Get(WordAt(*this, index).value_or(0));
    for (int32_t i = 0; i < tileModeCount; ++i) {
        if (mode_word::kArrayMode.Get(tileModes[i]) == arrayMode && mode_word::kWideMicro.Get(tileModes[i]) == 1) {
            return i;
        }
    }
    return tileModeCount;
}

// Returns the first entry that fits. Three results are not matches: kNoTableEntry for
// LinearGeneral, 0 for an empty table, and tileModeCount when no entry fits. For the modes from
// Thin2D to ExtraThick3D the caller must pass a geometry; for others it may be null.
int32_t InternalOpDevice::FindModeIndex(TileMode mode, uint32_t microClass, uint32_t subClass,
                                        const ModeGeometry* geometry) const {
    if (mode == TileMode::LinearGeneral) {
        return SurfaceDesc::kNoTableEntry;
    }
    if (tileModeCount <= 0) {
        return 0;
    }
    // The range test rests on the numeric order of TileMode: a mode placed between these two would
    // start to need a geometry.
    const auto modeNumber = static_cast<uint32_t>(mode);
    const bool macroTiled = modeNumber >= static_cast<uint32_t>(TileMode::Thin2D) &&
                            modeNumber <= static_cast<uint32_t>(TileMode::ExtraThick3D);
    for (int32_t i = 0; i < tileModeCount; ++i) {
        const TileMode wordMode = ArrayModeToTilingMode(mode_word::kArrayMode.Get(tileModes[i]), IsWideChip());
        // An aligned linear entry is chosen by its mode alone; class, subclass and geometry are
        // ignored.
        if (mode == TileMode::LinearAligned) {
            if (wordMode == mode) {
                return i;
            }
            continue;
        }
        // The short circuit keeps a null geometry from being dereferenced for modes that are not
        // macro-tiled.
        if (macroTiled && !SameGeometry(DecodeModeWord(i), *geometry)) {
            continue;
        }
        const uint32_t field = GetMicroField(i);
        if (wordMode == mode && MicroClassOfField(field) == microClass && SubClassOfField(field) == subClass) {
            return i;
        }
    }
    return tileModeCount;
}

// A surface without a word of the table (the address library picks its index) is what its descriptor says.
TileMode InternalOpDevice::GetTilingMode(const SurfaceDesc& surface) const {
    // Having no table entry means linear, even if the descriptor's own tilingMode says otherwise.
    if (surface.tileModeIndex == SurfaceDesc::kNoTableEntry) {
        return TileMode::LinearGeneral;
    }
    const std::optional<uint32_t> word = WordAt(*this, surface.tileModeIndex);
    return word ? ArrayModeToTilingMode(mode_word::kArrayMode.Get(*word), IsWideChip()) : surface.tilingMode;
}

uint32_t InternalOpDevice::GetMicroClass(const SurfaceDesc& surface) const {
    // The descriptor's class is used only for an index that should have a word and has none.
    // kNoTableEntry goes on to GetMicroField, which finds no word, and ends as class 0.
    if (surface.tileModeIndex != SurfaceDesc::kNoTableEntry && !WordAt(*this, surface.tileModeIndex)) {
        return surface.tileClass;
    }
    return MicroClassOfField(GetMicroField(surface.tileModeIndex));
}

// Stores whatever FindModeIndex returns, its not-found value included, and leaves tilingMode and
// tileClass alone. The caller must check the returned index and keep the other two in step.
int32_t InternalOpDevice::SetModeIndex(SurfaceDesc& surface, TileMode mode, uint32_t microClass, uint32_t subClass,
                                       const ModeGeometry* geometry) const {
    surface.tileModeIndex = FindModeIndex(mode, microClass, subClass, geometry);
    return surface.tileModeIndex;
}

// Compares the raw array mode, which means the same on both chip widths, so no decoding is needed.
// Not found is tileModeCount, as in FindModeIndex.
int32_t InternalOpDevice::FindLinearMode() const {
    if (tileModeCount <= 0) {
        return 0;
    }
    for (int32_t i = 0; i < tileModeCount; ++i) {
        if (mode_word::kArrayMode.Get(tileModes[i]) == kLinearArrayMode) {
            return i;
        }
    }
    return tileModeCount;
}

bool InternalOpDevice::MicroTileModeIs2(const SurfaceDesc& surface) const {
    return GetMicroField(surface.tileModeIndex) == kDepthMicroField;
}

// Relabels linear surfaces as thin micro-tiled, but only when every destination rectangle covers
// whole 8 x 8 tiles in size: 16 x 24 passes, 12 x 8 does not. All rectangles are tested before
// anything is written, so an early return leaves the record as it was.
void InternalOpDevice::PromoteToTiledLayout(InternalOpRecord& record) const {
    constexpr int32_t kTileSide = 8;
    if ((record.runState & op_run::kSplitLinearRange) == 0) {
        return;
    }
    for (uint32_t i = 0; i < record.rectCount; ++i) {
        const InternalOpRect& rect = record.dstRects[i];
        if (rect.Width() % kTileSide != 0 || rect.Height() % kTileSide != 0) {
            return;
        }
    }
    // Class 1 with subclass 0 selects micro field 1. Thin1D is not macro-tiled, so no geometry is
    // needed.
    const int32_t index = FindModeIndex(TileMode::Thin1D, 1, 0, nullptr);
    // Mode, class and index are set together, because the getters fall back on the first two when
    // the index has no word.
    for (SurfaceDesc* surface : {record.srcCount ? record.srcSurfaces : nullptr, record.dstSurfaces}) {
        if (surface) {
            surface->tilingMode = TileMode::Thin1D;
            surface->tileClass = 1;
            surface->tileModeIndex = index;
        }
    }
    record.runState |= op_run::kViewChanged;
}

// On a null library, a negative index or a failed layout the result carries just the index. On
// success it carries the resolved geometry instead.
addr::Tiling ResolvedTilingOf(const addr::SurfaceAddressLibrary* library, int32_t tileIndex, uint32_t bits) {
    addr::Tiling tiling;
    tiling.tileIndex = tileIndex;
    if (!library || tileIndex < 0) {
        return tiling;
    }
    // A layout of one micro tile resolves the entry's macro tile for the element.
    addr::LayoutInput input;
    input.tiling.tileIndex = tileIndex;
    input.bitsPerElement = bits;
    input.samples = 1;
    input.width = input.height = 8;
    input.slices = 1;
    addr::LayoutOutput output;
    if (library->ComputeSurfaceLayout(input, output) != addr::Status::Ok) {
        return tiling;
    }
    // The index is dropped so that later metadata calls work from the resolved fields and not from
    // the table entry.
    output.tiling.tileIndex = addr::kNoTileIndex;
    return output.tiling;
}

// The library lays the plane out from the surface's whole tiling: from its table index alone the later chips lack
// the macro tile, which depends on the element.
bool InternalOpDevice::DescribeAsBuffer(const SurfaceDesc& source, SurfaceDesc& output) const {
    // Both failure returns come before the first write, so output is untouched when the result is
    // false.
    if (!surfaceAddressLibrary) {
        return false;
    }
    constexpr uint32_t kDefaultElementBits = 32;
    // A format without a byte size is resolved as if its elements had 32 bits.
    const uint32_t bits = BytesOf(source.format) * 8;
    addr::MetaLayoutInput input;
    input.surface.tiling =
        ResolvedTilingOf(surfaceAddressLibrary, source.tileModeIndex, bits != 0 ? bits : kDefaultElementBits);
    input.surface.pitch = source.pitch;
    input.surface.height = source.rowsPerSlice;
    input.surface.slices = 1;
    input.surface.isLinear = (source.metaFlags & meta_flag::kSmallSizeClass) != 0;
    addr::MetaLayoutOutput layout;
    if (surfaceAddressLibrary->ComputeMeta32Layout(input, layout) != addr::Status::Ok) {
        return false;
    }
    constexpr uint32_t kWordBytes = 4;
    // The plane becomes a single row of 32-bit words: 4096 bytes give a width and pitch of 1024.
    // The allocation is the source's own, so the view lives no longer than the source's plane.
    const auto words = static_cast<uint32_t>(layout.totalBytes / kWordBytes);
    output.allocation = source.fastClearPlane.allocation;
    output.offset = source.fastClearPlane.offset;
    output.width = output.pitch = words;
    output.height = output.rowsPerSlice = 1;
    output.samples = 1;
    output.format = PixelFormat::R32Uint;
    output.tilingMode = TileMode::LinearGeneral;
    output.tileClass = 0;
    output.tileModeIndex = SurfaceDesc::kNoTableEntry;
    return true;
}

// On wide chips only a single-sampled first destination can fit; on others tiling is no obstacle.
// The record's mode then decides: draw-only refuses, and copy also demands the metadata-only
// option.
bool InternalOpDevice::CheckDstTiling(const InternalOpRecord& record) const {
    constexpr uint32_t kCopyMode = 1;
    constexpr uint32_t kDrawOnlyMode = 2;
    bool fits = true;
    if (IsWideChip()) {
        fits = false;
        const SurfaceDesc& target = record.dstSurfaces[0];
        const int32_t index = target.tileModeIndex;
        if (target.samples <= 1) {
            const uint32_t word = WordAt(*this, index).value_or(0);
            const uint32_t arrayMode = mode_word::kArrayMode.Get(word);
            // An index outside the table reads as word 0, whose micro field is not the depth one,
            // so it fits here.
            if (index == SurfaceDesc::kNoTableEntry || mode_word::kWideMicro.Get(word) != kDepthMicroField ||
                arrayMode == kThin1DArrayMode) {
                fits = true;
            } else if (arrayMode == kThin2DArrayMode) {
                // A micro tile of 64 depth samples must not be split. D32Float needs 4 * 64 = 256
                // bytes, so split code 2 or more; D16Unorm needs 128, so code 1.
                fits = GetSplitBytes(index) >= DepthBytesOfFormat(target.format) * 64;
            }
        }
    }
    if (record.mode == kDrawOnlyMode) {
        return false;
    }
    if (record.mode == kCopyMode) {
        return (record.options & op_option::kMetadataOnly) != 0 && fits;
    }
    return fits;
}

// Packing must not be 0. With packing 4 and an interleave of 256 bytes, the packed pitch must be a
// multiple of 16 and the slice a multiple of 64. The floors of 8 and 64 take over for larger
// packings.
bool InternalOpDevice::IsViewAligned(const SurfaceDesc& surface, uint32_t packing) const {
    const uint32_t pitch = surface.pitch / packing;
    const uint32_t slice = surface.rowsPerSlice * pitch;
    return pitch % std::max(64 / packing, 8u) == 0 && slice % std::max(interleaveBytes / packing, 64u) == 0;
}

// Wide chips ignore the given index and use the sibling of the first destination's entry. Other
// chips map index 4 to 13, substitute a word for 0 and 7, and keep the rest. The substitute path
// changes both the device's cachedModeWord and the state.
int32_t InternalOpDevice::SelectModeWord(InternalOpState& state, const InternalOpRecord& record, int32_t index) {
    if (IsWideChip()) {
        return FindWideSibling(record.dstSurfaces[0].tileModeIndex);
    }
    constexpr int32_t kThin2DIndex = 4;
    constexpr int32_t kThin2DDepthIndex = 13;
    if (index == kThin2DIndex) {
        return kThin2DDepthIndex;
    }
    // The two entries whose word is replaced by a substitute, the same word with micro field 1: a thin
    // display-ordered one.
    constexpr int32_t kSubstitutedIndices[] = {0, 7};
    constexpr uint32_t kSubstituteMicroField = 1;
    if (std::ranges::count(kSubstitutedIndices, index) == 0) {
        return index;
    }
    // The micro field is set to 1, so a substitute is never 0, even for an index without a word.
    // That leaves 0 free to mark an empty cache below.
    const uint32_t substitute = mode_word::kNarrowMicro.With(WordAt(*this, index).value_or(0), kSubstituteMicroField);
    if (substitute == cachedModeWord) {
        return kSubstituteModeIndexA;
    }
    // The first substitute takes slot A and stays cached in the device. A later, different word
    // goes to slot B of the state and is not cached.
    if (cachedModeWord == 0) {
        state.substituteModeA = cachedModeWord = substitute;
        return kSubstituteModeIndexA;
    }
    state.substituteModeB = substitute;
    return kSubstituteModeIndexB;
}

}  // namespace yub::iop
