/*
 * Runs a compiler with its client and its input and output records, either over a whole piece of
 * IL or up to the point where a test builds the program itself. Each new compile first cleans up
 * the last one and then rebuilds the output record. The pass watcher hooks into the same compiler
 * to log passes and to stop it after a named one.
 */
#include "tests/support/compiler/test_compiler.h"

#include <memory>

namespace yub::test {
namespace {

constexpr uint32_t kLastVliwGeneration = 6;

}  // namespace

TestCompiler::TestCompiler(uint32_t generation, sc::ShaderStage stage)
    : client(generation), compiler(*client.CreateCompiler()), hwInfo(DefaultHwInfo(stage)), stage_(stage) {
    Prepare(generation);
}

TestCompiler::TestCompiler(uint32_t generation, sc::ShaderStage stage, const sc::ScClientCallbacks& memory)
    : client(generation, memory), compiler(*client.CreateCompiler()), hwInfo(DefaultHwInfo(stage)), stage_(stage) {
    Prepare(generation);
}

void TestCompiler::Prepare(uint32_t generation) {
    input.hwInfo = &hwInfo;
    input.options.SetOptimisationLevel(0);
    // The VLIW targets keep literals and loop counts in constant registers that the application leaves free; no
    // shader here uses the constant file itself.
    if (generation <= kLastVliwGeneration) {
        for (uint32_t n = 0; n < 256; ++n) {
            input.freeFloatConstants.Set(n);
            input.freeIntConstants.Set(n);
            input.freeBoolConstants.Set(n);
        }
    }
    ResetOutput();
}

TestCompiler::~TestCompiler() {
    // The members outlive this body, so the client's callbacks still serve the compiler while it
    // is destroyed, and the client can then be asked what was not returned.
    sc::ScCompilerDestroy(&compiler);
    if (client.LiveBlocks() != 0) {
        AssertionFailed("the compiler gives all its memory back", __FILE__, __LINE__);
    }
}

void TestCompiler::ResetOutput() {
    // Built again in place: assigning a fresh one would clear a copy of the large record and then copy it over.
    std::destroy_at(&output);
    std::construct_at(&output);
    // The rebuilt record has lost its pointers to the descriptors, so they are emptied of the last
    // compile's results and attached again.
    code = constantData = copyShaderCode = {};
    output.codeDescriptor = &code;
    output.constantDataDescriptor = &constantData;
    output.geometry.copyShader.codeDescriptor = &copyShaderCode;
}

sc::ScStatus TestCompiler::Compile(std::span<const uint32_t> il) {
    ReadyForCompile();
    return CompileReady(il);
}

void TestCompiler::ReadyForCompile() {
    compiler.Cleanup();
    ResetOutput();
}

sc::ScStatus TestCompiler::CompileReady(std::span<const uint32_t> il) {
    input.il = il;
    return compiler.Compile(input, output);
}

sc::ScCompiler& TestCompiler::Begin() {
    compiler.Cleanup();
    ResetOutput();
    compiler.BeginCompile(input, output);
    compiler.BeginFunction(stage_);
    return compiler;
}

RunningCompile::RunningCompile(uint32_t generation, sc::ShaderStage stage, uint32_t level)
    : TestCompiler(generation, stage) {
    // The base constructor has set level 0. The wanted level must replace it before Begin, which
    // hands the options to the compiler.
    input.options.SetOptimisationLevel(level);
    Begin();
}

PassWatcher::Verdict PassWatcher::AfterPass(sc::ScCompiler&, std::string_view pass, sc::CodeForm form) {
    passes.emplace_back(pass);
    if (afterEach) {
        afterEach(pass, form);
    }
    // The pass is logged and shown to afterEach before this test, so the pass that stops the
    // compile is seen there too.
    if (pass != stopAfter) {
        return Verdict::Continue;
    }
    if (atStop) {
        atStop();
    }
    return Verdict::Stop;
}

}  // namespace yub::test
