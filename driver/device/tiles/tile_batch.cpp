#include "driver/device/tiles/tile_batch.h"
#include "support/bits.h"

namespace yub {
namespace {

using Kind = ddi::AddressUpdate::Kind;

constexpr uint64_t kMapProtection = 1;
constexpr uint64_t kMapDriverProtection = uint64_t{0x80000000} << 32 | 1;

}  // namespace

bool TileBatch::AddMap(uint64_t address, ddi::AllocationHandle allocation, uint64_t offset, uint64_t size) {
    for (uint32_t i = count_; i-- > 0;) {
        ddi::AddressUpdate& update = updates_[i];
        if (update.kind != Kind::Map || update.allocation != allocation) {
            continue;
        }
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
    if (IsFull()) {
        return false;
    }
    ddi::AddressUpdate& update = updates_[count_++];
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
        if (update.kind != Kind::Unmap) {
            continue;
        }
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
    if (IsFull()) {
        return false;
    }
    updates_[count_++] = {.kind = Kind::Unmap, .address = address, .size = kTileBytes};
    return true;
}

bool TileBatch::AddCopy(uint64_t source, uint64_t destination) {
    for (uint32_t i = count_; i-- > 0;) {
        ddi::AddressUpdate& update = updates_[i];
        if (update.kind != Kind::Copy) {
            continue;
        }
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
    count_ = 0;
    return result;
}

}  // namespace yub
