// The last pass of the back end: from the allocated function to the code in the client's memory.

#include "compiler/emit/debug/debug_info.h"
#include "compiler/emit/steps.h"
#include "compiler/lower/layout/stage_layouts.h"

namespace yub::sc {
namespace {

// Block starts, ends and sizes count 32-bit words; debug rows and allocations want bytes.
constexpr uint32_t kWordBytes = 4;

// The line of an instruction is its byte offset in the IL.
void EmitDebugObject(const McFunc& func, DebugInfo& debugInfo) {
    for (const McBlock* block : func.Blocks()) {
        const McBlockCode& code = McBlockCode::Of(block);
        for (const auto& [sourceIndex, word] : code.lineRows) {
            debugInfo.AddRow(int64_t{kWordBytes} * sourceIndex, kWordBytes * (code.start + word));
        }
        debugInfo.AddCodeRange(kWordBytes * code.end);
    }
    debugInfo.EmitScElf();
}

void CopyCodeToClient(McAssembler& assembler) {
    // The end of the last block is taken as the size of the whole program, so the starts and ends
    // must be final and the last block must lie highest.
    const uint32_t size = McBlockCode::Of(assembler.func.LastBlock()).end;
    auto* program = static_cast<uint32_t*>(assembler.compiler.AllocateCodeBuffer(kWordBytes * size));
    for (const McBlock* block : assembler.func.Blocks()) {
        const McBlockCode& code = McBlockCode::Of(block);
        YUB_ASSERT(code.words.Size() == code.end - code.start);
        std::ranges::copy(code.words, program + code.start);
    }
    assembler.layout.code = {program, size};
}

// The hardware loads these whether or not the code reads them.
uint32_t LoadedVgprs(const GeometryRegLayout& layout) {
    constexpr uint32_t kWithInstanceId = 8, kTrianglesWithAdjacency = 7, kLinesWithAdjacency = 5;
    if (layout.instanceCount != 0) {
        return kWithInstanceId;
    }
    return !layout.takesAdjacency ? 0 : layout.takesTriangles ? kTrianglesWithAdjacency : kLinesWithAdjacency;
}

void ReportRegisters(McAssembler& assembler) {
    ShaderRegLayout& layout = assembler.layout;
    const ShaderStage stage = assembler.compiler.Stage();
    const ScClientHwInfo& client = assembler.compiler.ClientHwInfo();
    const uint32_t loaded = stage == ShaderStage::Geometry ? LoadedVgprs(layout.As<GeometryRegLayout>()) : 0;
    // The assembler's own counts leave out reserved registers, which are added only for the totals
    // below. A geometry shader that uses 3 vector registers but has 5 loaded reports 5, and 7 in
    // the total if the client reserves 2.
    layout.asmVectorRegisters = std::max(assembler.vgprCount, loaded);
    layout.asmScalarRegisters = assembler.sgprCount;
    layout.RaiseVectorRegisters(layout.asmVectorRegisters + client.reservedVectorRegisters);
    layout.RaiseScalarRegisters(assembler.sgprCount + assembler.hwInfo.ReservedSgprs() +
                                client.reservedScalarRegisters);
    if (stage != ShaderStage::Pixel) {
        layout.readsInputRegister = assembler.readsInputRegister;
    }
}

}  // namespace

// Returns true on failure, as Failed() does.
bool AssembleShader(McAssembler& assembler, McInstVisitor& encoders) {
    ScCompiler& compiler = assembler.compiler;
    PrepareBlocks(assembler);
    if (compiler.Stage() == ShaderStage::Vertex && assembler.layout.As<VertexRegLayout>().callsFetchShader) {
        FixupStageEntry(assembler);
    } else if (compiler.Stage() == ShaderStage::Pixel) {
        FixupStageExit(assembler);
    }
    // Whatever adds instructions has to run before EncodeBlocks, which turns the instructions into
    // the words of each block.
    for (McBlock* block : assembler.func.Blocks()) {
        InsertCacheInvalidations(assembler, block);
    }
    InsertWaitCounts(assembler);
    EncodeBlocks(assembler, encoders);
    // Branch distances depend on the encoded size of the blocks between, so they are filled in
    // after encoding.
    FinishBranches(assembler);
    if (compiler.backEnd.debugInfo) {
        EmitDebugObject(assembler.func, *compiler.backEnd.debugInfo);
    }
    FinishExports(assembler);
    // The copy comes after the last step that may change the words, since later changes to the
    // blocks would not reach the client's memory.
    CopyCodeToClient(assembler);
    ReportRegisters(assembler);
    return assembler.Failed();
}

}  // namespace yub::sc
