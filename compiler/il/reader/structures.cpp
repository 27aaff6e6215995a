// How the reader follows ifs and loops, and drops the code that cannot run.

#include "compiler/il/reader/il_reader.h"

namespace yub::sc {

// Makes the current instruction an if, with `body` and an EndIf to be read next.
bool IlReader::InjectIfWrapped(IlOp condition, Words body) {
    static constexpr uint32_t kEndIf[] = {il::inst::Token(IlOp::EndIf)};
    Inject(kEndIf);
    Inject(body);
    inst_.SetOp(condition);
    return OpenIf();
}

bool IlReader::OpenIf() {
    const std::optional<bool> known = EvalCondition();
    if (!known) {
        ifs_.PushBack(IfState::Then);
        ++constructs_.Back().openIfs;
        return true;
    }
    ifs_.PushBack(*known ? IfState::AlwaysTrue : IfState::AlwaysFalse);
    if (!*known) {
        SkipArm();
    }
    return false;
}

std::optional<bool> IlReader::EvalCondition() {
    if (inst_.Op() == IlOp::IfBool) {
        return constants_.FindBoolConst(inst_.Src(0).GetRegNumber());
    }
    if (inst_.Op() != IlOp::IfCompare) {
        return std::nullopt;
    }
    const auto eval = [&](IlToken source) {
        const bool constant =
            source.GetRegType() == IlRegType::ConstFloat && source.AddressMode() == IlAddressMode::Direct;
        return constant ? constants_.EvalFloatConst(source.GetRegNumber(), source.SrcModifier()) : std::nullopt;
    };
    const auto a = eval(inst_.Src(0));
    const auto b = eval(inst_.Src(1));
    return a && b ? EvalRelation(inst_.Get(il::alu::kRelation), a->front(), b->front()) : std::nullopt;
}

bool IlReader::HandleElse() {
    Require(ifs_.Size() > constructs_.Back().ifsOutside);
    if (ifs_.Back() == IfState::AlwaysTrue) {
        SkipArm();
        return false;
    }
    Require(ifs_.Back() == IfState::Then);
    ifs_.Back() = IfState::Else;
    return true;
}

bool IlReader::CloseIf() {
    Require(ifs_.Size() > constructs_.Back().ifsOutside);
    const IfState state = ifs_.PopBack();
    const bool handedOut = state == IfState::Then || state == IfState::Else;
    constructs_.Back().openIfs -= handedOut;
    return handedOut;
}

// Consumes the dead arm of a known if, with the Else or EndIf after it.
void IlReader::SkipArm() {
    for (uint32_t depth = 0;;) {
        DecodeInst();
        if (inst_.IsIfOpener()) {
            ++depth;
        } else if (depth > 0) {
            depth -= inst_.Op() == IlOp::EndIf;
        } else if (inst_.Op() == IlOp::Else && ifs_.Back() == IfState::AlwaysFalse) {
            return;
        } else if (inst_.Op() == IlOp::EndIf) {
            ifs_.PopBack();
            return;
        }
    }
}

void IlReader::OpenConstruct() {
    Construct& construct = constructs_.EmplaceBack();
    construct.opener = inst_.Op();
    construct.ifsOutside = ifs_.Size();
}

void IlReader::CloseConstruct() {
    Require(ifs_.Size() == constructs_.Back().ifsOutside);
    constructs_.PopBack();
}

bool IlReader::HandleBreak() {
    if (InnermostConstruct() == IlOp::Switch) {
        return BreakFromSwitch();
    }
    Require(&constructs_.Back() != &CurrentBody());
    SkipDeadCode();
    return true;
}

bool IlReader::HandleContinue() {
    const Construct* target = &constructs_.Back();
    while (target->opener == IlOp::Switch) {
        --target;
    }
    Require(target != &CurrentBody());
    SkipDeadCode();
    return true;
}

void IlReader::SkipDeadCode() {
    if (DirectlyInSwitch()) {
        InjectBreak();  // The case must be closed all the same.
    } else {
        skip_ = Skip::DeadCode;
    }
}

// Stops at the instruction that ends the enclosing structure, or the arm or case of it.
void IlReader::DecodePastDeadCode() {
    for (uint32_t depth = 0;;) {
        DecodeInst();
        if (inst_.IsStructureCloser()) {
            if (depth == 0) {
                return;
            }
            depth -= inst_.Op() != IlOp::Else && !inst_.IsSwitchLabel();
        } else if (inst_.IsStructureOpener()) {
            ++depth;
        }
    }
}

}  // namespace yub::sc
