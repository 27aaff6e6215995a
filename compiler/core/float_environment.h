#pragma once

#include <cstdint>

#if !defined(__i386__) && !defined(__x86_64__)
#include <cfenv>
#endif

namespace yub::sc {

// Masks every floating-point exception while it lives: constant folding divides by zero and overflows on purpose, and
// the application may have asked for traps.
class MaskedFloatExceptions {
public:
    MaskedFloatExceptions();
    MaskedFloatExceptions(const MaskedFloatExceptions&) = delete;
    MaskedFloatExceptions& operator=(const MaskedFloatExceptions&) = delete;
    ~MaskedFloatExceptions();

private:
#if defined(__i386__) || defined(__x86_64__)
    uint16_t x87Control_;
    uint32_t sseControl_;
#else
    std::fenv_t environment_;
#endif
};

}  // namespace yub::sc
