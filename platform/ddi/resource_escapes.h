#pragma once

// The escapes by which the driver asks the kernel-mode driver about the memory of its resources.

#include "platform/ddi/adapter_info.h"
#include "platform/ddi/callbacks/escape.h"

namespace yub::ddi {

struct ResourceBudgetRequest {
    RequestHeader header = {.code = EscapeCode::AuxiliarySupport};
    uint32_t inputSize = 64;
    uint32_t fixedInputSize = 64;
    uint32_t query = 2;
    uint32_t reserved35[14] = {};
    uint32_t outputSizes[2] = {64, 64};
    uint32_t reserved51 = 0;
    uint32_t budgetMiB = 0;  // Out.
    uint32_t reserved53[13] = {};
};
static_assert(sizeof(ResourceBudgetRequest) == 264 && offsetof(ResourceBudgetRequest, outputSizes) == 49 * 4 &&
              offsetof(ResourceBudgetRequest, budgetMiB) == 52 * 4);

struct PlacementRequest {
    static constexpr uint32_t kFiller = 0xBAADF00D;

    RequestHeader header = {.code = EscapeCode::Placement};
    uint32_t inputSize = 64;
    uint32_t fixedInputSize = 64;
    uint32_t byValue = 0;
    // The value to translate, or the allocation's handle in the first word.
    Unaligned64 input{};
    uint32_t reserved37[12] = {};
    uint32_t outputSizes[2] = {88, 88};
    uint32_t filler[15] = {};
    Unaligned64 resourceSize{};
    Unaligned64 first{};   // Out.
    Unaligned64 second{};  // Out.
};
static_assert(sizeof(PlacementRequest) == 288 && offsetof(PlacementRequest, input) == 35 * 4 &&
              offsetof(PlacementRequest, outputSizes) == 49 * 4 && offsetof(PlacementRequest, filler) == 51 * 4 &&
              offsetof(PlacementRequest, resourceSize) == 66 * 4 && offsetof(PlacementRequest, first) == 68 * 4 &&
              offsetof(PlacementRequest, second) == 70 * 4);

// One record for each resource follows, and then a ResourceQueryTail.
struct ResourceQueryHead {
    RequestHeader header = {.code = EscapeCode::ResourceQuery};
    uint32_t inputSize = 128;  // With one record.
    uint32_t inputSizeAgain = 128;
    uint32_t count = 1;
    uint32_t reserved35[14] = {};
};

struct ResourceQueryRecord {
    AllocationHandle allocation = 0;
    uint32_t tag = 0;
    uint32_t reserved2 = 0;
    Unaligned64 first{};
    Unaligned64 second{};
    uint32_t reserved7[9] = {};
};
static_assert(sizeof(ResourceQueryRecord) == 64);

struct ResourceQueryTail {
    uint32_t outputSizes[2] = {64, 64};
    uint32_t reserved[15] = {};
};
static_assert(sizeof(ResourceQueryHead) == 49 * 4 &&
              sizeof(ResourceQueryHead) + sizeof(ResourceQueryRecord) + sizeof(ResourceQueryTail) == 328);

}  // namespace yub::ddi
