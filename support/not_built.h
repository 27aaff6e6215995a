#pragma once

#include <cstdint>
#include <type_traits>

namespace yub {

// What NOT_BUILT yields: the failure value of whatever the calling function returns. A status enum takes part by
// declaring `constexpr Status NotBuiltStatus(Status)` beside itself.
struct NotBuiltResult {
    template <typename T>
    constexpr operator T() const {
        if constexpr (std::is_enum_v<T>) {
            return NotBuiltStatus(T{});
        } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T> && sizeof(T) == 4) {
            return static_cast<T>(0x80004001);  // The HRESULT E_NOTIMPL.
        } else {
            return T{};
        }
    }
};

// Called on the thread that meets a NOT_BUILT. The compiler installs one that abandons the compile.
struct NotBuiltHandler {
    void (*fail)(void* context) = nullptr;
    void* context = nullptr;
};

// Returns the thread's previous handler.
NotBuiltHandler SetNotBuiltHandler(NotBuiltHandler handler);

NotBuiltResult ReportNotBuilt(const char* what);

// What the thread's last NOT_BUILT named, or null when it has met none.
const char* LastNotBuilt();

}  // namespace yub

// Stands for work that is not written yet: logs it and fails the operation.
#define NOT_BUILT(what) ::yub::ReportNotBuilt(what)
