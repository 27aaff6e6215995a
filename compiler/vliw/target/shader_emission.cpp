// The output record of a VLIW compile: what the driver needs to program the hardware stage, from what the code
// generator and the exports left on the target.

#include <algorithm>
#include <cmath>

#include "compiler/core/compiler.h"
#include "compiler/include/compile_output.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/code_generator.h"
#include "compiler/ir/inst.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {

float VliwTarget::PackingScore(float avg, float a, float b, float c) {
    constexpr VliwTuningParams p = GetTuningParams();
    if (!(avg / p.slots > p.fill && b >= p.minB && a >= p.minA) || c <= 0) {
        return 0;
    }
    const float x = 1 - (a / b) / p.ratio;
    const float t = x < 0 ? p.over : p.under;
    const float ax = std::fabs(x);
    const float lim = std::min(c * p.perGroup + p.base, 16.0f);
    if (t > ax && a / c > lim) {
        return ((avg - p.slots * p.fill) / (p.slots - p.slots * p.fill)) * ((t - ax) / t);
    }
    return 0;
}

uint32_t VliwTarget::EmitColorComponentMasks() const {
    if (IsGen5B()) {
        uint32_t mask = 0;
        for (uint32_t i = 0; i < kIndexedInstCount; ++i) {
            mask |= indexedInsts_[i] ? 0xFu << (4 * i) : 0u;
        }
        return mask;
    }
    const int32_t h = exportFacts_.highestColorTarget;
    if (h < 0 || h > 7) {
        return 0;
    }
    return h == 7 ? 0xFFFFFFFFu : (1u << (4 * (h + 1))) - 1;
}

uint32_t VliwTarget::EmitColorEnableMask() const {
    if (IsGen5B()) {
        uint32_t mask = 0;
        for (uint32_t i = 0; i < kIndexedInstCount; ++i) {
            mask |= indexedInsts_[i] ? 1u << i : 0u;
        }
        return mask;
    }
    const int32_t h = exportFacts_.highestColorTarget;
    return h < 0 || h > 7 ? 0 : (1u << (h + 1)) - 1;
}

// The part of the output record that every stage has: registers, stack, packing, scratch memory and loop constants,
// then the interface declarations.
void VliwTarget::EmitCommonInfo(ScCompileOutput& out) {
    ScVliwProgramInfo& info = out.vliw;
    const VliwProgramCounts& counts = programCounts_;
    info.registers = static_cast<uint32_t>(counts.highestRegister + 1);
    info.stackEntries =
        counts.stackDepth == 0 ? 0 : static_cast<uint32_t>((counts.stackDepth - 1 + depthUnit_) / depthUnit_);
    // Packing of the ALU groups.
    float total = 0;
    float weighted = 0;
    for (uint32_t slots = 1; slots <= 5; ++slots) {
        total += static_cast<float>(counts.groupSizeCounts[slots]);
        weighted += static_cast<float>(slots) * static_cast<float>(counts.groupSizeCounts[slots]);
    }
    info.averageSlotsPerGroup = total > 0 ? weighted / total : 0;
    info.aluGroups = counts.aluGroups;
    info.packingScore = PackingScore(info.averageSlotsPerGroup, static_cast<float>(counts.aluWords),
                                     static_cast<float>(counts.aluClauses), static_cast<float>(counts.aluGroups));
    info.cfWords = counts.cfWords;
    info.aluWords = counts.aluWords;
    info.fetchWords = counts.fetchWords;
    info.fetchedViews = counts.fetchedViews;
    out.asmVectorRegisters = info.registers;
    out.totalVectorRegisters = info.registers;

    const VliwExportFacts& facts = exportFacts_;
    // A program that needs more scratch memory than a lane can address would read and write other elements than
    // its own.
    if (facts.scratchExtent > ScratchElementLimit()) {
        compiler_.Abort(ScStatus::OutOfSharedMemory);
    }
    info.scratchElements = facts.scratchExtent;
    out.scratchWords = facts.scratchExtent * 4;
    info.loopConstants = facts.loopConstants;
    // A colour export that the passes removed enables no target, unless one that stays lies above it: the exports keep
    // the numbers that they were given while every declared output still had one, and the k-th export goes to the
    // k-th target enabled, so that the target of a removed one must stay enabled, unwritten, below them.
    const auto kept = std::ranges::find_if(indexedInsts_.rbegin(), indexedInsts_.rend(),
                                           [](const ScInst* color) { return color && color->IsLinked(); });
    std::fill(kept.base(), indexedInsts_.end(), nullptr);
    EmitInterfaceDecls(info);
}

// The declarations of the stage's interface: the outputs that the exports record, the inputs that the stage's fetches
// record, and for a pixel shader the inputs that the hardware loads, each register with the usage and number of the
// input it holds.
void VliwTarget::EmitInterfaceDecls(ScVliwProgramInfo& info) const {
    const VliwExportFacts& facts = exportFacts_;
    for (uint32_t i = 0; i < facts.declCount && i < ScVliwProgramInfo::kMaxOutputDecls; ++i) {
        const VliwOutputDecl& decl = facts.decls[i];
        info.outputDecls.rows[info.outputDecls.count++] = {
            static_cast<uint8_t>(decl.reg), static_cast<uint8_t>(decl.kind), static_cast<uint8_t>(decl.index),
            static_cast<uint8_t>(decl.componentMask)};
    }
    for (uint32_t i = 0; i < facts.inputDeclCount && i < ScVliwProgramInfo::kMaxOutputDecls; ++i) {
        const VliwOutputDecl& decl = facts.inputDecls[i];
        info.inputDecls.rows[info.inputDecls.count++] = {
            static_cast<uint8_t>(decl.reg), static_cast<uint8_t>(decl.kind), static_cast<uint8_t>(decl.index),
            static_cast<uint8_t>(decl.componentMask)};
    }
    if (compiler_.Stage() == ShaderStage::Pixel) {
        for (const InterfaceDecl& decl : PixelInputDecls()) {
            if (info.inputDecls.count < ScVliwProgramInfo::kMaxOutputDecls) {
                info.inputDecls.rows[info.inputDecls.count++] = {
                    static_cast<uint8_t>(decl.slot), static_cast<uint8_t>(decl.usage),
                    static_cast<uint8_t>(decl.usageIndex), static_cast<uint8_t>(decl.mask)};
            }
        }
    }
}

// The client's stream-out record, which the driver programs the stream-out buffers from.
void VliwTarget::EmitStreamOutInfo(ScVliwProgramInfo& info) const {
    info.streamOutEnabled = ClientFlagBit3();
    for (uint32_t i = 0; i < GetRecordEntryCount(); ++i) {
        info.streamOutDecls.Append({.outputRegister = GetRecordEntryWord0(i),
                                    .dwordOffset = GetRecordEntryWord1(i),
                                    .buffer = GetRecordEntryWord2(i),
                                    .componentMask = GetRecordEntryWord3(i)});
    }
    for (uint32_t buffer = 0; buffer < kStreamOutBufferCount; ++buffer) {
        info.streamOutStrides[buffer] = GetRecordSlotWord(buffer);
    }
}

// The stage mode word of a vertex or domain shader, and a vertex shader's output control.
void VliwTarget::EmitStageModeInfo(ScVliwProgramInfo& info) const {
    const ShaderStage stage = compiler_.Stage();
    if (stage != ShaderStage::Vertex && stage != ShaderStage::Domain) {
        return;
    }
    const uint32_t mode = Record().stageMode;
    const bool modeTwo = stage == ShaderStage::Vertex ? PassesPrimitiveId() : IsStage5ModeB();
    info.stageModeWord = modeTwo ? 1 : mode == 0 ? 0 : 3;
    if (stage == ShaderStage::Vertex && mode == 0) {
        const uint32_t control = Record().outputControl;
        info.outputControlWord = control;
        if ((control & 1u << 2) != 0) {
            info.stageModeWord = 2;
        } else if ((control & 1u << 1) != 0) {
            info.stageModeWord = 1;
        }
        info.outputControlFlag = (control & 1u << 3) != 0;
    }
}

// Where a pixel shader's inputs of the hardware's own are, as the code generator recorded them.
void VliwTarget::EmitSpecialInputs(ScVliwSpecialInputs& out) const {
    const VliwSpecialInputs& special = specialInputs_;
    out.ordinaryRegisters = static_cast<uint32_t>(special.maxOrdinaryReg + 1);
    out.positionRegister = special.positionReg;
    out.positionAtCentroid = special.positionReg >= 0 && special.positionAtCentroid;
    out.positionAtSample = special.positionReg >= 0 && special.positionAtSample;
    out.positionReadsZ = special.positionReg >= 0 && special.positionReadsZ;
    out.fogRegister = special.fogReg;
    out.faceRegister = special.faceReg;
    out.faceChannel = special.faceReg >= 0 ? special.faceChannel : 0;
    out.sampleIndexRegister = special.sampleIndexReg;
    out.primitiveCoordRegister = special.primitiveCoordReg;
    out.primitiveCoordMode = special.primitiveCoordReg >= 0 ? (1u << (GetRecordValueE() & 31)) & 0xF : 0;
    out.pixelAddressRegister = special.pixelAddressReg;
    out.runsPerSample = special.sampleIndexReg >= 0 || out.positionAtSample;
}

void* VliwTarget::AllocProgramMemory(uint32_t size, bool mainProgram) const {
    return compiler_.AllocateCodeBuffer(size,
                                        mainProgram ? ScCompiler::Program::Main : ScCompiler::Program::CopyShader);
}

void VliwTarget::EmitShader() {
    ScCompileOutput& out = compiler_.Output();
    ScVliwProgramInfo& info = out.vliw;
    info = {};
    EmitCommonInfo(out);
    const VliwExportFacts& facts = exportFacts_;
    switch (compiler_.Stage()) {
    case ShaderStage::Vertex:
    case ShaderStage::Domain:
    case ShaderStage::Geometry: {
        info.parameterExports = facts.parameterExportCount;
        const uint32_t clip = facts.clipMasks[0];
        const uint32_t cull = facts.clipMasks[1];
        uint32_t word = (clip & 0xFF) | (cull & 0xFF) << 8;
        word |= ((clip | cull) & 0xF) != 0 ? 1u << 22 : 0u;
        word |= ((clip | cull) & 0xF0) != 0 ? 1u << 23 : 0u;
        word |= stageFacts_.writesPointSize ? 1u << 16 : 0u;
        info.clipControlWord = word;
        EmitStageModeInfo(info);
        if (compiler_.Stage() != ShaderStage::Domain) {
            EmitStreamOutInfo(info);
        }
        if (compiler_.Stage() == ShaderStage::Geometry) {
            // The copy program exports the distances, and has registers of its own.
            ScCopyShader& copy = out.geometry.copyShader;
            const uint32_t copyClip = copyFacts_.clipMask;
            const uint32_t copyCull = copyFacts_.cullMask;
            uint32_t copyWord = copyClip | copyCull << 8;
            copyWord |= ((copyClip | copyCull) & 0xF) != 0 ? 1u << 22 : 0u;
            copyWord |= ((copyClip | copyCull) & 0xF0) != 0 ? 1u << 23 : 0u;
            copy.vertex.clipControlWord = copyWord;
            copy.asmVectorRegisters = copy.totalVectorRegisters = copyFacts_.registers;
            info.ringItemDwords = geometryItemRegisters_ * kNumChannels;
            info.geometryMaskWord =
                programCounts_.geometryWordBase | ExpandWriteMask11(programCounts_.geometryWordMask);
            if (compiler_.HasCfg()) {
                info.ringVertices = RingVertexCapacity(compiler_.GetCfg());
            }
        }
        break;
    }
    case ShaderStage::Pixel:
        info.colorComponentMask = EmitColorComponentMasks();
        info.colorEnableMask = EmitColorEnableMask();
        info.depthExportWord = (facts.writesDepth ? 1u : 0u) | (facts.writesStencil ? 2u : 0u) |
                               (facts.writesSampleMask ? 1u << 8 | 1u << 12 : 0u) | 1u << 4;
        EmitSpecialInputs(info.specialInputs);
        break;
    case ShaderStage::Compute:
        if (compiler_.HasCfg()) {
            const ScCfg& cfg = compiler_.GetCfg();
            info.groupThreads = static_cast<uint32_t>(cfg.threadGroup.groupSize);
            info.barrierCounterRegister = cfg.barrierBlockCount > 0 ? cfg.barrierCounterReg : -1;
        }
        break;
    default: break;
    }
    if (compiler_.HasCfg()) {
        info.globalMemoryView = compiler_.GetCfg().vliwGlobalMemoryView;
        // A hull shader's phases wait for each other at barriers too, which count in at the same register.
        if (compiler_.Stage() == ShaderStage::Hull) {
            const ScCfg& cfg = compiler_.GetCfg();
            info.barrierCounterRegister = cfg.barrierBlockCount > 0 ? cfg.barrierCounterReg : -1;
        }
    }
}

}  // namespace yub::sc
