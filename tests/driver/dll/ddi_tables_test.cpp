/*
 * Opens the driver on each adapter model and compares the indices of the null slots in its tables
 * with the indices expected for that table. A table is viewed as a plain array of pointers, so a
 * slot is known by its position and not by its member's name. The presentation table alone has a
 * non-empty expected list, built from member offsets.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/ddi/tables/presentation_table.h"
#include "platform/registry_control.h"
#include "sim/runtime/runtime.h"

// Every table that the driver hands the runtime, walked slot by slot on every adapter: each slot holds an entry, but
// for the slots that the presentation table leaves unused.
namespace yub {
namespace {

// Indices come back in ascending order, which the vector comparisons below depend on. The cast
// needs source and array of equal size, so a table must be a whole number of pointers: 64 bytes
// make 8 slots where a pointer takes 8.
template <typename Table>
std::vector<size_t> EmptySlots(const Table& table) {
    static_assert(sizeof(Table) % sizeof(void*) == 0);
    const auto slots = std::bit_cast<std::array<void*, sizeof(Table) / sizeof(void*)>>(table);
    std::vector<size_t> empty;
    for (size_t slot = 0; slot < slots.size(); ++slot) {
        if (slots[slot] == nullptr) {
            empty.push_back(slot);
        }
    }
    return empty;
}

class DdiTables : public testing::TestWithParam<sim::AdapterModel> {
protected:
    // The body runs after runtime_ is constructed but before the test opens an adapter.
    DdiTables() { platform::ClearRegistry(); }

    sim::Runtime runtime_;
};

INSTANTIATE_TEST_SUITE_P(, DdiTables, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(DdiTables, EverySlotOfEveryTableHoldsAnEntry) {
    sim::RuntimeAdapter adapter(GetParam());
    ASSERT_EQ(adapter.Open(runtime_.OpenAdapterEntry()), kOk);
    const sim::DriverTables& tables = adapter.Tables();
    EXPECT_EQ(EmptySlots(tables.adapter), std::vector<size_t>{}) << "adapter";
    EXPECT_EQ(EmptySlots(tables.device), std::vector<size_t>{}) << "device";
    for (size_t type = 0; type < tables.commandLists.size(); ++type) {
        EXPECT_EQ(EmptySlots(tables.commandLists[type]), std::vector<size_t>{}) << "command list type " << type;
    }
    EXPECT_EQ(EmptySlots(tables.queue), std::vector<size_t>{}) << "queue";
    using ddi::PresentationTable;
    std::vector<size_t> unused;
    auto slot = [](size_t offset) { return offset / sizeof(void*); };
    // Entries must stay in ascending offset order to match the scan. With 8-byte pointers, offset
    // 104 and count 4 give slots 13 to 16.
    for (const auto& [offset, count] : {std::pair{offsetof(PresentationTable, unused0), size_t{1}},
                                        {offsetof(PresentationTable, unused6), 1},
                                        {offsetof(PresentationTable, unused8), 1},
                                        {offsetof(PresentationTable, unused13), 4},
                                        {offsetof(PresentationTable, unused18), 3}}) {
        for (size_t i = 0; i < count; ++i) {
            unused.push_back(slot(offset) + i);
        }
    }
    // Equality works both ways: a null slot outside the list fails, and so does a listed slot that
    // holds an entry.
    EXPECT_EQ(EmptySlots(tables.presentation), unused) << "presentation";
    adapter.Close();
}

}  // namespace
}  // namespace yub
