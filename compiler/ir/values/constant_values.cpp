/*
 * Turns constant registers, literals and immediate buffer vectors into values with a definition in
 * the IR. Construction settles the register number first, then declares the value in the entry
 * block if the IL does not. When an operand is resolved on a target without constant registers, a
 * literal that needs a load is replaced by one shared temporary filled from a constant buffer.
 * MakeDefinition supplies a Literal instruction when the renaming walk finds no key for the value.
 */
#include "compiler/ir/values/constant_values.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/target.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

// The low half of an untyped component says what it stands for. These two codes are settled without a load.
constexpr BitField<0, 16> kUntypedCode;
constexpr std::array<uint32_t, 2> kCodesWithoutLoad{20, 21};

// The high half plays no part: bits 0x00050014 have the low half 20 and need no load, while
// 0x00050016 gives 22 and does.
bool NeedsLoad(const LiteralComponent& component) {
    return component.type == LiteralType::Untyped &&
           std::ranges::count(kCodesWithoutLoad, kUntypedCode.Get(component.bits)) == 0;
}

}  // namespace

ScConstValue::ScConstValue(ScCfg& cfg, OperandKind kind, int32_t number)
    : ScOperand(cfg, kind, number), mappedNumber_(number) {
    index = number;
    ++cfg.compiler.ir.constValueCount;
    // Mapping takes the place of the limit check. `number` stays as the IL gave it, and GetNumber
    // returns the mapped register.
    if (kind == OperandKind::IntConst && cfg.compiler.IsFlagOn(Option::RemapIntConstants)) {
        mappedNumber_ =
            cfg.Target().AllocConstantRegister(OperandKind::IntLiteral, ToUnderlying(LiteralType::Int), -1, false);
        numberMapped_ = true;
    } else {
        CheckRegisterLimit();
    }
    // Has to follow the mapping, because NeedsDeclaration reads numberMapped_: an integer constant
    // is declared here only if it was mapped or its number is negative.
    if (NeedsDeclaration()) {
        ScInst* declaration = NewInst(IrOp::Literal);
        declaration->SetDst(this);
        cfg.entryBlock->InsertDeclaration(declaration);
        AddRef(declaration);
    }
    cfg.Target().ClearConstantUse(kind, number);
}

void ScConstValue::CheckRegisterLimit() const {
    // Numbers count from 0, so a limit of 16 lets 15 pass and aborts on 16.
    auto check = [this](int32_t limit, ScStatus status) {
        if (number >= limit) {
            cfg.compiler.Abort(status);
        }
    };
    const TargetLimits& limits = cfg.Target().Limits();
    switch (kind) {
    case OperandKind::FloatConst: return check(limits.maxFloatConsts, ScStatus::TooManyFloatConstants);
    case OperandKind::BoolConst: return check(limits.maxBoolConsts, ScStatus::TooManyBoolConstants);
    case OperandKind::IntConst:
    case OperandKind::IntLiteral: return check(limits.maxIntConsts, ScStatus::TooManyIntConstants);
    default: return;
    }
}

// The literal and integer registers that the IL numbers get their definitions from its declarations.
bool ScConstValue::NeedsDeclaration() const {
    const bool declaredByIl = kind == OperandKind::Literal || kind == OperandKind::IntLiteral ||
                              (kind == OperandKind::IntConst && !numberMapped_);
    return !declaredByIl || number < 0;
}

bool ScConstValue::IsSuppliedByDriver() const {
    const ScInst* def = FirstDef();
    return kind == OperandKind::Literal && def && std::ranges::any_of(def->Payload().literal.components, NeedsLoad);
}

ScOperand* ScConstValue::ResolveForMask(WriteMask) {
    if (cfg.Target().HasConstRegisterFile() || !IsSuppliedByDriver()) {
        return this;
    }
    cfg.Target().NoteConstFileUsed();
    // The mask is ignored: the load writes every channel, so one temporary serves all later
    // requests.
    if (!loadedValue_) {
        loadedValue_ = LoadFromConstBuffer();
    }
    return loadedValue_;
}

ScOperand* ScConstValue::LoadFromConstBuffer() {
    ScOperand* loaded = cfg.NewTemp();
    const int32_t bufferNumber = cfg.Target().ConstFileBuffer();
    if (bufferNumber >= cfg.Target().ConstBufferSlotCount()) {
        cfg.compiler.Abort(ScStatus::InvalidProgram);
    }
    ScOperand* buffer = cfg.valueTable->GetOrCreate(OperandKind::ConstBuffer, bufferNumber);
    ScInst* load = ScInst::CreateWith2Srcs(IrOp::LoadConstant, loaded, kWriteAll, buffer, kIdentitySwizzle, this,
                                           kIdentitySwizzle, &cfg.compiler);
    cfg.entryBlock->AppendInst(load);
    buffer->AddUser(1, load);
    loaded->AddRef(load);
    return loaded;
}

ScVnKey* ScConstValue::MakeDefinition(ScBlock& block) {
    return Declare(block, NewInst(IrOp::Literal));
}

ScVnKey* ScIcbValue::MakeDefinition(ScBlock& block) {
    const std::span<const uint32_t> words = cfg.immediateConstBuffer;
    ScInst* literal = NewInst(IrOp::Literal);
    for (int c : kAllChannels) {
        // Vector 2, channel 1 is word 2 * 4 + 1 = 9. Words outside the buffer read as 0, and so
        // does all of number -1, whose words are -4 to -1. The 64-bit product cannot overflow.
        const int64_t word = int64_t{number} * kNumChannels + c;
        const bool inside = word >= 0 && word < std::ssize(words);
        literal->EditPayload().literal.Set(c, LiteralComponent::Int(inside ? words[static_cast<size_t>(word)] : 0));
    }
    return Declare(block, literal);
}

}  // namespace yub::sc
