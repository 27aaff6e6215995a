#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "compiler/include/bit_mask.h"
#include "compiler/include/client.h"
#include "compiler/include/shader_stage.h"
#include "compiler/include/stage_outputs.h"
#include "compiler/include/user_data.h"
#include "compiler/include/vliw_program_info.h"

namespace yub::sc {

// Counted while a program is lowered and assembled.
struct ScStatistics {
    uint32_t scalarRegisters = 0;
    uint32_t vectorRegisters = 0;
    uint32_t instructions = 0;
    // With interpolation.
    uint32_t vectorAlu = 0;
    uint32_t vectorMemory = 0;
    uint32_t dataShare = 0;
    uint32_t exports = 0;
    // Scalar ALU, scalar memory and program control.
    uint32_t scalar = 0;
};

// Debug output, in memory from ScClientCallbacks::allocateDebugInfo.
struct ScNamedBlob {
    const char* name = nullptr;
    ScBufferDescriptor buffer;
};

// What the code that a dispatch-draw vertex shader returns to must know about it.
struct ScRegisterReport {
    uint16_t returnAddressRegister = 0;
    uint16_t scratchOffsetRegister = 0;
    std::span<const UserDataEntry> userData;
    uint16_t scalarReturnBase = 0;
    uint16_t vectorReturnBase = 0;
    std::array<uint16_t, 2> extraReturnDwords{};
    uint32_t scratchWords = 0;
    ScBitMask<128> usedScalarRegisters;
    ScBitMask<256> usedVectorRegisters;
};

// One machine program and what the hardware must be told to run it.
struct ScProgram {
    // Set by the client before the compile, and passed to ScClientCallbacks::allocateOutput.
    ScBufferDescriptor* codeDescriptor = nullptr;
    ScBufferDescriptor* constantDataDescriptor = nullptr;

    void* code = nullptr;
    // Reserved beside the code: the compiler writes 0.
    uint32_t codeExtra = 0;
    uint32_t codeSize = 0;
    // The immediate constant buffer.
    void* constantData = nullptr;
    uint32_t constantDataSize = 0;
    uint32_t clientTag = 0;

    // The parts of the client's arrays that are in use.
    std::span<const UserDataEntry> userData;
    std::span<const UserDataEntry> tableEntries;

    // What a wave must be given: the registers of the code, the hardware's own and the client's reserve.
    uint32_t totalVectorRegisters = 0;
    uint32_t totalScalarRegisters = 0;
    uint32_t reservedVectorRegisters = 0;
    uint32_t reservedScalarRegisters = 0;
    // The registers of the code alone.
    uint32_t asmVectorRegisters = 0;
    uint32_t asmScalarRegisters = 0;

    // Rounding modes in bits 0-3, denormal modes in bits 4-7.
    uint8_t floatMode = 0;
    bool clampNanToZero = false;
    bool ieeeMode = false;
    bool clampF16Overflow = false;
    bool usesPrimitiveId = false;
    bool readsInputRegister = false;
    // The code took every flat address to have a zero upper half.
    bool flatAddressesZeroUpper = false;
    // Per thread, in dwords.
    uint32_t scratchWords = 0;
    // Calls may go deeper than the scratch memory covers: through an unknown target, or by recursion.
    uint32_t unboundedStack = 0;
    uint32_t ldsBytes = 0;
    // The second program resource word: scratch, user-data registers and the stage's system inputs.
    uint32_t programWord = 0;

    // Where the allocator put the scratch offset and descriptor; all ones when there is none.
    uint16_t scratchOffsetRegister = 0;
    uint16_t scratchDescriptorRegister = 0;
    ScRegisterReport registerReport;

    ScStatistics stats;
    ScBitMask<1024> usedUavs;
    // Those of them that are never written.
    ScBitMask<1024> readOnlyUavs;
    ScNamedBlob debugBlob;
    ScNamedBlob scratchBlob;
};

// Runs on the vertex stage and replays a geometry shader's ring for the rasteriser.
struct ScCopyShader : ScProgram {
    // It has no output table of its own: see ScGeometryOutput::outputs.
    ScVertexOutput vertex;
};

struct ScGeometryOutput {
    uint32_t outputPrimitiveWord = 0;
    uint32_t instanceCountWord = 0;
    uint32_t maxOutputVertices = 0;
    // Dwords per vertex in the ring of each stream.
    std::array<uint32_t, kStreamCount> streamItemSizes{};
    uint32_t onChipRingStride = 0;
    bool sameOutputForAllEmits = false;
    // In the order of declaration.
    ScTable<ScOutputSlot, kMaxInterfaceRows> outputs;
    ScPointUsage inputUsage;
    ScCopyShader copyShader;
};

// A dword of a constant buffer that decides a branch or a loop count: worth a new compile once its value is known.
struct ScConstantHint {
    uint8_t buffer = 0;
    uint16_t row = 0;
    uint8_t component = 0;
    // 0, which bounds a loop, outranks the other kinds.
    uint8_t kind = 0;
};

// Which of the members of a ScDerivedConstant take part.
enum class ScDerivation : uint32_t {
    Immediate = 0,
    Plain = 24,
    PlainComponent = 25,
    Indexed = 26,
    IndexedComponent = 27,
    LiteralComponent = 28,
    Literal = 29,
    OffsetLiteralComponent = 31,
    OffsetLiteral = 32,
};

// An integer constant that the client must work out from other constants and load before the shader runs.
struct ScDerivedConstant {
    uint32_t number = 0;
    uint32_t component = 0;
    ScDerivation derivation{};
    uint32_t sourceComponent = 0;
    uint32_t sourceRegister = 0;
    uint32_t literal = 0;
    uint32_t step = 0;
    uint32_t indexRegister = 0;
    uint32_t offset = 0;
};

// A constant register whose value the shader defines itself.
struct ScDefinedConstant {
    uint32_t number = 0;
    std::array<uint32_t, 4> value{};
};

// One component of a float constant register that the compiler has taken for a literal.
struct ScFloatImmediate {
    static constexpr int32_t kFloat = 1;

    uint32_t number = 0;
    uint32_t component = 0;
    // With kFloat, `value` holds the bits; otherwise the two name something that the client supplies.
    int32_t kind = kFloat;
    int32_t value = 0;
};

// An array of the client's, and how much of it was filled.
template <typename Row>
struct ScClientTable {
    std::span<Row> rows;
    uint32_t count = 0;

    std::span<Row> Rows() const { return rows.first(count); }
    // Null when the table is full.
    Row* Append(const Row& row) { return count < rows.size() ? &(rows[count++] = row) : nullptr; }
};

// The slots and constant registers that a shader reads.
struct ScUsage {
    ScBitMask<256> floatConstants;
    ScBitMask<256> intConstants;
    ScBitMask<256> boolConstants;
    // Float constants read through an index.
    ScBitMask<256> indexedConstants;
    // Constants that others are derived from, and how often one was marked.
    ScBitMask<256> derivationSources;
    uint32_t derivationSourceMarks = 0;

    ScBitMask<256> resources;
    // The resources that a gather reads.
    ScBitMask<256> gatheredResources;
    // The resources whose reads reach channel w of a colour export.
    ScBitMask<256> alphaResources;
    // For each sampler, the resources read through it.
    std::array<ScBitMask<256>, 32> resourcesBySampler{};
    // For each channel, the resources read into it.
    std::array<ScBitMask<256>, 4> resourcesByChannel{};
    std::array<uint16_t, 256> resourceReadCounts{};
    // A bit for each of the first 32 samplers that the shader reads.
    uint32_t samplers = 0;
    uint32_t constantBuffers = 0;
};

// The result of a compile. The client passes it in as constructed, with its descriptors set; of the stage members only
// those of the shader's stage are written (`vertex` and `domain` for a domain shader).
struct ScCompileOutput : ScProgram {
    ShaderStage stage = ShaderStage::Vertex;
    uint32_t chipId = 0;

    ScUsage usage;
    ScTable<ScConstantHint, 16> constantHints;
    // The client's array, and how much of it was filled.
    std::span<ScDerivedConstant> derivedConstants;
    uint32_t derivedConstantCount = 0;
    ScClientTable<ScDefinedConstant> floatConstants;
    ScClientTable<ScDefinedConstant> intConstants;
    ScClientTable<ScDefinedConstant> boolConstants;
    ScClientTable<ScFloatImmediate> floatImmediates;

    ScVertexOutput vertex;
    ScHullOutput hull;
    ScDomainOutput domain;
    ScGeometryOutput geometry;
    ScPixelOutput pixel;
    ScComputeOutput compute;
    // Of a compile for a VLIW generation.
    ScVliwProgramInfo vliw;
};

}  // namespace yub::sc
