#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "compiler/containers/arena_hash_set.h"
#include "compiler/ir/literal.h"
#include "compiler/ir/literals/literal_sets.h"
#include "compiler/ir/operand.h"

namespace yub::sc {

struct ValueKey {
    OperandKind kind;
    int32_t number;

    bool operator==(const ValueKey&) const = default;
};

// A pooled literal, and the swizzle that reads the components asked for out of it.
struct LiteralValueRef {
    ScOperand* value = nullptr;
    Swizzle swizzle;
};

// Keeps one value object per kind and number, and one literal per set of components.
class ScValueTable {
public:
    explicit ScValueTable(ScCfg& cfg);

    // Making a value can add instructions to the entry or the exit block.
    ScOperand* GetOrCreate(OperandKind kind, int32_t number);
    ScOperand* Find(OperandKind kind, int32_t number) const;
    // Always makes a new value, which hides an older one of the same name.
    ScOperand* Insert(OperandKind kind, int32_t number);
    ScOperand* NewTemp();
    // The outputs declared as position and point size are those exports.
    ValueKey RemapKind(ValueKey key) const;
    // The value's first definition; a constant declaration is made when it has none.
    ScInst* GetOrCreateValueDef(OperandKind kind, int32_t number);
    // Forgets every value. Destination records may go on naming them.
    void DestroyAll() { values_.Clear(); }

    const auto& Values() const { return values_; }
    int32_t NewLiteralNumber() { return nextLiteralNumber_--; }

    // A literal that holds one to four components, in any order; as a value, or once the IR is def-linked as its
    // defining instruction.
    LiteralValueRef GetOrCreateLiteralValue(std::span<const LiteralComponent> components);
    LiteralValueRef GetOrCreateLiteral4(const LiteralComponents& components) {
        return GetOrCreateLiteralValue(components);
    }
    LiteralInstRef GetOrCreateLiteralInst(std::span<const LiteralComponent> components);
    // Always makes a literal instruction, whose components stay in their channels; it is found ahead of older ones.
    ScInst* NewPooledLiteralInst(std::span<const LiteralComponent> components);
    // A literal instruction without components at the top of the entry block.
    ScInst* NewLiteralInst(OperandKind kind, int32_t number);
    void RemoveLiteral(ScInst& literal) { literalSets_.Remove(literal); }

    // Lists a literal that the IL declares. True when it is listed already and holds other values.
    bool NoteFloatLiteral(ScInst& literal, std::span<const uint32_t> values);
    // The first live declared literal whose float components hold every channel that `swizzle` reads of `vec` (the
    // two zeroes are one value); `swizzle` is pointed at its components and the literal then writes every channel.
    // Null when none holds them.
    ScInst* FindFloatLiteral(LiteralVec4 vec, Swizzle& swizzle);

    // Notes an output that holds clip or cull distances. True unless it is the first such output.
    bool NoteCldNumber(int32_t number);

    // Whether the container was set up for a vertex shader (stage 0); nothing reads it.
    bool stageZero = false;
    int32_t positionOutputNumber = -1;
    int32_t pointSizeOutputNumber = -1;
    std::array<int32_t, 2> clipDistanceOutputNumbers{-1, -1};
    ArenaVector<ScInst*> inlineLiterals;  // The InlineConst literals, oldest first.
    ArenaVector<ScInst*> declaredLiterals;

private:
    struct ValueKeyTraits {
        static uint32_t Hash(ValueKey key) {
            return static_cast<uint32_t>(key.kind) + static_cast<uint32_t>(key.number);
        }
        static uint32_t Hash(const ScOperand* value) { return Hash({value->kind, value->number}); }
        static bool Equal(const ScOperand* stored, ValueKey key) {
            return ValueKey{stored->kind, stored->number} == key;
        }
    };

    ScOperand* MakeValue(OperandKind kind, int32_t number);

    ScCfg& cfg_;
    ArenaHashSet<ScOperand*, ValueKeyTraits> values_;
    LiteralSets literalSets_;
    int32_t nextLiteralNumber_ = -1;
    std::array<int32_t, static_cast<size_t>(IndexedFile::Address) + 1> nextCounterIndex_{};  // By IndexedFile.
};

}  // namespace yub::sc
