#pragma once

#include <memory>
#include <utility>

#include "driver/memory/address/element_format.h"
#include "driver/memory/address/records.h"

namespace yub::addr {

struct MacroTile;
class SurfaceAddressLibrary;

// Every object of the library lives in memory that the client's callbacks give and take back.
class SurfaceAddressObject {
public:
    struct Callbacks {
        void* client = nullptr;
        void* (*allocate)(const AllocationRequest*) = nullptr;
        Status (*free)(const FreeRequest*) = nullptr;
        void (*clientCallback)(void*) = nullptr;
    };

    // Runs the destructor and returns the object's memory through the client's callback.
    void Destroy();

    // Null when the client has no memory to give.
    template <typename Object, typename... Arguments>
    static Object* Make(const Callbacks& callbacks, Arguments&&... arguments) {
        AllocationRequest request{.byteCount = sizeof(Object), .client = callbacks.client};
        void* memory = callbacks.allocate ? callbacks.allocate(&request) : nullptr;
        return memory ? new (memory) Object(callbacks, std::forward<Arguments>(arguments)...) : nullptr;
    }

protected:
    explicit SurfaceAddressObject(const Callbacks& callbacks) : callbacks_(callbacks) {}
    virtual ~SurfaceAddressObject() = default;

    const Callbacks& ClientCallbacks() const { return callbacks_; }

private:
    Callbacks callbacks_;
};

// The element-format operations of a library, made once the library knows its chip.
class ElementFormatter final : public SurfaceAddressObject {
public:
    ElementFormatter(const Callbacks& callbacks, const SurfaceAddressLibrary& library)
        : SurfaceAddressObject(callbacks), library_(library) {}

    void SetFlags(FlagSet<CreateFlag> flags) { flags_ = flags; }
    const SurfaceAddressLibrary& Library() const { return library_; }

    ElementFormat ElementBits(uint32_t formatCode) const { return addr::ElementBits(formatCode); }
    uint32_t ExpandElement(const ElementFormat& format, uint32_t& baseWidth, uint32_t& width, uint32_t& height) const {
        return addr::ExpandElement(format, baseWidth, width, height);
    }
    void ContractElement(const ElementFormat& format, uint32_t& pitch, uint32_t& height) const {
        addr::ContractElement(format, pitch, height);
    }

private:
    const SurfaceAddressLibrary& library_;
    FlagSet<CreateFlag> flags_;
};

// Lays surfaces out in GPU memory and finds the addresses of their elements. It never changes after creation, so
// any number of threads may use it at once.
class SurfaceAddressLibrary : public SurfaceAddressObject {
public:
    static constexpr uint32_t kFamily = 10;
    static constexpr uint32_t kMaxTileModes = 32;

    struct Deleter {
        void operator()(SurfaceAddressLibrary* library) const { library->Destroy(); }
    };

    Status ComputeSurfaceLayout(const LayoutInput& input, LayoutOutput& output) const;
    Status ComputeAddrFromCoord(const AddrFromCoordInput& input, AddressOutput& output) const;
    Status ComputeCoordFromAddr(const CoordFromAddrInput& input, CoordOutput& output) const;

    Status ComputeSliceSwizzle(const SliceSwizzleInput& input, SwizzleOutput& output) const;
    Status ComputeBaseSwizzle(const BaseSwizzleInput& input, SwizzleOutput& output) const;
    Status ExtractSwizzles(const ExtractSwizzlesInput& input, ExtractSwizzlesOutput& output) const;
    uint32_t CombineSwizzle(Swizzles swizzles, const TileDescriptor& descriptor, uint64_t baseAddress) const;

    Status ConvertTileDescriptor(const ConvertDescriptorInput& input, TilingOutput& output) const;
    Status ConvertTileIndex(const ConvertTileIndexInput& input, TilingOutput& output) const;
    int32_t FindTileIndexFor(const TileDescriptor& descriptor, TileMode mode, TileType type) const {
        return FindTileIndex({mode, type, descriptor});
    }
    // Fills in everything but the tile index, which must be in the table, and returns the macro-mode index.
    virtual int32_t ComputeMacroModeIndex(Tiling& tiling, SurfaceFlags flags, uint32_t bitsPerElement,
                                          uint32_t fragments) const = 0;

    Status ComputeSampleMaskLayout(const SampleMaskInput& input, SampleMaskOutput& output) const;
    Status ComputeMeta32Layout(const MetaLayoutInput& input, MetaLayoutOutput& output) const;
    Status ComputeMeta4Layout(const MetaLayoutInput& input, MetaLayoutOutput& output) const;
    Status ComputeCompressMetaLayout(const CompressMetaInput& input, CompressMetaOutput& output) const;
    Status Meta32AddrFromCoord(const MetaAddrInput& input, AddressOutput& output) const;
    Status Meta4AddrFromCoord(const MetaAddrInput& input, AddressOutput& output) const;
    Status Meta32CoordFromAddr(const MetaCoordInput& input, CoordOutput& output) const;

    virtual uint64_t GetMaxBaseAlignment() const = 0;
    std::span<const AddressEquation> GetAddressEquations() const { return {equations_.data(), equationCount_}; }
    uint32_t PipeCountOf(const TileDescriptor& descriptor) const;
    // The memory's banks and ranks, as the chip configuration gave them.
    uint32_t Banks() const { return banks_; }
    uint32_t Ranks() const { return ranks_; }

protected:
    static constexpr uint32_t kPageBytes = 65536;

    explicit SurfaceAddressLibrary(const Callbacks& callbacks) : SurfaceAddressObject(callbacks) {}
    ~SurfaceAddressLibrary() override;

    // What differs between the two tiling engines. DecodeChipRevision returns the generation of the chip's tiling.
    virtual uint32_t DecodeChipRevision(uint32_t chipId, uint32_t revision) = 0;
    virtual bool DecodeTileTables(const CreateInput& input) = 0;
    virtual void ResolveLinearIndex(Tiling& tiling) const = 0;
    // The descriptor of a macro-tiled entry.
    virtual Status ResolveMacroDescriptor(Tiling& tiling, uint32_t bitsPerElement) const = 0;
    // Chooses the tile index, type and descriptor for output.tiling.mode, unless the input came with them.
    virtual void SetupTileDescriptor(const LayoutInput& input, LayoutOutput& output) const = 0;
    virtual bool DescriptorsMatch(const TileDescriptor& entry, const TileDescriptor& wanted) const = 0;
    virtual void DegradeTileMode(LayoutInput& input) const = 0;
    // A mode for a mip that has fewer slices than its tiles, with the tile split of the thinner tile.
    virtual TileMode ReduceThickness(TileMode mode, uint32_t /*slices*/, uint32_t& /*tileSplitBytes*/) const {
        return mode;
    }
    // The macro-mode index that a layout reports. Engine 10 reports kNoMacroModeIndex for a tiling that came from
    // the tile-mode table; the later engines report kUnsetMacroModeIndex for any tiling without a macro mode.
    virtual int32_t ReportedMacroModeIndex(int32_t index) const { return index; }
    // By how much to widen the alignment of a paged surface whose macro tile has this many bytes.
    virtual uint32_t PagedAlignmentFactor(uint32_t /*macroTileBytes*/) const { return 1; }
    virtual uint32_t MetaLinearBlockSize(const TileDescriptor& descriptor) const = 0;
    virtual void PrepareSampleMaskTiling(const SampleMaskInput&, Tiling&) const {}

    bool IsInTable(int32_t tileIndex) const { return static_cast<uint32_t>(tileIndex) < tileModeCount_; }
    // Takes mode, type and descriptor from the entry of the tiling's index.
    void CopyEntry(Tiling& tiling) const;
    int32_t FindTileIndex(const Tiling& tiling) const;

    std::array<Tiling, kMaxTileModes> tileModes_;
    uint32_t tileModeCount_ = 0;
    uint32_t pipes_ = 0;
    uint32_t rowBytes_ = 0;
    uint32_t banks_ = 0;
    uint32_t ranks_ = 0;
    uint32_t maxSamples_ = 8;
    bool hasCompression_ = false;

private:
    friend Status CreateSurfaceAddressLibrary(const CreateInput& input, CreateOutput& output);
    friend Status SurfaceLayoutEntry(const SurfaceAddressLibrary* library, const LayoutInput& input,
                                     LayoutOutput& output);
    friend class SurfaceLayouter;

    static constexpr uint32_t kMaxEquations = 80;
    static constexpr uint32_t kElementSizeClasses = 5;

    // What decides an equation.
    struct EquationKey {
        uint32_t sizeClass;
        TileMode mode;
        TileType type;
        TileDescriptor shape;

        bool operator==(const EquationKey&) const = default;
    };

    template <typename Input, typename Output>
    bool SizesMatch(const Input& input, const Output& output) const {
        return !flags_.Has(CreateFlag::CheckRecordSizes) ||
               (input.size == sizeof input && output.size == sizeof output);
    }
    // Checks the record sizes and resolves the tile index of `tiling`, a copy of the input's.
    Status Enter(const auto& input, const auto& output, Tiling& tiling, uint32_t bitsPerElement = 0) const {
        return SizesMatch(input, output) ? ResolveTileIndex(tiling, bitsPerElement) : Status::WrongRecordSize;
    }

    bool InitChipConfig(const CreateInput& input);
    bool DecodeTileConfig(const CreateInput& input);
    bool UsesTileIndex(const Tiling& tiling) const;
    Status ResolveTileIndex(Tiling& tiling, uint32_t bitsPerElement) const;
    Status ResolveForElement(Tiling& tiling, SurfaceFlags flags, uint32_t bitsPerElement, uint32_t fragments) const;
    MacroTile MacroTileOf(const Tiling& tiling) const;

    Status LayoutSurface(const LayoutInput& input, LayoutOutput& output) const;
    void ChooseLinearOrMicro(LayoutInput& input) const;
    void AddStereoView(LayoutOutput& output) const;
    uint32_t SecondViewSwizzle(const LayoutOutput& output) const;

    Status PrepareAddressing(AddressedSurface& surface) const;
    Status AddrFromCoord(const AddrFromCoordInput& input, AddressOutput& output) const;
    Status CoordFromAddr(const CoordFromAddrInput& input, CoordOutput& output) const;
    // The swizzle of a slice, and of a surface by its index, for a tiling whose tile index is resolved.
    uint32_t SliceSwizzle(const Tiling& tiling, uint32_t baseSwizzle, uint32_t slice, uint64_t baseAddress) const;
    uint32_t BaseSwizzle(const Tiling& tiling, const BaseSwizzleInput& input) const;
    Swizzles SplitSwizzle(uint32_t combined, const TileDescriptor& descriptor) const;
    void BuildAddressEquations();
    EquationKey EquationKeyOf(uint32_t sizeClass, const Tiling& tiling) const;
    // The equation of a laid-out surface, or -1.
    int32_t EquationIndexOf(const Tiling& tiling, uint32_t bitsPerElement) const;

    Status MetaLayout(const MetaSurface& surface, uint32_t bitsPerBlock, MetaLayoutOutput& output) const;
    uint32_t MetaBaseAlignment(const MetaSurface& surface) const;
    // The bytes of a slice of the 32-bit kind in `output`, and of all slices.
    uint64_t Meta32Bytes(const TileDescriptor& descriptor, uint32_t slices, MetaLayoutOutput& output) const;
    Status MetaAddrFromCoord(const MetaAddrInput& input, uint32_t bitsPerBlock, AddressOutput& output) const;
    Status CompressMetaLayout(const Tiling& tiling, const CompressMetaInput& input, CompressMetaOutput& output) const;
    Status SampleMaskLayout(const SampleMaskInput& input, SampleMaskOutput& output) const;
    Status MetaAddrAligned(const MetaAddrInput& input, const TileDescriptor& descriptor, uint32_t bitsPerBlock,
                           AddressOutput& output) const;

    uint32_t generation_ = 0;
    ElementFormatter* formatter_ = nullptr;
    FlagSet<CreateFlag> flags_;
    uint32_t pipeInterleaveBytes_ = 0;
    uint32_t minPitchAlignment_ = 1;
    std::array<AddressEquation, kMaxEquations> equations_;
    uint32_t equationCount_ = 0;
    std::array<EquationKey, kMaxEquations> equationKeys_{};
    std::array<std::array<int8_t, kMaxTileModes>, kElementSizeClasses> equationIndices_{};
};

using LibraryPtr = std::unique_ptr<SurfaceAddressLibrary, SurfaceAddressLibrary::Deleter>;

Status CreateSurfaceAddressLibrary(const CreateInput& input, CreateOutput& output);

// ComputeSurfaceLayout for a library that may not exist.
Status SurfaceLayoutEntry(const SurfaceAddressLibrary* library, const LayoutInput& input, LayoutOutput& output);

}  // namespace yub::addr
