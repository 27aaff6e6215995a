/*
 * Keeps the map from GPU pages to places in allocations, as the driver's escapes change it.
 * AssignAddresses reads a head and then its assignments one by one, and enters or erases one map
 * entry for each 64 KiB page. The queries read the same state under the same mutex.
 */
#include <mutex>

#include "platform/ddi/address_escapes.h"
#include "sim/kmd/kernel_driver.h"
#include "support/byte_reader.h"

// The escapes by which the driver puts pages of allocations behind GPU addresses that it manages itself.
namespace yub::sim {
namespace {

constexpr uint64_t kPageBytes = 65536;

}  // namespace

HResult KernelDriver::AssignAddresses(std::span<const std::byte> request) {
    ByteReader reader(request);
    const auto head = reader.Read<ddi::AssignAddressesHead>();
    // Any other escape, or one too short for a head, is passed over as a success and not counted.
    if (!head || head->header.code != ddi::EscapeCode::AssignAddresses) {
        return kOk;
    }
    std::scoped_lock lock(mutex_);
    ++addressEscapes_;
    for (uint32_t index = 0; index < head->count; ++index) {
        const auto assignment = reader.Read<ddi::AddressAssignment>();
        // The assignments before a refused one stay applied.
        if (!assignment) {
            Note("an address escape holds fewer assignments than it counts");
            return kInvalidArg;
        }
        const uint64_t address = assignment->address.Value();
        if (address % kPageBytes || assignment->size % kPageBytes || assignment->offset % kPageBytes) {
            Note("an address escape assigns part of a page");
            return kInvalidArg;
        }
        if (head->isUnmapping) {
            // Needs no allocation, and erasing a page that is not mapped does nothing.
            for (uint64_t page = 0; page < assignment->size; page += kPageBytes) {
                mappedPages_.erase(address + page);
            }
            continue;
        }
        const auto allocation = allocations_.find(assignment->allocation);
        // Added in 64 bits, so an offset near 4 GiB cannot wrap round to pass the check.
        if (allocation == allocations_.end() ||
            uint64_t{assignment->offset} + assignment->size > allocation->second.bytes) {
            Note("an address escape maps memory outside an allocation");
            return kInvalidArg;
        }
        for (uint64_t page = 0; page < assignment->size; page += kPageBytes) {
            // A page that is already mapped takes the new place.
            mappedPages_[address + page] = {assignment->allocation, assignment->offset + page};
        }
    }
    return kOk;
}

// Finds only the address at which a page starts, not one inside it.
std::optional<KernelDriver::MappedPage> KernelDriver::PageMapping(uint64_t address) const {
    std::scoped_lock lock(mutex_);
    const auto found = mappedPages_.find(address);
    return found == mappedPages_.end() ? std::nullopt : std::optional(found->second);
}

size_t KernelDriver::MappedPages() const {
    std::scoped_lock lock(mutex_);
    return mappedPages_.size();
}

uint64_t KernelDriver::AddressEscapes() const {
    std::scoped_lock lock(mutex_);
    return addressEscapes_;
}

}  // namespace yub::sim
