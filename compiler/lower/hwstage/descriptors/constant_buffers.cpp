// A literal that names a constant buffer stands for its descriptor in the instructions that read through it. Under a
// descriptor layout only the driver's immediate constants are named so; the rest are reached by range.

#include "compiler/include/compile_output.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/code_generator.h"
#include "compiler/ir/inst.h"
#include "compiler/lower/hwstage/bindings/binding_scan.h"
#include "compiler/lower/hwstage/descriptors/resource_descriptors.h"
#include "compiler/lower/hwstage/descriptors/resource_operands.h"
#include "compiler/lower/hwstage/descriptors/scalar_loads.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

// Loads of the immediate constants are coherent.
void MarkCoherent(McInst* load) {
    // A null load, or one that is not a scalar memory instruction, passes through unchanged, so
    // callers can hand over whatever the load returned.
    if (auto* smem = load ? load->TryAs<McSmemInst>() : nullptr) {
        smem->glc = true;
    }
}

// Ties the literal to the machine value that stands for it. GetResourceDescriptor later finds the
// value through GetLoweredDst on the binder, so a literal that is not recorded here has no table
// or descriptor to offer there.
void Record(HwStageLowering& lowering, const ScInst& inst, McInst* value) {
    lowering.values.SetLoweredDst(inst, value->GetDst());
}

// A class without a root record or an entry instruction leaves the literal unrecorded; an access
// then loads the table through its group's parent instead.
void LowerTableRef(HwStageLowering& lowering, const ScInst& inst, ResourceClass id) {
    const BindingClass* root = lowering.bindings.FindClass(id);
    if (root && root->entryInst) {
        Record(lowering, inst, root->entryInst);
    }
}

void LowerBufferRef(HwStageLowering& lowering, const ScInst& inst, uint32_t buffer) {
    // The mask has 32 bits and higher numbers fold onto it: buffer 33 sets bit 1, as buffer 1
    // does.
    lowering.compiler.Usage().constantBuffers |= 1u << (buffer % 32);
    const BindingGroup* entry = lowering.bindings.FindClassGroup(ResourceClass::ConstantBuffers, buffer);
    // Inline constants, and a group that has slots but no kind, have no descriptor to load, so the
    // literal stays unrecorded.
    if (entry &&
        (entry->GetKind() == UserDataKind::InlineConstants || (!entry->IsKindSet() && !entry->slots.Empty()))) {
        return;
    }
    McInst* descriptor = LoadConstantBufferDescriptor(lowering, buffer);
    if (!descriptor) {
        return;
    }
    Record(lowering, inst, descriptor);
    // Kept for code that needs these files without naming a literal: LoopConstantDescriptor takes
    // loopConstantFile where it is set and loads one of its own only where it is null.
    if (lowering.cfg.HasFlag(CfgFlag::LoadsConstFile)) {
        if (buffer == static_cast<uint32_t>(lowering.target.ConstFileBuffer())) {
            lowering.descriptors.constantFile = descriptor;
        } else if (buffer == static_cast<uint32_t>(lowering.target.LoopConstBuffer())) {
            lowering.descriptors.loopConstantFile = descriptor;
        }
    }
    // Tested apart from the two files above, as it must hold whether or not the program loads the
    // constant file.
    if (buffer == static_cast<uint32_t>(lowering.target.ImmediateConstBuffer())) {
        MarkCoherent(descriptor);
    }
}

}  // namespace

void LowerConstantBufferRef(HwStageLowering& lowering, const ScInst& inst) {
    const BindingWord word(inst.LiteralBits(kChannelX));
    if (lowering.target.UsesDescriptorLayout()) {
        if (word.type == BindingWord::Type::ConstantBuffer && word.number == kImmediateConstBuffer) {
            McInst* descriptor =
                LoadInternalConstantDescriptor(lowering, InternalConstantDescriptor::ImmediateConstants);
            MarkCoherent(descriptor);
            Record(lowering, inst, descriptor);
        }
        // Other names record nothing under a descriptor layout.
        return;
    }

    RecordInstLiterals(inst);
    if (word.type == BindingWord::Type::AttributeValue) {
        McInst* value = LoadResourceDescriptor(lowering, ResourceClass::AttributeValues, word.number);
        // The move gives the literal a definition of its own, apart from the load's result.
        Record(lowering, inst, lowering.Builder().ScalarMove(value).Def());
    } else if (word.type == BindingWord::Type::ConstantBuffer) {
        switch (static_cast<int32_t>(word.number)) {
        case kSamplerTableBuffer: return LowerTableRef(lowering, inst, ResourceClass::Samplers);
        case kResourceTableBuffer: return LowerTableRef(lowering, inst, ResourceClass::Resources);
        // Their reads load the descriptor of the buffer that holds the interfaces' tables and instance data.
        case kFunctionTableBuffer:
        case kThisBuffer: return;
        default: return LowerBufferRef(lowering, inst, word.number);
        }
    }
}

}  // namespace yub::sc
