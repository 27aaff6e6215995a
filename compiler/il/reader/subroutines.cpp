// A call is inlined by reading on in the callee's body and coming back at its return. Subroutines that are really
// called are handed out after the main program, wherever they stand.

#include "compiler/core/compiler.h"
#include "compiler/il/reader/il_reader.h"

namespace yub::sc {

namespace {

constexpr uint32_t kMaxInlinedCalls = 1 << 26;
constexpr BitField<0, 16> kLabelNumber;

}  // namespace

IlReader::Construct& IlReader::CurrentBody() {
    Construct* construct = &constructs_.Back();
    while (construct->opener != IlOp::Call && construct->opener != IlOp::None) {
        --construct;
    }
    return *construct;
}

bool IlReader::WrapConditionalCall(IlOp condition) {
    injectedCall_ = {il::inst::Token(IlOp::Call), inst_.TrailingWord(0)};
    inst_.DropTrailingWords();
    return InjectIfWrapped(condition, injectedCall_);
}

bool IlReader::HandleCall() {
    if (!InlinesCalls()) {
        hasRealCalls_ = true;
        return true;
    }
    if (callDepth_ == static_cast<uint32_t>(kMaxCallDepth) || ++inlineCount_ > kMaxInlinedCalls) {
        compiler_.Abort(ScStatus::ProgramTooLarge);
    }
    const uint32_t label = kLabelNumber.Get(inst_.TrailingWord(0));
    OpenConstruct();
    ++callDepth_;
    constructs_.Back().returnPosition = Position();
    constructs_.Back().callersPushback = std::exchange(pushbackFloor_, pushback_.Size());

    if (!labelsScanned_) {
        ScanLabels();
    }
    const auto found = bodyOfLabel_.find(label);
    if (found == bodyOfLabel_.end()) {
        compiler_.Abort(ScStatus::UndefinedLabel, static_cast<int32_t>(label));
    }
    Seek(found->second);
    return false;
}

// Reads the whole program. The labels get their lines here, so that an inlined body counts on from its own.
void IlReader::ScanLabels() {
    labelsScanned_ = true;
    bool pastMain = false;
    Seek(0);
    for (uint32_t line = kIlFirstLine; DecodeInst(), inst_.Op() != IlOp::End; ++line) {
        if (inst_.Op() == IlOp::Label) {
            const uint32_t label = kLabelNumber.Get(inst_.TrailingWord(0));
            if (bodyOfLabel_.empty()) {
                funcSectionStart_ = instStart_;
            }
            if (!bodyOfLabel_.emplace(label, Position()).second) {
                compiler_.Abort(ScStatus::DuplicateLabel, static_cast<int32_t>(label));
            }
            lineTable_[Position()] = line;
        } else if (inst_.Op() == IlOp::EndFunction && !pastMain) {
            lineTable_[Position()] = line;
            lastBodyEnd_ = Position();
        }
        pastMain = pastMain || inst_.Op() == IlOp::EndMain;
    }
}

bool IlReader::HandleLabel() {
    Require(callDepth_ == 0 && AtTopOfBody());
    if (labelsScanned_ || noInline_ || hasRealCalls_) {
        return true;
    }
    // The subroutines stand before the main program.
    const uint32_t label = Position();
    ScanLabels();
    Require(lastBodyEnd_ > label);
    Seek(*lastBodyEnd_);
    return false;
}

bool IlReader::HandleReturn() {
    if (AtTopOfBody()) {
        const bool handOut = ReturnFromInline();
        // A body kept as a routine of its own ends here: what follows it can never run.
        if (handOut && !InlinesCalls() && !phaseToken_ && !ended_) {
            skip_ = Skip::ToBodyEnd;
        }
        return handOut;
    }
    inst_.SetTrailingWord(callDepth_);
    CurrentBody().needsEndMark = true;
    SkipDeadCode();
    return true;
}

// Ends an inlined body, a phase or the main program. Where early returns lead there, an EndFunction marks the place.
bool IlReader::ReturnFromInline() {
    Require(AtTopOfBody());
    const uint32_t depth = callDepth_;
    const bool needsEndMark = std::exchange(constructs_.Back().needsEndMark, false);
    if (depth > 0) {
        const Construct call = constructs_.PopBack();
        --callDepth_;
        ifs_.Resize(call.ifsOutside);
        pushback_.Resize(std::exchange(pushbackFloor_, call.callersPushback));
        Seek(call.returnPosition);
    } else if (!phaseToken_) {
        if (!InlinesCalls()) {
            ended_ = inFuncSection_ && Position() == lastBodyEnd_;
            return true;
        }
        ended_ = true;
    }
    inst_.SetOp(IlOp::EndFunction);
    inst_.SetTrailingWord(depth);
    return needsEndMark;
}

// Structures never span bodies, so the first end of a body or start of another one is where the reading goes on.
void IlReader::DecodeToBodyEnd() {
    using enum IlOp;
    for (;;) {
        DecodeInst();
        switch (inst_.Op()) {
        case Label:
        case EndMain:
        case EndBody:
        case EndFunction:
        case End: return;
        default: break;
        }
    }
}

bool IlReader::HandleEndMain() {
    Require(callDepth_ == 0 && AtTopOfBody());
    ended_ = !noInline_ && !hasRealCalls_;
    return !ended_;
}

bool IlReader::HandleEnd() {
    Require(callDepth_ == 0 && AtTopOfBody());
    if (hasRealCalls_ && lastBodyEnd_ && !inFuncSection_) {
        inFuncSection_ = true;
        Seek(funcSectionStart_);
    } else {
        ended_ = true;
    }
    return false;
}

}  // namespace yub::sc
