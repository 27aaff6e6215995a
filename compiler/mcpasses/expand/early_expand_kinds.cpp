// The early expansion of the vector ALU and of the buffer accesses.

#include "compiler/mcpasses/expand/expand_visitor.h"
#include "support/not_built.h"

namespace yub::sc {

void McEarlyExpandVisitor::VisitVop2(McVopInst&) {
    NOT_BUILT("early expansion of two-source vector instructions");
}

void McEarlyExpandVisitor::VisitVop3(McVopInst&) {
    NOT_BUILT("early expansion of three-source vector instructions");
}

void McEarlyExpandVisitor::VisitReceiveLane(McReceiveLaneInst&) {
    NOT_BUILT("early expansion of lane reads");
}

void McEarlyExpandVisitor::VisitVop3p(McVop3pInst&) {
    NOT_BUILT("early expansion of packed instructions");
}

void McEarlyExpandVisitor::VisitBufferFamily(McBufferInst&) {
    NOT_BUILT("early expansion of buffer accesses");
}

}  // namespace yub::sc
