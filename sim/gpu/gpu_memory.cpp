/*
 * Keeps the map from GPU addresses to host memory and splits accesses along it. Map and Allocate
 * enter ranges that do not overlap, which lets a lookup check just the nearest range at or below
 * an address. Reads and writes copy piece by piece through FirstPiece, which faults where nothing
 * is mapped.
 */
#include "sim/gpu/gpu_memory.h"

#include <algorithm>
#include <cstring>

#include "sim/gpu/gpu_fault.h"
#include "support/align.h"

namespace yub::sim {
namespace {

constexpr uint64_t kPageBytes = 0x10000;

}  // namespace

void GpuMemory::Map(uint64_t address, std::span<std::byte> host) {
    if (Overlaps(address, host.size())) {
        RaiseFault("a range mapped at ", Hex{address}, " overlaps another");
    }
    ranges_[address] = {host.data(), host.size()};
}

uint64_t GpuMemory::Reserve(uint64_t bytes) {
    // One spare page goes on each side: from 0x720000000, a request for 0x100 bytes takes 0x30000,
    // returns 0x720010000 and moves nextFree_ to 0x720030000.
    uint64_t guarded = AlignUp(bytes, kPageBytes) + 2 * kPageBytes;
    while (Overlaps(nextFree_, guarded)) {
        nextFree_ += kPageBytes;
    }
    uint64_t address = nextFree_ + kPageBytes;
    nextFree_ += guarded;
    return address;
}

uint64_t GpuMemory::Allocate(uint64_t bytes) {
    uint64_t address = Reserve(bytes);
    Range& range = ranges_[address];
    range.storage.assign(bytes, kFreshByte);
    // Taken after the storage has its final size, since growing a vector would move its bytes.
    range.host = range.storage.data();
    range.bytes = range.storage.size();
    return address;
}

void GpuMemory::Unmap(uint64_t address) {
    if (ranges_.erase(address) == 0) {
        RaiseFault("no range begins at ", Hex{address});
    }
}

bool GpuMemory::Overlaps(uint64_t address, uint64_t bytes) const {
    // Finds the range with the highest start at or below the last byte asked for. If that one ends
    // by `address`, so do all lower ones. Zero bytes count as one.
    auto last = ranges_.lower_bound(address + std::max<uint64_t>(bytes, 1) - 1);
    return last != ranges_.end() && (last->first >= address || last->first + last->second.bytes > address);
}

std::span<std::byte> GpuMemory::MappedFrom(uint64_t address) const {
    auto found = ranges_.lower_bound(address);
    if (found == ranges_.end() || address - found->first >= found->second.bytes) {
        return {};
    }
    size_t offset = address - found->first;
    return {found->second.host + offset, found->second.bytes - offset};
}

std::span<std::byte> GpuMemory::FirstPiece(uint64_t address, size_t bytes) const {
    std::span mapped = MappedFrom(address);
    if (mapped.empty()) {
        RaiseFault("address ", Hex{address}, " is outside every allocation");
    }
    return {mapped.data(), std::min(bytes, mapped.size())};
}

void GpuMemory::ReadBytes(uint64_t address, void* out, size_t bytes) const {
    for (size_t done = 0; done < bytes;) {
        std::span piece = FirstPiece(address + done, bytes - done);
        std::memcpy(static_cast<std::byte*>(out) + done, piece.data(), piece.size());
        done += piece.size();
    }
}

void GpuMemory::WriteBytes(uint64_t address, const void* data, size_t bytes) {
    // A fault at a later piece leaves the earlier ones written.
    for (size_t done = 0; done < bytes;) {
        std::span piece = FirstPiece(address + done, bytes - done);
        std::memcpy(piece.data(), static_cast<const std::byte*>(data) + done, piece.size());
        done += piece.size();
    }
}

}  // namespace yub::sim
