#pragma once

// The two expansion passes. Each walks the machine function once, while values are still in virtual registers, and
// replaces what the generation cannot execute as it stands: in place by an encodable sibling, or by a sequence of
// encodable instructions before it, with new blocks where the sequence needs control flow. Before, the dominator tree
// is current; after, it is current again and every instruction that a dispatcher names has been expanded.
//
// Each visit below is the one dispatch of its pass for its class; the expansions are free functions (expansions.h).

#include "compiler/mc/inst_kinds.h"
#include "compiler/mc/visitor.h"

namespace yub::sc {

class McFunc;
class McHwInfo;
class ScCompiler;

// What both expansion visitors hold.
class McExpandVisitor : public McInstVisitor {
public:
    explicit McExpandVisitor(ScCompiler& compiler);

    ScCompiler& compiler;
    const McHwInfo& hwInfo;
    // Set once a dispatcher has rewritten something; the walk then builds the dominator tree again.
    bool changed = false;

protected:
    ~McExpandVisitor() = default;
};

class McEarlyExpandVisitor final : public McExpandVisitor {
public:
    using McExpandVisitor::McExpandVisitor;
    // A visitor for one walk, in the pass arena.
    static McEarlyExpandVisitor* Create(ScCompiler& compiler);

    void VisitVop2(McVopInst& inst) override;
    void VisitVop3(McVopInst& inst) override;
    void VisitReceiveLane(McReceiveLaneInst& inst) override;
    void VisitVop3p(McVop3pInst& inst) override;
    void VisitBufferFamily(McBufferInst& inst) override;
    // Converts the channels into the format that the export sends.
    void VisitExport(McExportInst& inst) override;
};

class McLateExpandVisitor final : public McExpandVisitor {
public:
    using McExpandVisitor::McExpandVisitor;
    static McLateExpandVisitor* Create(ScCompiler& compiler);

    void VisitVop1(McVop1Inst& inst) override;
    void VisitLaneOther(McLaneOtherInst& inst) override;
    void VisitVop2(McVopInst& inst) override;
    void VisitVop3(McVopInst& inst) override;
    void VisitReceiveLane(McReceiveLaneInst& inst) override;
    void VisitVop3p(McVop3pInst& inst) override;
    void VisitSop2(McSop2Inst& inst) override;
    void VisitSmemFamily(McSmemInst& inst) override;
    void VisitDsFamily(McDsInst& inst) override;
    void VisitBufferFamily(McBufferInst& inst) override;
    void VisitDescriptorBfe(McDescriptorBfeInst& inst) override;
    void VisitImageFamily(McImageInst& inst) override;
};

// Visits every instruction of the function in layout order, each once: what a visit inserts beside the instruction
// is not visited. When the visitor reports a change, the dominator tree is built again. Returns whether it was.
bool RunExpandVisitor(McFunc& func, McExpandVisitor& visitor);

}  // namespace yub::sc
