// Tells the client about the constant registers that a shader defines.

#include "compiler/core/compiler.h"
#include "compiler/core/constant_recipe.h"
#include "compiler/ir/code_generator.h"
#include "compiler/ir/inst.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

// A client that hands over no table does not read it. One whose table is too small would run the shader without one of
// its constants, so the compile fails instead.
void FailWhenFull(const ScInst& literal, bool added, bool hasTable, ScStatus status) {
    if (!added && hasTable) {
        literal.compiler->Abort(status);
    }
}

template <typename Row>
void Append(const ScInst& literal, ScClientTable<Row>& table, const Row& row, ScStatus status) {
    // `rows` is empty when the client gave no table, and a row that finds no place is then no
    // error.
    FailWhenFull(literal, table.Append(row) != nullptr, !table.rows.empty(), status);
}

// Gathers the components of one register in one row. The first to arrive appends a row with the
// register's number, and later ones find that row and fill their own slot, so components 0 and 1
// of register 5 take one row, not two. A component defined again overwrites its earlier value.
void Define(const ScInst& literal, ScClientTable<ScDefinedConstant>& table, uint32_t component, uint32_t bits,
            ScStatus status) {
    const uint32_t number = literal.DstNumber();
    const auto found = std::ranges::find(table.Rows(), number, &ScDefinedConstant::number);
    ScDefinedConstant* constant = found != table.Rows().end() ? &*found : table.Append({number});
    FailWhenFull(literal, constant != nullptr, !table.rows.empty(), status);
    // Still null when the client gave no table, which does not fail the compile, so the write
    // needs this guard.
    if (constant) {
        constant->value[component] = bits;
    }
}

// Picks one of three forms. An untyped code and a pooled literal each take a row per component,
// while a declared float constant shares one row among its components. The type is tested first,
// so an untyped code is recorded as halves whatever the destination kind.
void RecordFloat(const ScInst& literal, uint32_t c) {
    ScCompileOutput& output = literal.compiler->Output();
    const uint32_t number = literal.DstNumber();
    const auto [type, bits] = literal.Payload().literal.components[c];
    if (type == LiteralType::Untyped) {
        // The low half comes first, and both are read as signed 16-bit numbers: the code
        // 0xFFFE0003 gives 3 and -2.
        Append(literal, output.floatImmediates,
               {number, c, static_cast<int16_t>(bits), static_cast<int16_t>(bits >> 16)},
               ScStatus::TooManyFloatConstants);
    } else if (literal.DstKind() == OperandKind::Literal) {
        Append(literal, output.floatImmediates, {number, c, ScFloatImmediate::kFloat, static_cast<int32_t>(bits)},
               ScStatus::TooManyFloatConstants);
    } else {
        Define(literal, output.floatConstants, c, bits, ScStatus::TooManyFloatConstants);
    }
}

void RecordInt(const ScInst& literal, uint32_t c) {
    ScCompileOutput& output = literal.compiler->Output();
    const uint32_t number = literal.DstNumber();
    const auto [type, bits] = literal.Payload().literal.components[c];
    // This one table decides for the binding record as well as for the immediate whether a failure
    // to add aborts the compile.
    const bool hasTable = !output.derivedConstants.empty();
    // Tested before the destination kind, because the bits of such a component are recorded as a
    // source to read from and not as a value.
    if (type != LiteralType::Int) {
        const bool added = literal.compiler->AddBindingRecord(number, c, {.source = bits, .sourceComponent = c});
        FailWhenFull(literal, added, hasTable, ScStatus::TooManyIntConstants);
    } else if (literal.DstKind() == OperandKind::IntConst) {
        Define(literal, output.intConstants, c, bits, ScStatus::TooManyIntConstants);
    } else {
        const bool added = output.derivedConstantCount < output.derivedConstants.size();
        FailWhenFull(literal, added, hasTable, ScStatus::TooManyIntConstants);
        if (added) {
            // The count is also the index of the next free row, so it moves on only when a row is
            // written.
            output.derivedConstants[output.derivedConstantCount++] = {
                .number = number, .component = c, .derivation = ScDerivation::Immediate, .literal = bits};
        }
    }
}

bool IsFloatRegister(OperandKind kind) {
    return kind == OperandKind::FloatConst || kind == OperandKind::Literal;
}

}  // namespace

// The destination kind chooses the table and the component's type the form of the record. Each
// channel is handled by itself, so a literal with only x and z present leaves records for those
// two. Kinds that the switch does not list, such as InlineConst, leave none.
void RecordInstLiterals(const ScInst& literal) {
    using enum OperandKind;
    const LiteralPayload& payload = literal.Payload().literal;
    for (int c : kAllChannels) {
        // An untyped component is a pair of halves that the pool does not count as a known value, and is still a
        // constant of the register.
        const bool untyped = payload.components[c].type == LiteralType::Untyped;
        if (!payload.present.Has(c) && !(untyped && IsFloatRegister(literal.DstKind()))) {
            continue;
        }
        switch (literal.DstKind()) {
        case FloatConst:
        case Literal: RecordFloat(literal, c); break;
        case IntConst:
        case IntLiteral: RecordInt(literal, c); break;
        case BoolConst:
            // Only the exact bit pattern 1 is recorded as true; all other values become 0.
            Define(literal, literal.compiler->Output().boolConstants, c, literal.LiteralBits(c) == 1,
                   ScStatus::TooManyBoolConstants);
            break;
        default: break;
        }
    }
}

// Marks the destination's number in the usage set for its type. A declared constant and a pooled
// literal of the same type share a set, so their numbers count alike.
void ScCodeGenerator::NoteDstRegisters(const ScInst& inst) {
    using enum OperandKind;
    const OperandKind kind = inst.DstKind();
    const bool isFloat = kind == FloatConst || kind == Literal;
    // An instruction that writes no channel normally uses no register. On a target with a constant
    // register file, a float constant is noted even then.
    if (inst.WrittenChannelCount() == 0 && !(isFloat && inst.compiler->Target().HasConstRegisterFile())) {
        return;
    }
    ScUsage& usage = inst.compiler->Usage();
    if (isFloat) {
        usage.floatConstants.Set(inst.DstNumber());
    } else if (kind == IntConst || kind == IntLiteral) {
        usage.intConstants.Set(inst.DstNumber());
    } else if (kind == BoolConst) {
        usage.boolConstants.Set(inst.DstNumber());
    }
}

}  // namespace yub::sc
