#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "driver/memory/address/records.h"

namespace yub::sim {

// The simulated GPU places tiled elements where the address library says, so it would agree with the driver on a
// layout that loses data. Before it places the first element of a slice of a surface of a new shape, it walks every
// element of the slices that share that slice's tiles and faults unless each has bytes of its own inside the
// surface, apart from those of every slice walked before. Each slice is walked once per check, so the processors of
// libraries made alike share one.
class SurfacePlacementCheck {
public:
    // `bytes`, where known, is what the surface may take from its first byte; without it the whole surface is walked
    // at once. Threads may share the check.
    void Check(const addr::SurfaceAddressLibrary& library, const addr::AddressedSurface& surface,
               std::optional<uint64_t> bytes, uint32_t slice) const;

private:
    using Shape = std::array<uint64_t, 22>;
    static Shape ShapeOf(const addr::AddressedSurface& surface, std::optional<uint64_t> bytes);

    // The bytes from the first element's to the end of the last one's.
    using Range = std::pair<uint64_t, uint64_t>;
    struct Walked {
        std::map<uint32_t, Range> groups;  // Of slices that share tiles, by the first of them.
    };

    mutable std::mutex mutex_;
    mutable std::map<Shape, Walked> walked_;
};

// The check of the libraries made from these words (what the library is made from), kept for the whole run.
std::shared_ptr<const SurfacePlacementCheck> SharedPlacementCheck(std::span<const uint32_t> libraryWords);

}  // namespace yub::sim
