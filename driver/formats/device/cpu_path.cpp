// Clears, copies and buffer operations carried out through mapped memory, pixel by pixel with the format
// library's routines. Each entry point first decides whether the request is simple enough and answers
// NotSupported when it is not, so that the caller takes the GPU path instead.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/requests.h"
#include "driver/memory/address/library.h"

namespace yub::iop {
namespace {

using addr::TileMode;

// Needs a test of its own because 96 is a multiple of 8 and would pass the whole-byte test in
// IsCpuAddressable.
constexpr uint32_t kThreeChannelWideBits = 96;

// How the CPU reaches the elements of one surface during one operation.
struct CpuAccessInfo {
    // Not owned; it points at the surface in the record, which has to outlive the operation.
    const SurfaceDesc* surface = nullptr;
    // Start of the surface with the caller's extra offset already added.
    uint8_t* base = nullptr;
    uint32_t bytesPerElement = 0;
    // Both pitches are in bytes, while the surface gives its pitch in elements and its slice
    // height in rows.
    uint64_t rowPitch = 0;
    uint64_t slicePitch = 0;
    bool tiled = false;
    // A tiled surface needs the surface address library for the place of each element.
    bool addressable = true;
    // Filled in only for a tiled surface that is addressable; a linear one is reached through the
    // pitches alone.
    addr::AddressedSurface addressed;
};

// A sample count of zero is accepted as single-sampled, just like one.
bool IsSingleSampled(const SurfaceDesc& surface) {
    return surface.samples <= 1;
}

// Carries out one record. Run maps both sides, describes each with Access and hands every
// rectangle of every slice to RunRect. That goes element by element: it either copies the bytes
// between two ElementAddress results, or gets a colour from Fetch and has the format library pack
// it. The object keeps references to the device and the record, so both must live until Run
// returns.
class CpuOperation {
public:
    CpuOperation(const InternalOpDevice& device, const InternalOpRecord& record) : device_(device), record_(record) {}

    OpStatus Run(uint32_t srcOffset, uint32_t dstOffset);

private:
    // Sets mapped when the pointer came from MapGpuMemory, which tells Run that it owes an unmap.
    // The flag is set even if the mapping gave null.
    uint8_t* PointerTo(const SurfaceDesc& surface, uint64_t extraOffset, bool& mapped) const;
    CpuAccessInfo Access(const SurfaceDesc& surface, uint8_t* base) const;
    uint8_t* ElementAddress(const CpuAccessInfo& access, uint32_t x, uint32_t y, uint32_t z) const;
    OpStatus Fetch(const CpuAccessInfo& source, float u, float v, float w, float* color) const;
    OpStatus Read(const CpuAccessInfo& source, uint32_t x, uint32_t y, uint32_t z, float* color) const;
    // The two sides of the operation and how the elements pass between them.
    struct Sides {
        // References to locals of Run; a Sides value is built for one RunRect call and must not be
        // kept longer.
        const CpuAccessInfo& dst;
        const CpuAccessInfo& src;
        // Null for a clear, which has no source to sample.
        const SurfaceDesc* source;
        bool copiesBytes;
        bool toSrgb;
    };
    // The rectangle d of slice z, from the rectangle r of the source.
    OpStatus RunRect(const Sides& sides, const InternalOpRect& d, const InternalOpRect& r, uint32_t z) const;

    const InternalOpDevice& device_;
    const InternalOpRecord& record_;
};

uint8_t* CpuOperation::PointerTo(const SurfaceDesc& surface, uint64_t extraOffset, bool& mapped) const {
    uint8_t* base = nullptr;
    // A surface with its own CPU address is used from that address, without adding surface.offset;
    // that offset goes only into the mapping call.
    if (surface.flags & surface_flag::kCpuAddress) {
        base = static_cast<uint8_t*>(surface.cpuAddress);
    } else {
        base = static_cast<uint8_t*>(device_.MapGpuMemory(surface.allocation, surface.offset));
        mapped = true;
    }
    // Null is passed on as null rather than as null plus an offset, so Run can recognise the
    // failure.
    return base ? base + extraOffset : nullptr;
}

// Works out once what ElementAddress needs for every element. With a pitch of 256 elements, 4
// bytes each and 64 rows per slice, a row takes 1024 bytes and a slice 65,536. Failure to describe
// a tiled surface is reported through addressable, not through a status.
CpuAccessInfo CpuOperation::Access(const SurfaceDesc& surface, uint8_t* base) const {
    CpuAccessInfo access;
    access.surface = &surface;
    access.base = base;
    access.bytesPerElement = device_.formatLibrary->GetBytesPerElement(surface.format);
    access.rowPitch = uint64_t{surface.pitch} * access.bytesPerElement;
    access.slicePitch = uint64_t{surface.rowsPerSlice} * access.rowPitch;
    access.tiled = device_.GetTilingMode(surface) > TileMode::LinearAligned;
    const addr::SurfaceAddressLibrary* library = device_.surfaceAddressLibrary;
    if (!access.tiled) {
        return access;
    }
    // Tiled elements cannot be placed without the library. Run turns the cleared flag into
    // NotSupported.
    if (!library) {
        access.addressable = false;
        return access;
    }
    // A reference into the result, so both branches below fill in the tiling that ElementAddress
    // later passes to the library.
    addr::Tiling& tiling = access.addressed.tiling;
    if (device_.tileModeCount > 0) {
        // The table entry gives the descriptor; the mode is the surface's own.
        tiling.mode = surface.tilingMode;
        tiling.tileIndex = surface.tileModeIndex;
    } else {
        // Without a table of tile modes the descriptor has to be converted from the codes kept in
        // the surface itself.
        addr::ConvertDescriptorInput input;
        input.tiling.mode = surface.tilingMode;
        input.tiling.type = surface.tileClass != 0 ? addr::TileType::Thin : addr::TileType::Display;
        const TilingCodes& codes = surface.tilingBlock;
        input.tiling.descriptor = {codes.banks,       codes.bankWidth, codes.bankHeight,
                                   codes.macroAspect, codes.tileSplit, codes.pipeConfig};
        input.bitsPerElement = access.bytesPerElement * 8;
        input.fromCodes = true;
        addr::TilingOutput output;
        if (library->ConvertTileDescriptor(input, output) != addr::Status::Ok) {
            access.addressable = false;
            return access;
        }
        tiling = output.tiling;
    }
    // A key of zero means there is no swizzle to split, and the default swizzles stay.
    if (surface.addressKey != 0) {
        addr::ExtractSwizzlesInput input;
        // A copy, so whatever the macro mode step changes in it does not reach the tiling used for
        // addressing.
        input.tiling = tiling;
        // The swizzle splits by the macro tile of the element.
        library->ComputeMacroModeIndex(input.tiling, {}, access.bytesPerElement * 8, std::max(surface.fragments, 1u));
        input.combinedSwizzle = surface.addressKey;
        addr::ExtractSwizzlesOutput output;
        if (library->ExtractSwizzles(input, output) == addr::Status::Ok) {
            access.addressed.swizzles = output.swizzles;
        }
    }
    access.addressed.bitsPerElement = access.bytesPerElement * 8;
    access.addressed.pitch = surface.pitch;
    access.addressed.height = surface.rowsPerSlice;
    access.addressed.slices = surface.libraryWord;
    // The surface may say zero samples for a single-sampled one; the library is given at least
    // one.
    access.addressed.samples = std::max(surface.samples, 1u);
    access.addressed.isDepthOrder = device_.MicroTileModeIs2(surface);
    return access;
}

// Null means that the library could not place the element, which callers answer with NotSupported.
// Coordinates are not checked against the surface here, so the caller has to keep them in range.
uint8_t* CpuOperation::ElementAddress(const CpuAccessInfo& access, uint32_t x, uint32_t y, uint32_t z) const {
    if (!access.tiled) {
        // With 4 bytes per element, rows of 1024 and slices of 65,536 bytes, element (3, 2, 1)
        // lies at 12 + 2048 + 65,536 = 67,596.
        return access.base + x * access.bytesPerElement + y * access.rowPitch + z * access.slicePitch;
    }
    addr::AddrFromCoordInput input;
    input.surface = access.addressed;
    input.coord = {x, y, z, 0};
    addr::AddressOutput output;
    const addr::SurfaceAddressLibrary* library = device_.surfaceAddressLibrary;
    if (!library || library->ComputeAddrFromCoord(input, output) != addr::Status::Ok) {
        return nullptr;
    }
    return access.base + static_cast<uint32_t>(output.address.byte);
}

// Reads one element as four floats. Whether it is decoded from sRGB depends on the record's flag,
// not on the format alone.
OpStatus CpuOperation::Read(const CpuAccessInfo& source, uint32_t x, uint32_t y, uint32_t z, float* color) const {
    const bool srgb = (record_.flags & op_flag::kFromSrgb) != 0;
    const uint8_t* element = ElementAddress(source, x, y, z);
    if (!element) {
        return OpStatus::NotSupported;
    }
    // The library's status is taken over by its number, so its values have to match those of
    // OpStatus. The same holds for PackColor in RunRect.
    return static_cast<OpStatus>(device_.formatLibrary->UnpackColor(source.surface->format, element, color, srgb));
}

// The coordinates are those of the texel centre, as fractions of the source. Coordinates outside the source read
// its edge.
OpStatus CpuOperation::Fetch(const CpuAccessInfo& source, float u, float v, float w, float* color) const {
    // A clear has one colour for every element, so the coordinates and the source, which is empty
    // then, are not looked at. The 16 bytes are copied as bits, which lets record.color hold
    // floats behind a pointer to uint32_t.
    if (record_.kind == OpKind::Clear) {
        std::memcpy(color, record_.color, 4 * sizeof(float));
        return OpStatus::Done;
    }
    const auto width = static_cast<int32_t>(source.surface->width);
    const auto height = static_cast<int32_t>(source.surface->height);
    // Unlike u and v, w is not a fraction but the slice number itself.
    const auto z = static_cast<uint32_t>(w);
    // Clamping after the conversion to a signed integer sends a negative position to texel 0 and
    // one past the end to width - 1.
    auto clampX = [width](float value) {
        return static_cast<uint32_t>(std::clamp(static_cast<int32_t>(value), 0, width - 1));
    };
    auto clampY = [height](float value) {
        return static_cast<uint32_t>(std::clamp(static_cast<int32_t>(value), 0, height - 1));
    };
    const float fx = static_cast<float>(width) * u;
    const float fy = static_cast<float>(height) * v;
    if ((record_.flags & op_flag::kBilinear) == 0) {
        // Point sampling takes the texel that contains the position: 2.7 reads texel 2.
        return Read(source, clampX(std::floor(fx)), clampY(std::floor(fy)), z, color);
    }
    // Texel centres lie half a texel in.
    const float cx = std::max(fx - 0.5f, 0.0f);
    // In a source 4 texels wide, u = 0.5 gives fx = 2.0 and cx = 1.5, so texels 1 and 2 are read
    // with half the weight each. Near the left edge fx = 0.25 would give -0.25; the floor of zero
    // makes that texel 0 alone.
    const float cy = std::max(fy - 0.5f, 0.0f);
    const uint32_t x0 = clampX(std::floor(cx));
    const uint32_t y0 = clampY(std::floor(cy));
    // On the last column or row the neighbour is the texel itself. Both taps then read the same
    // value, and the weights still add up to one.
    const uint32_t x1 = std::min(x0 + 1, static_cast<uint32_t>(width - 1));
    const uint32_t y1 = std::min(y0 + 1, static_cast<uint32_t>(height - 1));
    const float ax = std::min(cx - std::floor(cx), 1.0f);
    const float ay = std::min(cy - std::floor(cy), 1.0f);
    const struct {
        uint32_t x, y;
        float weight;
    } taps[] = {{x0, y0, (1 - ay) * (1 - ax)}, {x1, y0, (1 - ay) * ax}, {x0, y1, ay * (1 - ax)}, {x1, y1, ay * ax}};
    // The taps are added up, so the sum has to start from zero. After a failed read the colour is
    // incomplete and only the status counts.
    std::fill_n(color, 4, 0.0f);
    for (const auto& tap : taps) {
        float texel[4];
        if (OpStatus status = Read(source, tap.x, tap.y, z, texel); status != OpStatus::Done) {
            return status;
        }
        for (uint32_t channel = 0; channel < 4; ++channel) {
            color[channel] += tap.weight * texel[channel];
        }
    }
    return OpStatus::Done;
}

// Coordinates follow the destination, so each of its elements is written once whatever the size of
// the source rectangle. z picks the destination slice only; the source is read at source->slice.
// The first failing element ends the rectangle.
OpStatus CpuOperation::RunRect(const Sides& sides, const InternalOpRect& d, const InternalOpRect& r, uint32_t z) const {
    const SurfaceDesc& target = record_.dstSurfaces[0];
    const SurfaceDesc* source = sides.source;
    // Bytes can be copied only between rectangles of equal size. Otherwise the elements are
    // resampled through Fetch, even when the formats match.
    const bool sameSize = r.Width() == d.Width() && r.Height() == d.Height();
    for (int32_t y = d.top; y < d.bottom; ++y) {
        for (int32_t x = d.left; x < d.right; ++x) {
            uint8_t* element = ElementAddress(sides.dst, x, y, z);
            if (!element) {
                return OpStatus::NotSupported;
            }
            if (sides.copiesBytes && sameSize) {
                // Moves the position from one rectangle to the other: with d.left = 4 and r.left =
                // 10, x = 6 reads column 12.
                const uint8_t* from = ElementAddress(sides.src, r.left + x - d.left, r.top + y - d.top, source->slice);
                if (!from) {
                    return OpStatus::NotSupported;
                }
                // The formats are equal on this path, so the destination's element size fits both
                // sides. The bits arrive unchanged, without the trip through floats.
                std::memcpy(element, from, sides.dst.bytesPerElement);
                continue;
            }
            float color[4];
            // Stay zero for a clear, where Fetch ignores them.
            float u = 0, v = 0, w = 0;
            if (source) {
                // The centre of the destination texel, mapped into the source rectangle.
                const float sx = static_cast<float>(r.left) + (static_cast<float>(x - d.left) + 0.5f) *
                                                                  static_cast<float>(r.Width()) /
                                                                  static_cast<float>(d.Width());
                const float sy = static_cast<float>(r.top) + (static_cast<float>(y - d.top) + 0.5f) *
                                                                 static_cast<float>(r.Height()) /
                                                                 static_cast<float>(d.Height());
                // Divided by the size of the whole surface, not of the rectangle, because Fetch
                // multiplies by that size again.
                u = sx / static_cast<float>(source->width);
                v = sy / static_cast<float>(source->height);
                w = static_cast<float>(source->slice);
            }
            // PackColor runs only after a successful Fetch, so an unset colour is never stored.
            OpStatus status = Fetch(sides.src, u, v, w, color);
            if (status == OpStatus::Done) {
                status = static_cast<OpStatus>(
                    device_.formatLibrary->PackColor(target.format, color, element, record_.writeMask, sides.toSrgb));
            }
            if (status != OpStatus::Done) {
                return status;
            }
        }
    }
    return OpStatus::Done;
}

// From the first mapping on, every failure goes into status instead of returning at once, so that
// the unmapping at the end is always reached. Keep that when adding a step.
OpStatus CpuOperation::Run(uint32_t srcOffset, uint32_t dstOffset) {
    const SurfaceDesc& target = record_.dstSurfaces[0];
    const SurfaceDesc* source = record_.kind == OpKind::Copy && record_.srcCount ? &record_.srcSurfaces[0] : nullptr;
    bool dstMapped = false;
    bool srcMapped = false;
    uint8_t* dstBase = PointerTo(target, dstOffset, dstMapped);
    uint8_t* srcBase = source ? PointerTo(*source, srcOffset, srcMapped) : nullptr;
    // A clear target that the CPU cannot map is left to the GPU path, which writes it without a mapping; a copy
    // without its mappings fails.
    const OpStatus unmapped = record_.kind == OpKind::Clear ? OpStatus::NotSupported : OpStatus::InvalidRequest;
    OpStatus status = dstBase && (!source || srcBase) ? OpStatus::Done : unmapped;

    if (status == OpStatus::Done) {
        const CpuAccessInfo dst = Access(target, dstBase);
        // The empty description of a clear's source has addressable set, so it passes the test
        // below.
        const CpuAccessInfo src = source ? Access(*source, srcBase) : CpuAccessInfo{};
        // Left to the GPU path, which lays tiled surfaces out itself.
        if (!dst.addressable || !src.addressable) {
            status = OpStatus::NotSupported;
        }
        // Stands in for a missing list of destination rectangles. A missing source list falls back
        // to the destination rectangle.
        const InternalOpRect whole{0, 0, static_cast<int32_t>(target.width), static_cast<int32_t>(target.height)};
        // Bytes may stand for the colour only if nothing would change on the way: same format,
        // every channel written and no sRGB step on either side. Both rectangle lists must also be
        // given.
        const bool copiesBytes = source && record_.srcRects && record_.dstRects && source->format == target.format &&
                                 record_.writeMask == kAllChannels &&
                                 (record_.flags & (op_flag::kToSrgb | op_flag::kFromSrgb)) == 0;
        const bool toSrgb = (record_.flags & op_flag::kToSrgb) != 0;
        // A range of two or more slices names them itself: 2 to 5 writes slices 2, 3 and 4. A
        // range of one writes target.slice instead of its own number.
        const bool slices = record_.endSlice - record_.firstSlice >= 2;
        for (uint32_t s = record_.firstSlice; s < record_.endSlice && status == OpStatus::Done; ++s) {
            const uint32_t z = slices ? s : target.slice;
            for (uint32_t i = 0; i < record_.rectCount && status == OpStatus::Done; ++i) {
                const InternalOpRect& d = record_.dstRects ? record_.dstRects[i] : whole;
                const InternalOpRect& r = record_.srcRects ? record_.srcRects[i] : d;
                status = RunRect({dst, src, source, copiesBytes, toSrgb}, d, r, z);
            }
        }
    }
    // The flag is also set when mapping failed, so the pointer has to be tested too; otherwise
    // memory that was never mapped would be unmapped.
    if (dstMapped && dstBase) {
        device_.UnmapGpuMemory(target.allocation);
    }
    if (srcMapped && srcBase) {
        device_.UnmapGpuMemory(source->allocation);
    }
    return status;
}

// A format without a record answers false here; IsCpuAddressable refuses it separately.
bool HasThreeChannelWideFormat(const InternalOpDevice& device, const SurfaceDesc& surface) {
    const FormatRecord* record = device.RecordOf(surface.format);
    return record && record->bitsPerElement == kThreeChannelWideBits;
}

// Formats of 96 bits, and those of less than a byte, stay off the CPU path.
bool IsCpuAddressable(const InternalOpDevice& device, const SurfaceDesc& surface) {
    const FormatRecord* record = device.RecordOf(surface.format);
    // An element of 4 bits fails the remainder test, since ElementAddress steps in whole bytes.
    return record && !HasThreeChannelWideFormat(device, surface) && record->bitsPerElement % 8 == 0;
}

// The CPU clears plain requests only: no extras, rotation or predication, and targets it can reach sample by sample.
bool CpuCanClear(const InternalOpDevice& device, const ClearRequest& request) {
    const uint32_t flags = request.flags;
    const bool color = flags & clear_flag::kColor;
    const bool depthOrStencil = flags & (clear_flag::kDepth | clear_flag::kStencil);
    // With kZeroColor set, all the colour words must really be zero. They are compared as
    // integers, so a float of minus zero, 0x80000000, does not pass. The sample and access tests
    // apply only to the targets that the flags name.
    return request.requestWord == 0 && request.tail.count == 0 && request.rotation == 0 &&
           request.detailRectCount == 0 && (flags & (clear_flag::kOwnBits | clear_flag::kPredicated)) == 0 &&
           !HasThreeChannelWideFormat(device, request.colorTarget) &&
           (!color || (IsSingleSampled(request.colorTarget) &&
                       (!(flags & clear_flag::kZeroColor) ||
                        std::ranges::all_of(request.color, [](uint32_t word) { return word == 0; })) &&
                       IsCpuAddressable(device, request.colorTarget))) &&
           (!depthOrStencil || (IsSingleSampled(request.depthTarget) &&
                                (request.depthTarget.flags & surface_flag::kNotCpuAccessible) == 0));
}

}  // namespace

// The operation object lives only for this call. The surfaces, rectangles and colour that the
// record points to must stay alive until it returns.
OpStatus InternalOpDevice::CpuExecuteOp(const InternalOpRecord& record, uint32_t srcOffset, uint32_t dstOffset) {
    return CpuOperation(*this, record).Run(srcOffset, dstOffset);
}

// Runs up to three operations with one record, in the order colour, depth, separate stencil. Each
// block points the record at its own local surface and values and sets the write mask again,
// because the pointers of the previous block are no longer valid.
OpStatus InternalOpDevice::CpuClear(ClearRequest& request) {
    request.remaining = 0;
    const uint32_t flags = request.flags;
    const bool color = flags & clear_flag::kColor;
    if (!CpuCanClear(*this, request)) {
        return OpStatus::NotSupported;
    }

    InternalOpRecord record;
    InitInternalOpRecord(*this, record);
    record.kind = OpKind::Clear;
    // The bit is handed over as it is, so clear_flag::kToSrgb has to be the same bit as
    // op_flag::kToSrgb, which Run tests.
    record.flags = flags & clear_flag::kToSrgb;
    record.dstRects = request.rects;
    record.rectCount = request.rectCount;
    // An end of zero means that no slice range was given, and the record keeps its initial one. A
    // range set here stays in the record for the depth and stencil operations too.
    if (color && request.endSlice != 0) {
        record.firstSlice = request.firstSlice;
        record.endSlice = request.endSlice;
    }
    record.dstCount = 1;

    // Stops at the first target that fails, and answers that failure.
    if (color) {
        SurfaceDesc target = request.colorTarget;
        record.dstSurfaces = &target;
        record.color = request.color.data();
        record.writeMask = request.writeMask;
        if (OpStatus status = CpuExecuteOp(record, 0, 0); status != OpStatus::Done) {
            return status;
        }
    }
    const bool sharedStencil = SharesStencilElements(request.depthTarget);
    // When depth and stencil share an element, one operation writes both, with depth in red and
    // stencil in green. A clear of stencil alone therefore comes through here as well.
    if ((flags & clear_flag::kDepth) || ((flags & clear_flag::kStencil) && sharedStencil)) {
        SurfaceDesc target = request.depthTarget;
        std::array<float, 4> values = {request.depthValue, 0.0f, 0.0f, 0.0f};
        record.writeMask = request.writeMask;
        if (sharedStencil) {
            values[kGreen] = static_cast<float>(request.stencilValue);
            // The part that was not asked for is masked out, so that clearing the stencil keeps
            // the depth beside it, and the reverse.
            if (!(flags & clear_flag::kDepth)) {
                record.writeMask &= ~(1u << kRed);
            }
            if (!(flags & clear_flag::kStencil)) {
                record.writeMask &= ~(1u << kGreen);
            }
        } else if (target.format == PixelFormat::D32FloatS8Uint || target.format == PixelFormat::D32FloatS8Packed) {
            // The stencil lies in a plane of its own here, so the depth plane is written as plain
            // 32-bit floats.
            target.format = PixelFormat::D32Float;
        }
        record.dstSurfaces = &target;
        // Only the pointer type changes; Fetch copies the bits back into floats.
        record.color = reinterpret_cast<const uint32_t*>(values.data());
        if (OpStatus status = CpuExecuteOp(record, 0, 0); status != OpStatus::Done) {
            return status;
        }
    }
    if ((flags & clear_flag::kStencil) && !sharedStencil) {
        // The stencil plane is treated as a colour surface of one byte per element: the copy takes
        // the plane's allocation, offset, key and tile split, and keeps the size and pitch of the
        // depth target. The stencil value goes in the first channel.
        SurfaceDesc target = request.depthTarget;
        target.allocation = target.stencilPlane.allocation;
        target.offset = target.stencilPlane.offset;
        target.addressKey = target.stencilPlane.addressKey;
        target.tilingBlock.tileSplit = target.tilingBlock.stencilTileSplit;
        target.format = PixelFormat::R8Uint;
        const std::array<float, 4> values = {static_cast<float>(request.stencilValue), 0.0f, 0.0f, 0.0f};
        record.dstSurfaces = &target;
        record.color = reinterpret_cast<const uint32_t*>(values.data());
        record.writeMask = request.writeMask;
        return CpuExecuteOp(record, 0, 0);
    }
    return OpStatus::Done;
}

// Turns the request into a record for CpuExecuteOp. Both surfaces have to pass the same test, and
// a request with extras is refused before anything is mapped.
OpStatus InternalOpDevice::CpuCopy(CopyRequest& request) {
    request.remaining = 0;
    auto surfaceAllowed = [this](const SurfaceDesc& surface) {
        return (surface.flags & surface_flag::kNotCpuAccessible) == 0 && IsSingleSampled(surface) &&
               IsCpuAddressable(*this, surface);
    };
    if (request.requestWord != 0 || request.tail.count != 0 || request.detailRectCount != 0 ||
        (request.flags & copy_flag::kNotOnCpu) != 0 || !surfaceAllowed(request.source) ||
        !surfaceAllowed(request.destination)) {
        return OpStatus::NotSupported;
    }
    InternalOpRecord record;
    InitInternalOpRecord(*this, record);
    record.kind = OpKind::Copy;
    // The flags are translated one by one, because the request and the record each have their own
    // set.
    if (request.flags & copy_flag::kBilinear) {
        record.flags |= op_flag::kBilinear;
    }
    if (request.flags & copy_flag::kToSrgb) {
        record.flags |= op_flag::kToSrgb;
    }
    if (request.flags & copy_flag::kFromSrgb) {
        record.flags |= op_flag::kFromSrgb;
    }
    SurfaceDesc source = request.source;
    SurfaceDesc destination = request.destination;
    record.srcSurfaces = &source;
    record.srcCount = 1;
    record.dstSurfaces = &destination;
    record.dstCount = 1;
    record.srcRects = request.srcRects;
    record.dstRects = request.dstRects;
    // A count of zero is raised to one, so a request without rectangles still copies the whole
    // destination.
    record.rectCount = std::max(request.rectCount, 1u);
    record.writeMask = request.writeMask;
    record.samples = 1;
    return CpuExecuteOp(record, Low32(request.srcOffset), Low32(request.dstOffset));
}

// Copies the first rowCount rows of the source to the destination, starting at firstRow. It fills
// in a record directly rather than through CpuCopy, so only the tests made here apply.
OpStatus InternalOpDevice::CpuBandCopy(const iop::CpuBandCopy& request) {
    const SurfaceDesc& source = request.source;
    const SurfaceDesc& destination = request.destination;
    // The formats are equal once this test is passed, so asking whether the source is addressable
    // answers for both. With firstRow 32 and 16 rows the destination must be at least 48 rows
    // high.
    if (!IsSingleSampled(source) || !IsSingleSampled(destination) || source.format != destination.format ||
        source.height < request.rowCount || destination.height < request.firstRow + request.rowCount ||
        !IsCpuAddressable(*this, source)) {
        return OpStatus::NotSupported;
    }
    InternalOpRecord record;
    InitInternalOpRecord(*this, record);
    record.kind = OpKind::Copy;
    SurfaceDesc src = source;
    SurfaceDesc dst = destination;
    record.srcSurfaces = &src;
    record.srcCount = 1;
    record.dstSurfaces = &dst;
    record.dstCount = 1;
    const auto rows = static_cast<int32_t>(request.rowCount);
    const auto first = static_cast<int32_t>(request.firstRow);
    const InternalOpRect srcRect{0, 0, static_cast<int32_t>(source.width), rows};
    // The rows always match in number. If the widths match too, RunRect can copy bytes; if they
    // differ, it resamples each row to the destination's width.
    const InternalOpRect dstRect{0, first, static_cast<int32_t>(destination.width), first + rows};
    record.srcRects = &srcRect;
    record.dstRects = &dstRect;
    record.rectCount = 1;
    record.writeMask = kAllChannels;
    return CpuExecuteOp(record, 0, 0);
}

// Takes pairs of equal format with at least one linear side, then relies on CpuCopy for the
// remaining tests.
OpStatus InternalOpDevice::CpuSurfaceCopy(const iop::CpuSurfaceCopy& request) {
    const bool bothTiled = GetTilingMode(request.source) > TileMode::LinearAligned &&
                           GetTilingMode(request.destination) > TileMode::LinearAligned;
    if (request.source.format != request.destination.format || request.mode == CpuSurfaceCopy::kNotOnCpuMode ||
        !IsSingleSampled(request.source) || !IsSingleSampled(request.destination) || bothTiled) {
        return OpStatus::NotSupported;
    }
    // Sized by the source and used for both sides, so nothing is scaled and the elements keep
    // their positions.
    const InternalOpRect rect{0, 0, static_cast<int32_t>(request.source.width),
                              static_cast<int32_t>(request.source.height)};
    CopyRequest copy;
    copy.source = request.source;
    copy.destination = request.destination;
    copy.rectCount = 1;
    copy.srcRects = &rect;
    copy.dstRects = &rect;
    copy.writeMask = kAllChannels;
    return CpuCopy(copy);
}

// elementCount counts dwords with kWords and bytes without it: 16 fills 64 bytes or 16.
OpStatus InternalOpDevice::CpuFillMemory(MemoryFillRequest& request) {
    request.remaining = 0;
    if (request.flags & memory_flag::kPredicated) {
        return OpStatus::NotSupported;
    }
    const bool own = request.flags & memory_flag::kCpuSource;
    auto* target = static_cast<uint8_t*>(own ? request.cpuPointer : MapGpuMemory(request.allocation, request.offset));
    if (!target) {
        // Nothing needs unmapping here, since the pointer was either the caller's or a mapping
        // that failed.
        return OpStatus::InvalidRequest;
    }
    if (request.flags & memory_flag::kWords) {
        for (uint32_t i = 0; i < request.elementCount; ++i) {
            // Copying the bytes, instead of storing through a uint32_t pointer, puts no alignment
            // demand on the target.
            std::memcpy(target + 4 * i, &request.fillValue, 4);
        }
    } else {
        // Only the low byte of the value is used: 0x12345678 fills with 0x78.
        std::memset(target, static_cast<uint8_t>(request.fillValue), request.elementCount);
    }
    if (!own) {
        UnmapGpuMemory(request.allocation);
    }
    return OpStatus::Done;
}

// Either side may be a caller's pointer or a mapping of its own. A null on one side skips the
// copy, but the other side still gets its unmapping below.
OpStatus InternalOpDevice::CpuCopyMemory(MemoryCopyRequest& request) {
    request.remaining = 0;
    if (request.flags & memory_flag::kPredicated) {
        return OpStatus::NotSupported;
    }
    const bool ownDst = request.flags & memory_flag::kCpuDestination;
    const bool ownSrc = request.flags & memory_flag::kCpuSource;
    void* dst = ownDst ? request.dstCpuPointer : MapGpuMemory(request.dstAllocation, request.dstOffset);
    const void* src = ownSrc ? request.srcCpuPointer : MapGpuMemory(request.srcAllocation, request.srcOffset);
    const OpStatus status = dst && src ? OpStatus::Done : OpStatus::InvalidRequest;
    if (status == OpStatus::Done) {
        // The two ranges may overlap, for example within one allocation, which memcpy would not
        // allow.
        std::memmove(dst, src, request.byteCount);
    }
    // Only a mapping made here, and one that succeeded, is undone; a caller's pointer is left
    // alone.
    if (!ownDst && dst) {
        UnmapGpuMemory(request.dstAllocation);
    }
    if (!ownSrc && src) {
        UnmapGpuMemory(request.srcAllocation);
    }
    return status;
}

}  // namespace yub::iop
