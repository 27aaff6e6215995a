/*
 * Builds the tables that describe a stage's interface to the client, from two sources. Lists of
 * interface slots become rows through Fill, which aborts the compile when a table is full; pixel
 * inputs and vertex outputs are then sorted by usage, while vertex inputs and geometry outputs
 * keep the order of their slots. Records of element accesses go through BuildUsage, which merges
 * them into one component mask per point and register.
 */
#include "compiler/lower/layout/interface_tables.h"

#include <bit>

#include "compiler/containers/keyed_multimap.h"
#include "compiler/core/compiler.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

constexpr uint32_t kAllComponents = 0xF;

uint8_t Byte(uint32_t value) {
    return static_cast<uint8_t>(value);
}

// Rewrites the table from its start. The count is reset before makeRow first runs, so a makeRow
// that needs the earlier rows must work from a copy.
template <typename Row, typename MakeRow>
void Fill(ScCompiler& compiler, ScTable<Row, kMaxInterfaceRows>& table, InterfaceSlots slots, MakeRow makeRow) {
    table.count = 0;
    for (const InterfaceSlot& slot : slots) {
        if (!table.Append(makeRow(slot))) {
            compiler.Abort(ScStatus::TooManyInputs);
        }
    }
}

// Stable, and without the memory that the library's stable sort asks for.
template <typename Row>
void SortByUsage(std::span<Row> rows) {
    const auto key = [](const Row& row) { return std::pair(row.usage, row.usageIndex); };
    for (auto row = rows.begin(); row != rows.end(); ++row) {
        // An insertion sort in place: the rows before `row` are in order, and the rotation moves
        // `row` behind the last one whose key is not greater. Keys 1, 3, 2 become 1, 2, 3, and
        // rows with equal keys keep their order.
        std::rotate(std::ranges::upper_bound(rows.begin(), row, key(*row), {}, key), row, row + 1);
    }
}

ScOutputSlot OutputRow(const InterfaceSlot& slot) {
    return {.usage = slot.usage,
            .usageIndex = Byte(slot.usageIndex),
            .outputRegister = Byte(slot.reg),
            .halfPrecision = slot.halfPrecision,
            .packed = slot.packed,
            .packedUsageIndex = Byte(slot.packed ? slot.packedUsageIndex : 0)};
}

template <uint32_t Capacity>
void BuildUsage(const KeyedMultimap& records, ElementAccess access, ScElementUsage<Capacity>& out) {
    std::array<std::array<uint8_t, kMaxInterfaceRows>, kMaxInterfaceRows> masks{};
    out.count = 0;
    out.dynamic = false;
    for (const auto& [instId, record] : records) {
        if (!record.marked || record.kind != static_cast<uint32_t>(access)) {
            continue;
        }
        // A patch constant has no point, so its record holds the register in `first`, and it is
        // filed under point 0. For the other kinds `first` is the point and `second` the register.
        const bool ofPatch = access == ElementAccess::PatchConstant;
        const uint32_t point = ofPatch ? 0 : record.first;
        const uint32_t reg = ofPatch ? record.first : record.second;
        // An access that cannot be pinned to a table element only sets `dynamic` and adds no row.
        // The range test also keeps the indexing of `masks` within bounds.
        if (record.aboveLimit || std::max(point, reg) >= kMaxInterfaceRows) {
            out.dynamic = true;
        } else {
            masks[point][reg] |= Byte(record.value & kAllComponents);
        }
    }
    // Rows come out by point, then by register, however the records were ordered. Masks 0b0001 and
    // 0b0100 for the same element make one row with 0b0101. The byte counters need
    // kMaxInterfaceRows to stay below 256, or the loops would not end.
    for (uint8_t point = 0; point < kMaxInterfaceRows; ++point) {
        for (uint8_t reg = 0; reg < kMaxInterfaceRows; ++reg) {
            if (masks[point][reg]) {
                out.Append({point, reg, masks[point][reg]});
            }
        }
    }
}

}  // namespace

void BuildPixelInputTable(ScCompiler& compiler, InterfaceSlots inputs, ScPixelOutput& out) {
    Fill(compiler, out.inputs, inputs, [](const InterfaceSlot& slot) {
        // The rasteriser's shading mode decides for colours.
        const bool isColour = slot.usage == InterfaceUsage::Colour || slot.usage == InterfaceUsage::BackColour;
        return ScPixelInput{.usage = slot.usage,
                            .usageIndex = Byte(slot.usageIndex),
                            .componentMask = Byte(slot.componentMask & kAllComponents),
                            .inputRegister = Byte(slot.reg),
                            .defaultValue = Byte(slot.defaultValue),
                            .flatShaded = slot.flatShaded || isColour,
                            .linear = slot.linear,
                            .halfPrecision = slot.halfPrecision,
                            .packed = slot.packed,
                            .packedUsageIndex = Byte(slot.packed ? slot.packedUsageIndex : 0),
                            .memorySlot = Byte(slot.memorySlot)};
    });
    SortByUsage(out.inputs.Rows());
}

void BuildVertexInputTable(ScCompiler& compiler, InterfaceSlots inputs, ScVertexOutput& out) {
    // Copied because Fill overwrites the rows that the lambda looks up. With 3 rows given, a slot
    // of index 1 takes the usage and index of row 1, while one of index 5 keeps its own.
    const auto given = out.inputs;
    Fill(compiler, out.inputs, inputs, [&](const InterfaceSlot& slot) {
        const uint32_t mask = slot.componentMask & kAllComponents;
        const bool renamed = slot.usageIndex < given.count;
        return ScVertexInput{.usage = renamed ? given.rows[slot.usageIndex].usage : slot.usage,
                             .usageIndex = renamed ? given.rows[slot.usageIndex].usageIndex : Byte(slot.usageIndex),
                             .componentMask = Byte(mask),
                             .inputRegister = Byte(slot.reg),
                             .lastComponent = Byte(std::bit_width(mask >> 1))};
    });
}

uint32_t VertexInputRegisterEnd(InterfaceSlots inputs) {
    uint32_t end = 0;
    for (const InterfaceSlot& slot : inputs) {
        // Each component has a register of its own, and gaps below the highest one count: register
        // 4 with mask 0b0101 ends at 7. An empty mask adds nothing to its register.
        end = std::max(end, slot.reg + static_cast<uint32_t>(std::bit_width(slot.componentMask & kAllComponents)));
    }
    return end;
}

void BuildVertexOutputTable(ScCompiler& compiler, InterfaceSlots outputs, ScVertexOutput& out) {
    const bool inMemory = compiler.Target().ParametersInMemory();
    uint32_t lastMemorySlot = 0;
    Fill(compiler, out.outputs, outputs, [&](const InterfaceSlot& slot) {
        ScOutputSlot row = OutputRow(slot);
        row.memorySlot = Byte(inMemory ? slot.memorySlot : 0);
        lastMemorySlot = std::max(lastMemorySlot, slot.memorySlot);
        return row;
    });
    // In memory the extent counts, not the number of rows: slots 0, 2 and 2 give 3, and an empty
    // list still gives 1. Fill must have run, since its lambda finds the highest slot.
    out.outputSlotCount = inMemory ? lastMemorySlot + 1 : out.outputs.count;
    SortByUsage(out.outputs.Rows());
}

void BuildGeometryOutputTable(ScCompiler& compiler, InterfaceSlots outputs, ScGeometryOutput& out) {
    Fill(compiler, out.outputs, outputs, OutputRow);
}

void BuildPatchUsage(const KeyedMultimap& records, ScDomainOutput& out) {
    BuildUsage(records, ElementAccess::PatchConstant, out.patchUsage);
}

void BuildPointUsage(const KeyedMultimap& records, ElementAccess access, ScPointUsage& out) {
    BuildUsage(records, access, out);
}

}  // namespace yub::sc
