/*
 * Gives discarded memory a fresh place by moving `base_` one step on within a chunk, or to the
 * start of another chunk when the current one is used up. Advance takes the step and either
 * returns it or applies it itself; ApplyAdvance makes it the memory that commands see and queues
 * the chunk left behind. NextChunk takes chunks from that queue again once they are idle, so steps
 * have to be applied in the order in which they were taken.
 */
#include "driver/memory/ring_buffer.h"

#include "driver/core/log/debug_log.h"
#include "support/align.h"

namespace yub {

using Option = RingAdvance::Option;

HResult GpuRingBuffer::Initialize(const GpuCreateDesc& desc) {
    const DriverSettings& settings = manager_.Settings();
    // A size of 100 with an alignment of 64 gives steps of 128 bytes; an alignment of 0 counts as
    // 1.
    step_ = AlignUp(desc.size, std::max(desc.alignment, 1u));
    chunkDesc_ = desc;
    chunkDesc_.options.Clear({MemoryOption::Ring, MemoryOption::FixedSize});
    chunkDesc_.privateBytes = {};
    // A chunk is enlarged only when at least two steps fit; otherwise it keeps the requested size
    // and each step needs another chunk.
    if (desc.options.Has(MemoryOption::FixedSize) && 2 * step_ <= settings.constantRingSize) {
        chunkDesc_.size = settings.constantRingSize;
    }
    uint64_t budget = desc.options.Has(MemoryOption::LargeRingBudget) ? settings.largeRingBudget : settings.ringBudget;
    // The first chunk is made without a look at the budget, so the budget covers at least one;
    // CreateChunk's subtraction would wrap otherwise.
    budget_ = std::max(budget, chunkDesc_.size);
    current_ = base_ = {CreateChunk()};
    return current_.allocation ? kOk : kOutOfMemory;
}

GpuMemoryObject* GpuRingBuffer::CreateChunk() {
    GpuMemoryPtr chunk = CreateObjectByType(manager_, chunkDesc_);
    if (!chunk || !chunks_.PushBack(std::move(chunk))) {
        return nullptr;
    }
    budget_ -= chunkDesc_.size;
    return chunks_.Back().get();
}

bool GpuRingBuffer::IsBusy() const {
    // A step taken but not yet applied counts as busy, whatever the GPU does.
    return current_.allocation != base_.allocation || current_.offset != base_.offset || Target().IsBusy();
}

std::byte* GpuRingBuffer::Map(MapFlags flags) {
    if (flags.Has(MapFlag::Discard)) {
        RingAdvance advance;
        std::byte* address = MapDiscarding(flags, advance);
        ApplyAdvance(advance);
        return address;
    }
    std::byte* chunk = base_.allocation->Map(flags);
    return chunk ? chunk + base_.offset : nullptr;
}

std::byte* GpuRingBuffer::MapDiscarding(MapFlags flags, RingAdvance& advance) {
    FlagSet<Option> options = Option::MayReuse;
    options.Set(Option::MayWait, !flags.Has(MapFlag::DoNotWait));
    return Advance(&advance, options) ? Map({MapFlag::NoOverwrite, MapFlag::Unsynchronized}) : nullptr;
}

bool GpuRingBuffer::Advance(RingAdvance* result, FlagSet<Option> options) {
    // Idle memory is kept: the result is true and `*result` stays as the caller left it.
    if (options.Has(Option::OnlyIfBusy) && !IsBusy()) {
        return true;
    }
    FlagSet<Warning> warnings;
    // The next step must fit whole: with chunks of 256 and steps of 64, offset 128 leads to 192,
    // but from 192 the sum is 320 and another chunk is needed.
    RingAdvance next = base_.offset + 2 * step_ <= chunkDesc_.size ? RingAdvance{base_.allocation, base_.offset + step_}
                                                                   : RingAdvance{NextChunk(options, warnings)};
    if (next.allocation) {
        base_ = next;
    } else if (options.Has(Option::MayWait)) {
        // `base_` stays where it is and serves again after the wait; the empty `next` makes
        // ApplyAdvance do nothing.
        Wait();
    } else {
        warnings.Set(Warning::GaveUp);
    }
    if (result) {
        *result = next;
    } else {
        ApplyAdvance(next);
    }
    if (!warnings.Empty()) {
        DbgLog(LogEvent::RenameWarning, warnings.Bits(), chunks_.size(), chunkDesc_.size, this);
    }
    return !warnings.Has(Warning::GaveUp);
}

// The oldest retired chunk if it is idle, else a new one, else the oldest after a wait.
GpuMemoryObject* GpuRingBuffer::NextChunk(FlagSet<Option> options, FlagSet<Warning>& warnings) {
    LockGuard guard(retiredLock_);
    if (!retired_.Empty() && !retired_.Front()->IsBusy()) {
        return retired_.Pop();
    }
    warnings.Set(Warning::NothingRetired, options.Has(Option::MayReuse) && chunks_.size() > 1 && retired_.Empty());
    if (budget_ < chunkDesc_.size) {
        warnings.Set(Warning::OverBudget);
    } else if (GpuMemoryObject* chunk = CreateChunk()) {
        return chunk;
    } else {
        warnings.Set(Warning::CreationFailed);
    }
    GpuMemoryObject* oldest = options.Has(Option::MayWait) ? retired_.Pop() : nullptr;
    // The wait happens outside the lock, so that ApplyAdvance can go on queuing chunks meanwhile.
    guard.Leave();
    if (oldest) {
        warnings.Set(Warning::Waited);
        oldest->Wait();
    }
    return oldest;
}

void GpuRingBuffer::ApplyAdvance(const RingAdvance& advance) {
    if (!advance.allocation) {
        return;
    }
    // A step within one chunk retires nothing, since commands still refer to that chunk.
    if (GpuMemoryObject* previous = std::exchange(current_, advance).allocation; previous != advance.allocation) {
        // A chunk that cannot be queued is only lost to reuse.
        LockGuard guard(retiredLock_);
        std::ignore = retired_.Append(std::move(previous));
    }
}

std::byte* AdvanceAndMap(GpuMemoryObject& object, MapFlags flags, RingAdvance* advance) {
    const bool mayWait = !flags.Has(MapFlag::FlushOnly) && !flags.Has(MapFlag::DoNotWait);
    FlagSet<Option> options = flags.Has(MapFlag::DoNotWait) ? Option::MayReuse : Option::OnlyIfBusy;
    options.Set(Option::MayWait, mayWait);
    if (!object.Advance(advance, options)) {
        return nullptr;
    }
    // Discard has to go, or a ring's Map would take a second step on top of the one above.
    MapFlags mapFlags = flags.Without(MapFlag::NoOverwrite).Without(MapFlag::Discard).Without(MapFlag::FlushOnly);
    mapFlags.Set(MapFlag::NoOverwrite, !flags.Has(MapFlag::Transient));
    mapFlags.Set(MapFlag::Unsynchronized);
    mapFlags.Set(MapFlag::FlushOnly, !mayWait);
    std::byte* address = object.Map(mapFlags);
    // A map that may wait is tried once more when the memory is idle; a map that fails then, such as one that the
    // kernel-mode driver refuses, would fail for ever.
    if (!address && mayWait) {
        object.Wait();
        address = object.Map(mapFlags);
    }
    return address;
}

}  // namespace yub
