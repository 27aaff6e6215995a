#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/ddi/hresult.h"

namespace yub::sim {

// The callbacks that have a result.
enum class Callback {
    QueryAdapterInfo,
    Escape,
    Allocate,
    Deallocate,
    Lock,
    Unlock,
    SetPriority,
    QueryResidency,
    Offer,
    Reclaim,
    MakeResident,
    Evict,
    CreatePagingQueue,
    DestroyPagingQueue,
    ReserveGpuAddress,
    MapGpuAddress,
    FreeGpuAddress,
    UpdateGpuAddresses,
    CreateContext,
    CreateVirtualContext,
    DestroyContext,
    Render,
    SubmitCommand,
    Present,
    PresentList,
    SetDisplayMode,
    CreateSemaphore,
    CreateMonitoredFence,
    DestroySyncObject,
    WaitForSemaphores,
    SignalSemaphores,
    WaitFromCpu,
    WaitFromGpu,
    SignalFromGpu,
};

// Decides which of the driver's calls the runtime refuses. Any thread may use it.
class CallbackFaults {
public:
    // What a refused call answers. The driver has no such code of its own.
    static constexpr HResult kRefused = static_cast<HResult>(0x887A0005);

    // Each replaces the order before it. The next call is the 0th.
    void FailNth(uint64_t nth, std::optional<Callback> only = std::nullopt) { Set({only, nth, 1}); }
    // Refuses `count` calls in a row from the nth on.
    void FailRun(uint64_t nth, uint64_t count, std::optional<Callback> only = std::nullopt) { Set({only, nth, count}); }
    void FailEvery(Callback callback) { Set({callback, 0, UINT64_MAX}); }
    void Clear() { Set({}); }

    // The last callback refused since the order was given.
    std::optional<Callback> Refused() const {
        std::scoped_lock lock(mutex_);
        return order_.refused;
    }

    // Counts a call.
    bool Refuses(Callback callback) {
        std::scoped_lock lock(mutex_);
        if (order_.callsToFail == 0 || order_.only.value_or(callback) != callback) {
            return false;
        }
        if (order_.callsToPass > 0) {
            --order_.callsToPass;
            return false;
        }
        --order_.callsToFail;
        order_.refused = callback;
        return true;
    }

private:
    struct Order {
        std::optional<Callback> only;
        uint64_t callsToPass = 0;
        uint64_t callsToFail = 0;
        std::optional<Callback> refused;
    };

    void Set(const Order& order) {
        std::scoped_lock lock(mutex_);
        order_ = order;
    }

    mutable std::mutex mutex_;
    Order order_;
};

}  // namespace yub::sim
