// A short branch has a 16-bit offset. A long one computes its target from the program counter, in its destination.

#include "compiler/emit/steps.h"

namespace yub::sc {
namespace {

using enum McOp;

constexpr uint32_t kAddressWords = 4;
constexpr uint32_t kJumpWords = kAddressWords + 1;
constexpr uint32_t kConditionalJumpWords = kJumpWords + 2;

McOp ShortOpcode(const McInst& branch) {
    return branch.Is(Break, Continue) ? SCbranchScc0 : branch.Opcode();
}

McOp Inverted(McOp branch) {
    switch (branch) {
    case SCbranchExecz: return SCbranchExecnz;
    case SCbranchExecnz: return SCbranchExecz;
    case SCbranchVccz: return SCbranchVccnz;
    case SCbranchVccnz: return SCbranchVccz;
    case SCbranchScc0: return SCbranchScc1;
    default: return SCbranchScc0;
    }
}

int32_t Distance(const McBlockCode& code) {
    return static_cast<int32_t>(McBlockCode::Of(BranchTarget(*code.branch)).start - code.end);
}

bool FitsShortForm(const McAssembler& assembler, const McInst& branch, int32_t distance) {
    return FitsSimm16(distance) && !branch.Is(LabelAddrOf) &&
           (!branch.Is(Call) || assembler.hwInfo.HasHwOpcode(Call)) &&
           !(branch.Is(SCbranchFork) && distance < 0 && assembler.compiler.IsFlagOn(Option::ForkBackJumpWorkaround));
}

// Distances only shrink, so a branch that has become short stays so.
bool ShortenBranches(const McAssembler& assembler) {
    bool changed = false;
    for (const McBlock* block : assembler.func.Blocks()) {
        McBlockCode& code = McBlockCode::Of(block);
        const uint32_t shortEnd = code.start + code.words.Size() + 1;
        if (code.branch && code.end != shortEnd && FitsShortForm(assembler, *code.branch, Distance(code))) {
            code.end = shortEnd;
            changed = true;
        }
    }
    return changed;
}

void CloseGaps(const McFunc& func) {
    uint32_t position = 0;
    for (const McBlock* block : func.Blocks()) {
        McBlockCode& code = McBlockCode::Of(block);
        code.end -= code.start - position;
        code.start = std::exchange(position, code.end);
    }
}

void EncodeShortForm(McAssembler& assembler, const McInst& branch, int32_t distance) {
    if (branch.Is(Call, SCbranchFork)) {
        const uint32_t pair = branch.Is(Call) ? assembler.SDstCode(branch) : assembler.SrcOperandCode(branch, 0);
        assembler.encoder.EncodeSopk(branch.Opcode(), pair, distance);
    } else {
        assembler.encoder.EncodeSopp(ShortOpcode(branch), distance);
    }
}

void EncodeTargetAddress(McAssembler& assembler, const McInst& branch) {
    McEncoder& e = assembler.encoder;
    const uint32_t low = assembler.SDstCode(branch), high = assembler.SDstCode(branch, 0, 1);
    e.EncodeSop1(SGetpcB64, low, 0);
    const uint32_t target = McBlockCode::Of(BranchTarget(branch)).start;
    const int32_t bytes = 4 * static_cast<int32_t>(target - assembler.NextPosition().InProgram());
    e.EncodeSop2(bytes < 0 ? SSubU32 : SAddU32, low, low, e.Literal(bytes < 0 ? -bytes : bytes));
    e.EncodeSop2(bytes < 0 ? SSubbU32 : SAddcU32, high, high, kInlineZeroCode);
}

void EncodeLongForm(McAssembler& assembler, const McInst& branch) {
    McEncoder& e = assembler.encoder;
    if (branch.Is(SCbranchFork)) {
        e.EncodeSop1(SMovB64, kVccCode, assembler.SrcOperandCode(branch, 0));
        e.EncodeSopp(SNop);
    } else if (LongFormWords(branch) == kConditionalJumpWords) {
        e.EncodeSopp(Inverted(ShortOpcode(branch)), kConditionalJumpWords - 1);
        e.EncodeSopp(SNop);
    }
    EncodeTargetAddress(assembler, branch);

    const uint32_t address = assembler.SDstCode(branch);
    if (branch.Is(Call)) {
        e.EncodeSop1(SSwappcB64, address, address);
    } else if (branch.Is(SCbranchFork)) {
        const uint32_t mask = assembler.SrcOperandCode(branch, 0);
        e.EncodeSop2(SCbranchGFork, 0, mask == address ? kVccCode : mask, address);
    } else if (!branch.Is(LabelAddrOf)) {
        e.EncodeSop1(SSetpcB64, 0, address);
    }
}

// These only save time, so one that cannot reach goes on to the next instruction.
void PatchExitBranches(McAssembler& assembler) {
    for (const CodePosition& branch : assembler.exitBranches) {
        const auto distance =
            static_cast<int32_t>(McBlockCode::Of(assembler.func.ExitBlock()).start - branch.InProgram());
        if (distance > 0 && FitsSimm16(distance)) {
            assembler.BeginBlock(branch.block);
            assembler.encoder.PatchBranchOffset(branch.word, branch.word + distance);
        }
    }
}

}  // namespace

McBlock* BranchTarget(const McInst& inst) {
    if (inst.IsTerminator() || inst.Is(LabelAddrOf)) {
        for (uint32_t i = 0; i < (inst.Is(Call, LabelAddrOf) ? 1 : inst.NumSrcs()); ++i) {
            if (inst.SrcKind(i) == McOperandKind::BlockRef) {
                return inst.SrcBlock(i);
            }
        }
    }
    return nullptr;
}

uint32_t LongFormWords(const McInst& branch) {
    if (branch.IsConditionalBranch() || branch.Is(Break, Continue, SCbranchFork)) {
        return kConditionalJumpWords;
    }
    return branch.Is(SBranch, Call) ? kJumpWords : branch.Is(LabelAddrOf) ? kAddressWords : 0;
}

void FinishBranches(McAssembler& assembler) {
    while (ShortenBranches(assembler)) {
        CloseGaps(assembler.func);
    }
    for (McBlock* block : assembler.func.Blocks()) {
        if (const McBlockCode& code = McBlockCode::Of(block); code.branch) {
            assembler.BeginBlock(block);
            if (code.end - code.start - code.words.Size() == 1) {
                EncodeShortForm(assembler, *code.branch, Distance(code));
            } else {
                EncodeLongForm(assembler, *code.branch);
            }
        }
    }
    PatchExitBranches(assembler);
}

}  // namespace yub::sc
