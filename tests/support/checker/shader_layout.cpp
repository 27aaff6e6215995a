/*
 * Turns the resources a program declares into the user-data entries, descriptor-table entries and
 * binding table that a root signature would otherwise give. The constructor appends each declared
 * range except shared memory to one descriptor table, with `tableWords` as the running end, and
 * for a vertex program adds a second table for its vertex buffers. The other public methods amend
 * the lists the constructor built, so they depend on its table ids, range ids and offsets.
 */
#include "tests/support/checker/shader_layout.h"

#include <algorithm>

namespace yub::test {
namespace {

using dxbc::OperandType;
using sc::UserDataEntry;
using sc::UserDataKind;

// A parent of 0 means that an entry lies in the user data itself, so table ids start at 1, which
// the descriptor table has.
constexpr uint32_t kVertexBufferTableId = 2;
// AddVertexInputs gives the first vertex and first instance the range ids 1 and 2, so ranges count
// from 3.
constexpr uint32_t kFirstRangeId = 3;

// The element size is encoded only for an entry that lies in a table; without a parent the field
// is 0. Three 8-word descriptors in a table give 7 in that field and a size of 24.
UserDataEntry Entry(UserDataKind kind, uint32_t slot, uint32_t offset, uint32_t elementWords, uint32_t count = 1,
                    uint32_t parent = 0, uint32_t rangeId = 0) {
    return {kind, UserDataEntry::kSlot(slot) | UserDataEntry::kElementDwordsMinusOne(parent ? elementWords - 1 : 0),
            offset, UserDataEntry::kSize(elementWords * count) | UserDataEntry::kParent(parent), rangeId};
}

}  // namespace

ShaderLayout::ShaderLayout(const dxbc::Program& program) {
    userData = {Entry(UserDataKind::InternalTable, 0, kInternalTable, 2),
                Entry(UserDataKind::InternalConstantTable, 0, kInternalConstantTable, 2),
                Entry(UserDataKind::Table, kDescriptorTableId, kDescriptorTable, 2)};
    for (const dxbc::ResourceDeclaration& declaration : DeclaredResources(program)) {
        if (declaration.type != OperandType::SharedMemory) {
            AddRange(declaration);
        }
    }
    if (program.type == dxbc::ProgramType::Vertex) {
        AddVertexInputs(program);
    }
}

void ShaderLayout::CallFetchShader() {
    // The table and the entry inside it go together, or `tableEntries` would name a parent that
    // the user data lacks.
    std::erase_if(userData, [](const UserDataEntry& entry) {
        return entry.kind == UserDataKind::Table && entry.Slot() == kVertexBufferTableId;
    });
    std::erase_if(tableEntries, [](const UserDataEntry& entry) { return entry.Parent() == kVertexBufferTableId; });
    userData.push_back(Entry(UserDataKind::VertexBufferTable, 0, kVertexBufferTable, 2));
    userData.push_back(Entry(UserDataKind::FetchShader, 0, kFetchShader, 2));
}

void ShaderLayout::KeepCountersInTheGlobalShare() {
    userData.push_back(Entry(UserDataKind::CounterRange, 0, kCounterRange, 1));
}

void ShaderLayout::BindBySlots() {
    std::vector<UserDataEntry> entries;
    for (const UserDataEntry& entry : tableEntries) {
        // A range takes at least one descriptor, so no two ranges share a first word and the
        // offset identifies one.
        const auto range =
            std::ranges::find_if(ranges, [&](const Range& candidate) { return candidate.firstWord == entry.offset; });
        // The vertex buffers' entry also has offset 0, like the first range, and is told apart by
        // its parent. Split entries carry range id 0, so a second call leaves them as they are.
        if (entry.Parent() != kDescriptorTableId || entry.rangeId < kFirstRangeId || range == ranges.end()) {
            entries.push_back(entry);
            continue;
        }
        // Three 8-word descriptors from register 5 at word 16 become entries for registers 5, 6
        // and 7 at words 16, 24 and 32.
        for (uint32_t i = 0; i < range->count; ++i) {
            entries.push_back(Entry(entry.kind, range->declaration.firstRegister + i,
                                    range->firstWord + i * range->wordsPerDescriptor, range->wordsPerDescriptor, 1,
                                    kDescriptorTableId));
        }
    }
    tableEntries = std::move(entries);
}

void ShaderLayout::AddRange(const dxbc::ResourceDeclaration& declaration) {
    auto [kind, table] = declaration.type == OperandType::Resource
                             ? std::pair(UserDataKind::Resource, &bindingTable.resources)
                         : declaration.type == OperandType::Uav ? std::pair(UserDataKind::Uav, &bindingTable.uavs)
                         : declaration.type == OperandType::Sampler
                             ? std::pair(UserDataKind::Sampler, &bindingTable.samplers)
                             : std::pair(UserDataKind::ConstantBuffer, &bindingTable.constantBuffers);
    // Numbered within its kind: the first resource range and the first sampler range are both 3.
    // The count must be read before the next statement raises it.
    uint32_t rangeId = kFirstRangeId + table->count;
    table->entries.at(table->count++) = {.firstRegister = declaration.firstRegister,
                                         .lastRegister = declaration.lastRegister,
                                         .space = declaration.space,
                                         .ilNumber = rangeId,
                                         .flags = kVisibleToAllStages};
    // The limit is applied before adding 1, because a range of registers 0 to 0xffffffff would
    // otherwise wrap to a count of 0; it gets 8. Registers 2 to 4 give 3. The binding table keeps
    // the declared bounds.
    Range range{declaration, std::min(declaration.lastRegister - declaration.firstRegister, kRegistersOfARange - 1) + 1,
                tableWords, kind == UserDataKind::Sampler ? 4u : 8u};
    tableEntries.push_back(Entry(kind, declaration.firstRegister, tableWords, range.wordsPerDescriptor, range.count,
                                 kDescriptorTableId, rangeId));
    tableWords += range.count * range.wordsPerDescriptor;
    ranges.push_back(range);
}

void ShaderLayout::AddVertexInputs(const dxbc::Program& program) {
    bindingTable.vertexBuffers.lastSlot = ShaderLayout::kVertexBufferSlots - 1;
    userData.push_back(Entry(UserDataKind::Table, kVertexBufferTableId, kVertexBufferTable, 2));
    userData.push_back(Entry(UserDataKind::UserValue, 0, kFirstVertex, 1, 1, 0, 1));
    userData.push_back(Entry(UserDataKind::UserValue, 1, kFirstInstance, 1, 1, 0, 2));
    // Offset 0 is in the vertex buffers' own table, so `tableWords` does not grow.
    tableEntries.push_back(
        Entry(UserDataKind::Resource, 0, 0, 4, ShaderLayout::kVertexBufferSlots, kVertexBufferTableId));
    for (const dxbc::Instruction& instruction : program.instructions) {
        if (instruction.Op() != dxbc::Opcode::DclInput || instruction.operands[0].type != OperandType::Input) {
            continue;
        }
        if (instruction.operands[0].indices.empty()) {
            throw dxbc::Error("an input declaration names no register");
        }
        uint32_t reg = instruction.operands[0].indices[0].offset;
        // A register may be declared more than once, for different components, but gets one
        // element. Register 3 is read from byte 48 of the vertex.
        if (!std::ranges::count(inputElements, reg, &InputElement::inputRegister)) {
            inputElements.push_back(
                {.inputRegister = reg, .offset = 16 * reg, .format = VertexFormat::R32G32B32A32Uint});
        }
    }
}

}  // namespace yub::test
