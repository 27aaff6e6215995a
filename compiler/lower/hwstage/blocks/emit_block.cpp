// Makes each block's machine block the current one, and hands the block to the lowering of its kind. The entry block
// first gets the inputs that the hardware loads.

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/lower/hwstage/descriptors/resource_descriptors.h"
#include "compiler/lower/hwstage/descriptors/scalar_loads.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/inputs/hardware_values.h"
#include "compiler/lower/hwstage/inputs/interpolation.h"
#include "compiler/lower/hwstage/memory/memory_access.h"
#include "compiler/lower/hwstage/system_inputs.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mc/target/mc_target.h"
#include "compiler/mcanalysis/register_use.h"

namespace yub::sc {
namespace {

// Where a group whose size is known only at run time finds it.
constexpr uint32_t kGroupSizeBuffer = 0;
constexpr uint32_t kGroupSizeOffset = 16;

// The last of the pseudo-instructions at the top of the block, or its last instruction when it has none.
McInst* LastLeadingPseudoOp(const McBlock& block) {
    for (McInst* inst : block.InstsReversed()) {
        if (inst->IsProloguePseudoOp()) {
            return inst;
        }
    }
    return block.LastInst();
}

// The index of the thread in its group, with x running fastest: (y size * z + y) * x size + x. A group whose size is
// known only at run time has its x and y sizes in the first constant buffer.
void EmitFlatThreadIndex(HwStageLowering& lowering, McBlock* block) {
    ComputeRegLayout& layout = lowering.Layout().As<ComputeRegLayout>();
    const std::array<uint32_t, 3> size = layout.groupSize;
    // The index reads all three ids, whichever of them the shader itself declares.
    layout.lastThreadIdComponent = kChannelZ;
    McInst* position = LastLeadingPseudoOp(*block);
    McInst*& ids = lowering.inputs.threadId;
    if (!ids) {
        McBuilder b = position ? McBuilder::After(position) : McBuilder::AtTop(block);
        ids = b.WithFlags(McFlag::LocalThreadId)
                  .EmitInst(McOp::SysInput, {McDst::Fixed(McOperandKind::VectorReg, 0, 12)});
        position = ids;
    }
    McFunc& func = lowering.Func();
    McValue sizeX = size[0];
    McValue sizeY = std::max(size[1], 1u);
    if (size[0] != 0) {
        func.threadGroupSize = size[0] * std::max(size[1], 1u) * std::max(size[2], 1u);
    } else {
        func.threadGroupSize = McHwInfo::DefaultThreadGroupSize();
        McInst* descriptor = LoadConstantBufferDescriptor(lowering, kGroupSizeBuffer, position);
        if (!descriptor) {
            lowering.compiler.Abort(ScStatus::UserDataDoesNotFit);
        }
        McInst* sizes =
            EmitScalarLoad(lowering, McOp::SBufferLoadDwordx, 8, descriptor->GetDst(), kGroupSizeOffset, descriptor);
        sizeX = McValue(sizes).Dword(0);
        sizeY = McValue(sizes).Dword(1);
        position = sizes;
    }

    McBuilder b = position ? McBuilder::After(position) : McBuilder::AtTop(block);
    const McValue thread = ids;
    const McValue row = b.AddU32(b.MulU24(sizeY, thread.Dword(2)), thread.Dword(1));
    func.flatThreadIndex = b.AddU32(b.MulU24(sizeX, row), thread.Dword(0)).Def();
}

}  // namespace

void HwStageLowering::EmitBlock(ScBlock& block) {
    currentBlock = BlockOf(block);
    const bool debug = compiler.IsFlagOn(Option::RegisterSpilling) || compiler.WantsDebugCode();
    if (block.IsEntry()) {
        if (Layout().ScratchEnd() != 0 || debug) {
            Func().SetEntryInputInst(EntryInput(*this));
        }
        const bool tessellation = Stage() == ShaderStage::Hull || Stage() == ShaderStage::Domain;
        if (tessellation && target.OffchipMode() != TessOffchipMode::OnChip) {
            // Of the size that the opcode gives its result.
            const McDst firstScalars{McOperandKind::ScalarReg, 0, 0};
            inputs.offchipEntryInput = McBuilder::AfterPseudoOps(currentBlock).EmitInst(McOp::SysInput, {firstScalars});
        }
        // The stack of calls and what the allocator spills go to scratch memory; the allocator takes the set-up out
        // again when nothing does. Without the internal table there is no descriptor, and nothing can be spilled.
        const bool stack = Func().hasCalls && compiler.IsFlagOn(Option::CallStack);
        if (stack || (NeedsScratchSetup(compiler) && IsClassBound(*this, ResourceClass::InternalTable))) {
            SetUpScratchMemory(*this);
        }
        EmitEntryInputs(*this);
    }
    if (Stage() == ShaderStage::Pixel && target.ParametersInMemory()) {
        CollectReadComponents(*this, block);
    }
    if (Stage() == ShaderStage::Hull) {
        if (block.HasFlag(BlockFlag::HullCopyOutFirst)) {
            Func().allLanesBegin = currentBlock;
        }
        if (block.HasFlag(BlockFlag::HullCopyOutLast)) {
            Func().allLanesEnd = currentBlock;
        }
    }
    block.Emit(Context());
    if (block.IsEntry() && inputs.entryPointer && compiler.WantsFlatThreadIndex()) {
        EmitFlatThreadIndex(*this, currentBlock);
    }
}

}  // namespace yub::sc
