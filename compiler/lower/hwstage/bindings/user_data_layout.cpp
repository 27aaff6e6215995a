/*
 * Lets the client's layout or the compiler's own choice place the bindings, then goes through
 * classes, groups and slots to make the places usable. A binding in registers becomes an
 * instruction in the prologue, kept in its entryInst; one in a table that the compiler chose is
 * reported back to the client. Placing must be complete first, because this walk reads the
 * records' kinds, sizes and offsets as they stand.
 */
#include "compiler/lower/hwstage/bindings/user_data_layout.h"

#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/isa/mc_isa.h"

namespace yub::sc {
namespace {

McInst* EmitConstantSampler(HwStageLowering& lowering, uint32_t index) {
    if (index >= lowering.client.constantSamplers.size()) {
        lowering.compiler.Abort(ScStatus::UserDataDoesNotFit);
    }
    McBuilder b = lowering.Prologue();
    std::array<McValue, 4> words;
    // These words are literals from the client, so no user-data register is read.
    std::ranges::transform(lowering.client.constantSamplers[index], words.begin(),
                           [&](uint32_t word) { return b.ScalarMove(word); });
    return b.MergeTo(McDst::Scalar(16), words).Def();
}

McInst* EmitBindingInit(HwStageLowering& lowering, const BindingRecord& record) {
    const UserDataKind kind = record.GetKind();
    // The record counts dwords and the operand bytes, so a descriptor of 4 dwords covers 16.
    const McDst registers =
        McDst::Fixed(McOperandKind::ScalarReg, static_cast<int32_t>(record.offset), 4 * record.size);
    McInitInst* init = lowering.Prologue().EmitAs<McInitInst>(McOp::InitOpnd, {registers});
    init->inputKind = kind;
    init->inputValue = record.key;

    // The call of the fetch shader, which reads these two, is made only when the code is assembled.
    if (kind == UserDataKind::FetchShader || kind == UserDataKind::VertexBufferTable) {
        lowering.Func().MarkInst(init);
    }
    // An address of one dword is only the lower half, so entryInst gets the widened value.
    const bool isAddress = IsAddressKind(kind) || kind == UserDataKind::InternalConstantTable;
    return isAddress && record.size == 1 ? WidenAddress32To64(lowering, init) : init;
}

void ReportTableEntry(HwStageLowering& lowering, const BindingRecord& record, uint32_t key) {
    uint32_t& count = lowering.Func().memoryTableEntryCount;
    // The client provides the room in tableEntries, and count is the next free element; without
    // this check the write below would run past the end.
    if (count == lowering.client.tableEntries.size()) {
        lowering.compiler.Abort(ScStatus::UserDataDoesNotFit);
    }
    lowering.client.tableEntries[count++] = {
        .kind = record.GetKind(),
        .key = key,
        .offset = record.offset,
        .extent = UserDataEntry::kSize(record.size) | UserDataEntry::kParent(record.parentId),
    };
}

}  // namespace

McInst* WidenAddress32To64(HwStageLowering& lowering, McInst* address) {
    // The result of a pseudo-instruction is merged after the last of them, which keeps that
    // leading run unbroken.
    McBuilder b =
        address->IsProloguePseudoOp() ? McBuilder::AfterPseudoOps(address->Block()) : McBuilder::After(address);
    return b.MergeTo(McDst::Scalar(8), {address, lowering.client.tableAddressHigh}).Def();
}

void LayoutUserData(HwStageLowering& lowering) {
    const bool givenByClient =
        lowering.client.userDataFlags.HasAny({UserDataFlag::ClientLayout, UserDataFlag::DescriptorLayout});
    givenByClient ? ApplyClientLayout(lowering) : ChooseLayout(lowering);

    // Those in registers are reported by the assembler, which sees which of them are left.
    const auto deliver = [&](BindingRecord& record) {
        if (record.placed && record.InRegisters() && record.size > 0) {
            record.entryInst = EmitBindingInit(lowering, record);
        } else if (record.placed && !record.InRegisters() && !givenByClient) {
            ReportTableEntry(lowering, record, UserDataEntry::kSlot(record.key));
        }
    };
    for (BindingClass* root : lowering.bindings.Classes()) {
        deliver(*root);
        for (BindingGroup* group : root->groups) {
            if (group->kind == UserDataKind::ConstantSampler && group->InRegisters()) {
                group->entryInst = EmitConstantSampler(lowering, group->firstBinding);
            } else {
                deliver(*group);
            }
            for (BindingSlot* slot : group->slots) {
                deliver(*slot);
            }
        }
    }

    uint32_t& count = lowering.Layout().userRegisterCount;
    // userDataEnd is an absolute register number and the count is relative to the first user-data
    // register, hence the subtraction.
    count = std::max(count, lowering.userDataEnd - McIsa::FirstUserDataSgpr());
    // The client's requests go to the assembler with the rest of the layout.
    lowering.Layout().tuning = lowering.client.tuning;
}

}  // namespace yub::sc
