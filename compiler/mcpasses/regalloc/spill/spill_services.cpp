#include "compiler/mcpasses/regalloc/spill/spill_services.h"

#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/stack_object.h"

namespace yub::sc {
namespace {

// Where the spill area of a routine with a frame starts: past its own objects.
uint32_t FrameSpillOffset(const McRaUnitInfo& unit) {
    const McStackObject* locals = unit.Signature().localArea;
    if (!locals) {
        return 0;
    }
    const auto size = static_cast<uint32_t>(locals->size);
    constexpr uint32_t kAlignedSlack = 17;
    const uint32_t end = size != 0 && locals->alignment > 16 ? size + locals->alignment - kAlignedSlack : size;
    return (end + 3) / 4;
}

}  // namespace

RaSpillBase GetSpillBase(McRegAllocator& ra) {
    if (!ra.spillBaseNumber) {
        ra.spillBaseNumber = NewRegNumber(ra.compiler, McOperandKind::ScratchToken);
        if (!ra.hasStackFrames) {
            ShaderRegLayout& layout = ra.compiler.GetLayout();
            // An empty region marks where the spill area begins; its size is settled once the unit fits.
            layout.AddScratchRegion(1, 0);
            ra.spillAreaOffset = layout.ArrayBase(layout.scratchRegions.Size() - 1);
        }
    }
    McRaUnitInfo& unit = *ra.unit;
    if (!unit.spillBase) {
        McInst* init = CreateMcInst(ra.compiler, McOp::InitOpnd);
        init->SetDst(0, McOperandKind::ScratchToken, *ra.spillBaseNumber, 4);
        NewInstInfo(ra.compiler, *init);
        init->flags.Clear(McFlag::Dead);
        unit.routine.head->Prepend(init);
        unit.spillBase = init;
    }
    const uint32_t offset = ra.hasStackFrames ? FrameSpillOffset(unit) : ra.spillAreaOffset;
    return {static_cast<uint32_t>(*ra.spillBaseNumber), offset, unit.spillBase};
}

void RenameDstFresh(McRegAllocator& ra, McInst& inst, uint32_t dst, bool raiseLiveness) {
    const McOperand& value = *inst.GetDst(dst);
    const RegFile file = FileOf(value.kind);
    YUB_ASSERT(file != RegFile::None);
    const int32_t first = ra.unit->NewValue(file, value.Dwords(), raiseLiveness);
    inst.SetDst(dst, value.kind, first, value.size);
}

}  // namespace yub::sc
