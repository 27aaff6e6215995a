/*
 * Gathers mapping changes in a fixed array and hands them to the context in one request. Each add
 * method walks back from the newest change, looking for one of its own kind that the new range
 * continues at either end, and stops at the first change it may not be moved ahead of. Without a
 * match the change takes a new slot; a full batch answers false and stays as it was. The caller
 * then submits, which empties the batch, and adds the change again.
 */
#include "driver/device/tiles/tile_batch.h"
#include "support/bits.h"

namespace yub {
namespace {

using Kind = ddi::AddressUpdate::Kind;

constexpr uint64_t kMapProtection = 1;
// The literal is 64 bits wide before it is shifted, and the shift binds tighter than the bit-or,
// so the value is 0x8000000000000001.
constexpr uint64_t kMapDriverProtection = uint64_t{0x80000000} << 32 | 1;

struct AddressSpan {
    uint64_t begin = 0;
    uint64_t size = 0;
};

// The ranges are half-open: 0x10000 to 0x20000 and 0x20000 to 0x30000 touch but do not overlap. An
// empty range overlaps nothing, so the empty result of Read lets maps and unmaps pass the reading
// tests.
bool Overlaps(AddressSpan a, AddressSpan b) {
    return a.size != 0 && b.size != 0 && a.begin < b.begin + b.size && b.begin < a.begin + a.size;
}

// The addresses whose mapping a change sets, and those whose mapping it reads (only a copy reads).
AddressSpan Written(const ddi::AddressUpdate& update) {
    return {update.kind == Kind::Copy ? update.copyDestination : update.address, update.size};
}
AddressSpan Read(const ddi::AddressUpdate& update) {
    return update.kind == Kind::Copy ? AddressSpan{update.address, update.size} : AddressSpan{};
}

// Joining an earlier change runs the new one before the changes in between, which is the same only when it neither
// sets nor reads what they set, nor sets what they read.
bool Crosses(const ddi::AddressUpdate& between, AddressSpan written, AddressSpan read = {}) {
    return Overlaps(Written(between), written) || Overlaps(Read(between), written) || Overlaps(Written(between), read);
}

}  // namespace

bool TileBatch::AddMap(uint64_t address, ddi::AllocationHandle allocation, uint64_t offset, uint64_t size) {
    for (uint32_t i = count_; i-- > 0;) {
        ddi::AddressUpdate& update = updates_[i];
        if (update.kind == Kind::Map && update.allocation == allocation) {
            // Both the address and the heap offset must continue. A map of 0x10000 bytes at
            // 0x10000 from offset 0, then one at 0x20000 from offset 0x10000, become one of
            // 0x20000 bytes; from another offset the second stays separate.
            if (update.address + update.size == address && update.allocationOffset + update.allocationSize == offset) {
                update.size += size;
                update.allocationSize += size;
                return true;
            }
            if (address + size == update.address && offset + size == update.allocationOffset) {
                update.address = address;
                update.allocationOffset = offset;
                update.size += size;
                update.allocationSize += size;
                return true;
            }
        }
        if (Crosses(update, {address, size})) {
            break;
        }
    }
    if (IsFull()) {
        return false;
    }
    ddi::AddressUpdate& update = updates_[count_++];
    // Slots are used again after Submit, so the whole record is assigned to reset the fields that
    // an earlier change of another kind may have set.
    update = {.kind = Kind::Map, .address = address, .size = size};
    update.allocation = allocation;
    update.allocationOffset = offset;
    update.allocationSize = size;
    update.protection = kMapProtection;
    update.driverProtection = kMapDriverProtection;
    return true;
}

bool TileBatch::AddUnmap(uint64_t address) {
    for (uint32_t i = count_; i-- > 0;) {
        ddi::AddressUpdate& update = updates_[i];
        if (update.kind == Kind::Unmap) {
            if (update.address + update.size == address) {
                update.size += kTileBytes;
                return true;
            }
            if (address + kTileBytes == update.address) {
                update.address = address;
                update.size += kTileBytes;
                return true;
            }
        }
        if (Crosses(update, {address, kTileBytes})) {
            break;
        }
    }
    if (IsFull()) {
        return false;
    }
    updates_[count_++] = {.kind = Kind::Unmap, .address = address, .size = kTileBytes};
    return true;
}

bool TileBatch::AddCopy(uint64_t source, uint64_t destination) {
    for (uint32_t i = count_; i-- > 0;) {
        ddi::AddressUpdate& update = updates_[i];
        if (update.kind == Kind::Copy) {
            if (update.address + update.size == source && update.copyDestination + update.size == destination) {
                update.size += kTileBytes;
                return true;
            }
            if (source + kTileBytes == update.address && destination + kTileBytes == update.copyDestination) {
                update.address = source;
                update.copyDestination = destination;
                update.size += kTileBytes;
                return true;
            }
        }
        // A copy also reads, so it may not move ahead of a change that sets its source: the copy
        // would then take the mapping from before that change.
        if (Crosses(update, {destination, kTileBytes}, {source, kTileBytes})) {
            break;
        }
    }
    if (IsFull()) {
        return false;
    }
    ddi::AddressUpdate& update = updates_[count_++];
    update = {.kind = Kind::Copy, .address = source, .size = kTileBytes};
    update.copyDestination = destination;
    return true;
}

HResult TileBatch::Submit() {
    const HResult result = context_.UpdateGpuAddresses(queue_, std::span(updates_.data(), count_),
                                                       flags_ == ddi::UpdateGpuAddressesArgs::kDoNotWait);
    // The batch is emptied even when the request fails, so the same changes are not sent twice and
    // the caller can go on adding.
    count_ = 0;
    return result;
}

}  // namespace yub
