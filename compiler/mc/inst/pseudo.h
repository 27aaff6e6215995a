#pragma once

#include "compiler/containers/arena_hash_set.h"
#include "compiler/include/user_data.h"
#include "compiler/mc/inst/kind_class.h"
#include "compiler/mc/inst/vector_alu.h"

namespace yub::sc {

// A phi has a source for each predecessor of its block, in their order. A merge joins its sources into one register,
// the first in the lowest bytes.
using McPseudoInst = McKindInst<McKind::Pseudo>;
using McLabelInst = McKindInst<McKind::Label>;

// Structured control flow. A condition that holds leads to the block's first successor.
class McControlInst : public McKindInst<McKind::Control> {
public:
    using McKindInst::McKindInst;

    McCond cond = McCond::Never;
    DenormMode denormMode = DenormMode::Unset;
};

// What a routine is given besides its arguments.
enum class InputRole : uint8_t { None, ScratchResource, ScratchOffset, CalleeSaved, StackPointer, LdsSpillBase };

// Defines or keeps a value without any code.
class McInitInst : public McKindInst<McKind::Init> {
public:
    using McKindInst::McKindInst;

    UserDataKind inputKind = UserDataKind::None;  // Of the binding that fills the registers.
    uint32_t inputValue = 0;                      // The key of that binding.
    InputRole role = InputRole::None;
};

enum class NoteKind : uint8_t {
    None,
    UniformLoop,
    ScalarClauseBegin,
    ScalarClauseEnd,
    VectorClauseBegin,
    VectorClauseEnd,
};

// Tells later passes something, and keeps its sources alive up to here.
class McNoteInst : public McKindInst<McKind::Note> {
public:
    using McKindInst::McKindInst;

    NoteKind note = NoteKind::None;
};

class McRelocInst : public McKindInst<McKind::Reloc> {
public:
    using McKindInst::McKindInst;

    uint32_t symbol = 0;
};

// CopiedResult: the result is handed on through a copy after the block's stack instructions, as the set-up's is, but
// is not the stack value.
enum class StackRole : uint8_t { None, Frame, PointerSetup, CopiedResult };

class McStackInst : public McKindInst<McKind::Stack> {
public:
    using McKindInst::McKindInst;

    StackRole role = StackRole::None;
    uint32_t alignment = 1;
};

// Owns operands that no instruction defines, one record for all that are equal.
class McOperandTableInst : public McKindInst<McKind::OperandTable> {
public:
    McOperandTableInst(Arena& arena, McOp opcode, uint32_t id);

    McOperand* InternOperand(McOperandKind kind, int32_t number, uint32_t size);

private:
    Arena& arena_;
    ArenaHashSet<McOperand*, McOperand> operands_;
};

}  // namespace yub::sc
