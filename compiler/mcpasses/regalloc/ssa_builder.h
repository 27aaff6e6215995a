#pragma once

// Puts chosen values of a machine function into single-assignment form. The caller makes a record for each value,
// links to it every operand that reads or writes the value, and lists its definitions and uses; the builder places
// phis where definitions meet, and points every use at the definition that reaches it.

#include <tuple>

#include "compiler/containers/arena_std.h"
#include "compiler/mc/func.h"

namespace yub::sc {

class ScCompiler;

struct McSsaValue : McAnnotation {
    McSsaValue(Arena& arena, int32_t reg, McOperandKind kind, int32_t location, uint32_t id);

    ArenaVector<McOperand*> stack;  // The definition that reaches the point of the renaming walk is on top.
    McOperandKind kind;
    int32_t reg;
    int32_t location;                  // Tells apart values of one kind and register.
    McOperand* defining = nullptr;     // New phis copy its shape, and read it at first.
    ArenaMap<uint32_t, McInst*> uses;  // By instruction id.
    ArenaMap<uint32_t, McInst*> definitions;
    uint32_t id;
    bool readBeforeWritten = false;  // In some block.
};

class McSsaValueTable {
public:
    explicit McSsaValueTable(ScCompiler& compiler);

    McSsaValue* Find(int32_t reg, McOperandKind kind, int32_t location) const;
    McSsaValue& Add(int32_t reg, McOperandKind kind, int32_t location);
    // Null for an operand that belongs to no value of the table.
    McSsaValue* ValueOf(const McOperand& operand) const;

    ScCompiler& compiler;
    ArenaMap<std::tuple<int32_t, uint8_t, int32_t>, McSsaValue*> values;
    uint32_t nextId = 0;
};

class McSsaBuilder {
public:
    McSsaBuilder(McFunc& func, McSsaValueTable& table) : func_(func), table_(table) {}

    void Run();

private:
    void MarkGlobals();
    void PlacePhis();
    void InsertPhi(McBlock& block, McSsaValue& value);
    void RenameUnit(const McRoutine& routine);
    void RenameBlock(McBlock& block, McBlock& root);
    void PopBlockDefs(const McBlock& block);
    int32_t FreshRegister(McOperandKind kind, int32_t reg) const;
    McOperand* MakeUndefinedDef(const McOperand& use, McBlock& root);
    McOperand* Reaching(const McOperand& use, McBlock& root);

    McFunc& func_;
    McSsaValueTable& table_;
    ArenaVector<ArenaVector<McBlock*>> frontiers_;
};

}  // namespace yub::sc
