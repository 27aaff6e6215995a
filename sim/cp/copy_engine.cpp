#include "sim/cp/copy_engine.h"

#include <vector>

#include "driver/hwl/packets/copy_engine_packets.h"
#include "driver/memory/address/library.h"
#include "driver/memory/address/tile_registers.h"
#include "sim/gpu/gpu_fault.h"
#include "sim/gpu/image/surface_placement.h"

namespace yub::sim {
namespace {

using namespace copy_engine;

class CopyStream {
public:
    CopyStream(GpuMemory& memory, std::span<const uint32_t> words, const addr::SurfaceAddressLibrary* library,
               const SurfacePlacementCheck* placements)
        : memory_(memory), words_(words), library_(library), placements_(placements ? placements : &ownPlacements_) {}

    const addr::SurfaceAddressLibrary* Library() const { return library_; }
    const SurfacePlacementCheck& Placements() const { return *placements_; }
    // The bytes of the allocation that holds `address`, from it on.
    uint64_t AllocatedFrom(uint64_t address) const { return memory_.MappedFrom(address).size(); }

    bool AtEnd() const { return at_ >= words_.size(); }
    uint32_t Peek() const { return words_[at_]; }
    std::span<const uint32_t> Take(size_t count, const char* what) {
        if (words_.size() - at_ < count) {
            RaiseFault("a copy-engine ", what, " packet of ", count, " dwords runs past the end of the stream");
        }
        const std::span<const uint32_t> packet = words_.subspan(at_, count);
        at_ += count;
        return packet;
    }
    void Skip(size_t count) {
        if (words_.size() - at_ < count) {
            RaiseFault("a copy-engine condition skips past the end of the stream");
        }
        at_ += count;
    }

    void Copy(uint64_t source, uint64_t destination, uint64_t bytes) {
        std::vector<std::byte> data(bytes);
        memory_.ReadBytes(source, data.data(), data.size());
        memory_.WriteBytes(destination, data.data(), data.size());
    }
    void Fill(uint64_t destination, uint64_t bytes, uint32_t value, bool dwords) {
        if (dwords && (bytes % 4 != 0 || destination % 4 != 0)) {
            RaiseFault("a dword fill of ", bytes, " bytes at ", destination);
        }
        std::vector<uint8_t> data(bytes);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = dwords ? static_cast<uint8_t>(value >> (8 * (i % 4))) : static_cast<uint8_t>(value);
        }
        memory_.WriteBytes(destination, data.data(), data.size());
    }
    // Rows of a window, each element `bytes` long, between two linear surfaces.
    void CopyWindow(uint64_t source, uint32_t sourcePitch, uint64_t destination, uint32_t destinationPitch,
                    uint32_t width, uint32_t height, uint32_t elementBytes) {
        for (uint32_t row = 0; row < height; ++row) {
            Copy(source + uint64_t{row} * sourcePitch, destination + uint64_t{row} * destinationPitch,
                 uint64_t{width} * elementBytes);
        }
    }
    uint32_t ReadWord(uint64_t address) const { return memory_.Read<uint32_t>(address); }
    void WriteFence(uint64_t address, uint32_t value) { memory_.WriteSignal(address, value); }

    void CopyElement(uint64_t source, uint64_t destination, uint32_t bytes) { Copy(source, destination, bytes); }

private:
    GpuMemory& memory_;
    std::span<const uint32_t> words_;
    const addr::SurfaceAddressLibrary* library_;
    SurfacePlacementCheck ownPlacements_;
    const SurfacePlacementCheck* placements_;
    size_t at_ = 0;
};

// A tiled side of a packet: where it lies and how its elements are placed.
class TiledSide {
public:
    TiledSide(const CopyStream& stream, uint64_t base, uint32_t tilingWord, uint32_t pitch, uint32_t height,
              uint32_t slice)
        : library_(stream.Library()), base_(base), slice_(slice), bytes_(1u << kTilingElementSize.Get(tilingWord)) {
        if (!library_) {
            RaiseFault("a tiled copy-engine packet without an address library");
        }
        addr::ConvertDescriptorInput input;
        input.tiling.mode = addr::kTileModeOfArrayMode[kTilingMode.Get(tilingWord)];
        input.tiling.type = static_cast<addr::TileType>(kTilingMicroMode.Get(tilingWord));
        input.tiling.descriptor = {kTilingBanks.Get(tilingWord),      kTilingBankWidth.Get(tilingWord),
                                   kTilingBankHeight.Get(tilingWord), kTilingMacroAspect.Get(tilingWord),
                                   kTilingSplit.Get(tilingWord),      kTilingPipes.Get(tilingWord)};
        input.bitsPerElement = bytes_ * 8;
        input.fromCodes = true;
        addr::TilingOutput output;
        if (library_->ConvertTileDescriptor(input, output) != addr::Status::Ok) {
            RaiseFault("the tiling word ", Hex{tilingWord}, " of a copy-engine packet has no layout");
        }
        surface_.tiling = output.tiling;
        surface_.bitsPerElement = bytes_ * 8;
        surface_.pitch = pitch;
        surface_.height = height;
        surface_.slices = slice + 1;
        surface_.samples = 1;
        stream.Placements().Check(*library_, surface_, stream.AllocatedFrom(base), slice);
    }

    uint32_t ElementBytes() const { return bytes_; }
    uint64_t At(uint32_t x, uint32_t y) const {
        addr::AddrFromCoordInput input;
        input.surface = surface_;
        input.coord = {x, y, slice_, 0};
        addr::AddressOutput output;
        if (x >= surface_.pitch || y >= surface_.height ||
            library_->ComputeAddrFromCoord(input, output) != addr::Status::Ok) {
            RaiseFault("a copy-engine packet reaches (", x, ", ", y, ") outside its tiled surface");
        }
        return base_ + output.address.byte;
    }

private:
    const addr::SurfaceAddressLibrary* library_;
    uint64_t base_;
    uint32_t slice_;
    uint32_t bytes_;
    addr::AddressedSurface surface_;
};

uint64_t Join(uint32_t low, uint32_t high) {
    return uint64_t{high} << 32 | low;
}

uint64_t PointOffset(uint32_t point, uint32_t pitch, uint32_t elementBytes) {
    return (uint64_t{kPointY.Get(point)} * pitch + kPointX.Get(point)) * elementBytes;
}

// Micro tiles of a slice, in the packets' slice words.
uint32_t HeightOf(uint32_t sliceWord, uint32_t pitch) {
    return static_cast<uint32_t>((uint64_t{kSliceTiles.Get(sliceWord)} + 1) * 64 / pitch);
}

void RunTiledRows(CopyStream& stream, std::span<const uint32_t> p) {
    const bool toLinear = kDirection.Get(p[0]);
    const uint32_t pitch = (kRowsPitchTiles.Get(p[3]) + 1) * 8;
    const TiledSide tiled(stream, Join(p[1], p[2]), p[5], pitch, kRowsHeight.Get(p[3]) + 1, kSliceIndex.Get(p[7]));
    const uint32_t bytes = tiled.ElementBytes();
    const uint32_t startRow = kPointY.Get(p[6]);
    const uint64_t linear = Join(p[8], p[9]);
    const uint32_t linearPitch = kLinearPitchBytes.Get(p[10]) + 1;
    const uint32_t elements = kTiledRowsCount.Get(p[11]) * 4 / bytes;
    for (uint32_t e = 0; e < elements; ++e) {
        const uint32_t x = e % pitch;
        const uint64_t tiledAt = tiled.At(x, startRow + e / pitch);
        const uint64_t linearAt = linear + uint64_t{e / pitch} * linearPitch + uint64_t{x} * bytes;
        stream.CopyElement(toLinear ? tiledAt : linearAt, toLinear ? linearAt : tiledAt, bytes);
    }
}

void RunTiledSubWindow(CopyStream& stream, std::span<const uint32_t> p, bool wide) {
    const bool toLinear = kDirection.Get(p[0]);
    const uint32_t pitch = ((kPitchField.Get(p[4]) & 0xFFF) + 1) * 8;
    const TiledSide tiled(stream, Join(p[1], p[2]), p[6], pitch, HeightOf(p[5], pitch), kSliceIndex.Get(p[4]));
    const uint32_t bytes = tiled.ElementBytes();
    const uint64_t linear = Join(p[7], p[8]);
    const uint32_t linearPitch = kPitchField.Get(p[10]) + 1;
    const uint32_t width = kExtentWidth.Get(p[12]) + (wide ? 1 : 0);
    const uint32_t height = kExtentHeight.Get(p[12]) + (wide ? 1 : 0);
    for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t column = 0; column < width; ++column) {
            const uint64_t tiledAt = tiled.At(kPointX.Get(p[3]) + column, kPointY.Get(p[3]) + row);
            const uint64_t linearAt =
                linear + (uint64_t{kPointY.Get(p[9]) + row} * linearPitch + kPointX.Get(p[9]) + column) * bytes;
            stream.CopyElement(toLinear ? tiledAt : linearAt, toLinear ? linearAt : tiledAt, bytes);
        }
    }
}

void RunTiledToTiled(CopyStream& stream, std::span<const uint32_t> p, bool wide) {
    const uint32_t sourcePitch = ((kPitchField.Get(p[4]) & 0xFFF) + 1) * 8;
    const uint32_t destinationPitch = ((kPitchField.Get(p[10]) & 0xFFF) + 1) * 8;
    const TiledSide source(stream, Join(p[1], p[2]), p[6], sourcePitch, HeightOf(p[5], sourcePitch),
                           kSliceIndex.Get(p[4]));
    // The destination's word leaves out the element size and the micro-tile mode, which the source gives.
    const uint32_t destinationWord = p[12] | (p[6] & (kTilingElementSize.kMask | kTilingMicroMode.kMask));
    const TiledSide destination(stream, Join(p[7], p[8]), destinationWord, destinationPitch,
                                HeightOf(p[11], destinationPitch), kSliceIndex.Get(p[10]));
    const uint32_t width = wide ? (kTileExtentWidth.Get(p[13]) + 1) * 8 : kExtentWidth.Get(p[13]);
    const uint32_t height = wide ? (kTileExtentHeight.Get(p[13]) + 1) * 8 : kExtentHeight.Get(p[13]);
    for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t column = 0; column < width; ++column) {
            stream.CopyElement(source.At(kPointX.Get(p[3]) + column, kPointY.Get(p[3]) + row),
                               destination.At(kPointX.Get(p[9]) + column, kPointY.Get(p[9]) + row),
                               source.ElementBytes());
        }
    }
}

void RunLater(CopyStream& stream, bool wide) {
    while (!stream.AtEnd()) {
        const uint32_t header = stream.Peek();
        switch (header & 0xFFFF) {
        case kNop: stream.Take(1, "no-op"); break;
        case kFence: {
            const auto p = stream.Take(4, "fence");
            stream.WriteFence(Join(p[1], p[2]), p[3]);
            break;
        }
        case kCondition: {
            const auto p = stream.Take(wide ? 5 : 4, "condition");
            if (stream.ReadWord(Join(p[1], p[2])) == 0) {
                stream.Skip(kConditionCount.Get(p[wide ? 4 : 3]));
            }
            break;
        }
        case kFill: {
            const auto p = stream.Take(5, "fill");
            const bool dwords = kFillMode.Get(p[0]) == kFillModeDwords;
            stream.Fill(Join(p[1], p[2]), kFillCount.Get(p[4]), p[3], dwords);
            break;
        }
        default:
            if ((header & 0xFFFF) == kLinearCopy) {
                const auto p = stream.Take(7, "linear copy");
                stream.Copy(Join(p[3], p[4]), Join(p[5], p[6]), kCopyCount.Get(p[1]));
            } else if ((header & 0xFFFF) == kLinearSubWindow) {
                const auto p = stream.Take(13, "linear sub-window");
                const uint32_t bytes = 1u << kSubWindowElementSize.Get(p[0]);
                const uint32_t sourcePitch = kPitchField.Get(p[4]) + 1;
                const uint32_t destinationPitch = kPitchField.Get(p[9]) + 1;
                const uint32_t width = kExtentWidth.Get(p[11]) + (wide ? 1 : 0);
                const uint32_t height = kExtentHeight.Get(p[11]) + (wide ? 1 : 0);
                stream.CopyWindow(Join(p[1], p[2]) + PointOffset(p[3], sourcePitch, bytes), sourcePitch * bytes,
                                  Join(p[6], p[7]) + PointOffset(p[8], destinationPitch, bytes),
                                  destinationPitch * bytes, width, height, bytes);
            } else if ((header & 0xFFFF) == kTiledRows) {
                RunTiledRows(stream, stream.Take(12, "tiled rows"));
            } else if ((header & 0xFFFF) == kTiledSubWindow) {
                RunTiledSubWindow(stream, stream.Take(14, "tiled sub-window"), wide);
            } else if ((header & 0xFFFF) == kTiledToTiled) {
                RunTiledToTiled(stream, stream.Take(15, "tiled-to-tiled"), wide);
            } else {
                RaiseFault("the copy-engine packet ", Hex{header}, " is not simulated");
            }
        }
    }
}

void RunFamily110(CopyStream& stream) {
    while (!stream.AtEnd()) {
        const uint32_t header = stream.Peek();
        if (header == kOldNop) {
            stream.Take(1, "no-op");
            continue;
        }
        switch (header & 0xFFF00000) {
        case kOldFence: {
            const auto p = stream.Take(4, "fence");
            stream.WriteFence(Join(p[1] & ~3u, p[2] & 0xFF), p[3]);
            break;
        }
        case kOldCondition: {
            const auto p = stream.Take(3, "condition");
            if (stream.ReadWord(Join(p[1] & ~3u, p[2] & 0xFF)) == 0) {
                stream.Skip(kConditionCount.Get(p[0]));
            }
            break;
        }
        case kOldFill: {
            const auto p = stream.Take(4, "fill");
            stream.Fill(Join(p[1] & ~3u, kOldFillHigh.Get(p[3])), uint64_t{kOldCount.Get(p[0])} * 4, p[2], true);
            break;
        }
        case kOldLinearCopy:
        case kOldLinearCopy | kOldCopyDwords(true): {
            const auto p = stream.Take(5, "linear copy");
            stream.Copy(Join(p[2], p[4] & 0xFF), Join(p[1], p[3] & 0xFF), uint64_t{kOldCount.Get(p[0])} * 4);
            break;
        }
        case kOldLinearCopyBytes: {
            const auto p = stream.Take(5, "linear byte copy");
            stream.Copy(Join(p[2], p[4] & 0xFF), Join(p[1], p[3] & 0xFF), kOldCount.Get(p[0]));
            break;
        }
        case kOldLinearSubWindow: {
            const auto p = stream.Take(9, "linear sub-window");
            const uint32_t bytes = 1u << kOldElementSize.Get(p[8]);
            stream.CopyWindow(Join(p[1], p[2] & 0xFF), kOldPitch.Get(p[2]), Join(p[4], p[5] & 0xFF),
                              kOldPitch.Get(p[5]), kExtentWidth.Get(p[7]), kExtentHeight.Get(p[7]), bytes);
            break;
        }
        default: RaiseFault("the copy-engine packet ", Hex{header}, " is not simulated");
        }
    }
}

}  // namespace

void RunCopyEngine(GpuMemory& memory, CopyEngineForm form, std::span<const uint32_t> words,
                   const addr::SurfaceAddressLibrary* library, const SurfacePlacementCheck* placements) {
    CopyStream stream(memory, words, library, placements);
    switch (form) {
    case CopyEngineForm::Family110: RunFamily110(stream); break;
    case CopyEngineForm::Later: RunLater(stream, false); break;
    case CopyEngineForm::LaterWide: RunLater(stream, true); break;
    case CopyEngineForm::None: RaiseFault("a copy-engine stream on a queue that has none");
    }
}

}  // namespace yub::sim
