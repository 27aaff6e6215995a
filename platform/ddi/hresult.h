#pragma once

#include <cstdint>

// The calling convention of everything that the runtime calls or is called through: the callee removes its arguments.
#if defined(_WIN32)
#define YUB_DDI_CALL __stdcall
#else
#define YUB_DDI_CALL
#endif

namespace yub::ddi {

// The runtime's result code. Negative values are failures.
using HResult = int32_t;

constexpr HResult kOk = 0;                                          // S_OK
constexpr HResult kFalse = 1;                                       // S_FALSE
constexpr HResult kPending = static_cast<HResult>(0x8000000A);      // E_PENDING
constexpr HResult kNotImpl = static_cast<HResult>(0x80004001);      // E_NOTIMPL
constexpr HResult kNoInterface = static_cast<HResult>(0x80004002);  // E_NOINTERFACE
constexpr HResult kFail = static_cast<HResult>(0x80004005);         // E_FAIL
constexpr HResult kUnexpected = static_cast<HResult>(0x8000FFFF);   // E_UNEXPECTED
constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000E);  // E_OUTOFMEMORY
constexpr HResult kInvalidArg = static_cast<HResult>(0x80070057);   // E_INVALIDARG
// A list longer than the caller's room.
constexpr HResult kMoreData = static_cast<HResult>(0x887A0003);

constexpr bool Succeeded(HResult result) {
    return result >= 0;
}

constexpr bool Failed(HResult result) {
    return result < 0;
}

}  // namespace yub::ddi

namespace yub {

// The whole driver speaks in these.
using ddi::Failed;
using ddi::HResult;
using ddi::kFail;
using ddi::kFalse;
using ddi::kInvalidArg;
using ddi::kNoInterface;
using ddi::kNotImpl;
using ddi::kOk;
using ddi::kOutOfMemory;
using ddi::kPending;
using ddi::kUnexpected;
using ddi::Succeeded;

}  // namespace yub

// Passes a failing HResult on to the caller.
#define YUB_RETURN_IF_FAILED(...)                                                     \
    do {                                                                              \
        if (const ::yub::HResult failure_ = (__VA_ARGS__); ::yub::Failed(failure_)) { \
            return failure_;                                                          \
        }                                                                             \
    } while (false)
