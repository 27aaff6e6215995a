#include "driver/memory/pools/upload_buffer_pool.h"

#include <cstring>

#include "driver/core/log/debug_log.h"
#include "driver/memory/va_space.h"

namespace yub {
namespace {

constexpr int kPollsBeforeGrowing = 2000;
constexpr size_t kMaxBuffers = 512;
constexpr uint32_t kWaitForUploadBuffer = 0;

}  // namespace

std::span<std::byte> UploadBufferPool::Acquire(uint32_t size) {
    Buffer buffer = TakeIdleBuffer();
    if (!buffer.memory || buffer.bytes.size() != size) {
        buffer = {};
        buffer = CreateBuffer(size);
    }
    // Out of memory: an old buffer will do, if it is large enough and the GPU can finish with it.
    if (!buffer.memory && !buffers_.Empty() && buffers_.Front().bytes.size() >= size &&
        !buffers_.Front().memory->FlushIfRecording(false)) {
        buffers_.Front().memory->Wait();
        buffer = TakeOldest();
    }
    return buffer.memory && buffers_.Append(std::move(buffer)) ? buffers_.Back().bytes : std::span<std::byte>();
}

// The oldest buffer once the GPU is done with it, after the idle ones beyond the keep count have gone. At the keep
// count the pool waits for the oldest, for up to about two seconds while it may still grow, and for as long as it
// takes once it holds the most buffers it may.
UploadBufferPool::Buffer UploadBufferPool::TakeIdleBuffer() {
    if (keepCount_ == kNeverReuse || buffers_.Empty()) {
        return {};
    }
    auto oldestIsIdle = [&] { return !buffers_.Empty() && !buffers_.Front().memory->IsBusy(); };
    Buffer buffer = oldestIsIdle() ? TakeOldest() : Buffer{};
    while (buffers_.Count() >= keepCount_ && oldestIsIdle()) {
        TakeOldest();
    }
    if (buffer.memory || buffers_.Count() < keepCount_ || buffers_.Empty()) {
        return buffer;
    }
    DbgLog(LogEvent::VMWait, kWaitForUploadBuffer);
    for (int poll = 0; !oldestIsIdle() && (poll < kPollsBeforeGrowing || buffers_.Count() >= kMaxBuffers); ++poll) {
        platform::SleepMs(1);
    }
    return oldestIsIdle() ? TakeOldest() : Buffer{};
}

UploadBufferPool::Buffer UploadBufferPool::TakeOldest() {
    RunFreeBatch(buffers_.Front());
    return buffers_.Pop();
}

UploadBufferPool::Buffer UploadBufferPool::CreateBuffer(uint32_t size) {
    bool holdsBatches = kind_ == Kind::FreeBatches;
    GpuMemoryPtr memory = CreateObjectByType(
        manager_, {.size = size,
                   .alignment = ddi::kPageSize,
                   .options = {MemoryOption::CpuAccess, MemoryOption::NoSubAllocation,
                               holdsBatches ? MemoryOption::FreeBatches : MemoryOption::Commands},
                   .purpose = MemoryPurpose::Commands,
                   .segments = holdsBatches ? SegmentList{Segment::SystemCached}
                                            : SegmentList{Segment::SystemUncached, Segment::LocalVisible}});
    std::byte* address = memory ? memory->Map(kMapPersistently) : nullptr;
    if (!address) {
        return {};
    }
    std::memset(address, 0, holdsBatches ? std::min<size_t>(size, sizeof(uint64_t)) : 0);
    return {std::move(memory), {address, size}};
}

void UploadBufferPool::RunFreeBatch(const Buffer& buffer) {
    if (kind_ != Kind::FreeBatches || buffer.bytes.size() < sizeof(uint64_t)) {
        return;
    }
    auto* count = reinterpret_cast<uint64_t*>(buffer.bytes.data());
    // A count beyond the buffer would send the space memory that holds no batch.
    const size_t room = (buffer.bytes.size() - sizeof(uint64_t)) / sizeof(VaDeferredFree);
    std::span entries(reinterpret_cast<const VaDeferredFree*>(count + 1),
                      static_cast<size_t>(std::min<uint64_t>(std::exchange(*count, 0), room)));
    if (VaSpace* space = manager_.InteropSpace()) {
        space->FreeBatch(entries);
    }
}

// A batch names addresses that the work which used the buffer may still read: it is only carried out once the GPU
// has finished with that work, so a buffer of batches that is still in use stays in the pool.
void UploadBufferPool::Trim() {
    auto isInUse = [&](const Buffer& buffer) {
        return kind_ == Kind::FreeBatches && (buffer.memory->IsBusy() || buffer.memory->FlushIfRecording(false));
    };
    while (buffers_.Count() > 1 && !isInUse(buffers_.Front())) {
        TakeOldest();
    }
    if (!buffers_.Empty() && !isInUse(buffers_.Back())) {
        RunFreeBatch(buffers_.Back());
    }
}

}  // namespace yub
