// The translator makes a switch a chain of ifs, so no case may fall into another and the default must come last.
// A case that falls through is read on to its break, past the labels in between; the reading then resumes at the
// first of those. The default is passed over until the end of the switch, and read from there.

#include "compiler/il/reader/il_reader.h"

namespace yub::sc {

bool IlReader::DirectlyInSwitch() const {
    return InnermostConstruct() == IlOp::Switch && constructs_.Back().openIfs == 0;
}

IlReader::Construct& IlReader::CurrentSwitch() {
    Require(InnermostConstruct() == IlOp::Switch && ifs_.Size() == constructs_.Back().ifsOutside);
    return constructs_.Back();
}

void IlReader::InjectBreak() {
    static constexpr uint32_t kBreak[] = {il::inst::Token(IlOp::Break)};
    Inject(kBreak);
}

bool IlReader::BreakFromSwitch() {
    Construct& current = constructs_.Back();
    if (current.openIfs != 0) {
        inst_.SetOp(IlOp::LeaveSwitch);
        return true;
    }
    ifs_.Resize(current.ifsOutside);  // Known ifs are open at most, and their ends are about to be skipped.
    skip_ = Skip::ToSwitchLabel;
    return std::exchange(current.caseOpen, false);
}

bool IlReader::HandleCase() {
    Construct& current = CurrentSwitch();
    if (current.defaultDone) {
        return false;
    }
    if (current.caseOpen) {
        current.resume = current.resume.value_or(instStart_);
        return false;
    }
    if (current.resume) {
        Seek(*std::exchange(current.resume, std::nullopt));
        return false;
    }
    current.caseOpen = true;
    return true;
}

bool IlReader::HandleDefault() {
    Construct& current = CurrentSwitch();
    Require(current.defaultPosition.value_or(instStart_) == instStart_);
    current.defaultPosition = instStart_;
    AssignLine(Position());
    if (!current.defaultDone && !current.caseOpen) {
        skip_ = Skip::ToSwitchLabel;
    }
    return current.defaultDone;
}

bool IlReader::HandleEndSwitch() {
    Construct& current = CurrentSwitch();
    if (current.caseOpen) {
        Seek(instStart_);
        InjectBreak();
    } else if (current.resume) {
        Seek(*std::exchange(current.resume, std::nullopt));
    } else if (current.defaultPosition && !current.defaultDone) {
        Seek(*current.defaultPosition);
        current.defaultDone = true;
    } else {
        CloseConstruct();
        return true;
    }
    return false;
}

// Stops at the end of the innermost switch or, until its default has been read, at its next label.
void IlReader::DecodeToSwitchLabel() {
    const bool wantsLabel = !constructs_.Back().defaultDone;
    for (uint32_t depth = 0;;) {
        DecodeInst();
        AssignLine(Position());
        if (depth == 0 && (inst_.Op() == IlOp::EndSwitch || (wantsLabel && inst_.IsSwitchLabel()))) {
            return;
        }
        depth += inst_.Op() == IlOp::Switch;
        depth -= inst_.Op() == IlOp::EndSwitch;
    }
}

}  // namespace yub::sc
