#pragma once

// The two expansions that run early in the back end: each visits every instruction once and replaces those that the
// later passes do not take as they stand by sequences of others.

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
    // Set by a handler that changed the blocks; the dominator tree is then built again.
    bool changed = false;

protected:
    ~McExpandVisitor() = default;
};

class McEarlyExpandVisitor final : public McExpandVisitor {
public:
    using McExpandVisitor::McExpandVisitor;
    // A visitor for one run, in the pass arena.
    static McEarlyExpandVisitor* Create(ScCompiler& compiler);

    void VisitVop2(McVopInst& inst) override;
    void VisitVop3(McVopInst& inst) override;
    void VisitReceiveLane(McReceiveLaneInst& inst) override;
    void VisitVop3p(McVop3pInst& inst) override;
    void VisitBufferFamily(McBufferInst& inst) override;
    // Converts the channels into the format that the export sends.
    void VisitExport(McExportInst& inst) override;
};

// A new instruction of the opcode, in no block, whose destination is a fresh 4-byte vector register.
McInst* McExpandInst(ScCompiler& compiler, McOp opcode);

// Visits every instruction of the function in order. When the visitor reports a change, the dominator tree is built
// again. Returns whether it did.
bool RunExpandVisitor(McFunc& func, McExpandVisitor& visitor);

}  // namespace yub::sc
