/*
 * Builds loops and reads or changes their counters. A header makes its two footers along with
 * itself, and its control instruction reads the loop constant as source 1, with the count in x,
 * the start in y and the step in z. The creation functions add that instruction, and the later
 * queries go back through it to find the constant. No edges are added here, so the caller has to
 * link the blocks.
 */
#include <bit>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/mc/target/target.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

constexpr int kCountChannel = kChannelX;
constexpr int kStartChannel = kChannelY;
constexpr int kStepChannel = kChannelZ;
constexpr uint32_t kEndlessCount = 0xFFFFFFFF;

// With `mayFail` the caller has to test for a negative number. The calls without it use the result
// unchecked.
int32_t AllocLoopConstant(ScCompiler& compiler, bool mayFail) {
    return compiler.Target().AllocConstantRegister(OperandKind::IntLiteral, ToUnderlying(LiteralType::Int), -1,
                                                   mayFail);
}

// Defines the count through the value table, which serves while definitions are not yet linked.
// MakeCountLiteral is the counterpart for later.
ScOperand* DefineLoopCount(ScCfg& cfg, int32_t number, uint32_t count) {
    ScInst* literal = cfg.valueTable->GetOrCreateValueDef(OperandKind::IntLiteral, number);
    literal->EditPayload().literal.Set(kCountChannel, LiteralComponent::Int(count));
    return literal->GetDst();
}

bool HoldsInteger(const ScInst* literal, int channel) {
    return literal && literal->IsLiteralChannel(channel) &&
           literal->Payload().literal.components[channel].type == LiteralType::Int;
}

// Reusing a literal saves a constant register. The type has to match as well as the bits: the
// float 1.0 has the same bits as the integer 1065353216.
ScInst* FindCountLiteral(const ScCfg& cfg, uint32_t count) {
    for (ScInst* literal : cfg.literalInsts) {
        if (literal->IsLinked() && literal->DstKind() == OperandKind::IntLiteral &&
            HoldsInteger(literal, kCountChannel) && literal->LiteralBits(kCountChannel) == count) {
            return literal;
        }
    }
    return nullptr;
}

ScInst* MakeCountLiteral(ScCompiler& compiler, uint32_t count) {
    const int32_t number = AllocLoopConstant(compiler, true);
    if (number < 0) {
        return nullptr;
    }
    ScInst* literal = ScInst::Create(IrOp::Literal, &compiler);
    literal->SetOperandNumKind(0, number, OperandKind::IntLiteral);
    literal->EditPayload().literal.Set(kCountChannel, LiteralComponent::Int(count));
    // The entry block comes before the loops, so the literal is defined by the time one reads it.
    compiler.GetCfg().entryBlock->InsertDeclaration(literal);
    return literal;
}

// Truncates, and gives the lowest integer for a value that has no integer.
int32_t FloatToInt(float value) {
    // 2^31 is exact as a float but 2147483647 is not, hence the strict upper bound. NaN fails the
    // comparisons too, and so never reaches the cast, which is undefined for values out of range.
    constexpr float kLimit = 2147483648.0f;
    return value >= -kLimit && value < kLimit ? static_cast<int32_t>(value) : std::numeric_limits<int32_t>::min();
}

}  // namespace

LoopFooterBlock::LoopFooterBlock(ScCompiler* compiler, BlockKind kind, ScLoopHeader* header)
    : ScBlock(compiler, kind), header(header) {
    SetFlag(BlockFlag::LoopStructure);
}

ScBlock* LoopFooterBlock::Clone() const {
    return GetArena().New<LoopFooterBlock>(*this);
}

ScBlock* LoopFooterBlock::StructureHeader() const {
    return header;
}

// The loop's `openIfCount` is copied at this moment, so later changes to it do not reach the jump.
ScLoopJumpBlock::ScLoopJumpBlock(ScCompiler* compiler, BlockKind kind, ScLoopHeader* loop)
    : ScBlock(compiler, kind), loop(loop), openIfCount(loop->openIfCount) {
    TakeTranslationPosition(headMarker);
}

// The copy still names the source's loop, so whoever clones a whole loop has to point it at the
// new header.
ScLoopJumpBlock::ScLoopJumpBlock(const ScLoopJumpBlock& from)
    : ScBlock(from, from.Kind()), loop(from.loop), openIfCount(from.openIfCount) {}

ScBlock* ScLoopJumpBlock::StructureHeader() const {
    return loop;
}

ScBlock* ScBreakBlock::Clone() const {
    return GetArena().New<ScBreakBlock>(*this);
}

ScBlock* ScContinueBlock::Clone() const {
    return GetArena().New<ScContinueBlock>(*this);
}

// The footers get `this` before the header is fully built, which works because their constructor
// only stores it.
ScLoopHeader::ScLoopHeader(ScCompiler* compiler)
    : ScBlock(compiler, BlockKind::LoopHeader),
      footer(ScBlock::Create<LoopFooterBlock>(compiler, BlockKind::LoopFooter, this)),
      postFooter(ScBlock::Create<LoopFooterBlock>(compiler, BlockKind::PostLoopFooter, this)),
      nestedBreaks(GetArena()) {}

// The control instruction, the outer loop and the footers are not taken over, and the list of
// nested breaks starts empty. Start and step go back to undefined, so they have to be worked out
// again for the copy.
ScLoopHeader::ScLoopHeader(const ScLoopHeader& from)
    : ScBlock(from, from.Kind()),
      isRep(from.isRep),
      noCounter(from.noCounter),
      hasConstCount(from.hasConstCount),
      openIfCount(from.openIfCount),
      firstInstId(from.firstInstId),
      breakCount(from.breakCount),
      continueCount(from.continueCount),
      nestedBreaks(GetArena()),
      noPartialUnroll(from.noPartialUnroll),
      initValue(LiteralVec4::kUndefinedBits),
      stepValue(LiteralVec4::kUndefinedBits) {
    SetFlag(BlockFlag::LoopStructure);
}

ScBlock* ScLoopHeader::Clone() const {
    return GetArena().New<ScLoopHeader>(*this);
}

ScLoopHeader* ScLoopHeader::CreateWithInsts(int32_t constNumber, ScLoopHeader* outerLoop, bool noCounter,
                                            ScCompiler* compiler) {
    ScCfg& cfg = compiler->GetCfg();
    auto* loop = ScBlock::Create<ScLoopHeader>(compiler);
    loop->outerLoop = outerLoop;
    loop->noCounter = noCounter;
    if (noCounter) {
        // Loops without a counter share one constant register. The first of them allocates it, and
        // the number is kept in the compiler for the rest.
        int32_t& shared = compiler->ir.loopConstNumber;
        if (shared < 0) {
            shared = AllocLoopConstant(*compiler, false);
        }
        loop->AddControl(IrOp::EndlessLoop, DefineLoopCount(cfg, shared, kEndlessCount), "xxxx");
    } else {
        // All channels are passed through because start and step sit beside the count. The counts
        // defined here fill only x, hence their "xxxx".
        loop->AddControl(IrOp::CountedLoop, cfg.valueTable->GetOrCreate(OperandKind::IntConst, constNumber),
                         kIdentitySwizzle);
    }
    return loop;
}

// A repeat loop has a count but no start or step, which is why HasIntegerCounter asks only for the
// count when `isRep` is set.
ScLoopHeader* ScLoopHeader::Create(uint32_t repeatCount, ScCompiler* compiler) {
    auto* loop = ScBlock::Create<ScLoopHeader>(compiler);
    loop->isRep = true;
    const int32_t number = AllocLoopConstant(*compiler, false);
    loop->AddControl(IrOp::CountedLoop, DefineLoopCount(compiler->GetCfg(), number, repeatCount), "xxxx");
    return loop;
}

void ScLoopHeader::AddControl(IrOp opcode, ScOperand* constant, Swizzle swizzle) {
    control = ScInst::Create(opcode, compiler);
    control->SetOperandNumKind(0, 0, OperandKind::LoopCounter);
    control->SetOperand(1, constant);
    control->SetSrcSwizzle(1, swizzle);
    AppendInst(control);
}

// Prefers the definition held by the operand and falls back on the first one of its value. With
// neither the result is null, so callers have to test it.
ScInst* ScLoopHeader::LoopConstant() const {
    const OperandRecord& src = control->Src(1);
    return src.def || !src.value ? src.def : src.value->FirstDef();
}

int32_t ScLoopHeader::CountLiteral() const {
    const ScInst* literal = LoopConstant();
    YUB_ASSERT(literal);
    return static_cast<int32_t>(literal->LiteralBits(kCountChannel));
}

// Returns false when no constant register is left, and the loop then keeps its old count.
bool ScLoopHeader::SetCountLiteral(uint32_t count) {
    // Only a literal has a count to compare.
    if (const ScInst* current = LoopConstant();
        current && current->IsLiteralChannel(kCountChannel) && current->LiteralBits(kCountChannel) == count) {
        return true;
    }
    if (!compiler->GetCfg().IsDefLinked()) {
        const int32_t number = AllocLoopConstant(*compiler, true);
        if (number >= 0) {
            // Before definitions are linked, the old source has to be released and the new value
            // told of its user by hand. Afterwards ReplaceOperandDef makes the change.
            control->ReleaseSrc(1);
            control->SetOperand(1, DefineLoopCount(compiler->GetCfg(), number, count));
            control->SrcValue(1)->AddUser(1, control);
        }
        return number >= 0;
    }
    ScInst* literal = FindCountLiteral(compiler->GetCfg(), count);
    if (!literal) {
        literal = MakeCountLiteral(*compiler, count);
    }
    if (literal) {
        control->ReplaceOperandDef(1, literal);
    }
    return literal != nullptr;
}

// A literal channel wins and gives its raw bits. Otherwise `known` is read by the counter's type:
// the float bits 0x40200000, which are 2.5, give 2. An unknown type gives -1, which can also be a
// real value.
int32_t ScLoopHeader::CounterValue(int channel, uint32_t known) const {
    if (const ScInst* literal = LoopConstant(); literal && literal->IsLiteralChannel(channel)) {
        return static_cast<int32_t>(literal->LiteralBits(channel));
    }
    switch (valueType) {
    case CounterType::Integer: return static_cast<int32_t>(known);
    case CounterType::Float: return FloatToInt(std::bit_cast<float>(known));
    default: return -1;
    }
}

int32_t ScLoopHeader::InitValue() const {
    return CounterValue(kStartChannel, initValue);
}

int32_t ScLoopHeader::StepValue() const {
    return CounterValue(kStepChannel, stepValue);
}

int32_t ScLoopHeader::FinalValue() const {
    // The start plus one step per pass: start 2, step 3 and count 4 give 14. An integer counter
    // needs a literal count here, since CountLiteral asserts that there is one.
    return valueType == CounterType::Integer ? static_cast<int32_t>(stepValue * CountLiteral() + initValue) : -1;
}

bool ScLoopHeader::HasIntegerCounter() const {
    if (noCounter) {
        return false;
    }
    const ScInst* literal = LoopConstant();
    // Start and step matter only for a loop with a constant count that is not a repeat loop.
    const bool needsCounter = !isRep && hasConstCount;
    return HoldsInteger(literal, kCountChannel) &&
           (!needsCounter || (HoldsInteger(literal, kStartChannel) && HoldsInteger(literal, kStepChannel)));
}

// Gives 0 if the block has no counted-loop instruction, as in an endless loop.
int32_t ScLoopHeader::LoopConstNumber() const {
    for (const ScInst* inst : Insts()) {
        if (inst->Is(IrOp::CountedLoop)) {
            const OperandRecord& src = inst->Src(1);
            return src.def ? src.def->DstNumber() : src.number;
        }
    }
    return 0;
}

}  // namespace yub::sc
