#include "driver/device/kwo/kwo_device.h"

#include <algorithm>
#include <cstring>

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "platform/ddi/callbacks/escape.h"
#include "support/bits.h"

namespace yub {
namespace {

// Registers or unregisters identifiers, and carries the identifiers that have reports in the poll's reply.
struct IdentifierRequest {
    static constexpr uint32_t kCapacity = 33;

    ddi::RequestHeader header;
    uint32_t count = 0;
    std::array<uint32_t, kCapacity> identifiers{};
};
static_assert(sizeof(IdentifierRequest) == 264);

struct PollRequest {
    static constexpr uint32_t kCapacity = 13;

    ddi::RequestHeader header = {.code = ddi::EscapeCode::PollReports};
    uint32_t unused32[20] = {};
    uint32_t count = 0;
    std::array<uint32_t, kCapacity> identifiers{};
};
static_assert(sizeof(PollRequest) == 264 && offsetof(PollRequest, count) == 52 * 4);

// The kernel-mode driver takes the request as 744 bytes, four short of the report that it announces: the last word of
// the report stays zero, and the record has room for it.
struct ReportRequest {
    static constexpr uint32_t kSentBytes = 744;

    ddi::RequestHeader header = {.code = ddi::EscapeCode::FetchReport};
    uint32_t identifier = 0;
    uint32_t unused33[19] = {};
    uint32_t replyBytes = ddi::KwoReportInput::kReportBytes;
    std::array<std::byte, ddi::KwoReportInput::kReportBytes> reply{};
};
static_assert(offsetof(ReportRequest, replyBytes) == 52 * 4 && sizeof(ReportRequest) == ReportRequest::kSentBytes + 4);

template <typename Request>
std::span<std::byte> BytesOf(Request& request, size_t size = sizeof(Request)) {
    return {reinterpret_cast<std::byte*>(&request), size};
}

}  // namespace

// The guard.

void ContextStack::Push() {
    DeviceCmdBuf* main = owner_.Device().CmdBuf(CmdBufSlot::Main);
    if (pushed_ || !main) {
        return;
    }
    main->PushMode();
    constexpr uint32_t kStreamsOneAndThree = 0xA;
    main->EmitPendingStreams(main->PendingStreamMask() & kStreamsOneAndThree);
    pushed_ = true;
}

void ContextStack::Pop() {
    DeviceCmdBuf* main = owner_.Device().CmdBuf(CmdBufSlot::Main);
    if (!pushed_ || !main) {
        return;
    }
    main->PopMode();
    pushed_ = false;
}

void ContextStack::PopIfPushed() {
    if (!owner_.Device().Device().Flags().Has(DeviceFlag::Locking)) {
        Pop();
    }
}

// The record.

UniquePtr<KwoDevice> KwoDevice::Create(DeviceBase& device) {
    UniquePtr<KwoDevice> record = New<KwoDevice>(device);
    if (record && Failed(record->Init())) {
        record.reset();
    }
    return record;
}

KwoDevice::~KwoDevice() {
    UnregisterIdentifiers();
    if (handle_ && destroy_) {
        destroy_(std::exchange(handle_, nullptr));
    }
}

void KwoDevice::ForgetMemory(const GpuMemoryObject& memory) {
    memories_.EraseIf([&](const GpuMemoryObject* held) { return held == &memory; });
}

GpuMemoryObject* KwoDevice::FindMemory(uint64_t address, uint64_t bytes, uint64_t& offset) const {
    for (GpuMemoryObject* memory : memories_) {
        const uint64_t base = memory->GetGpuAddress();
        const uint64_t size = memory->GetSize();
        if (address >= base && address - base <= size && bytes <= size - (address - base)) {
            offset = address - base;
            return memory;
        }
    }
    return nullptr;
}

HResult KwoDevice::Init() {
    ddi::KwoCreateArgs args{};
    args.context = this;
    args.commandBuffer = device_.CmdBuf(CmdBufSlot::Main);
    args.callbacks = KwoCallbackTable();
    ddi::KwoCreateOutput output{};
    const HResult result = device_.GetAdapter().LoadKwoDevice(args, &output);
    cmdBufUses_ = {};
    if (Failed(result)) {
        return result;
    }
    handle_ = output.handle;
    libraryWord_ = output.word;
    destroy_ = output.destroy;
    functions_ = output.functions;
    return RegisterIdentifiers();
}

HResult KwoDevice::RegisterIdentifiers() {
    const uint32_t intervalMs = device_.Settings().multimediaReportIntervalMs;
    if (!device_.GetAdapter().Info().Gpu().features.Has(ddi::GpuFeature::MultimediaReports) || intervalMs == 0) {
        return kOk;
    }
    if (functions_.queryIdentifiers) {
        const ddi::KwoIdentifierQuery query;
        ddi::KwoIdentifierList list;
        // The library's answer is taken only when it holds what the record has room for.
        if (Succeeded(functions_.queryIdentifiers(handle_, &query, &list)) && list.count <= kMaxIdentifiers) {
            std::copy_n(list.identifiers.begin(), list.count, identifiers_.begin());
            identifierCount_ = list.count;
        }
    }
    if (identifierCount_ != 0) {
        if (Succeeded(reportDeadline_.Start(intervalMs)) &&
            Succeeded(SendIdentifiers(ddi::EscapeCode::RegisterIdentifiers))) {
            RelayReports(Identifiers());
            return kOk;
        }
        identifierCount_ = 0;
    }
    return kOk;
}

void KwoDevice::UnregisterIdentifiers() {
    if (identifierCount_ != 0) {
        static_cast<void>(SendIdentifiers(ddi::EscapeCode::UnregisterIdentifiers));
        identifierCount_ = 0;
    }
}

HResult KwoDevice::SendIdentifiers(ddi::EscapeCode code) {
    IdentifierRequest request{.header = {.code = code}, .count = identifierCount_};
    std::copy_n(identifiers_.begin(), identifierCount_, request.identifiers.begin());
    return device_.Escape(BytesOf(request), false);
}

void KwoDevice::RelayReports(std::span<const uint32_t> identifiers) {
    UniquePtr<ReportRequest> request = New<ReportRequest>();
    if (!request) {
        return;
    }
    for (uint32_t identifier : identifiers) {
        *request = {.identifier = identifier};
        if (Failed(device_.Escape(BytesOf(*request, ReportRequest::kSentBytes), false)) || !functions_.deliverReport) {
            continue;
        }
        const ddi::KwoReportInput input{.identifier = identifier, .report = request->reply.data()};
        ddi::KwoReportOutput output;
        functions_.deliverReport(handle_, &input, &output);
    }
}

void KwoDevice::PollReports() {
    if (identifierCount_ == 0 || !reportDeadline_.HasExpired()) {
        return;
    }
    reportDeadline_.Restart();
    PollRequest request;
    if (Failed(device_.Escape(BytesOf(request), false)) || request.count > PollRequest::kCapacity) {
        return;
    }
    RelayReports(std::span(request.identifiers.data(), request.count));
}

}  // namespace yub
