#pragma once

#include <bitset>
#include <cstdint>

#include "compiler/core/option.h"

namespace yub::sc {

struct ScOptionBits;

class OptionSet {
public:
    bool Test(Option option) const { return bits_[static_cast<uint16_t>(option)]; }
    void Set(Option option, bool on) { bits_[static_cast<uint16_t>(option)] = on; }

private:
    std::bitset<kOptionCount> bits_;
};

// How readily an IF is turned into selects.
enum class IfConversionMode : uint32_t { Guaranteed = 0, Heuristic = 1, HeuristicOgl = 2, Always = 3 };

// What the client asks of one compile.
struct CompileOptions {
    uint32_t level = 2;
    OptionSet enabled;
    IfConversionMode ifConversion = IfConversionMode::Heuristic;
};

// The options that a chip generation supports.
OptionSet ChipOptions(uint32_t generation);
// The options that an optimisation level enables by itself.
OptionSet LevelOptions(uint32_t level, uint32_t generation);
CompileOptions ResolveClientOptions(const ScOptionBits& bits, uint32_t generation);

}  // namespace yub::sc
