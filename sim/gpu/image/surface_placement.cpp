/*
 * Checks that a surface's tiled layout gives its elements bytes of their own, within the surface's
 * size if that is known. Check asks the address library for the address of each element in a group
 * of slices, sorts them by address, and compares neighbors. It then compares the group with groups
 * walked before whose byte ranges overlap. Groups that pass are recorded under the surface's
 * shape, so later calls for them return at once. The record is guarded by a mutex, and a layout
 * fault found by these comparisons drops all that was recorded for the shape.
 */
#include "sim/gpu/image/surface_placement.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <vector>

#include "driver/memory/address/library.h"
#include "driver/memory/address/tile_mode.h"
#include "sim/gpu/gpu_fault.h"
#include "support/bits.h"

namespace yub::sim {
namespace {

// Prints a coordinate for a fault message. It and Described hold references, so they are meant to
// be built in the call that prints them.
struct Element {
    const addr::Coord& coord;

    friend std::ostream& operator<<(std::ostream& out, Element element) {
        const addr::Coord& c = element.coord;
        return out << "(" << c.x << ", " << c.y << ", slice " << c.slice << ", sample " << c.sample << ")";
    }
};

struct Described {
    const addr::AddressedSurface& surface;

    friend std::ostream& operator<<(std::ostream& out, Described described) {
        const addr::AddressedSurface& s = described.surface;
        const addr::TileDescriptor& d = s.tiling.descriptor;
        return out << "a surface of " << s.pitch << " by " << s.height << " by " << s.slices << " elements of "
                   << s.bitsPerElement << " bits and " << s.samples << " samples in tile mode "
                   << ToUnderlying(s.tiling.mode) << " (pipe configuration " << d.pipeConfig << ", " << d.banks
                   << " banks of width " << d.bankWidth << " and height " << d.bankHeight << ", aspect "
                   << d.macroAspect << ")";
    }
};

uint64_t ElementBytes(const addr::AddressedSurface& surface) {
    // Elements of less than 8 bits count as one byte: 4 bits give 1, 32 bits give 4.
    return std::max(surface.bitsPerElement / 8, 1u);
}

// The end is exclusive: 4 and 8 mean slices 4 to 7.
struct Slices {
    uint32_t first = 0;
    uint32_t end = 0;
};

// Calls `visit` with every element of the slices and its address from the surface's first byte.
template <typename Visit>
void EachElement(const addr::SurfaceAddressLibrary& library, const addr::AddressedSurface& surface, Slices slices,
                 Visit&& visit) {
    addr::AddrFromCoordInput input;
    input.surface = surface;
    for (uint32_t slice = slices.first; slice < slices.end; ++slice) {
        // A sample count of 0 is walked as one sample, or the surface would seem to have no
        // elements.
        for (uint32_t sample = 0; sample < std::max(surface.samples, 1u); ++sample) {
            for (uint32_t y = 0; y < surface.height; ++y) {
                // Runs over the pitch, so padding elements at the end of a row need their own
                // bytes as well.
                for (uint32_t x = 0; x < surface.pitch; ++x) {
                    input.coord = {x, y, slice, sample};
                    addr::AddressOutput output;
                    if (library.ComputeAddrFromCoord(input, output) != addr::Status::Ok) {
                        RaiseFault("element ", Element{input.coord}, " of ", Described{surface}, " has no address");
                    }
                    visit(input.coord, output.address.byte);
                }
            }
        }
    }
}

struct Placed {
    uint64_t at;
    addr::Coord coord;
};

// The elements of the slices by address.
std::vector<Placed> PlacedBy(const addr::SurfaceAddressLibrary& library, const addr::AddressedSurface& surface,
                             Slices slices) {
    std::vector<Placed> placed;
    EachElement(library, surface, slices, [&](const addr::Coord& coord, uint64_t at) {
        placed.push_back({at, coord});
    });
    // With the elements in order of address, CheckApart can find an overlap by looking at
    // neighbors, and the front and back give the range of bytes.
    std::ranges::sort(placed, {}, &Placed::at);
    return placed;
}

// Faults at the first two elements, by address, whose bytes meet.
void CheckApart(std::span<const Placed> placed, const addr::AddressedSurface& surface) {
    const uint64_t elementBytes = ElementBytes(surface);
    for (size_t k = 1; k < placed.size(); ++k) {
        // Since all elements have the same size, if any two overlap then some neighbors do. With
        // 4-byte elements at 0, 4 and 6, the first pair just touches and passes, while 6 is below
        // 4 + 4 and faults.
        if (placed[k].at < placed[k - 1].at + elementBytes) {
            RaiseFault("elements ", Element{placed[k - 1].coord}, " and ", Element{placed[k].coord}, " of ",
                       Described{surface}, " meet at byte ", placed[k].at);
        }
    }
}

}  // namespace

// Builds the key under which walked slices are recorded. Surfaces with equal keys share one walk,
// so whatever can change an address or the size limit has to be part of it. The presence of a size
// is a separate entry, which keeps an unknown size apart from a size of 0.
SurfacePlacementCheck::Shape SurfacePlacementCheck::ShapeOf(const addr::AddressedSurface& surface,
                                                            std::optional<uint64_t> bytes) {
    const addr::Tiling& tiling = surface.tiling;
    const addr::TileDescriptor& d = tiling.descriptor;
    return {ToUnderlying(tiling.mode),
            ToUnderlying(tiling.type),
            d.banks,
            d.bankWidth,
            d.bankHeight,
            d.macroAspect,
            d.tileSplitBytes,
            d.pipeConfig,
            static_cast<uint32_t>(tiling.tileIndex),
            static_cast<uint32_t>(tiling.macroModeIndex),
            surface.bitsPerElement,
            surface.pitch,
            surface.height,
            surface.slices,
            surface.samples,
            surface.fragments,
            surface.isDepthOrder,
            surface.swizzles.bank,
            surface.swizzles.pipe,
            surface.combinedSwizzle,
            bytes.has_value(),
            bytes.value_or(0)};
}

void SurfacePlacementCheck::Check(const addr::SurfaceAddressLibrary& library, const addr::AddressedSurface& surface,
                                  std::optional<uint64_t> bytes, uint32_t slice) const {
    // Held for the whole walk, so a second thread with the same shape waits and then finds the
    // group recorded.
    const std::scoped_lock lock(mutex_);
    const Shape shape = ShapeOf(surface, bytes);
    Walked& walked = walked_[shape];
    const uint32_t thickness = std::max(addr::Thickness(surface.tiling.mode), 1u);
    const uint32_t end = std::max(surface.slices, 1u);
    // Rounds down to the first slice that shares tiles: with a thickness of 4, slice 6 belongs to
    // the group that starts at 4. Without a size the whole surface is one group, recorded under 0.
    const uint32_t first = bytes ? slice / thickness * thickness : 0;
    if (walked.groups.contains(first)) {
        return;
    }
    // The last group may be short: with 6 slices and a thickness of 4, the group at 4 ends at 6.
    const Slices slices{first, bytes ? std::min(first + thickness, end) : end};
    const std::vector<Placed> placed = PlacedBy(library, surface, slices);
    // A surface without width or height, or a slice past its end, has nothing to check. The front
    // and back below need at least one element.
    if (placed.empty()) {
        return;
    }
    const uint64_t elementBytes = ElementBytes(surface);
    // The last element by address reaches furthest, so it alone decides: 4 bytes at 1020 fit into
    // 1024, at 1024 they do not.
    if (bytes && placed.back().at + elementBytes > *bytes) {
        // Nothing may use `walked` after this, as it refers to the erased entry.
        walked_.erase(shape);
        RaiseFault("element ", Element{placed.back().coord}, " of ", Described{surface}, " lies at byte ",
                   placed.back().at, ", past its ", *bytes, " bytes");
    }
    const Range range{placed.front().at, placed.back().at + elementBytes};
    try {
        CheckApart(placed, surface);
        // Slices walked before whose bytes reach into these: their elements are compared one by one.
        for (const auto& [other, otherRange] : walked.groups) {
            // Ranges that only touch do not meet. Ranges that overlap may still be fine, since the
            // elements of two groups can interleave, so this only selects the groups worth
            // comparing.
            if (otherRange.first < range.second && range.first < otherRange.second) {
                // Only the range of an earlier group was kept, so its elements are worked out
                // again.
                std::vector<Placed> both = PlacedBy(library, surface, {other, std::min(other + thickness, end)});
                both.insert(both.end(), placed.begin(), placed.end());
                std::ranges::sort(both, {}, &Placed::at);
                CheckApart(both, surface);
            }
        }
    } catch (const GpuFault&) {
        walked_.erase(shape);
        throw;
    }
    // Recorded last, so a group that faulted is not taken for a checked one.
    walked.groups.emplace(first, range);
}

std::shared_ptr<const SurfacePlacementCheck> SharedPlacementCheck(std::span<const uint32_t> libraryWords) {
    static std::mutex mutex;
    // Keyed by the contents of the words, so libraries made from equal words in different places
    // get the same check.
    static std::map<std::vector<uint32_t>, std::shared_ptr<const SurfacePlacementCheck>> checks;
    const std::scoped_lock lock(mutex);
    // The lookup adds an empty pointer for new words, which is filled while the lock is still
    // held, so two threads cannot make two checks for one key.
    auto& check = checks[std::vector<uint32_t>(libraryWords.begin(), libraryWords.end())];
    if (!check) {
        check = std::make_shared<const SurfacePlacementCheck>();
    }
    return check;
}

}  // namespace yub::sim
