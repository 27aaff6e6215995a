#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/core/pass_observer.h"
#include "compiler/include/compile_input.h"
#include "compiler/include/compile_output.h"
#include "tests/support/compiler/test_client.h"

namespace yub::test {

// A compiler with its client and records, at optimisation level 0. Change the records first; then either Compile some
// IL, or Begin a compile and build the program by hand. It checks on destruction that all memory came back.
class TestCompiler {
public:
    explicit TestCompiler(uint32_t generation = 15, sc::ShaderStage stage = sc::ShaderStage::Compute);
    // Whose compiler takes its own memory from `memory`'s allocate and free (TestClient).
    TestCompiler(uint32_t generation, sc::ShaderStage stage, const sc::ScClientCallbacks& memory);
    ~TestCompiler();

    sc::ScStatus Compile(std::span<const uint32_t> il);
    // Compile in two steps: the first ends the last compile and gives the output a fresh record, as the driver makes
    // one for each compile; the second is the compiler's compile of the IL alone.
    void ReadyForCompile();
    sc::ScStatus CompileReady(std::span<const uint32_t> il);

    // Puts the compiler where a compile has it just before the IL is translated: options settled, the target ready and
    // an empty ScCfg. An Abort ends the test program, unless it happens inside `compiler.RunGuarded`.
    sc::ScCompiler& Begin();

    TestClient client;
    sc::ScCompiler& compiler;
    sc::ScClientHwInfo hwInfo;
    sc::ScCompileInput input;
    sc::ScCompileOutput output;
    sc::ScBufferDescriptor code;
    sc::ScBufferDescriptor constantData;
    sc::ScBufferDescriptor copyShaderCode;

private:
    void Prepare(uint32_t generation);
    void ResetOutput();

    sc::ShaderStage stage_;
};

// A compiler on which Begin has been called.
class RunningCompile : public TestCompiler {
public:
    explicit RunningCompile(uint32_t generation = 15, sc::ShaderStage stage = sc::ShaderStage::Compute,
                            uint32_t level = 0);
};

// Watches a compiler's passes while it lives.
class PassWatcher final : private sc::ScPassObserver {
public:
    using Callback = std::function<void(std::string_view pass, sc::CodeForm form)>;

    explicit PassWatcher(sc::ScCompiler& compiler) : compiler_(compiler) { compiler.SetObserver(this); }
    ~PassWatcher() { compiler_.SetObserver(nullptr); }

    // Called after each pass, while the program can be looked at.
    Callback afterEach;
    // The compile ends with ScStatus::StoppedByObserver after the first pass of this name, once `atStop` has run.
    std::string stopAfter;
    std::function<void()> atStop;
    // The passes that have run.
    std::vector<std::string> passes;

private:
    Verdict AfterPass(sc::ScCompiler& compiler, std::string_view pass, sc::CodeForm form) override;

    sc::ScCompiler& compiler_;
};

}  // namespace yub::test
