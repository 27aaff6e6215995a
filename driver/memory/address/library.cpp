/*
 * Builds a library for one chip in the client's memory, and turns tile indices into tilings and
 * back. Creation runs in a fixed order: construct the engine object, set its flags and generation,
 * decode the registers, then make the formatter; the caller receives the pointer after the last
 * step, and an earlier failure gives the memory back. Later conversions pass through
 * ResolveTileIndex, which replaces a tiling's mode, type and descriptor with those of its table
 * entry when tile indices are in use. FindTileIndex goes the other way, searching the same table.
 */
#include <algorithm>
#include <bit>
#include <iterator>

#include "driver/memory/address/engines.h"
#include "driver/memory/address/macro_tile.h"
#include "driver/memory/address/tile_registers.h"

namespace yub::addr {
namespace {

// The generations that the entry points accept.
constexpr uint32_t kFirstGeneration = 1;
constexpr uint32_t kLastGeneration = 7;

// The chip families that the library lays out for; the first takes the earlier engine, the others the later one.
constexpr uint32_t kKnownChips[] = {110, 120, 125, 130, 135};
constexpr uint32_t kEarlierEngineChip = kKnownChips[0];

bool IsKnownChip(uint32_t chipId) {
    return std::ranges::count(kKnownChips, chipId) != 0;
}

SurfaceAddressLibrary* ConstructForChip(const CreateInput& input) {
    const SurfaceAddressObject::Callbacks callbacks{input.client, input.allocate, input.free, input.clientCallback};
    if (input.chipId == kEarlierEngineChip) {
        return SurfaceAddressObject::Make<SurfaceAddressLibraryGen10>(callbacks);
    }
    return SurfaceAddressObject::Make<SurfaceAddressLibraryGen11>(callbacks);
}

// Each field's register code counts doublings from its smallest value.
Status ConvertDescriptor(TileDescriptor& descriptor, bool fromCodes) {
    constexpr struct {
        uint32_t TileDescriptor::*field;
        uint32_t smallest;
        uint32_t lastCode;
    } kFields[] = {{&TileDescriptor::banks, 2, 3},
                   {&TileDescriptor::bankWidth, 1, 3},
                   {&TileDescriptor::bankHeight, 1, 3},
                   {&TileDescriptor::macroAspect, 1, 3},
                   {&TileDescriptor::tileSplitBytes, 64, 6}};
    // A pipe configuration of zero has no code, because codes count from one less than the
    // configuration.
    bool allValid = fromCodes || descriptor.pipeConfig != 0;
    for (auto [field, smallest, lastCode] : kFields) {
        uint32_t given = descriptor.*field;
        // Eight banks give 8 / 2 = 4 and so code 2. A value below the smallest divides to zero,
        // whose 32 trailing zeros exceed every last code.
        uint32_t code = fromCodes ? given : std::countr_zero(given / smallest);
        // The range test comes first so that the shift stays within the word. Shifting back
        // catches values that are no power of two: 3 banks give code 0, which stands for 2.
        bool valid = code <= lastCode && (fromCodes || smallest << code == given);
        // A bad field becomes code 0, or the smallest value when decoding, and the loop goes on,
        // so the descriptor is converted in full even when the status is a failure.
        code = valid ? code : 0;
        descriptor.*field = fromCodes ? smallest << code : code;
        allValid &= valid;
    }
    descriptor.pipeConfig = fromCodes ? descriptor.pipeConfig + 1 : std::max(descriptor.pipeConfig, 1u) - 1;
    return allValid ? Status::Ok : Status::InvalidParameter;
}

}  // namespace

Status CreateSurfaceAddressLibrary(const CreateInput& input, CreateOutput& output) {
    // Cleared first, so that each failure below leaves the caller with a null library.
    output.library = nullptr;
    if (input.flags.Has(CreateFlag::CheckRecordSizes) && (input.size != sizeof input || output.size != sizeof output)) {
        return Status::WrongRecordSize;
    }
    if (!input.allocate || !input.free || input.family != SurfaceAddressLibrary::kFamily ||
        !IsKnownChip(input.chipId)) {
        return Status::Failed;
    }
    // From here on an early return destroys the library through its deleter, which hands the
    // memory to the client's free callback.
    LibraryPtr library(ConstructForChip(input));
    if (!library) {
        return Status::Failed;
    }
    // DecodeChipRevision is pure virtual in the base class, so it has to wait until the engine
    // object is fully constructed.
    library->flags_ = input.flags;
    library->generation_ = library->DecodeChipRevision(input.chipId, input.chipRevision);
    library->minPitchAlignment_ = std::max(input.minPitchAlignment, 1u);
    if (!library->InitChipConfig(input)) {
        return Status::BadChipConfig;
    }
    // The formatter keeps a reference to the library and is owned by it; the library's destructor
    // destroys it.
    library->formatter_ = SurfaceAddressObject::Make<ElementFormatter>(library->ClientCallbacks(), *library);
    if (!library->formatter_) {
        return Status::Failed;
    }
    library->formatter_->SetFlags(library->flags_);
    // The span views the library's own array, so it is good for no longer than the library lives.
    output.equations = library->GetAddressEquations();
    output.library = library.release();
    return Status::Ok;
}

Status SurfaceLayoutEntry(const SurfaceAddressLibrary* library, const LayoutInput& input, LayoutOutput& output) {
    if (!library || library->generation_ < kFirstGeneration || library->generation_ > kLastGeneration) {
        return Status::Failed;
    }
    return library->ComputeSurfaceLayout(input, output);
}

void SurfaceAddressObject::Destroy() {
    // The cast to void finds the start of the most derived object, which is the address that the
    // client allocated. It needs the dynamic type and must therefore come before the destructor.
    FreeRequest request{.client = callbacks_.client, .block = dynamic_cast<void*>(this)};
    // The callbacks are a member and end with the object, so the function pointer is copied out
    // before the destructor runs.
    auto free = callbacks_.free;
    this->~SurfaceAddressObject();
    free(&request);
}

SurfaceAddressLibrary::~SurfaceAddressLibrary() {
    // Null when creation stopped before the formatter was made.
    if (formatter_) {
        formatter_->Destroy();
    }
}

bool SurfaceAddressLibrary::InitChipConfig(const CreateInput& input) {
    // A count of zero stands for the full table of 32 modes.
    tileModeCount_ = input.tileModeCount ? input.tileModeCount : kMaxTileModes;
    // The count is bounded before the engine decodes the tables, since tileModes_ has room for 32
    // entries.
    if (!DecodeTileConfig(input) || !input.tileModeRegisters || tileModeCount_ > kMaxTileModes ||
        !DecodeTileTables(input)) {
        return false;
    }
    BuildAddressEquations();
    return true;
}

bool SurfaceAddressLibrary::DecodeTileConfig(const CreateInput& input) {
    // Codes 0 and 1 give 256 and 512 bytes. Larger codes are stored too, but the final test
    // refuses them.
    pipeInterleaveBytes_ = 256u << tile_config::kPipeInterleave.Get(input.tileConfig);
    rowBytes_ = 1024u << tile_config::kRowSize.Get(input.tileConfig);
    constexpr uint32_t kBanksOfCode[] = {4, 8, 16};
    constexpr uint32_t kRanksOfCode[] = {1, 2};
    banks_ = input.bankCode < std::size(kBanksOfCode) ? kBanksOfCode[input.bankCode] : 0;
    // A bad rank code leaves the ranks as they were.
    if (input.rankCode < std::size(kRanksOfCode)) {
        ranks_ = kRanksOfCode[input.rankCode];
    }
    return pipeInterleaveBytes_ <= 512 && rowBytes_ <= 4096 && input.bankCode <= 2 && input.rankCode <= 1;
}

uint32_t SurfaceAddressLibrary::PipeCountOf(const TileDescriptor& descriptor) const {
    size_t bits = PipeBits(descriptor.pipeConfig).size();
    // Three pipe bits mean 8 pipes. An unknown configuration has no bits and falls back to the
    // chip's own pipe count.
    return bits ? 1u << bits : pipes_;
}

MacroTile SurfaceAddressLibrary::MacroTileOf(const Tiling& tiling) const {
    return {tiling.descriptor, tiling.mode, PipeCountOf(tiling.descriptor)};
}

bool SurfaceAddressLibrary::UsesTileIndex(const Tiling& tiling) const {
    return flags_.Has(CreateFlag::UseTileIndex) && tiling.tileIndex != kNoTileIndex;
}

void SurfaceAddressLibrary::CopyEntry(Tiling& tiling) const {
    // The index must already be known to be in the table. The tiling's tile index and macro-mode
    // index stay as they were.
    const Tiling& entry = tileModes_[tiling.tileIndex];
    tiling.mode = entry.mode;
    tiling.type = entry.type;
    tiling.descriptor = entry.descriptor;
}

Status SurfaceAddressLibrary::ResolveTileIndex(Tiling& tiling, uint32_t bitsPerElement) const {
    if (!UsesTileIndex(tiling)) {
        return Status::Ok;
    }
    // Handled before the bounds test, so the linear index needs no entry in the table.
    if (tiling.tileIndex == kLinearTileIndex) {
        ResolveLinearIndex(tiling);
        return Status::Ok;
    }
    if (!IsInTable(tiling.tileIndex)) {
        return Status::InvalidParameter;
    }
    CopyEntry(tiling);
    return IsMacroTiled(tiling.mode) ? ResolveMacroDescriptor(tiling, bitsPerElement) : Status::Ok;
}

// For the callers that know the element, from which the macro-mode index follows.
Status SurfaceAddressLibrary::ResolveForElement(Tiling& tiling, SurfaceFlags flags, uint32_t bitsPerElement,
                                                uint32_t fragments) const {
    // A disabled, linear or out-of-range index goes on to ResolveTileIndex, which rejects the last
    // of these.
    if (UsesTileIndex(tiling) && IsInTable(tiling.tileIndex)) {
        ComputeMacroModeIndex(tiling, flags, bitsPerElement, fragments);
        return Status::Ok;
    }
    return ResolveTileIndex(tiling, bitsPerElement);
}

int32_t SurfaceAddressLibrary::FindTileIndex(const Tiling& tiling) const {
    if (tiling.mode == TileMode::LinearGeneral) {
        return kLinearTileIndex;
    }
    auto fits = [&](const Tiling& entry) {
        return entry.mode == tiling.mode &&
               (!IsMacroTiled(tiling.mode) || DescriptorsMatch(entry.descriptor, tiling.descriptor));
    };
    // The caller's own index is tried first, so that among several fitting entries it keeps the
    // one it came with. This test compares neither the type nor the tile split.
    if (IsInTable(tiling.tileIndex) && fits(tileModes_[tiling.tileIndex])) {
        return tiling.tileIndex;
    }
    bool splitMatters = IsMacroTiled(tiling.mode) && tiling.type == TileType::Depth;
    for (uint32_t index = 0; index < tileModeCount_; ++index) {
        const Tiling& entry = tileModes_[index];
        // The lowest fitting index wins. An entry's split is capped at the row size before the
        // comparison: with rows of 2048 bytes, an entry of 4096 matches a wanted split of 2048.
        if (fits(entry) && (entry.type == tiling.type || IsLinear(tiling.mode)) &&
            (!splitMatters ||
             std::min(entry.descriptor.tileSplitBytes, rowBytes_) == tiling.descriptor.tileSplitBytes)) {
            return index;
        }
    }
    return kNoTileIndex;
}

Status SurfaceAddressLibrary::ConvertTileDescriptor(const ConvertDescriptorInput& input, TilingOutput& output) const {
    Tiling tiling = input.tiling;
    // The descriptor holds codes here, and resolving an index would overwrite them with the values
    // of a table entry.
    if (input.fromCodes) {
        tiling.tileIndex = kNoTileIndex;
    }
    if (Status status = Enter(input, output, tiling, input.bitsPerElement); status != Status::Ok) {
        return status;
    }
    output.tiling = tiling;
    return ConvertDescriptor(output.tiling.descriptor, input.fromCodes);
}

Status SurfaceAddressLibrary::ConvertTileIndex(const ConvertTileIndexInput& input, TilingOutput& output) const {
    Tiling tiling{.tileIndex = input.tileIndex, .macroModeIndex = input.macroModeIndex};
    if (Status status = Enter(input, output, tiling, input.bitsPerElement); status != Status::Ok) {
        return status;
    }
    output.tiling = tiling;
    return input.wantCodes ? ConvertDescriptor(output.tiling.descriptor, false) : Status::Ok;
}

}  // namespace yub::addr
