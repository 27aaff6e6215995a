#include "compiler/core/float_environment.h"

namespace yub::sc {

#if defined(__i386__) || defined(__x86_64__)

// The control words are set directly because the Windows run time's feholdexcept leaves the SSE unit alone.
CompileFloatEnvironment::CompileFloatEnvironment() {
    constexpr uint16_t kX87Masks = 0x3F;
    constexpr uint16_t kX87Rounding = 0xC00;
    constexpr uint32_t kSseMasks = 0x1F80;
    constexpr uint32_t kSseRounding = 0x6000;
    asm volatile("fnstcw %0; stmxcsr %1" : "=m"(x87Control_), "=m"(sseControl_));
    // A rounding field of 0 rounds to nearest.
    const uint16_t x87 = (x87Control_ | kX87Masks) & ~kX87Rounding;
    const uint32_t sse = (sseControl_ | kSseMasks) & ~kSseRounding;
    asm volatile("fldcw %0; ldmxcsr %1" : : "m"(x87), "m"(sse) : "memory");
}

// A pending x87 exception would trap as soon as it is unmasked, so those are cleared first.
CompileFloatEnvironment::~CompileFloatEnvironment() {
    asm volatile("fnclex; fldcw %0; ldmxcsr %1" : : "m"(x87Control_), "m"(sseControl_) : "memory");
}

#else

CompileFloatEnvironment::CompileFloatEnvironment() {
    std::feholdexcept(&environment_);
    std::fesetround(FE_TONEAREST);
}

CompileFloatEnvironment::~CompileFloatEnvironment() {
    std::fesetenv(&environment_);
}

#endif

}  // namespace yub::sc
