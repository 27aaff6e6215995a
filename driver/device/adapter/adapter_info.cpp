/*
 * Asks the kernel-mode driver, through the runtime's callback, how many GPUs there are and then
 * for two sets of records, one entry per GPU in each. The header is fetched first because its
 * count sizes both later replies.
 */
#include "driver/device/adapter/adapter_info.h"

#include <cstring>

namespace yub {
namespace {

// A reply is a header followed by the records, so the buffer has room for both and the copy starts
// behind the header.
template <typename Record>
HResult QueryRecords(auto query, uint32_t count, HeapVector<Record>& records) {
    HeapVector<std::byte> reply;
    if (!reply.Resize(sizeof(ddi::AdapterInfoHeader) + count * sizeof(Record)) || !records.Resize(count)) {
        return kOutOfMemory;
    }
    YUB_RETURN_IF_FAILED(query(reply.data(), reply.size()));
    std::memcpy(records.data(), &reply[sizeof(ddi::AdapterInfoHeader)], count * sizeof(Record));
    return kOk;
}

}  // namespace

HResult AdapterInfo::Query(ddi::RuntimeAdapterHandle adapter, const ddi::AdapterCallbacks& callbacks) {
    auto query = [&](void* data, size_t size) {
        const ddi::QueryAdapterInfoArgs args = {data, static_cast<uint32_t>(size)};
        return callbacks.queryAdapterInfo(adapter, &args);
    };

    ddi::AdapterInfoHeader header{};
    YUB_RETURN_IF_FAILED(query(&header, sizeof header));
    // A count of zero is taken as one, so index 0, the default of Gpu and Caps, exists after a
    // successful query.
    const uint32_t count = std::max(header.gpuCount, 1u);
    if (count > ddi::kMaxGpus) {
        return kFail;
    }
    YUB_RETURN_IF_FAILED(QueryRecords(query, count, gpus_));
    return QueryRecords(query, count, caps_);
}

uint64_t AdapterInfo::VideoMemoryBytes() const {
    const uint64_t sum = Caps().visibleMemoryBytes.Value() + Caps().invisibleMemoryBytes.Value();
    return sum != 0 ? sum : Gpu().memoryBytes;
}

}  // namespace yub
