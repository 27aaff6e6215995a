/*
 * Turns a buffer descriptor into an address calculation with a bounds test, and moves data through
 * it. The constructor fixes the bounds mode and limit for one instruction. Read and Write then cut
 * an access into dwords and ask Address about each, so an access across the end of the buffer is
 * done in part.
 */
#include "sim/gpu/wave/buffer_view.h"

#include <algorithm>

#include "sim/gpu/gpu_fault.h"

namespace yub::sim {

using namespace sc;
using namespace sc::buffer_field;

namespace {

// Tells the unit of the descriptor's record count. With 100 records and a stride of 16,
// BufferBytes gives 100 where this is true and 1600 where it is false.
bool CountsBytes(const McIsa& isa, const BufferDescriptor& descriptor) {
    return descriptor.Get(kStride) == 0 || (!isa.BoundsIndexedAccessByRecords() && !descriptor.Get(kSwizzle));
}

}  // namespace

uint64_t BufferBytes(const McIsa& isa, const BufferDescriptor& descriptor) {
    return uint64_t{descriptor.Get(kRecords)} * (CountsBytes(isa, descriptor) ? 1 : descriptor.Get(kStride));
}

BufferView::BufferView(const McIsa& isa, const BufferDescriptor& descriptor, bool indexed, bool unbounded,
                       uint32_t scalarOffset, GpuMemory& memory)
    : descriptor_(descriptor),
      memory_(memory),
      base_(descriptor.Address()),
      stride_(descriptor.Get(kStride)),
      scalarOffset_(scalarOffset),
      addsThreadId_(descriptor.Get(kAddThreadId)),
      swizzled_(descriptor.Get(kSwizzle)),
      elementBytes_(2 << descriptor.Get(kElementSize)),
      interleavedRecords_(8 << descriptor.Get(kIndexStride)) {
    if (descriptor.Get(kType) != 0) {
        RaiseFault("the descriptor is not a buffer's");
    }
    // A record limit needs an index to compare with, which comes from the instruction or the
    // thread id. Without one, the same buffer is bounded by its size in bytes.
    bool byRecords = (indexed || addsThreadId_) && !CountsBytes(isa, descriptor);
    bounds_ = unbounded ? Bounds::None : byRecords ? Bounds::Records : Bounds::Bytes;
    limit_ = byRecords ? descriptor.Get(kRecords) : BufferBytes(isa, descriptor);
}

std::optional<uint64_t> BufferView::Address(BufferPosition position, uint32_t bytes) const {
    auto [index, offset] = position;
    uint64_t place = index * stride_ + offset;
    if (swizzled_) {
        // Records are interleaved in groups, element by element. With stride 16, 4-byte elements
        // and groups of 8, index 9 and offset 6 give row 16 + 4 = 20 and place 20 * 8 + 1 * 4 + 2
        // = 166.
        uint64_t row = index / interleavedRecords_ * stride_ + offset / elementBytes_ * elementBytes_;
        place = row * interleavedRecords_ + index % interleavedRecords_ * elementBytes_ + offset % elementBytes_;
    }
    place += scalarOffset_;
    // A swizzled record also bounds the offset inside it by the stride.
    const bool pastRecord = swizzled_ && stride_ != 0 && uint64_t{offset} + bytes > stride_;
    // The scalar offset counts towards the byte limit but not towards the record limit, which
    // looks at the index and, if swizzled, the offset.
    if ((bounds_ == Bounds::Records && (index >= limit_ || pastRecord)) ||
        (bounds_ == Bounds::Bytes && place + bytes > limit_)) {
        return std::nullopt;
    }
    return base_ + place;
}

void BufferView::Read(BufferPosition position, uint32_t bytes, uint32_t* words) const {
    for (uint32_t done = 0; done < bytes; done += 4) {
        uint32_t piece = std::min(bytes - done, 4u);
        // A piece out of bounds leaves its word as it was, which is why the caller clears them.
        // Six bytes go as pieces of 4 and 2.
        if (auto address = Address({position.index, position.offset + done}, piece)) {
            memory_.ReadBytes(*address, words + done / 4, piece);
        }
    }
}

void BufferView::Write(BufferPosition position, uint32_t bytes, const uint32_t* words) const {
    for (uint32_t done = 0; done < bytes; done += 4) {
        uint32_t piece = std::min(bytes - done, 4u);
        if (auto address = Address({position.index, position.offset + done}, piece)) {
            memory_.WriteBytes(*address, words + done / 4, piece);
        }
    }
}

}  // namespace yub::sim
