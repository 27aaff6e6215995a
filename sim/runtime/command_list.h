#pragma once

#include <memory>
#include <vector>

#include "platform/ddi/records/command_lists.h"
#include "platform/ddi/tables/command_list_table.h"
#include "sim/runtime/runtime.h"

namespace yub::sim {

// A command list of the simulated runtime: the storage of the driver's object, the table that the driver chose for
// it and the errors it reported. One thread at a time uses it, as the runtime's rule says.
class RuntimeCommandList {
public:
    static RuntimeCommandList& From(ddi::RuntimeCommandListHandle handle) {
        return *static_cast<RuntimeCommandList*>(handle.pointer);
    }

    explicit RuntimeCommandList(RuntimeDevice& device) : device_(device) {}
    ~RuntimeCommandList() { Destroy(); }
    RuntimeCommandList(const RuntimeCommandList&) = delete;
    RuntimeCommandList& operator=(const RuntimeCommandList&) = delete;

    HResult Create(ddi::CommandAllocatorHandle allocator, ddi::CommandListType type, uint32_t queueFlags,
                   uint32_t nodeMask = 1, uint32_t flags = 0);
    void Destroy();

    // Calls an entry of the list's table: list.Call(&ddi::CommandListTable::draw, 3, 1, 0, 0).
    template <typename Entry, typename... Args>
    void Call(Entry ddi::CommandListTable::*entry, Args... args) const {
        (table_->*entry)(Handle(), args...);
    }

    ddi::CommandListHandle Handle() const { return {const_cast<void**>(&storage_)}; }
    // Null until the driver has chosen one.
    const ddi::CommandListTable* Table() const { return table_; }
    bool Exists() const { return created_; }

    std::vector<HResult> TakeErrors() { return std::exchange(errors_, {}); }
    void ReportError(HResult error) { errors_.push_back(error); }
    void SetTable(ddi::RuntimeTableHandle table) { table_ = static_cast<const ddi::CommandListTable*>(table.pointer); }

private:
    RuntimeDevice& device_;
    void* storage_ = nullptr;
    const ddi::CommandListTable* table_ = nullptr;
    bool created_ = false;
    std::vector<HResult> errors_;
};

}  // namespace yub::sim
