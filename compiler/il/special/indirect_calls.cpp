/*
 * Turns a call through an interface into a jump table whose cases are direct calls. The two
 * declarations store their words in t.functionTables and t.interfaces, and must precede the call,
 * which aborts when a lookup fails. The call loads a selector from the function table buffer,
 * jumps on it, and lets all cases meet again in one footer block.
 */
#include "compiler/il/special/indirect_calls.h"

#include "compiler/il/operands/memory_operands.h"
#include "compiler/il/special/control_transfers.h"
#include "compiler/il/translator.h"
#include "compiler/ir/subroutine_blocks.h"

namespace yub::sc {
namespace {

// The words of a table that has been declared with more than `index` of them.
std::span<const uint32_t> FindTable(IlTranslator& t, const IlTranslator::WordTables& tables, uint32_t id,
                                    uint32_t index = 0) {
    const auto found = tables.find(id);
    // With the default index of 0 this also refuses a table without words.
    if (found == tables.end() || index >= found->second.size()) {
        t.compiler.Abort(ScStatus::InvalidProgram);
    }
    return found->second;
}

// The buffer of the VLIW targets has four selectors in an element.
IrSrc LoadPackedSelector(IlTranslator& t, IrChannel slot) {
    const IrBuilder b = t.Here();
    const IrReg element = b.NewTemp();
    // Slot 6 lies in element 6 >> 2 = 1, channel 6 & 3 = 2. The first select picks x for channel 0
    // and w otherwise; the loop then replaces that with y or z when the channel minus 1 or 2 is
    // zero. Here 2 - 2 is zero, so z wins.
    b.LoadConstant(element, t.target.FunctionTableBuffer(), b.Compute(IrOp::ShrU32, {slot, 2}));
    const IrChannel channel = b.Compute(IrOp::And, {slot, kChannelW});
    const IrChannel selector = b.Compute(IrOp::SelectEqI32, {channel, element.X(), element.W()});
    for (int c : ChannelFlags("yz")) {
        b.SelectIfZero(selector, b.Compute(IrOp::SubI32, {channel, c}), element.At(c), selector);
    }
    return SelectBufferFromIndex(b, selector, 0);
}

// The number of the function table that stands behind the interface.
IrSrc LoadSelector(IlTranslator& t, uint32_t interfaceId) {
    const IrSrc arrayIndex = t.ResolveSource(0);
    t.FlushPendingList(t.before);
    const IrBuilder b = t.Here();
    // Interfaces in an array have neighbouring slots: interface 4 with array index 2 reads slot 6.
    const IrChannel slot = b.Compute(IrOp::AddI32, {arrayIndex.X(), interfaceId});
    if (!t.IsMachine()) {
        return LoadPackedSelector(t, slot);
    }
    const IrChannel selector = b.NewTemp().X();
    b.LoadConstant(selector, t.target.FunctionTableBuffer(), slot);
    return selector;
}

}  // namespace

void DeclareFunctionTable(IlTranslator& t) {
    // A repeated declaration of the same number replaces the earlier words.
    t.functionTables[t.Inst().Control()] = t.Inst().InlineData();
}

void DeclareInterface(IlTranslator& t) {
    t.interfaces[t.Inst().Get(il::dcl_interface::kInterface)] = t.Inst().InlineData();
}

void TranslateIndirectCall(IlTranslator& t) {
    const uint32_t interfaceId = t.Inst().Control();
    const uint32_t callSite = t.Inst().TrailingWord(0);
    ScInst* jump = t.Here().Make(IrOp::TableJump, {}, {LoadSelector(t, interfaceId)});
    auto* header = t.NewBlock<ScJumpTable>(jump);
    t.AppendBlock(header);
    jump->BindOperands();
    header->footer = t.NewBlock<ScJumpTableFooterBlock>(header);

    for (uint32_t table : FindTable(t, t.interfaces, interfaceId)) {
        // For call site 2 and an interface that lists tables 5 and 7, the cases call the labels in
        // word 2 of each. A table with only two words aborts. The case numbers 5 and 7 are pushed
        // in the same order as the edges.
        ScCallBlock* call = NewCall(t, FindTable(t, t.functionTables, table, callSite)[callSite], CallBinding::ToEntry);
        header->cases.PushBack(table);
        ScBlock::AddEdge(header, call);
        t.LinkBlock(call);
        t.StartSimpleBlock();
        // The edge leaves from the simple block that follows the call, not from the call block
        // itself.
        ScBlock::AddEdge(t.curBlock, header->footer);
    }
    t.LinkBlock(header->footer);
    t.StartSimpleBlock();
    if (ScIfHeader* enclosing = t.InnermostIf()) {
        enclosing->isInnermost = false;
    }
}

}  // namespace yub::sc
