/*
 * Turns the word stream of an IL program into the instructions that the translator sees. NextInst
 * decodes one instruction at a time, and Dispatch says whether to hand it out or read on. Handlers
 * steer the reading through shared state: they move `rest_`, push words of their own that are read
 * first, set `skip_` to drop what comes next, or set `ended_`. The same words can be read more
 * than once, for inlined bodies and shared cases, so lines and token counts are kept by position.
 */
#include "compiler/il/reader/il_reader.h"

#include "compiler/core/compiler.h"
#include "compiler/include/il/program_header.h"

namespace yub::sc {

namespace {

// Inject keeps a span and copies no words, so injected arrays must outlive the call that pushes
// them.
constexpr uint32_t kBreak[] = {il::inst::Token(IlOp::Break)};
constexpr uint32_t kContinue[] = {il::inst::Token(IlOp::Continue)};
constexpr uint32_t kReturn[] = {il::inst::Token(IlOp::Return)};

}  // namespace

IlReader::IlReader(ScCompiler& compiler, std::span<const uint32_t> program, Options options)
    : compiler_(compiler),
      options_(options),
      constants_(compiler.GetPassArena()),
      pushback_(compiler.GetPassArena()),
      ifs_(compiler.GetPassArena()),
      constructs_(compiler.GetPassArena()),
      bodyOfLabel_(compiler.GetPassArena()),
      lineTable_(compiler.GetPassArena()),
      tokenCountTable_(compiler.GetPassArena()) {
    // Must come before the subspan, which needs at least that many words.
    Require(program.size() >= kIlHeaderWords);
    rest_ = code_ = program.subspan(kIlHeaderWords);
    // The main program's construct. Its opener stays None, which is where CurrentBody stops its
    // walk down the stack.
    constructs_.EmplaceBack();
    // An instruction can end at the very end of the code, so positions run from 0 to size
    // inclusive.
    lineTable_.Resize(code_.size() + 1);
    tokenCountTable_.Resize(code_.size() + 1);
}

IlReader::IlReader(ScCompiler& compiler, std::span<const uint32_t> program)
    : IlReader(compiler, program, {compiler.AttemptRow().inlineCalls}) {}

bool IlReader::NextInst() {
    ++instCount_;
    while (!ended_) {
        // The mode is cleared before decoding, so the handler of the instruction where the skip
        // stops can set a new one.
        switch (std::exchange(skip_, Skip::Nothing)) {
        case Skip::Nothing: DecodeInst(); break;
        case Skip::DeadCode: DecodePastDeadCode(); break;
        case Skip::ToSwitchLabel: DecodeToSwitchLabel(); break;
        case Skip::ToBodyEnd: DecodeToBodyEnd(); break;
        }
        // A handler may set `ended_` and still return true: that last instruction is handed out,
        // and the next call returns false.
        if (Dispatch()) {
            return true;
        }
    }
    return false;
}

uint32_t IlReader::AssignLine(uint32_t position) {
    uint32_t& line = lineTable_[position];
    if (line == 0) {
        uint32_t previous = position;
        while (previous > 0 && lineTable_[previous] == 0) {
            --previous;
        }
        line = previous > 0 ? lineTable_[previous] + 1 : kIlFirstLine;
    }
    return line;
}

void IlReader::Require(bool wellFormed) const {
    if (!wellFormed) {
        compiler_.Abort(ScStatus::InvalidProgram);
    }
}

void IlReader::DecodeInst() {
    if (HasPushback()) {
        // Decode advances the span in place, so an injected sequence is used up one instruction at
        // a time. Position(), `instStart_` and the token counts stay as the program left them.
        Decode(pushback_.Back());
        if (pushback_.Back().empty()) {
            pushback_.PopBack();
        }
        return;
    }
    instStart_ = Position();
    Decode(rest_);
    tokenCountTable_[Position()] = Position() - instStart_;
}

void IlReader::Decode(Words& input) {
    const IlDecodeResult result = sc::DecodeInst(input, inst_);
    if (result == IlDecodeResult::UnknownOpcode) {
        compiler_.Abort(ScStatus::Unsupported);
    }
    Require(result == IlDecodeResult::Ok);
    // Decoding succeeded here, so the abort can carry the instruction's control field as its
    // detail.
    if (inst_.Op() == IlOp::Unsupported) {
        compiler_.Abort(ScStatus::UnsupportedInstruction, static_cast<int32_t>(inst_.Control()));
    }
}

bool IlReader::Dispatch() {
    using enum IlOp;
    switch (inst_.Op()) {
    case IfZero:
    case IfNonZero:
    case IfCompare:
    case IfBool: return OpenIf();
    case Else: return HandleElse();
    case EndIf: return CloseIf();

    case Loop:
    case CountedLoop: OpenConstruct(); return true;
    case Switch:
        // A switch goes to one of its labels: what comes before the first can never run.
        OpenConstruct();
        skip_ = Skip::ToSwitchLabel;
        return true;
    case EndLoop:
        Require(InnermostConstruct() == Loop || InnermostConstruct() == CountedLoop);
        CloseConstruct();
        return true;
    case Case: return HandleCase();
    case Default: return HandleDefault();
    case EndSwitch: return HandleEndSwitch();

    case Break: return HandleBreak();
    case BreakIfZero: return InjectIfWrapped(IfZero, kBreak);
    case BreakIfNonZero: return InjectIfWrapped(IfNonZero, kBreak);
    // The current instruction becomes the if, and the Break and an EndIf wait in the pushback.
    // When the comparison is known to be false, OpenIf has SkipArm read both off again, and
    // nothing is handed out.
    case BreakIfCompare: return InjectIfWrapped(IfCompare, kBreak);
    case Continue: return HandleContinue();
    case ContinueIfZero: return InjectIfWrapped(IfZero, kContinue);
    case ContinueIfNonZero: return InjectIfWrapped(IfNonZero, kContinue);
    case ContinueIfCompare: return InjectIfWrapped(IfCompare, kContinue);

    case Call: return HandleCall();
    case CallIfZero: return WrapConditionalCall(IfZero);
    case CallIfNonZero: return WrapConditionalCall(IfNonZero);
    case CallIfBool: return WrapConditionalCall(IfBool);
    case Label: return HandleLabel();
    case Return: return HandleReturn();
    case ReturnIfZero: return InjectIfWrapped(IfZero, kReturn);
    case ReturnIfNonZero: return InjectIfWrapped(IfNonZero, kReturn);
    // The end of a routine that is kept thus reaches the translator as EndBody, while
    // ReturnFromInline turns the end of an inlined body into an EndFunction.
    case EndFunction: inst_.SetOp(EndBody); [[fallthrough]];
    case EndBody: return ReturnFromInline();
    // From here on calls stay calls, and reading goes on past the end of the main program.
    case DclFunctionBody: noInline_ = true; return true;
    case EndMain: return HandleEndMain();
    case End: return HandleEnd();

    case ControlPointPhase:
    case ForkPhase:
    case JoinPhase: return OpenPhase();
    case EndPhase: return ClosePhase();

    case DefineConstant:
    case DefineBool: RecordConstant(); return true;
    // Dropped, but it takes a line, so the lines assigned after it count it.
    case Comment: AssignLine(Position()); return false;
    case InitSharedTemps: InjectWaitLoop(); return false;
    default: return true;
    }
}

void IlReader::RecordConstant() {
    const IlToken dst = inst_.Dst();
    if (inst_.Op() == IlOp::DefineBool) {
        constants_.AddBoolConst(dst.GetRegNumber(), inst_.TrailingWord(0) != 0);
        return;
    }
    // Float constants are kept as raw bits too, and become floats only in EvalFloatConst.
    // Definitions for other register types are handed out without being recorded.
    IlConstants::Words values;
    std::ranges::copy(inst_.TrailingWords(), values.begin());
    if (dst.GetRegType() == IlRegType::ConstFloat) {
        constants_.AddFloatConst(dst.GetRegNumber(), values);
    } else if (dst.GetRegType() == IlRegType::ConstInt) {
        constants_.AddIntConst(dst.GetRegNumber(), values);
    }
}

bool IlReader::OpenPhase() {
    Require(callDepth_ == 0 && AtTopOfBody());
    // Kept until the phase closes, for ClosePhase to compare with the opener that follows.
    phaseToken_ = il::inst::Token(inst_.Op(), inst_.Control());
    return true;
}

// A phase followed by one with the same opcode and control field runs on into it: the EndPhase and
// the next opener are both swallowed, and `phaseToken_` stays set. If the control fields are 3 and
// 4, the EndPhase is handed out and the next phase opens as usual.
bool IlReader::ClosePhase() {
    Require(phaseToken_ && callDepth_ == 0 && AtTopOfBody());
    constexpr uint32_t kPhaseBits = il::inst::kOpcode.kMask | il::inst::kControl.kMask;
    // Comments between the two phases do not keep them apart: the same program merges them either way.
    Words ahead = rest_;
    uint32_t comments = 0;
    // Looks ahead on a copy, so that without a match `rest_` still stands at the first comment.
    for (IlInst next; !ahead.empty() && il::inst::kOpcode.Get(ahead.front()) == IlOp::Comment; ++comments) {
        Require(sc::DecodeInst(ahead, next) == IlDecodeResult::Ok);
    }
    if (!ahead.empty() && (ahead.front() & kPhaseBits) == phaseToken_) {
        // The match is certain now, so the comments are read for real and get their lines, as
        // Dispatch would have given them.
        for (; comments > 0; --comments) {
            DecodeInst();
            AssignLine(Position());
        }
        DecodeInst();
        return false;
    }
    phaseToken_.reset();
    return true;
}

// Runs the initialisation step for the counts from cb0[0].x up to cb0[0].y.
void IlReader::InjectWaitLoop() {
    using il::inst::Token;
    using il::src_modifier::Replicate;
    constexpr uint32_t kBufferElement = il::operand::Token(IlRegType::ConstBuffer, 0) | il::operand::kHasOffset(true);
    constexpr uint32_t kCounter = il::operand::Token(IlRegType::Temp, 0);
    // Temp 0 holds the count in x and the bound in y, so the comparison writes w alone. The test
    // comes before the step: with 5 in both, w is set at once and the step never runs.
    constexpr uint32_t kPartOfCounter = kCounter | il::operand::kHasModifier(true);
    // clang-format off
    static constexpr uint32_t kWaitLoop[] = {
        Token(IlOp::DclConstBuffer), kBufferElement, 1,
        Token(IlOp::Mov), kCounter, kBufferElement, 0,
        Token(IlOp::Loop),
        Token(IlOp::CmpGeI32), kPartOfCounter, il::dst_modifier::WriteMask(0b1000),
                               kPartOfCounter, Replicate(IlSelect::X),
                               kPartOfCounter, Replicate(IlSelect::Y),
        Token(IlOp::IfNonZero), kPartOfCounter, Replicate(IlSelect::W),
        Token(IlOp::Break),
        Token(IlOp::EndIf),
        Token(IlOp::InitSharedTempStep),
        Token(IlOp::EndLoop),
    };
    // clang-format on
    Inject(kWaitLoop);
}

}  // namespace yub::sc
