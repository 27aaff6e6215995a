#pragma once

#include <cstdint>

#include "platform/ddi/handles.h"
#include "platform/ddi/layout.h"

// Private requests to the kernel-mode driver. The data is an EscapeHeader and then the request, which starts with a
// RequestHeader and has room for the reply.
namespace yub::ddi {

struct EscapeArgs {
    // Of `flags`: the request touches the hardware, and so waits until that is idle.
    static constexpr uint32_t kHardwareAccess = 1;

    RuntimeDeviceHandle device;
    uint32_t flags;
    void* data;
    uint32_t size;
    ContextHandle context;
};
YUB_DDI_SIZE(EscapeArgs, 20);

struct EscapeHeader {
    static constexpr uint32_t kKind = 2;
    static constexpr uint32_t kVersion = 0x10002;

    uint32_t kind = kKind;
    uint32_t version = kVersion;
    uint32_t reserved[16] = {};
    uint32_t requestSize = 0;
};
static_assert(sizeof(EscapeHeader) == 76);

enum class EscapeCode : uint32_t {
    PrimaryState = 0x01000503,
    // The identifiers of the multimedia library that the kernel-mode driver reports about.
    RegisterIdentifiers = 0x01000903,
    UnregisterIdentifiers = 0x01000A03,
    FetchReport = 0x01000B03,
    PollReports = 0x01000C03,
    PrimaryDescription = 0x01001003,
    PowerState = 0x01001403,
    ReportMapping = 0x01001F03,
    AssignAddresses = 0x01002503,
    AddressWindow = 0x01003303,
    // A submission reached a context of one of the engines that are told of their work.
    EngineNotice = 0x01003603,
    DeviceQuery = 0x02000000,
    ProfileInfo = 0x03002903,
    ProfileBlob = 0x03002A03,
    DisplayModes = 0x03002E03,
    CounterRange = 0x03003503,
    // Also answers the budget for resources.
    AuxiliarySupport = 0x03003A03,
    Placement = 0x03003B03,
    ResourceQuery = 0x03003C03,
    ModePair = 0x03003F03,
};

struct RequestHeader {
    uint32_t size = 128;
    uint32_t version = 0x10000;
    EscapeCode code{};
    uint32_t reserved[29] = {};
};
static_assert(sizeof(RequestHeader) == 128);

// Asks how much of the global data store the device may use for append counters.
struct CounterRangeRequest {
    RequestHeader header = {.code = EscapeCode::CounterRange};
    uint32_t inputSize = 128;
    uint32_t input[32] = {128};
    uint32_t outputSize = 128;
    uint32_t outputSizeAgain = 128;
    // Out; 0 stands for 4096.
    uint32_t rangeBytes = 0;
    uint32_t reserved[30] = {};
};
static_assert(sizeof(CounterRangeRequest) == 392);

// Tells the engine of a context that a submission to the context was rendered.
struct EngineNoticeRequest {
    RequestHeader header = {.code = EscapeCode::EngineNotice};
    uint32_t engineKind = 0;
    ContextHandle context = 0;
};
static_assert(sizeof(EngineNoticeRequest) == 136);

}  // namespace yub::ddi
