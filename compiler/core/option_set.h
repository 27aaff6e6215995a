#pragma once

#include <bitset>
#include <cstdint>
#include <span>
#include <string_view>

#include "compiler/core/option.h"

namespace yub::sc {

struct ScOptionBits;

class OptionSet {
public:
    bool Test(Option option) const { return bits_[static_cast<uint16_t>(option)]; }
    void Set(Option option, bool on) { bits_[static_cast<uint16_t>(option)] = on; }
    void Add(const OptionSet& other) { bits_ |= other.bits_; }
    void Remove(const OptionSet& other) { bits_ &= ~other.bits_; }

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
// Options in `notByLevel` are left to the client's bits: no level enables them.
CompileOptions ResolveClientOptions(const ScOptionBits& bits, uint32_t generation, const OptionSet& notByLevel = {});

// Which side of the lowering to machine code a pass works on.
enum class PassPart : uint8_t { MiddleEnd, BackEnd };

// An option that switches an optimisation on: every one that a level above 0 enables, and those passes that only a
// client's request enables. A compile with the option on and its pass not built fails where it meets the pass.
struct PassRow {
    Option option;
    std::string_view name;  // The enumerator's.
    PassPart part;
    bool built;
};

std::span<const PassRow> PassRows();
// Null for an option that switches no optimisation on.
const PassRow* FindPassRow(Option option);
const PassRow* FindPassRow(std::string_view name);

// Options a tool changes for every compile of a compiler once the client's switches are settled: first those of
// `off` go off, then those of `on` come on. Those of `supported` count as supported by the chip, so that a pass that
// no generation switches on still runs when it is asked for.
struct OptionOverrides {
    OptionSet off;
    OptionSet on;
    OptionSet supported;
};

}  // namespace yub::sc
