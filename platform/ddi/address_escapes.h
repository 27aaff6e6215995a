#pragma once

// The escapes by which the driver assigns GPU virtual addresses itself, for the compute library.

#include "platform/ddi/adapter_info.h"
#include "platform/ddi/callbacks/escape.h"

namespace yub::ddi {

struct AddressWindowRequest {
    RequestHeader header = {.code = EscapeCode::AddressWindow};
    uint32_t inputSize = 32;
    uint32_t input[8] = {32};
    uint32_t outputSizes[2] = {64, 64};
    Unaligned64 first{};  // Out.
    Unaligned64 end{};    // Out.
    uint32_t reserved[11] = {};
};
static_assert(sizeof(AddressWindowRequest) == 232 && offsetof(AddressWindowRequest, first) == 43 * 4);

struct AddressAssignment {
    AllocationHandle allocation;
    Unaligned64 address;
    uint32_t offset;
    uint32_t size;
};

// The assignments follow, and then an AssignAddressesTail.
struct AssignAddressesHead {
    RequestHeader header = {.code = EscapeCode::AssignAddresses};
    uint32_t inputSize = 64;  // With one assignment.
    uint32_t fixedInputSize = 64;
    uint32_t isUnmapping = 0;
    uint32_t reserved35 = 0;
    uint32_t isBatch = 0;
    AllocationHandle defaultAllocation = 0;
    uint32_t reserved38[5] = {};
    uint32_t count = 1;
};

struct AssignAddressesTail {
    uint32_t outputSize = 64;
    uint32_t reserved[16] = {};
};
static_assert(sizeof(AssignAddressesHead) + sizeof(AddressAssignment) + sizeof(AssignAddressesTail) == 264);

// Tells the kernel-mode driver where pages of an allocation were mapped.
struct ReportMappingRequest {
    RequestHeader header = {.code = EscapeCode::ReportMapping};
    uint32_t inputSize = 64;
    uint32_t reserved33 = 0;
    uint32_t fixedInputSize = 64;
    uint32_t caller = 0;
    Unaligned64 pageCount{};
    Unaligned64 address{};
    uint32_t reserved40[2] = {};
    AllocationHandle defaultAllocation = 0;
    uint32_t reserved43[7] = {};
    uint32_t outputSizes[2] = {64, 64};
    uint32_t reserved52[16] = {};
};
static_assert(sizeof(ReportMappingRequest) == 272 && offsetof(ReportMappingRequest, pageCount) == 36 * 4 &&
              offsetof(ReportMappingRequest, defaultAllocation) == 42 * 4 &&
              offsetof(ReportMappingRequest, outputSizes) == 50 * 4);

}  // namespace yub::ddi
