// Finds the loops whose trip count the program fixes: the loop constant is one of the open-ended ones, one break
// leaves the loop, and the IF before it compares a basic induction variable with a constant. What the analysis finds
// is kept in the pass's fields for the conversion and the trip count.

#include <bit>
#include <cmath>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/ir_numbering/counted_loops.h"
#include "compiler/passes/ir_numbering/induction_cycles.h"
#include "compiler/passes/optgroup/optimization_group.h"

namespace yub::sc {
namespace {

// Loop constants that stand for "until a break": the open-ended counts of a counted loop.
constexpr uint32_t kOpenCounts[] = {255, 65535};
// Masked off in the tests for zero, so that +0.0 and -0.0 both count as zero.
constexpr uint32_t kSignBit = 0x80000000;

bool IsFloatStep(const ScInst& inst) {
    return inst.Is(IrOp::AddF32, IrOp::VliwAddF32);
}

// The type counts as well as the bits: a channel with the same bits but typed as float is turned
// down.
bool HoldsIntChannel(const ScInst* literal, int channel) {
    return literal && literal->IsLiteralChannel(channel) &&
           literal->Payload().literal.components[channel].type == LiteralType::Int;
}

bool IsLiteralWith(const ScInst* def, int channel) {
    return def && def->IsLiteralChannel(channel);
}

bool IsNan(uint32_t bits) {
    return std::isnan(std::bit_cast<float>(bits));
}

// The compares and tests whose result an IF can test through a mask.
bool IsMaskableCompare(IrOp opcode) {
    // The ranges are opcode numbers, so a change to the order of the IrOp enumerators changes what
    // is accepted here.
    const auto n = static_cast<int>(opcode);
    return (n >= 182 && n <= 185) || (n >= 203 && n <= 208) || (n >= 38 && n <= 41) || (n >= 95 && n <= 98);
}

// These compares give 1.0 where they hold, not a mask of ones. ContinuesAt needs the difference to
// rebuild the value that the IF tests.
bool IsSetCompare(const ScInst& inst) {
    return inst.Is(IrOp::SetEqF32, IrOp::SetGtF32, IrOp::SetGeF32, IrOp::SetNeF32);
}

// For such a read, the number of the destination is the register within the buffer, and the number
// of source 1 is the buffer. TraceInit and AnalyzeIfValue record both.
bool IsConstCacheRead(const ScInst& inst) {
    const ScInst* buffer = inst.GetOperandDef(1);
    return inst.HasOpFlag(OpFlag::Project) && inst.DstKind() == OperandKind::ConstCache && buffer &&
           buffer->Is(IrOp::DeclareResource) && buffer->DstKind() == OperandKind::ConstBuffer;
}

// Follows copies through their first sources, mapping `channel` along.
ScInst* SkipCopies(ScInst* def, int& channel) {
    // The channel can leave the range 0 to 3 when a swizzle component names no channel. The walk
    // then stops, and callers check the channel before they use it.
    while (def && ScCountedLoopPass::IsCopyLike(*def) && def->GetOperandDef(1) && channel >= 0 &&
           channel < kNumChannels) {
        channel = def->GetSrcSwizzleComp(1, channel);
        def = def->GetOperandDef(1);
    }
    return def;
}

// One operand of the tested compare, with the copies and conversions in front of it taken off.
struct Operand {
    ScInst* def = nullptr;
    int channel = -1;
    // Set once an integer-to-float conversion has been passed, which means that the compare sees
    // the float value of an integer.
    bool converted = false;
};

Operand StripOperand(const ScInst& w, int index, int channel) {
    Operand side{w.GetOperandDef(index), w.GetSrcSwizzleComp(index, channel), false};
    while (side.def && (ScCountedLoopPass::IsCopyLike(*side.def) || side.def->Is(IrOp::CvtI32ToF32)) &&
           side.def->GetOperandDef(1) && side.channel >= 0 && side.channel < kNumChannels) {
        if (side.def->Is(IrOp::CvtI32ToF32)) {
            // A modifier on the conversion changes the value beyond a plain conversion, so the
            // walk ends in front of it and the conversion itself stays the operand.
            if (side.def->SrcHasModifier(1) || side.def->HasOutputModifiers()) {
                break;
            }
            side.converted = true;
        }
        side.channel = side.def->GetSrcSwizzleComp(1, side.channel);
        side.def = side.def->GetOperandDef(1);
    }
    return side;
}

float ToFloat(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

uint32_t FloatBits(float value) {
    return std::bit_cast<uint32_t>(value);
}

}  // namespace

ConvertedLoops ConvertCountedLoops(ScCfg& cfg) {
    auto* pass = cfg.compiler.GetPassArena().New<ScCountedLoopPass>(cfg);
    pass->RunAll();
    return {pass->Changed(), pass->loopsConverted, pass->loopsWithRegisterBound};
}

void ScCountedLoopPass::Prepare() {
    PrepareGraph(false);
}

// Runs the analysis on one component, in an order that the fields depend on: TraceInit and
// TraceStep need the header and the channel of the variable, and the exit analysis needs the kind
// of step and the start value. Any failure leaves the loop as it is. The counters and the changed
// flag move only after Convert has succeeded.
void ScCountedLoopPass::ComponentDone() {
    ClearComponentState();
    // TraceInit sets this only for a computed start, while AnalyzeIfValue tests it for other
    // starts too, so a value from the component before must not remain.
    initInst = nullptr;
    if (members.Size() < 2 || !IsHeaderMerge(*members[0])) {
        return;
    }
    SetHeaderOfMembers(members[0]);
    if (!IsInductionCycle() || !IsCountedLoopHeader(headerMerge->block) || !TraceInit(headerMerge->GetOperandDef(1)) ||
        !TraceStep()) {
        return;
    }
    ScIfHeader* ifHeader = nullptr;
    if (!FindExitIf(ifHeader)) {
        return;
    }
    exitCond = ifHeader->cond;
    // AnalyzeExitArm only ever sets this to true, so it has to start as false.
    bool exitOnFalse = false;
    if (!AnalyzeExit(exitCond, ifHeader, exitOnFalse) || !Convert(exitOnFalse)) {
        return;
    }
    ++loopsConverted;
    // Adds 1 when the bound is known only as a register, and 0 when it is a constant.
    loopsWithRegisterBound += !boundConstant;
    changed = true;
}

// The IF whose arm leads to the one break; compares in front of it are folded first.
bool ScCountedLoopPass::FindExitIf(ScIfHeader*& found) {
    auto* loop = loopHeader->As<ScLoopHeader>();
    ScBlock* post = loop->postFooter;
    // One of the two ways into the block after the loop comes from the break. Its dominators lead
    // back, past the simple blocks of the arm, to the IF that decides on it.
    ScBlock* e = post->GetPred(0) && post->GetPred(0)->IsBreak() ? post->GetPred(0) : post->GetPred(1);
    ScBlock* b = e ? e->idom : nullptr;
    while (b && b->IsSimple()) {
        b = b->idom;
    }
    auto* header = b ? b->As<ScIfHeader>() : nullptr;
    if (!header || !header->cond) {
        return false;
    }
    // An IF that directly follows the loop header is taken as it is. Any other must dominate the
    // footer, so that no trip gets round the loop without the test, and must have a simple block
    // in front of it.
    if (header != loopHeader->GetSucc(0)) {
        if (!view->Dominates(header, loop->footer)) {
            return false;
        }
        ScBlock* s = header->GetPred(0);
        if (!s || !s->IsSimple()) {
            return false;
        }
        if (!s->IsEmpty()) {
            // The snapshot and the linked test keep the walk valid if folding takes instructions
            // out of the block.
            for (ScInst* inst : s->Snapshot(cfg.compiler.GetPassArena())) {
                if (inst->IsLinked() && inst->Is(IrOp::SetGeF32, IrOp::SetNeF32)) {
                    for (int i = 0; i < inst->NumSrcs(); ++i) {
                        FoldCompareChain(*inst, cfg);
                    }
                }
            }
        }
        if (!header->cond->GetOperandDef(1)) {
            return false;
        }
    }
    found = header;
    return true;
}

// The two predecessors are the entry and the back edge, which is why source 1 of the header's phi
// is read as the start value and source 2 as the value after a trip. The fields are written while
// the search runs, so they mean something only after a true result.
bool ScCountedLoopPass::IsCountedLoopHeader(ScBlock* header) {
    auto* loop = header->As<ScLoopHeader>();
    // A continue would leave the copies of the blocks before the test half-run.
    if (!loop || header->NumPreds() != 2 || loop->breakCount != 1 || loop->continueCount > 0 || !loop->control) {
        return false;
    }
    loopHeader = header;
    for (ScInst* inst : header->Insts()) {
        if (inst->Is(IrOp::CountedLoop)) {
            const ScInst* constant = inst->GetOperandDef(1);
            if (!HoldsIntChannel(constant, kChannelX)) {
                return false;
            }
            loopCount = static_cast<int32_t>(constant->LiteralBits(kChannelX));
            // A count of 255 is accepted as open-ended. A count of 10 is a real limit: the search
            // goes on past it, and the result is false unless a later instruction qualifies.
            if (std::ranges::find(kOpenCounts, constant->LiteralBits(kChannelX)) != std::end(kOpenCounts)) {
                loopInst = inst;
                return inst == loop->control;
            }
        } else if (inst->Is(IrOp::EndlessLoop)) {
            loopInst = inst;
            // An endless loop has no count of its own, which -1 records.
            loopCount = -1;
            return inst == loop->control;
        }
    }
    return false;
}

// Walks back from the phi's entry source through moves, keeping in `t` the channel that holds the
// start value. The result is one of four: a known constant, a literal register whose value is not
// known, a computed value, or a constant buffer read. Anything else ends the analysis.
bool ScCountedLoopPass::TraceInit(ScInst* d) {
    int t = headerMerge->GetSrcSwizzleComp(1, ivChannel);
    const auto isSharedReg = [](OperandKind kind) {
        return kind == OperandKind::SharedReg || kind == OperandKind::SharedRegIndexed;
    };
    // The source's kind comes from its definition where there is one, and from the operand itself
    // otherwise. A move to or from a shared register is not looked through.
    const auto kindsAllow = [&](const ScInst& inst) {
        const ScInst* src = inst.GetOperandDef(1);
        return !isSharedReg(inst.DstKind()) && !isSharedReg(src ? src->DstKind() : inst.SrcKind(1));
    };
    while (d && t >= 0 && t < kNumChannels && d->HasOpFlag(OpFlag::Move)) {
        bool unmodified = true;
        for (int i : d->OwnSrcIndices()) {
            unmodified = unmodified && !d->SrcHasModifier(i);
        }
        const bool writesT = d->writeMask.Written().Has(t);
        // A plain move without a tie can be followed through any swizzle. The two cases after it
        // handle partial writes, where the channel must keep its place.
        if (unmodified && !d->flags.HasAny({InstFlag::ExternalDst, InstFlag::TiedSrc}) && kindsAllow(*d)) {
            t = d->GetSrcSwizzleComp(1, t);
            d = d->GetOperandDef(1);
        } else if (!d->SrcHasModifier(1) && !d->HasOutputModifiers() && !d->HasFlag(InstFlag::ExternalDst) &&
                   kindsAllow(*d) && d->GetSrcSwizzleComp(1, t) == t && writesT) {
            // A partial write that copies the channel as it is.
            d = d->GetOperandDef(1);
        } else if (d->HasTiedSrc() && !writesT && d->GetSrcSwizzleComp(d->srcCount, t) == t) {
            // The channel is not written here: it is the tied value's.
            d = d->GetTiedDef();
        } else {
            break;
        }
    }
    if (!d || t < 0 || t >= kNumChannels) {
        return false;
    }
    // The channel is recorded for all kinds of start. The register and the buffer stay at -1 until
    // a case below finds them.
    initLocation = {-1, -1, false, t};
    if (d->IsLiteralDef()) {
        if (!d->IsLiteralChannel(t)) {
            initConstant = false;
            initLocation.reg = d->DstNumber();
            return true;
        }
        initConstant = true;
        initValue = d->LiteralBits(t);
        // The same bits are judged by the arithmetic of the step: 0x80000000 is -0.0 and therefore
        // zero for a float step, but not for an integer one.
        if (IsFloatStep(*step)) {
            initZero = (initValue & ~kSignBit) == 0;
        } else if (step->Is(IrOp::AddI32)) {
            initZero = initValue == 0;
        } else {
            return false;
        }
        return true;
    }
    if (d->HasOpFlag(OpFlag::Alu)) {
        // Computed: only a bound relative to it can give a count.
        initInst = d;
        initConstant = false;
        return true;
    }
    if (!IsConstCacheRead(*d)) {
        return false;
    }
    initConstant = false;
    initLocation = {d->DstNumber(), d->GetOperandDef(1)->DstNumber(), true, t};
    return true;
}

bool ScCountedLoopPass::TraceStep() {
    // Keeps a failed trace from leaving the step of an earlier loop behind.
    stepValue = LiteralVec4::kUndefinedBits;
    int c = backEdgeChannel;
    // The value on the back edge must be the step instruction itself, apart from copies. An output
    // modifier on the step would change what is carried round, so it is refused.
    ScInst* s = SkipCopies(headerMerge->GetOperandDef(2), c);
    if (s != step || c < 0 || c >= kNumChannels || !s->writeMask.Written().Has(c) || s->HasOutputModifiers()) {
        return false;
    }
    // The constant may stand on either side of the addition. Source 2 is preferred, and 3 - index
    // then names the other operand.
    int index = 2;
    if (!s->GetOperandDef(2) || !s->GetOperandDef(2)->IsLiteralDef()) {
        index = 1;
    }
    const ScInst* literal = s->GetOperandDef(index);
    if (!literal || !literal->IsLiteralDef()) {
        return false;
    }
    const int k = s->GetSrcSwizzleComp(index, c);
    if (k < 0 || k >= kNumChannels || !literal->IsLiteralChannel(k)) {
        return false;
    }
    // The other operand is the variable itself, in the channel that goes round the loop.
    int ivAt = s->GetSrcSwizzleComp(3 - index, c);
    if (SkipCopies(s->GetOperandDef(3 - index), ivAt) != headerMerge || ivAt != ivChannel) {
        return false;
    }
    stepChannel = c;
    uint32_t value = literal->LiteralBits(k);
    if (IsFloatStep(*s)) {
        stepKind = StepKind::Float;
        // The absolute value is taken before the negation, as for a source -|x|: a literal of -1.0
        // with both modifiers becomes 1.0 and then -1.0 again.
        if (s->SrcAbs(index)) {
            value &= ~kSignBit;
        }
        if (s->SrcNegate(index)) {
            value ^= kSignBit;
        }
    } else if (s->Is(IrOp::AddI32)) {
        stepKind = StepKind::Integer;
        if (s->SrcAbs(index)) {
            // Widened to 64 bits, because the most negative 32-bit integer has no positive
            // counterpart in 32 bits. Cast back, 0x80000000 stays 0x80000000.
            value = static_cast<uint32_t>(std::abs(static_cast<int64_t>(static_cast<int32_t>(value))));
        }
        if (s->SrcNegate(index)) {
            // Unsigned subtraction wraps, so a step of 1 becomes 0xFFFFFFFF, which counts down by
            // one.
            value = 0u - value;
        }
    } else {
        return false;
    }
    stepValue = value;
    return true;
}

bool ScCountedLoopPass::AnalyzeExit(ScInst* x, ScIfHeader* b, bool& exitOnFalse) {
    if (!x) {
        return false;
    }
    // AnalyzeCompareBranch does not set these four, but ContinuesAt reads some of them for either
    // kind of exit. They must not carry over from another loop.
    testsPreviousTrip = false;
    testMask = ~0u;
    ivConverted = false;
    testYieldsFloat = false;
    // A condition that the target does not admit can still pass in one form: an IF that tests an
    // AND against zero, in a loop with an integer step.
    if (!cfg.Target().AdmitExitCondition(*x, cfg)) {
        const ScInst* tested = x->GetOperandDef(1);
        const bool zeroTest =
            x->Payload().condition == CompareCondition::Zero || x->Payload().condition == CompareCondition::NonZero;
        if (!x->Is(IrOp::IfValue) || !zeroTest || stepKind != StepKind::Integer || !tested || !tested->Is(IrOp::And)) {
            return false;
        }
    }
    if (x->Is(IrOp::IfCompare)) {
        if (!AnalyzeCompareBranch(x)) {
            return false;
        }
    } else if (!x->Is(IrOp::IfValue) || !AnalyzeIfValue(x)) {
        return false;
    }
    return AnalyzeExitArm(b, exitOnFalse);
}

// A compare-and-branch of the variable with the bound, or of the variable plus the bound with 0.
bool ScCountedLoopPass::AnalyzeCompareBranch(ScInst* x) {
    testsStepped = false;
    compareInverted = false;
    ivSide = 2;
    boundConversion = false;
    // `condition` describes the test for the conversion, while `testCondition` stays as the
    // program has it, for evaluation trip by trip. In a compare-and-branch the two are the same.
    condition = GetCompareCondition(x);
    testCondition = condition;
    ScInst* first = x->GetOperandDef(1);
    if (first == headerMerge && x->GetSrcSwizzleComp(1, ivChannel) == ivChannel) {
        ScInst* bound = x->GetOperandDef(2);
        if (!bound || !bound->IsLiteralDef() ||
            (condition != CompareCondition::FloatGreaterEqual && condition != CompareCondition::SignedGreaterEqual &&
             condition != CompareCondition::UnsignedGreaterEqual)) {
            return false;
        }
        boundChannel = x->GetSrcSwizzleComp(2, ivChannel);
        if (boundChannel < 0 || boundChannel >= kNumChannels) {
            return false;
        }
        // An inline constant is exchanged for a literal instruction with the same value, and the
        // swizzle tells which of its channels to read. Without such a literal the analysis gives
        // up.
        if (bound->DstKind() == OperandKind::InlineConst && bound->IsLiteralChannel(boundChannel)) {
            Swizzle swizzle(boundChannel, boundChannel, boundChannel, boundChannel);
            bound = cfg.FindLiteralInst(LiteralVec4::Splat(bound->LiteralBits(boundChannel)), swizzle);
            if (!bound) {
                return false;
            }
            boundChannel = swizzle[0];
        }
        testForm = TestForm::Compare;
        // A bound that is not known, or is NaN in a float loop, is described by its register
        // instead of a value. A buffer register of -1 says that it does not come from a constant
        // buffer.
        if (!bound->IsLiteralChannel(boundChannel) ||
            (stepKind == StepKind::Float && IsNan(bound->LiteralBits(boundChannel)))) {
            boundConstant = false;
            boundBufferRegister = -1;
            boundRegister = bound->DstNumber();
            return true;
        }
        boundConstant = true;
        boundValue = bound->LiteralBits(boundChannel);
        boundBits = boundValue;
        return true;
    }

    // The second shape adds the bound to the variable and compares the sum with a float zero of
    // either sign.
    const int z = x->GetSrcSwizzleComp(2, ivChannel);
    const ScInst* zero = x->GetOperandDef(2);
    if (!IsLiteralWith(zero, z) || zero->Payload().literal.components[z].type != LiteralType::Float ||
        (zero->LiteralBits(z) & ~kSignBit) != 0 || !first || !first->Is(IrOp::AddF32, IrOp::Mov) ||
        !first->HasFlag(InstFlag::BranchValue)) {
        return false;
    }
    ScInst* add = first;
    int channel = x->GetSrcSwizzleComp(1, ivChannel);
    testForm = TestForm::SumToZero;
    // With greater-or-equal, -|iv + k| >= 0 holds only when the sum is zero, so it acts as a test
    // for equality. For k = -10.0, iv = 9.0 gives -1.0 and goes on, and iv = 10.0 gives a zero and
    // meets the test.
    if (first->Is(IrOp::Mov)) {
        if (!first->SrcNegate(1) || !first->SrcAbs(1) || !first->GetOperandDef(1) ||
            !first->GetOperandDef(1)->Is(IrOp::AddF32)) {
            return false;
        }
        channel = first->GetSrcSwizzleComp(1, channel);
        add = first->GetOperandDef(1);
        testForm = TestForm::NegAbsSumToZero;
    }
    if (channel < 0 || channel >= kNumChannels || add->GetOperandDef(1) != headerMerge ||
        add->GetSrcSwizzleComp(1, channel) != ivChannel || add->SrcHasModifier(1) || add->HasOutputModifiers() ||
        stepKind != StepKind::Float) {
        return false;
    }
    ScInst* k = add->GetOperandDef(2);
    if (!k || !k->IsLiteralDef() || add->SrcHasModifier(2)) {
        return false;
    }
    boundChannel = add->GetSrcSwizzleComp(2, channel);
    if (boundChannel < 0 || boundChannel >= kNumChannels) {
        return false;
    }
    if (!k->IsLiteralChannel(boundChannel) || IsNan(k->LiteralBits(boundChannel))) {
        boundConstant = false;
        boundBufferRegister = -1;
        boundRegister = k->DstNumber();
        return true;
    }
    boundConstant = true;
    const LiteralComponent& component = k->Payload().literal.components[boundChannel];
    // The value kept is the addend and not the limit: a loop up to 10 has -10.0 here. A float -0.0
    // is stored as 0, so that both zeros look alike later.
    if (component.type == LiteralType::Float) {
        boundValue = (component.bits & ~kSignBit) == 0 ? 0 : component.bits;
    } else if (component.type == LiteralType::Int) {
        boundValue = component.bits;
    } else {
        return false;
    }
    boundBits = boundValue;
    return true;
}

// An IF that tests a value against 0: the compare of the variable with the bound, that compare masked, or the
// stepped variable itself.
bool ScCountedLoopPass::AnalyzeIfValue(ScInst* x) {
    using enum CompareCondition;
    const CompareCondition code = x->Payload().condition;
    // True when the IF takes its then arm for a tested value of zero.
    if (code == FloatEqual || code == Zero || code == IntEqual) {
        exitSense = true;
    } else if (code == FloatNotEqual || code == NonZero || code == IntNotEqual) {
        exitSense = false;
    } else {
        return false;
    }
    int c = x->GetSrcSwizzleComp(1, 0);
    ScInst* t = x->GetOperandDef(1);
    if (!t || c < 0 || c >= kNumChannels) {
        return false;
    }
    bool masked = false;
    // A mask over a compare keeps part of its result: all ones AND 0x3F800000 gives the bits of
    // 1.0. The mask must have a bit besides the sign, and is kept for ContinuesAt.
    if (t->Is(IrOp::And)) {
        const auto maskAt = [&](int index) {
            const ScInst* def = t->GetOperandDef(index);
            const int channel = t->GetSrcSwizzleComp(index, c);
            return IsLiteralWith(def, channel) && (def->LiteralBits(channel) & ~kSignBit) != 0 &&
                   !t->SrcHasModifier(index);
        };
        const int maskIndex = maskAt(1) ? 1 : maskAt(2) ? 2 : 0;
        ScInst* other = maskIndex ? t->GetOperandDef(3 - maskIndex) : nullptr;
        if (!other || !IsMaskableCompare(other->Opcode()) || t->SrcHasModifier(3 - maskIndex)) {
            return false;
        }
        testMask = t->GetOperandDef(maskIndex)->LiteralBits(t->GetSrcSwizzleComp(maskIndex, c));
        c = t->GetSrcSwizzleComp(3 - maskIndex, c);
        t = other;
        masked = true;
    }
    bool mergeSeen = false;
    if (t->IsPhi()) {
        // Only the header's phi carries the test of one trip to the next; a phi of an IF would choose per trip.
        int entering = t->GetSrcSwizzleComp(1, c);
        const ScInst* first = SkipCopies(t->GetOperandDef(1), entering);
        if (t->block != loopHeader || t->srcCount != 2 || !IsLiteralWith(first, entering)) {
            return false;
        }
        mergeSeen = true;
        firstTestBits = first->LiteralBits(entering);
        c = t->GetSrcSwizzleComp(2, c);
        t = t->GetOperandDef(2);
    }
    ScInst* w = SkipCopies(t, c);
    if (!w || c < 0 || c >= kNumChannels || w->HasOutputModifiers()) {
        return false;
    }
    const bool wIsStep = w == step;
    if (!wIsStep && !w->Is(IrOp::And) && (GetCompareCondition(w) == None || w->NumSrcs() != 2)) {
        return false;
    }
    // The mask is accepted only over a real compare. A masked AND or a masked step has no test
    // form.
    if (masked && (w->Is(IrOp::And) || wIsStep)) {
        return false;
    }
    testsPreviousTrip = mergeSeen;

    Operand p = StripOperand(*w, 1, c);
    Operand q = StripOperand(*w, 2, c);
    // ContinuesAt evaluates the compare on the plain operands, so a source modifier would make its
    // result differ from the program's.
    if (w->SrcHasModifier(1) || w->SrcHasModifier(2)) {
        return false;
    }
    Operand iv;
    Operand bound;
    if (wIsStep) {
        iv = {step, c, false};
    } else if (p.def && IsInHeaderGroup(p.def)) {
        // The number is the source that holds the bound: 2 when the variable is the first operand
        // of the compare, 1 when it is the second.
        ivSide = 2;
        iv = p;
        bound = q;
    } else if (q.def && IsInHeaderGroup(q.def)) {
        ivSide = 1;
        iv = q;
        bound = p;
    } else {
        return false;
    }
    // The operand is the variable at the top of the trip, or after its step, in the channel that the loop carries.
    if (iv.def == headerMerge && iv.channel == ivChannel) {
        testsStepped = false;
    } else if (iv.def == step && iv.channel == stepChannel) {
        testsStepped = true;
    } else {
        return false;
    }
    ivConverted = iv.converted;
    // Only an integer variable may be compared through a conversion to float.
    if (ivConverted && stepKind != StepKind::Integer) {
        return false;
    }

    // The IF tests the stepped variable directly, so the bound is 0 and the IF's own condition is
    // the compare. The same test carried over from the trip before is refused.
    if (wIsStep) {
        condition = code;
        compareInverted = false;
        testForm = TestForm::Step;
        boundConstant = true;
        boundValue = 0;
        boundBits = 0;
        return !mergeSeen;
    }
    boundConversion = bound.converted;
    boundChannel = bound.channel;
    if (!bound.def || boundChannel < 0 || boundChannel >= kNumChannels) {
        return false;
    }
    // With a start of s and a bound of s + 8, the loop is treated as one that starts at 0 with a
    // bound of 8. The start in the sum must be the same instruction and the same channel as the
    // variable's start.
    if (IsStepOpcode(*bound.def)) {
        // A bound of the start value plus a constant counts from 0; only in integers is that the same test.
        const int literalIndex =
            IsLiteralWith(bound.def->GetOperandDef(2), bound.def->GetSrcSwizzleComp(2, boundChannel)) ? 2 : 1;
        ScInst* literal = bound.def->GetOperandDef(literalIndex);
        int start = bound.def->GetSrcSwizzleComp(3 - literalIndex, boundChannel);
        if (!bound.def->Is(IrOp::AddI32) || stepKind != StepKind::Integer || !literal || !literal->IsLiteralDef() ||
            bound.def->SrcHasModifier(1) || bound.def->SrcHasModifier(2) || bound.def->HasOutputModifiers() ||
            !initInst || SkipCopies(bound.def->GetOperandDef(3 - literalIndex), start) != initInst ||
            start != initLocation.channel || boundConversion || ivConverted) {
            return false;
        }
        initValue = 0;
        initConstant = true;
        initZero = true;
        boundChannel = bound.def->GetSrcSwizzleComp(literalIndex, boundChannel);
        bound.def = literal;
    } else if (initInst) {
        return false;
    }
    if (boundChannel < 0 || boundChannel >= kNumChannels) {
        return false;
    }
    boundConstant = IsLiteralWith(bound.def, boundChannel) &&
                    !(stepKind == StepKind::Float && IsNan(bound.def->LiteralBits(boundChannel)));
    const bool bothConstant = boundConstant && initConstant;

    testCondition = GetCompareCondition(w);
    testYieldsFloat = IsSetCompare(*w);
    compareInverted = true;
    // An AND of the variable with a constant is read as "variable >= constant". That needs an
    // integer step of 1, a known start and, as checked below, a mask with a single bit.
    if (w->Is(IrOp::And)) {
        if (!bothConstant || stepValue != 1) {
            return false;
        }
        condition = SignedGreaterEqual;
        testForm = TestForm::Mask;
    } else {
        condition = testCondition;
        testForm = TestForm::Compare;
    }
    // If the start or the bound is unknown, the trips cannot be run through here, so only
    // "variable >= bound" and "bound > variable" are accepted. Equality passes this check, but is
    // refused below for a bound whose value is not known.
    if (!bothConstant && condition != FloatEqual && condition != IntEqual) {
        const bool greaterEqual =
            condition == FloatGreaterEqual || condition == SignedGreaterEqual || condition == UnsignedGreaterEqual;
        const bool greater = condition == FloatGreater || condition == SignedGreater || condition == UnsignedGreater;
        if (ivSide == 2 ? !greaterEqual : !greater) {
            return false;
        }
    }

    if (bound.def->IsLiteralDef() && !bound.def->IsLiteralChannel(boundChannel)) {
        if (condition == FloatEqual || condition == IntEqual) {
            return false;
        }
        boundConstant = false;
        boundBufferRegister = -1;
        boundRegister = bound.def->DstNumber();
        return true;
    }
    if (bound.def->IsLiteralDef()) {
        uint32_t v = bound.def->LiteralBits(boundChannel);
        if (bound.converted) {
            if (stepKind != StepKind::Integer) {
                return false;
            }
            // The compare sees the converted bound, so the float's bits are stored: an integer 10
            // becomes 0x41200000.
            v = FloatBits(static_cast<float>(static_cast<int32_t>(v)));
        }
        boundBits = v;
        if (stepKind == StepKind::Float) {
            if (IsNan(v)) {
                boundConstant = false;
                boundBufferRegister = -1;
                boundRegister = bound.def->DstNumber();
                return true;
            }
            // boundBits keeps the sign of a zero for the evaluation, while boundValue holds the
            // plain 0.
            boundValue = (v & ~kSignBit) == 0 ? 0 : v;
            return true;
        }
        if (ivConverted) {
            const float value = ToFloat(v);
            const float truncated = std::trunc(value);
            // Rounds up, because an integer is >= 7.5 exactly when it is >= 8. A bound of 7.5
            // truncates to 7 and gets 1 added; -2.5 truncates to -2, which is already the next
            // integer up.
            boundValue = static_cast<uint32_t>(static_cast<int32_t>(truncated) + (value > truncated ? 1 : 0));
        } else {
            boundValue = v;
            // For a variable that counts up from 0, the mask 8 first gives a nonzero result at 8.
            // A mask of 6 has two bits, 6 & 5 is 4, and it is refused.
            if (testForm == TestForm::Mask && (v & (v - 1)) != 0) {
                return false;
            }
        }
        return true;
    }
    // A bound read from a constant buffer.
    ScInst* read = bound.def;
    // Equality is refused here, since without a known bound it cannot be shown that the variable
    // ever meets it.
    if (!IsConstCacheRead(*read) || condition == FloatEqual || condition == IntEqual) {
        return false;
    }
    boundConstant = false;
    boundBufferRegister = read->GetOperandDef(1)->DstNumber();
    boundRegister = read->DstNumber();
    return true;
}

// The exit is on the then arm unless the else arm leads to a break. The arm must be empty, and the
// block after it must be the break that is recorded for the conversion.
bool ScCountedLoopPass::AnalyzeExitArm(ScIfHeader* b, bool& exitOnFalse) {
    ScBlock* arm = b->thenArm;
    if (b->elseArm && b->elseArm->GetSucc(0) && b->elseArm->GetSucc(0)->IsBreak()) {
        exitOnFalse = true;
        arm = b->elseArm;
    }
    // Every instruction counts as code, so that nothing on the exiting arm is dropped.
    if (!arm || !arm->IsEmpty() || !arm->GetSucc(0) || !arm->GetSucc(0)->IsBreak()) {
        return false;
    }
    exitBreak = arm->GetSucc(0);
    exitIf = b;
    return true;
}

// With a constant start, the bound is itself the number of trips only if the first tested value is
// 0 and the step is 1. A bound of 5 then stops the loop after 5 trips. If the test comes after the
// step, the start has to be -1 to give that first 0.
bool ScCountedLoopPass::BoundGivesCount() const {
    if (!initConstant) {
        return true;
    }
    switch (stepKind) {
    case StepKind::Integer: return stepValue == 1 && initValue + (testsStepped ? 1u : 0u) == 0;
    case StepKind::Float:
        return ToFloat(stepValue) == 1.0f && ToFloat(initValue) + (testsStepped ? ToFloat(stepValue) : 0.0f) == 0.0f;
    }
    return initZero;
}

bool ScCountedLoopPass::ExitIsIfCondition() const {
    return exitCond && exitCond->Is(IrOp::IfValue);
}

bool ScCountedLoopPass::IfTakesThenArm(uint32_t tested) const {
    using enum CompareCondition;
    const CompareCondition code = exitCond->Payload().condition;
    switch (code) {
    // Zero and NonZero look at the bits alone, so the bits of -0.0 count as nonzero here.
    case Zero: return tested == 0;
    case NonZero: return tested != 0;
    default: return EvalCompareCondition(code, tested, 0);
    }
}

// The test is evaluated as the program computes it: the compare's result as the instruction gives it, then the IF.
bool ScCountedLoopPass::ContinuesAt(uint32_t iv, uint32_t previous, bool first, bool exitOnFalse) const {
    bool taken = false;
    if (exitCond->Is(IrOp::IfCompare)) {
        uint32_t a = iv;
        // For the two sum forms the addition is redone in float and the result compared with 0, as
        // the program does it.
        if (testForm != TestForm::Compare) {
            a = FloatBits(ToFloat(iv) + ToFloat(boundBits));
            if (testForm == TestForm::NegAbsSumToZero) {
                a = FloatBits(-std::fabs(ToFloat(a)));
            }
            taken = EvalCompareCondition(testCondition, a, 0);
        } else {
            taken = EvalCompareCondition(testCondition, a, boundBits);
        }
        // If the exit is on the else arm, taking the then arm means that the loop goes on; if it
        // is on the then arm, not taking it does.
        return taken == exitOnFalse;
    }
    uint32_t tested = 0;
    // On the first trip there is no earlier compare, so the literal that enters the header's phi
    // is what the IF sees.
    if (testsPreviousTrip && first) {
        tested = firstTestBits;
    } else {
        const uint32_t operand = testsPreviousTrip ? previous : iv;
        const uint32_t ivBits = ivConverted ? FloatBits(static_cast<float>(static_cast<int32_t>(operand))) : operand;
        switch (testForm) {
        case TestForm::Step: tested = ivBits; break;
        case TestForm::Mask: tested = ivBits & boundBits; break;
        default: {
            // The operands keep the order they have in the program, since "variable > bound" and
            // "bound > variable" are different tests.
            const bool holds = ivSide == 2 ? EvalCompareCondition(testCondition, ivBits, boundBits)
                                           : EvalCompareCondition(testCondition, boundBits, ivBits);
            // Rebuilds the compare's result, 1.0 or all ones where it holds and 0 elsewhere, and
            // applies the mask. Without a mask, testMask is all ones and changes nothing.
            tested = (holds ? (testYieldsFloat ? FloatBits(1.0f) : ~0u) : 0) & testMask;
            break;
        }
        }
    }
    taken = IfTakesThenArm(tested);
    return taken == exitOnFalse;
}

// Runs the test trip by trip, in the arithmetic of the variable, so that rounding and wrapping are the program's.
template <typename Value>
int32_t ScCountedLoopPass::CountTrips(bool exitOnFalse) const {
    // Float steps are added one by one, since ten additions of 0.1f give slightly more than 1.0
    // and can move the exit by a trip. Integers are added as unsigned values, where wrapping is
    // defined.
    const auto add = [](uint32_t a, uint32_t b) {
        if constexpr (std::is_same_v<Value, float>) {
            return FloatBits(ToFloat(a) + ToFloat(b));
        } else {
            return a + b;
        }
    };
    // A step of zero, of either sign for floats, never moves the variable, so no count is looked
    // for.
    if ((stepValue & (std::is_same_v<Value, float> ? ~kSignBit : ~0u)) == 0) {
        return -1;
    }
    uint32_t top = initValue;
    uint32_t previous = 0;
    // Returns how many tests let the loop go on. From 0 by 1 with an exit at iv >= 4, a test
    // before the step sees 0, 1, 2, 3, 4 and gives 4; a test after the step sees 1, 2, 3, 4 and
    // gives 3. If kMaxTrips is reached, the result is -1, for no count.
    for (int32_t trips = 0; trips < kMaxTrips; ++trips) {
        const uint32_t tested = testsStepped ? add(top, stepValue) : top;
        if (!ContinuesAt(CountValue(tested), previous, trips == 0, exitOnFalse)) {
            return trips;
        }
        previous = tested;
        top = add(top, stepValue);
    }
    return -1;
}

int32_t ScCountedLoopPass::TripCountInt(bool exitOnFalse) const {
    return CountTrips<uint32_t>(exitOnFalse);
}

int32_t ScCountedLoopPass::TripCountFloat(bool exitOnFalse) const {
    return CountTrips<float>(exitOnFalse);
}

}  // namespace yub::sc
