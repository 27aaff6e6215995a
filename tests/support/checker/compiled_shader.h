#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tests/support/checker/check.h"
#include "tests/support/checker/shader_layout.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::test {

// The numbers of the driver's own constant buffers: their places in the internal constant table.
// The function table of each interface slot is a dword from the start of the interfaces' buffer.
constexpr sc::ScInternalBuffers kInternalBuffers{.immediateConstants = 0,
                                                 .tessellation = 1,
                                                 .resourceInfo = 2,
                                                 .samplePositions = 6,
                                                 .dispatchInfo = 5,
                                                 .interfaces = 3,
                                                 .functionTableOffset = 0};
// The VLIW generations fetch the driver's tables through fetch buffers that no resource, constant buffer or view
// takes: that of the sample count and pattern row of each resource and of the rasteriser, and that of the sample
// positions.
constexpr uint32_t kVliwResourceInfoBuffer = 145;
constexpr uint32_t kVliwSamplePositionBuffer = 146;
// The constant buffer of the tessellation constants, which the VLIW generations fetch as buffer 147.
constexpr uint32_t kVliwTessellationBuffer = 19;
// The constant buffer whose first word bounds the accesses of the VLIW generations to global memory (fetched as buffer
// 148): the dwords of the view that lies there.
constexpr uint32_t kVliwInternalConstantsBuffer = 20;

// A shader, translated and compiled as the driver would for a pipeline. A failure is thrown as a CheckResult.
class CompiledShader {
public:
    CompiledShader(std::span<const uint32_t> tokens, const CheckSettings& settings);
    // Compiles with `compiler`, made for the generation of `settings`, which may have compiled other shaders of any
    // stage before. Its output then holds this shader's until its next compile.
    CompiledShader(std::span<const uint32_t> tokens, const CheckSettings& settings, TestCompiler& compiler);

    const sc::ScCompileOutput& Output() const { return compiler_.output; }
    // Translates the shader again as the construction did, and gives the time of that translation alone; the figures
    // keep the construction's.
    double TimeTranslation(std::span<const uint32_t> tokens, const CheckSettings& settings);
    // Compiles the construction's IL again with `settings`' options and nothing watching the passes, and gives the
    // time of that compile alone, or a negative time where it did not end well. The output then holds that compile's;
    // the figures keep the construction's.
    double TimeCompile(const CheckSettings& settings);
    // The words of the program, and of a geometry shader's copy shader after them.
    std::vector<uint32_t> Words() const;
    // Whether the compile ran with `option`, as the client asked and the chip takes it.
    bool IsFlagOn(sc::Option option) const { return compiler_.compiler.IsFlagOn(option); }

    const dxbc::Program program;
    ShaderLayout layout;
    // Under the device-side translator the immediate constants are a constant buffer of the descriptor table, at
    // this word.
    std::optional<uint32_t> immediateConstantsWord;
    // And so are the function tables of the interface slots, when the program has interfaces, after the class
    // instances of the slots, `kInterfaceInstanceBytes` each.
    std::optional<uint32_t> interfacesWord;
    uint32_t interfaceSlots = 0;
    static constexpr uint32_t kInterfaceInstanceBytes = 16;
    // And so are the tessellation constants of hull and domain shaders.
    std::optional<uint32_t> tessellationWord;
    // The word of the resource information, which holds the rasterizer's sample count, and that of the table of
    // sample positions.
    std::optional<uint32_t> resourceInfoWord;
    std::optional<uint32_t> samplePositionsWord;
    // A program with interfaces may pick its resources, samplers and constant buffers through the class instance:
    // the descriptor table then also holds the addresses of tables of them by register, at these words.
    std::optional<uint32_t> resourceTableWord;
    std::optional<uint32_t> samplerTableWord;
    std::optional<uint32_t> constantBufferTableWord;
    // Under the workaround of the views' base words (option 192), the word of the table of them, a typed buffer of
    // `kResourceBaseWords` words.
    std::optional<uint32_t> resourceBaseTableWord;
    // One for each number the compile may give a view: its register, the number that its indexed accesses share, and
    // the numbers of those that take a fresh one.
    static constexpr uint32_t kResourceBaseWords = 2048;
    // A vertex shader of the device-side translator calls a fetch shader, which loads its inputs.
    bool callsFetchShader = false;
    // Its UAVs' counters lie in the global data share (ShaderLayout::kCounterRange), not beside their descriptors.
    bool countsInTheGlobalShare = false;
    // A vertex shader compiled for a dispatch draw, which the driver never asks for: it writes no output table, and on
    // the chips that take it the program returns its position to a caller instead of exporting it.
    bool isDispatchDrawVertex = false;
    CompileFigures figures;

private:
    void Build(std::span<const uint32_t> tokens, const CheckSettings& settings);
    std::vector<uint32_t> Translate(std::span<const uint32_t> tokens, const CheckSettings& settings);
    void Configure(const CheckSettings& settings);
    void Compile(std::span<const uint32_t> il, const CheckSettings& settings);

    std::unique_ptr<TestCompiler> ownCompiler_;
    // What the translation gave the compiler.
    std::vector<uint32_t> il_;
    sc::OptionOverrides optionOverrides_;
    TestCompiler& compiler_;
    std::vector<sc::UserDataEntry> copyShaderUserData_;
};

// The first resource word of a program, as the driver packs it.
uint32_t ResourceWordOf(const sc::ScProgram& program);

}  // namespace yub::test
