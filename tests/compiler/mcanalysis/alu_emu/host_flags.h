#pragma once

#include <cfenv>
#include <cstdint>

// The host's floating-point exception flags, as FE_ values, for the tests that check the ALU model against host
// arithmetic. On Windows they are read and written in the x87 and SSE units themselves: the MinGW run time's
// fesetexceptflag overwrites the SSE unit's masks, after which an inexact result traps.

namespace yub::sc {

#ifdef _WIN32

// The SSE unit's flags are its control word's low six bits, in the order of the FE_ values.
inline uint32_t SseControlWord() {
    uint32_t control = 0;
    asm volatile("stmxcsr %0" : "=m"(control));
    return control;
}

inline void SetSseControlWord(uint32_t control) {
    asm volatile("ldmxcsr %0" : : "m"(control) : "memory");
}

using HostFlagState = int;

inline int HostFlags() {
    uint16_t x87 = 0;
    asm volatile("fnstsw %0" : "=m"(x87));
    return static_cast<int>((SseControlWord() | x87) & FE_ALL_EXCEPT);
}

inline void RaiseHostFlags(int flags) {
    SetSseControlWord(SseControlWord() | (static_cast<uint32_t>(flags) & FE_ALL_EXCEPT));
}

// What the run time's library raises in the x87 unit is kept in the SSE unit's flags.
inline HostFlagState SaveHostFlags() {
    return HostFlags();
}

inline void RestoreHostFlags(HostFlagState flags) {
    asm volatile("fnclex" : : : "memory");
    SetSseControlWord((SseControlWord() & ~uint32_t{FE_ALL_EXCEPT}) | (static_cast<uint32_t>(flags) & FE_ALL_EXCEPT));
}

inline void ClearHostFlags() {
    RestoreHostFlags(0);
}

#else

using HostFlagState = std::fexcept_t;

inline int HostFlags() {
    return std::fetestexcept(FE_ALL_EXCEPT);
}

inline void RaiseHostFlags(int flags) {
    std::feraiseexcept(flags);
}

inline HostFlagState SaveHostFlags() {
    std::fexcept_t flags;
    std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
    return flags;
}

inline void RestoreHostFlags(const HostFlagState& flags) {
    std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
}

inline void ClearHostFlags() {
    std::feclearexcept(FE_ALL_EXCEPT);
}

#endif

}  // namespace yub::sc
