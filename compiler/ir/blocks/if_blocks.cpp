/*
 * Builds IF headers with their footers and answers questions about the arms. Building links the
 * header to its then arm only: the else arm and the edges into the footer are left to the caller.
 * The queries follow successor edges from the arms, so their answers depend on how far the
 * structure has been joined up.
 */
#include <algorithm>

#include "compiler/ir/structured_blocks.h"

namespace yub::sc {
namespace {

// Follows first successors and jumps over a nested loop or IF to the block that closes it. It
// stops only at a break, a continue or a block without successors, so an arm already joined to its
// footer would be walked past its end.
ScBlock* LastBlockOfArm(ScBlock* block) {
    while (block && !block->succs.Empty() && !block->IsBreak() && !block->IsContinue()) {
        if (auto* loop = block->As<ScLoopHeader>()) {
            block = loop->postFooter;
        } else if (auto* nested = block->As<ScIfHeader>()) {
            block = nested->footer;
        } else {
            block = block->GetSucc(0);
        }
    }
    return block;
}

bool IsWholeArm(const ScBlock* arm) {
    return arm && arm->NumSuccs() == 1 && arm->GetSucc(0)->IsIfFooter() && arm->NumPreds() == 1 &&
           arm->GetPred(0)->IsIfHeader();
}

bool IsEmptyLink(const ScBlock* arm) {
    return arm && arm->IsEmpty() && arm->NumSuccs() == 1;
}

bool WritesMemory(const ScBlock* arm) {
    return arm && std::ranges::any_of(arm->Insts(), &ScInst::WritesMemoryKind);
}

}  // namespace

IfFooterBlock::IfFooterBlock(ScCompiler* compiler, ScIfHeader* header, bool isShort)
    : ScBlock(compiler, isShort ? BlockKind::IfFooterShort : BlockKind::IfFooter), header(header) {}

ScBlock* IfFooterBlock::Clone() const {
    return GetArena().New<IfFooterBlock>(*this);
}

ScBlock* IfFooterBlock::StructureHeader() const {
    return header;
}

ScIfHeader* ScIfHeader::Create(ScInst* cond, ScIfHeader* outerIf, ScBlock* thenArm, ScCompiler* compiler) {
    return Build(BlockKind::IfHeader, cond, outerIf, thenArm, compiler);
}

ScIfHeader* ScIfHeader::CreateShort(ScInst* cond, ScIfHeader* outerIf, ScCompiler* compiler) {
    return Build(BlockKind::IfHeaderShort, cond, outerIf, nullptr, compiler);
}

ScIfHeader* ScIfHeader::Build(BlockKind kind, ScInst* cond, ScIfHeader* outerIf, ScBlock* thenArm,
                              ScCompiler* compiler) {
    auto* header = ScBlock::Create<ScIfHeader>(compiler, kind);
    header->cond = cond;
    header->outerIf = outerIf;
    // Without a given arm the header gets a new empty block, so `thenArm` is never null after
    // this.
    header->thenArm = thenArm ? thenArm : ScBlock::Create(compiler);
    header->footer = ScBlock::Create<IfFooterBlock>(compiler, header, header->IsShortIf());
    AddEdge(header, header->thenArm);
    header->AppendInst(cond);
    return header;
}

// The condition, the outer IF, the arms and the footer are not taken over, as they belong to the
// source's structure.
ScIfHeader::ScIfHeader(const ScIfHeader& from)
    : ScBlock(from, from.Kind()),
      isInnermost(from.isInnermost),
      isOutermost(from.isOutermost),
      takenArm(from.takenArm) {}

ScBlock* ScIfHeader::Clone() const {
    return GetArena().New<ScIfHeader>(*this);
}

void ScIfHeader::SetNestingLevel(int32_t level) {
    // Only these four blocks get the level, not those deeper in an arm, and `elseArm` may be null.
    for (ScBlock* block : std::initializer_list<ScBlock*>{this, thenArm, elseArm, footer}) {
        if (block) {
            block->nestLevel = level;
        }
    }
}

ScBlock* ScIfHeader::ThenArmLastBlock() {
    return LastBlockOfArm(thenArm);
}

ScBlock* ScIfHeader::ElseArmLastBlock() {
    // With no else arm, the false path leaves from the header itself.
    return elseArm ? LastBlockOfArm(elseArm) : this;
}

// True for an IF that only decides whether to jump: the then arm leads to an empty break or
// continue, the else arm straight to the footer. `viaContinue` is true only when the result is.
bool ScIfHeader::IsEmptyDiamond(bool& viaContinue) const {
    viaContinue = false;
    if (IsShortIf() || !IsEmptyLink(thenArm) || !IsEmptyLink(elseArm) || elseArm->GetSucc(0) != footer) {
        return false;
    }
    const ScBlock* jump = thenArm->GetSucc(0);
    if (!jump->IsEmpty()) {
        return false;
    }
    viaContinue = jump->IsContinue();
    return jump->IsBreak() || viaContinue;
}

bool ScIfHeader::ArmsAreSingleBlocks() const {
    return IsWholeArm(thenArm) && IsWholeArm(elseArm);
}

bool ScIfHeader::ArmsWriteMemory() const {
    // WritesMemory scans just the first block of an arm. A memory phi in the footer also shows
    // writes further inside.
    const auto mergesMemory = [](const ScInst* inst) { return inst->IsPhi() && inst->WritesMemoryKind(); };
    return std::ranges::any_of(footer->Insts(), mergesMemory) || WritesMemory(thenArm) || WritesMemory(elseArm);
}

}  // namespace yub::sc
