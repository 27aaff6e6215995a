#pragma once

#include <cstdint>

#if !defined(__i386__) && !defined(__x86_64__)
#include <cfenv>
#endif

namespace yub::sc {

// Masks every floating-point exception and rounds to nearest while it lives: constant folding divides by zero and
// overflows on purpose, the application may have asked for traps, and the folds round as the GPU does, whatever
// rounding mode the application has set.
class CompileFloatEnvironment {
public:
    CompileFloatEnvironment();
    CompileFloatEnvironment(const CompileFloatEnvironment&) = delete;
    CompileFloatEnvironment& operator=(const CompileFloatEnvironment&) = delete;
    ~CompileFloatEnvironment();

private:
#if defined(__i386__) || defined(__x86_64__)
    uint16_t x87Control_;
    uint32_t sseControl_;
#else
    std::fenv_t environment_;
#endif
};

}  // namespace yub::sc
