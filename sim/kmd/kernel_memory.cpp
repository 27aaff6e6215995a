/*
 * Gives allocations addresses in memory_, shows their pages a second time inside reserved ranges,
 * and answers residency requests. MapGpuAddress places pages at once, while UpdateGpuAddresses
 * queues its changes on a context and ApplyUpdate carries them out page by page. Both record what
 * a reserved page shows, so that freeing an allocation or a reservation can take the mapping back.
 * The tables share mutex_: the entry points that use them lock it, while helpers such as
 * FindAllocation, FindReservation and UnmapPage take no lock and count on the caller holding it.
 */
#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "platform/ddi/allocation_info.h"
#include "sim/gpu/gpu_fault.h"
#include "sim/kmd/kernel_driver.h"
#include "support/align.h"

// Allocations, their residency and their addresses.
namespace yub::sim {

KernelDriver::Allocation* KernelDriver::FindAllocation(ddi::AllocationHandle handle) {
    const auto found = allocations_.find(handle);
    return found == allocations_.end() ? nullptr : &found->second;
}

// Works in two passes: the first checks the whole list, the second allocates. A bad third request
// therefore fails the call before the first two have taken memory or handles.
HResult KernelDriver::Allocate(ddi::AllocateArgs& args) {
    std::scoped_lock lock(mutex_);
    if (args.allocationCount == 0 || !args.allocations) {
        return kInvalidArg;
    }
    for (ddi::AllocationRequest& request : std::span(args.allocations, args.allocationCount)) {
        ddi::AllocationInfo info;
        if (!request.privateData || request.privateDataSize < sizeof info) {
            return kInvalidArg;
        }
        // The private data is raw bytes of unknown alignment, so it is copied into a local before
        // its fields are read.
        std::memcpy(&info, request.privateData, sizeof info);
        // The size in the information must cover the whole private data, including any subresource
        // records behind the fixed part.
        if (info.size != request.privateDataSize || info.header.bytes.Value() == 0) {
            return kInvalidArg;
        }
        // Memory of the caller's cannot be larger than its address space.
        if (request.systemMemory && !std::in_range<size_t>(info.header.bytes.Value())) {
            return kInvalidArg;
        }
    }
    for (ddi::AllocationRequest& request : std::span(args.allocations, args.allocationCount)) {
        ddi::AllocationInfo info;
        std::memcpy(&info, request.privateData, sizeof info);
        // With pages of 4096 bytes, a request for 5000 bytes takes 8192. The rounded size is the
        // one kept in the entry and used for later range checks.
        const uint64_t bytes = AlignUp(info.header.bytes.Value(), uint64_t{ddi::kPageSize});
        uint64_t address = memory_.Allocate(bytes);
        if (request.systemMemory) {
            // The address stays the same, but the caller's buffer replaces the memory behind it.
            // The span has the unrounded length, because a rounded one would reach past what the
            // caller described.
            memory_.Unmap(address);
            memory_.Map(address, {static_cast<std::byte*>(request.systemMemory),
                                  static_cast<size_t>(info.header.bytes.Value())});
        }
        request.allocation = NextHandle();
        // The resource is kept so that Deallocate can later find the allocations made for it.
        allocations_[request.allocation] = {address, bytes, args.resource};
        allocations_[request.allocation].kind = info.header.kKind.Get(info.header.attributes);
        // The records follow the information, as many as it names and the request holds.
        if (info.flags & ddi::AllocationInfo::kHasSubresources) {
            // The first pass made sure that the data is at least as large as the information, so
            // the subtraction cannot wrap. If five records are named and there is room for three,
            // three are kept.
            const size_t room = (request.privateDataSize - sizeof info) / sizeof(ddi::SubresourceInfo);
            std::vector<ddi::SubresourceInfo>& records = allocations_[request.allocation].subresources;
            records.resize(std::min<size_t>(info.subresourceCount, room));
            std::memcpy(records.data(), static_cast<const std::byte*>(request.privateData) + sizeof info,
                        records.size() * sizeof(ddi::SubresourceInfo));
        }
        if (args.privateData && args.privateDataSize != 0) {
            const auto* data = static_cast<const std::byte*>(args.privateData);
            // The bytes are copied out of the caller's buffer once for each allocation. Handles
            // opened from that allocation later share this copy through the pointer.
            allocations_[request.allocation].resourceData =
                std::make_shared<const std::vector<std::byte>>(data, data + args.privateDataSize);
        }
    }
    return kOk;
}

// Pages of reservations that show the allocation lose their mapping with it, so that a later access faults.
void KernelDriver::FreeAllocation(ddi::AllocationHandle handle) {
    for (auto& [address, reservation] : reservations_) {
        for (auto page = reservation.pages.begin(); page != reservation.pages.end();) {
            // The entry is copied and the iterator moved on first, because UnmapPage erases the
            // page and would invalidate an iterator still standing on it.
            const auto [pageAddress, mapped] = *page++;
            if (mapped.allocation == handle) {
                UnmapPage(reservation, pageAddress);
            }
        }
    }
    // The handle must exist, since at throws otherwise. The address is read before the entry goes,
    // and the entry goes before the search below, which would otherwise find the allocation itself
    // and keep the memory.
    const uint64_t address = allocations_.at(handle).address;
    allocations_.erase(handle);
    // The memory stays while another handle opened it.
    if (std::ranges::none_of(allocations_, [&](const auto& entry) { return entry.second.address == address; })) {
        memory_.Unmap(address);
    }
}

// A resource takes precedence over the list of handles, and one that matches no allocation still
// succeeds. A list is worked through in order without undoing: for a known, an unknown and another
// known handle, the first is freed, the call fails and the last stays.
HResult KernelDriver::Deallocate(const ddi::AllocationSet& args) {
    std::scoped_lock lock(mutex_);
    if (args.resource) {
        // The handles are gathered first because FreeAllocation erases from the table that this
        // loop walks.
        std::vector<ddi::AllocationHandle> handles;
        for (const auto& [handle, allocation] : allocations_) {
            if (allocation.resource == args.resource) {
                handles.push_back(handle);
            }
        }
        for (ddi::AllocationHandle handle : handles) {
            FreeAllocation(handle);
        }
        return kOk;
    }
    for (ddi::AllocationHandle handle : std::span(args.allocations, args.count)) {
        if (!FindAllocation(handle)) {
            Note("deallocation of unknown allocation " + std::to_string(handle));
            return kInvalidArg;
        }
        FreeAllocation(handle);
    }
    return kOk;
}

// Locks are counted, so two calls need two calls of Unlock before the count is back at its start.
HResult KernelDriver::Lock(ddi::LockArgs& args) {
    std::scoped_lock lock(mutex_);
    Allocation* allocation = FindAllocation(args.allocation);
    if (!allocation) {
        return kInvalidArg;
    }
    ++allocation->lockCount;
    args.data = memory_.MappedFrom(allocation->address).data();
    return kOk;
}

HResult KernelDriver::Unlock(const ddi::UnlockArgs& args) {
    std::scoped_lock lock(mutex_);
    Allocation* allocation = FindAllocation(args.allocation);
    // Refusing an unlock without a matching lock keeps the count from dropping below zero.
    if (!allocation || allocation->lockCount == 0) {
        Note("unlock of an allocation that is not locked");
        return kInvalidArg;
    }
    --allocation->lockCount;
    return kOk;
}

// Checks the handles but stores no priority, so a later call cannot observe one.
HResult KernelDriver::SetPriority(const ddi::SetPriorityArgs& args) {
    std::scoped_lock lock(mutex_);
    for (ddi::AllocationHandle handle : std::span(args.set.allocations, args.set.count)) {
        if (!FindAllocation(handle)) {
            return kInvalidArg;
        }
    }
    return kOk;
}

// Reports GPU memory for the whole set without looking up the handles. This agrees with Evict and
// Offer, which succeed without moving anything.
HResult KernelDriver::QueryResidency(const ddi::QueryResidencyArgs& args) {
    std::scoped_lock lock(mutex_);
    std::fill_n(args.residencies, args.set.count, ddi::Residency::InGpuMemory);
    return kOk;
}

HResult KernelDriver::Offer(const ddi::OfferArgs&) {
    return kOk;
}

// Offer gives nothing up, so the entries are answered with zero, and the fence value of zero
// leaves no paging work to wait for.
HResult KernelDriver::Reclaim(ddi::ReclaimArgs& args) {
    if (args.discarded) {
        std::fill_n(args.discarded, args.count, 0u);
    }
    args.pagingFenceValue = 0;
    return kOk;
}

HResult KernelDriver::MakeResident(ddi::MakeResidentArgs& args) {
    std::scoped_lock lock(mutex_);
    // The handles are checked before the fence is touched, so a failed call does not advance the
    // queue.
    for (ddi::AllocationHandle handle : std::span(args.allocations, args.count)) {
        if (!FindAllocation(handle)) {
            Note("residency of unknown allocation " + std::to_string(handle));
            return kInvalidArg;
        }
    }
    // Residency takes effect at once, so the paging fence has already passed the value it answers.
    const auto queue = pagingQueues_.find(args.pagingQueue);
    // An unknown queue is not an error here: the allocations exist, and there is simply no fence
    // to advance.
    if (queue == pagingQueues_.end()) {
        args.pagingFenceValue = 0;
        return kOk;
    }
    // A queue whose last value was 4 answers 5 and sets its fence to 5 before returning, so a wait
    // for 5 has nothing left to wait for.
    args.pagingFenceValue = ++queue->second.lastValue;
    SetFenceValue(syncObjects_.at(queue->second.fence), args.pagingFenceValue);
    return kOk;
}

HResult KernelDriver::Evict(const ddi::EvictArgs&) {
    return kOk;
}

HResult KernelDriver::CreatePagingQueue(ddi::CreatePagingQueueArgs& args) {
    ddi::CreateMonitoredFenceArgs fence{.initialValue = 0};
    // The fence is made before the lock is taken and before the queue exists, so a failure here
    // leaves no queue behind.
    YUB_RETURN_IF_FAILED(CreateMonitoredFence(fence));
    std::scoped_lock lock(mutex_);
    args.pagingQueue = NextHandle();
    args.fence = fence.fence;
    args.fenceCpuAddress = fence.cpuAddress;
    pagingQueues_[args.pagingQueue] = {fence.fence};
    return kOk;
}

HResult KernelDriver::DestroyPagingQueue(const ddi::DestroyPagingQueueArgs& args) {
    ddi::SyncObjectHandle fence = 0;
    {
        // The inner scope releases the lock before DestroySyncObject is called. The fence handle
        // is copied out because erasing the queue destroys the entry that holds it.
        std::scoped_lock lock(mutex_);
        const auto queue = pagingQueues_.find(args.pagingQueue);
        if (queue == pagingQueues_.end()) {
            return kInvalidArg;
        }
        fence = queue->second.fence;
        pagingQueues_.erase(queue);
    }
    return DestroySyncObject({fence});
}

// Places pages of an allocation either at its own address or inside a reservation. The mapping is
// in place on return, so the fence value is zero.
HResult KernelDriver::MapGpuAddress(ddi::MapGpuAddressArgs& args) {
    std::scoped_lock lock(mutex_);
    const Allocation* allocation = FindAllocation(args.allocation);
    const uint64_t bytes = args.pageCount * ddi::kPageSize;
    const uint64_t offset = args.firstPage * ddi::kPageSize;
    if (!allocation || args.pageCount == 0 || offset + bytes > allocation->bytes) {
        return kInvalidArg;
    }
    args.pagingFenceValue = 0;
    // Each allocation has one address of its own for good, which the caller may name too.
    if (args.baseAddress == 0 || args.baseAddress == allocation->address + offset) {
        // Allocate has already mapped this address, so nothing needs mapping or recording.
        args.address = allocation->address + offset;
        return kOk;
    }
    // One reservation must hold the whole range, so a mapping cannot run from one into its
    // neighbour.
    Reservation* reservation = FindReservation(args.baseAddress, bytes);
    if (!reservation || args.baseAddress % ddi::kPageSize != 0) {
        Note("mapping outside every reservation, at " + std::to_string(args.baseAddress));
        return kInvalidArg;
    }
    std::span<std::byte> source = memory_.MappedFrom(allocation->address).subspan(offset, bytes);
    for (uint64_t page = 0; page < bytes; page += ddi::kPageSize) {
        // Taking the old page off first lets a new mapping replace an earlier one at the same
        // place.
        UnmapPage(*reservation, args.baseAddress + page);
        memory_.Map(args.baseAddress + page, source.subspan(page, ddi::kPageSize));
        // With pages of 4096 bytes and a first page of 2, the second page placed is recorded with
        // offset 12288. FreeAllocation finds it again by the handle.
        reservation->pages[args.baseAddress + page] = {args.allocation, offset + page};
    }
    args.address = args.baseAddress;
    return kOk;
}

HResult KernelDriver::ReserveGpuAddress(ddi::ReserveGpuAddressArgs& args) {
    std::scoped_lock lock(mutex_);
    // A place chosen by the caller is not offered.
    if (args.size == 0 || args.baseAddress != 0) {
        return kInvalidArg;
    }
    const uint64_t bytes = AlignUp(args.size, uint64_t{ddi::kPageSize});
    args.address = memory_.Reserve(bytes);
    // Reservations are keyed by their start, which FindReservation and ReservedPage rely on. The
    // range starts without pages.
    reservations_[args.address] = {bytes};
    return kOk;
}

HResult KernelDriver::FreeGpuAddress(const ddi::FreeGpuAddressArgs& args) {
    std::scoped_lock lock(mutex_);
    const auto found = reservations_.find(args.address);
    // A reservation is freed whole. With pages of 4096 bytes, one made with size 5000 holds 8192
    // bytes, so 5000 and 8192 are both accepted here, but 4096 is refused.
    if (found == reservations_.end() || AlignUp(args.size, uint64_t{ddi::kPageSize}) != found->second.bytes) {
        Note("free of addresses that were not reserved so, at " + std::to_string(args.address));
        return kInvalidArg;
    }
    // UnmapPage erases the page it is given, so the first entry is a new one each time round and
    // the loop ends.
    while (!found->second.pages.empty()) {
        UnmapPage(found->second, found->second.pages.begin()->first);
    }
    reservations_.erase(found);
    return kOk;
}

// Checks the whole batch before queueing any of it. For fence value 7 the context waits for 7,
// applies the updates and signals 8. A batch of zero updates is accepted and still queues the
// signal.
HResult KernelDriver::UpdateGpuAddresses(const ddi::UpdateGpuAddressesArgs& args) {
    std::scoped_lock lock(mutex_);
    if (!contexts_.contains(args.context) || !FindSync(args.fence, ddi::SyncObjectKind::MonitoredFence) ||
        (args.updateCount != 0 && !args.updates)) {
        return kInvalidArg;
    }
    const std::span<const ddi::AddressUpdate> updates(args.updates, args.updateCount);
    for (const ddi::AddressUpdate& update : updates) {
        if (!IsValidUpdate(update)) {
            Note("an address update outside the reservations, at " + std::to_string(update.address));
            return kInvalidArg;
        }
    }
    if ((args.flags & ddi::UpdateGpuAddressesArgs::kDoNotWait) == 0) {
        Queue(args.context, FenceWait{args.fence, args.fenceValue});
    }
    // The updates are copied because the queued work may run after the caller's array has gone.
    Queue(args.context, AddressUpdates{{updates.begin(), updates.end()}});
    Queue(args.context, FenceSignal{args.fence, args.fenceValue + 1});
    Pump();
    return kOk;
}

// Judges an update when it is submitted. ApplyUpdate looks things up again, since reservations and
// allocations may be freed in between.
bool KernelDriver::IsValidUpdate(const ddi::AddressUpdate& update) {
    const uint64_t bytes = update.size;
    if (bytes == 0 || update.address % ddi::kPageSize != 0 || bytes % ddi::kPageSize != 0 ||
        !FindReservation(update.address, bytes)) {
        return false;
    }
    switch (update.kind) {
    case ddi::AddressUpdate::Kind::Unmap: return true;
    case ddi::AddressUpdate::Kind::Copy:
        // The source range was checked above, so the destination is what remains. Source pages
        // need not be mapped.
        return update.copyDestination % ddi::kPageSize == 0 && FindReservation(update.copyDestination, bytes);
    case ddi::AddressUpdate::Kind::Map: {
        const Allocation* allocation = FindAllocation(update.allocation);
        // The size is compared with what is left after the offset, which cannot wrap. Of 16384
        // bytes, offset 12288 leaves 4096, so an update of 8192 is refused.
        return allocation && update.allocationOffset % ddi::kPageSize == 0 &&
               update.allocationOffset <= allocation->bytes && bytes <= allocation->bytes - update.allocationOffset;
    }
    }
    // A kind outside the enumeration ends up here and is refused.
    return false;
}

// Reservations may have gone while the change waited: pages outside them are left alone.
void KernelDriver::ApplyUpdate(const ddi::AddressUpdate& update) {
    for (uint64_t page = 0; page < update.size; page += ddi::kPageSize) {
        const uint64_t address = update.address + page;
        switch (update.kind) {
        case ddi::AddressUpdate::Kind::Unmap:
            if (Reservation* reservation = FindReservation(address, ddi::kPageSize)) {
                UnmapPage(*reservation, address);
            }
            break;
        case ddi::AddressUpdate::Kind::Copy: {
            Reservation* source = FindReservation(address, ddi::kPageSize);
            const uint64_t target = update.copyDestination + page;
            Reservation* destination = FindReservation(target, ddi::kPageSize);
            if (!source || !destination) {
                // This leaves the switch, not the loop, so the remaining pages are still tried.
                break;
            }
            const auto mapped = source->pages.find(address);
            UnmapPage(*destination, target);
            // An unmapped source page leaves the target unmapped as well, so gaps are carried
            // over.
            if (mapped != source->pages.end()) {
                // What is copied is the mapping, not the bytes: both addresses then show the same
                // memory. Recording the same allocation lets FreeAllocation remove this page too.
                memory_.Map(target, memory_.MappedFrom(address).first(ddi::kPageSize));
                destination->pages[target] = mapped->second;
            }
            break;
        }
        case ddi::AddressUpdate::Kind::Map: {
            Reservation* reservation = FindReservation(address, ddi::kPageSize);
            const Allocation* allocation = FindAllocation(update.allocation);
            // If the allocation was freed while the update waited, the page keeps whatever it
            // showed before.
            if (!reservation || !allocation) {
                break;
            }
            UnmapPage(*reservation, address);
            memory_.Map(address,
                        memory_.MappedFrom(allocation->address + update.allocationOffset + page).first(ddi::kPageSize));
            reservation->pages[address] = {update.allocation, update.allocationOffset + page};
            break;
        }
        }
    }
}

// Makes a second handle for the same memory. FreeAllocation keeps that memory until the last
// handle with its address is gone.
std::optional<KernelDriver::SharedAllocation> KernelDriver::OpenShared(ddi::AllocationHandle allocation) {
    std::scoped_lock lock(mutex_);
    const auto found = allocations_.find(allocation);
    if (found == allocations_.end()) {
        return std::nullopt;
    }
    Allocation opened = found->second;
    // Locks belong to a handle, so the new one starts unlocked. Without a resource, it also
    // outlives a Deallocate of the resource it was opened from.
    opened.lockCount = 0;
    opened.resource = {};
    SharedAllocation shared{.allocation = NextHandle()};
    if (opened.resourceData) {
        shared.resourceData = *opened.resourceData;
    }
    allocations_[shared.allocation] = std::move(opened);
    return shared;
}

std::optional<ddi::AllocationKind> KernelDriver::DescribedKind(ddi::AllocationHandle allocation) const {
    std::scoped_lock lock(mutex_);
    const auto found = allocations_.find(allocation);
    return found == allocations_.end() ? std::nullopt : std::optional(found->second.kind);
}

// An empty list can mean an unknown allocation or one that came without records.
std::vector<ddi::SubresourceInfo> KernelDriver::DescribedSubresources(ddi::AllocationHandle allocation) const {
    std::scoped_lock lock(mutex_);
    const auto found = allocations_.find(allocation);
    return found == allocations_.end() ? std::vector<ddi::SubresourceInfo>{} : found->second.subresources;
}

std::optional<KernelDriver::MappedPage> KernelDriver::ReservedPage(uint64_t address) const {
    std::scoped_lock lock(mutex_);
    auto found = reservations_.upper_bound(address);
    if (found == reservations_.begin()) {
        return std::nullopt;
    }
    --found;
    // Pages are keyed by their first byte, so an address in the middle of a page finds nothing. An
    // address beyond the end of the reservation finds nothing either, as pages are recorded inside
    // it.
    const auto page = found->second.pages.find(address);
    return page == found->second.pages.end() ? std::nullopt : std::optional(page->second);
}

// The last reservation starting at or before the address is the one candidate. With starts at
// 0x10000 and 0x30000, address 0x20000 steps back from the second to the first, which must then be
// long enough.
KernelDriver::Reservation* KernelDriver::FindReservation(uint64_t address, uint64_t bytes) {
    auto found = reservations_.upper_bound(address);
    if (found == reservations_.begin()) {
        return nullptr;
    }
    --found;
    const uint64_t offset = address - found->first;
    return offset < found->second.bytes && bytes <= found->second.bytes - offset ? &found->second : nullptr;
}

// Memory is touched only if the page was recorded, so callers may pass a reserved page that shows
// nothing. Record and mapping go together.
void KernelDriver::UnmapPage(Reservation& reservation, uint64_t address) {
    if (reservation.pages.erase(address) != 0) {
        memory_.Unmap(address);
    }
}

}  // namespace yub::sim
