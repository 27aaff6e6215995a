/*
 * Asks CPUID for the vendor text and packs three registers into twelve characters.
 */
#include <cstring>

#include "platform/cpu.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace yub::platform {

std::array<char, 12> CpuVendor() {
    std::array<char, 12> vendor{};
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __get_cpuid(0, &eax, &ebx, &ecx, &edx);
    // The text runs through EBX, EDX and then ECX, four characters each.
    const unsigned words[] = {ebx, edx, ecx};
    std::memcpy(vendor.data(), words, vendor.size());
#endif
    return vendor;
}

}  // namespace yub::platform
