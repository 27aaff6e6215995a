// Tells the client about the constant registers that a shader defines.

#include "compiler/core/compiler.h"
#include "compiler/core/constant_recipe.h"
#include "compiler/ir/code_generator.h"
#include "compiler/ir/inst.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

void Define(ScClientTable<ScDefinedConstant>& table, uint32_t number, uint32_t component, uint32_t bits) {
    const auto found = std::ranges::find(table.Rows(), number, &ScDefinedConstant::number);
    if (ScDefinedConstant* constant = found != table.Rows().end() ? &*found : table.Append({number})) {
        constant->value[component] = bits;
    }
}

void RecordFloat(const ScInst& literal, uint32_t c) {
    ScCompileOutput& output = literal.compiler->Output();
    const uint32_t number = literal.DstNumber();
    const auto [type, bits] = literal.payload.literal.components[c];
    if (type == LiteralType::Untyped) {
        output.floatImmediates.Append({number, c, static_cast<int16_t>(bits), static_cast<int16_t>(bits >> 16)});
    } else if (literal.DstKind() == OperandKind::Literal) {
        output.floatImmediates.Append({number, c, ScFloatImmediate::kFloat, static_cast<int32_t>(bits)});
    } else {
        Define(output.floatConstants, number, c, bits);
    }
}

void RecordInt(const ScInst& literal, uint32_t c) {
    ScCompileOutput& output = literal.compiler->Output();
    const uint32_t number = literal.DstNumber();
    const auto [type, bits] = literal.payload.literal.components[c];
    if (type != LiteralType::Int) {
        literal.compiler->AddBindingRecord(number, c, {.source = bits, .sourceComponent = c});
    } else if (literal.DstKind() == OperandKind::IntConst) {
        Define(output.intConstants, number, c, bits);
    } else if (output.derivedConstantCount < output.derivedConstants.size()) {
        output.derivedConstants[output.derivedConstantCount++] = {
            .number = number, .component = c, .derivation = ScDerivation::Immediate, .literal = bits};
    }
}

}  // namespace

void RecordInstLiterals(const ScInst& literal) {
    using enum OperandKind;
    for (int c : literal.payload.literal.present) {
        switch (literal.DstKind()) {
        case FloatConst:
        case Literal: RecordFloat(literal, c); break;
        case IntConst:
        case IntLiteral: RecordInt(literal, c); break;
        case BoolConst:
            Define(literal.compiler->Output().boolConstants, literal.DstNumber(), c, literal.LiteralBits(c) == 1);
            break;
        default: break;
        }
    }
}

void ScCodeGenerator::NoteDstRegisters(const ScInst& inst) {
    using enum OperandKind;
    const OperandKind kind = inst.DstKind();
    const bool isFloat = kind == FloatConst || kind == Literal;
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
