/*
 * Merges the groups of opcode rows at compile time into one table indexed by opcode number, so a
 * lookup is a plain array access.
 */
#include "compiler/mc/isa/mc_op_table.h"

#include <algorithm>
#include <span>

#include "compiler/mc/isa/rows/memory_rows.h"
#include "compiler/mc/isa/rows/pseudo_rows.h"
#include "compiler/mc/isa/rows/scalar_rows.h"
#include "compiler/mc/isa/rows/typed_buffer_rows.h"
#include "compiler/mc/isa/rows/vector_rows.h"

namespace yub::sc {
namespace {

constexpr std::array<McOpInfo, kMcOpCount> GatherRows() {
    using namespace rows;
    const std::span<const Row> groups[] = {kMemoryRows, kPseudoRows, kScalarRows, kTypedBufferRows, kVectorRows};
    std::array<McOpInfo, kMcOpCount> table;
    for (std::span<const Row> group : groups) {
        for (const Row& row : group) {
            // The opcode picks the slot, so rows may stand in any order, but a second row for an
            // opcode would replace the first.
            table[static_cast<uint32_t>(row.info.opcode)] = row.info;
        }
    }
    return table;
}

static_assert(std::ranges::none_of(GatherRows(), [](const McOpInfo& row) { return *row.mnemonic == 0; }),
              "An opcode has no row");

}  // namespace

constinit const std::array<McOpInfo, kMcOpCount> McOpcodeTable = GatherRows();

}  // namespace yub::sc
