/*
 * Connects a shader's inputs and outputs to the interface of its stage. An output has an export in
 * the exit block and a temporary that the export reads; ResolveForMask hands that temporary to the
 * writing instruction and widens the export's mask where the kind allows it. A pixel input is
 * instead declared in the entry block and resolves to itself. What a geometry shader passes on
 * through ScInputValue gets a store and a temporary for each resolved write. Special exports are
 * also recorded in cfg.exports.
 */
#include "compiler/ir/values/interface_values.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

// What a register of the kind carries until a declaration says otherwise.
Semantic ImpliedSemantic(OperandKind kind) {
    switch (kind) {
    case OperandKind::PositionExport: return Semantic::Position;
    case OperandKind::PointSizeExport: return Semantic::PointSize;
    case OperandKind::VertexAddress: return Semantic::VertexAddress;
    case OperandKind::Fog: return Semantic::Fog;
    case OperandKind::PrimaryColor: return Semantic::PrimaryColor;
    case OperandKind::SecondaryColor: return Semantic::SecondaryColor;
    case OperandKind::Face: return Semantic::Face;
    case OperandKind::SpriteCoord:
    case OperandKind::WindowPosition: return Semantic::WindowPosition;
    case OperandKind::PrimitiveCoord: return Semantic::PrimitiveCoord;
    case OperandKind::PrimitiveType: return Semantic::PrimitiveType;
    default: return Semantic::Generic;
    }
}

// Keeps the kind and number in the payload, where GetAuxInst later looks for them.
void NoteDeclared(ScInst& inst, const ScOperand& value) {
    inst.EditPayload().io.declaredKind = value.kind;
    inst.EditPayload().io.declaredNumber = value.number;
}

// An instruction, in no block yet, that passes `source` on as `output`.
ScInst* NewExport(ScOperand& output, ScOperand* source) {
    ScInst* inst = ScInst::Create(output.cfg.Target().InterfaceOpcode(), &output.cfg.compiler);
    inst->SetDst(&output);
    output.AddRef(inst);
    NoteDeclared(*inst, output);
    inst->SetOperand(1, source);
    return inst;
}

// All channels get the same tag: the semantic that the kind implies, with the value's number.
ScInst* NewTaggedExport(ScOperand& output, ScOperand* source) {
    ScInst* inst = NewExport(output, source);
    source->AddUser(1, inst);
    for (int c : kAllChannels) {
        inst->SetChannelTag(c, ImpliedSemantic(output.kind), output.number);
    }
    return inst;
}

// The export's channel is settled by its kind, whatever the shader writes.
bool HasFixedChannel(OperandKind kind) {
    switch (kind) {
    case OperandKind::PointSizeExport:
    case OperandKind::DepthExport:
    case OperandKind::StencilExport:
    case OperandKind::SampleMaskExport:
    case OperandKind::EdgeFlagExport:
    case OperandKind::DepthLessEqualExport:
    case OperandKind::DepthGreaterEqualExport:
    case OperandKind::Fog: return true;
    default: return false;
    }
}

// Only adds channels: an export that writes x and meets the mask xy gains y, and x is left as it
// is. Successive writes so build up their union.
void ExportChannels(ScInst& inst, OperandKind kind, WriteMask mask) {
    if (HasFixedChannel(kind)) {
        return;
    }
    for (int c : mask.Written().Without(inst.writeMask.Written())) {
        inst.writeMask.Write(c);
    }
}

bool IsSystemOutput(OperandKind kind) {
    return kind == OperandKind::RenderTargetIndex || kind == OperandKind::ClipDistance ||
           kind == OperandKind::CullDistance || kind == OperandKind::ViewportIndex;
}

}  // namespace

ScExportValue::ScExportValue(ScCfg& cfg, OperandKind kind, int32_t number) : ScOperand(cfg, kind, number) {
    sourceTemp = cfg.NewTemp();
    exportInst = NewTaggedExport(*this, sourceTemp);
    cfg.exitBlock->PrependInst(exportInst);
    ShapeAndRecordExport();
}

void ScExportValue::ShapeAndRecordExport() {
    // Fixes mask and swizzle and stores the export in its slot. Depth, stencil and sample mask
    // leave in x, y and z, and "xxxx" feeds each from x of the temporary, so a stencil value
    // written to x is exported in y.
    auto record = [this](ScInst*& slot, WriteMask mask, Swizzle swizzle = kIdentitySwizzle) {
        exportInst->writeMask = mask;
        exportInst->SetSrcSwizzle(1, swizzle);
        slot = exportInst;
    };
    SpecialExports& exports = cfg.exports;
    switch (kind) {
    // The three depth kinds share one slot, which holds the last one made.
    case OperandKind::DepthExport:
    case OperandKind::DepthLessEqualExport:
    case OperandKind::DepthGreaterEqualExport: record(exports.depthExportInst, "x", "xxxx"); break;
    case OperandKind::StencilExport: record(exports.stencilExportInst, "y", "xxxx"); break;
    case OperandKind::StencilOpExport: record(exports.stencilOpExportInst, "y", "yyyy"); break;
    case OperandKind::SampleMaskExport: record(exports.sampleMaskExportInst, "z", "xxxx"); break;
    case OperandKind::PointSizeExport:
        record(exports.pointSizeExportInst, "x");
        exports.writesPointSize = true;
        break;
    case OperandKind::EdgeFlagExport:
        record(exports.edgeFlagExportInst, "x");
        exports.writesEdgeFlag = true;
        break;
    // Position is recorded without a mask or swizzle of its own; ResolveForMask adds channels as
    // they are written.
    case OperandKind::PositionExport: exports.positionExportInst = exportInst; break;
    case OperandKind::ColorExport:
        cfg.Target().NoteColorExport(*exportInst);
        // The target is told of every color export, but only number 0 gets the slot.
        if (number == 0) {
            exports.colorExportInst = exportInst;
        }
        break;
    default: break;
    }
}

ScOperand* ScExportValue::ResolveForMask(WriteMask mask) {
    ExportChannels(*exportInst, kind, mask);
    return sourceTemp;
}

ScInputValue::ScInputValue(ScCfg& cfg, OperandKind kind, int32_t number)
    : ScOperand(cfg, kind, number), auxInsts_(cfg.arena) {
    // A geometry shader falls to the default: its stores are made in ResolveForMask, one for each
    // write.
    switch (cfg.compiler.Stage()) {
    case ShaderStage::Pixel: DeclarePixelInput(); break;
    case ShaderStage::Vertex:
    case ShaderStage::Hull:
    case ShaderStage::Domain: MakeExport(); break;
    default: break;
    }
}

void ScInputValue::DeclarePixelInput() {
    if (IsRegisterKind(kind)) {
        tempIndex = cfg.compiler.ir.nextTempIndex++;
        index = number;
    }
    declInst = NewInst(IrOp::Input);
    cfg.entryBlock->InsertDeclaration(declInst);
    declInst->SetDst(this);
    AddRef(declInst);
    NoteDeclared(*declInst, *this);
}

void ScInputValue::MakeExport() {
    valueTemp = cfg.NewTemp();
    interfaceInst = NewTaggedExport(*this, valueTemp);
    cfg.exitBlock->AppendInst(interfaceInst);
    const bool isFog = kind == OperandKind::Fog;
    interfaceInst->SetSrcSwizzle(1, isFog ? Swizzle("xxxx") : kIdentitySwizzle);
    // Fog is fixed to x from the start. Any other output begins with an empty mask and gains
    // channels in ResolveForMask, so one that is never resolved for a write exports no channel.
    interfaceInst->writeMask = isFog ? WriteMask("x") : kWriteNone;
}

// Each write to an output of a geometry shader is stored at once; binding the write places the store after it.
void ScInputValue::MakeGeometryOutputWrite(WriteMask mask) {
    // The memory is both the destination and source 2, so each store depends on the state that the
    // one before it left.
    ScOperand* memory = cfg.valueTable->GetOrCreate(OperandKind::Memory, 0);
    valueTemp = cfg.NewTemp();
    interfaceInst = ScInst::CreateWith2Srcs(IrOp::StoreGeometryOutput, memory, mask, valueTemp, kIdentitySwizzle,
                                            memory, "xxxx", &cfg.compiler);
    NoteDeclared(*interfaceInst, *this);
    memory->AddRef(interfaceInst);
    valueTemp->AddUser(1, interfaceInst);
    memory->AddUser(2, interfaceInst);
}

ScOperand* ScInputValue::ResolveForMask(WriteMask mask) {
    if (cfg.compiler.Stage() == ShaderStage::Geometry) {
        // Replaces valueTemp and interfaceInst on each call, so the return below gives the
        // temporary of the newest store.
        MakeGeometryOutputWrite(mask);
    }
    if (interfaceInst) {
        ExportChannels(*interfaceInst, kind, mask);
    }
    return valueTemp ? valueTemp : this;
}

// Gives a further export of the same temporary under a system output kind, one for each kind and
// number. Null means that there is no export to accompany, that the kind is no system output, or
// that the target does not feed the rasterizer.
ScInst* ScInputValue::GetAuxInst(OperandKind systemKind, int32_t systemNumber) {
    if (!interfaceInst || !IsSystemOutput(systemKind) || !cfg.Target().FeedsRasterizer()) {
        return nullptr;
    }
    for (ScInst* aux : auxInsts_) {
        if (aux->Payload().io.declaredKind == systemKind && aux->Payload().io.declaredNumber == systemNumber) {
            return aux;
        }
    }
    ScInst* aux = NewExport(*cfg.valueTable->Insert(systemKind, systemNumber), valueTemp);
    // Starts with an empty mask; which channels it writes is left to the caller.
    aux->writeMask = kWriteNone;
    cfg.exitBlock->AppendInst(aux);
    interfaceInst->SetSrcSwizzle(1, kIdentitySwizzle);
    if (systemKind == OperandKind::RenderTargetIndex) {
        cfg.exports.rtaOutInst = aux;
    } else if (systemKind == OperandKind::ViewportIndex) {
        cfg.exports.vpaOutInst = aux;
    }
    auxInsts_.PushBack(aux);
    return aux;
}

ScVnKey* ScInputValue::MakeDefinition(ScBlock& block) {
    if (cfg.compiler.Stage() == ShaderStage::Pixel) {
        ScInst* input = NewInst(IrOp::Input);
        input->EditPayload().io.ilRegister = number;
        return Declare(block, input);
    }
    if (cfg.compiler.Stage() == ShaderStage::Vertex && cfg.Target().ParametersInMemory()) {
        ScInst* initialState = NewInst(IrOp::DeclareResource);
        initialState->ClearFlag(InstFlag::NoIssue);
        return Declare(block, initialState);
    }
    // Null tells GetReachingVnKey that there is no definition, and it then pushes no key.
    return nullptr;
}

}  // namespace yub::sc
