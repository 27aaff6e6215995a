// From DXBC to machine code: the translation alone, and the translation with the compile at level 0, for shaders of
// growing size. The compile also reports the most memory that the compiler held from its client at once. Beside them,
// the register allocation of the machine road alone, and the list scheduling of the VLIW road over a block of as
// many ALU instructions.

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

#include "bench/shadercompile/vertex_shader_text.h"
#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/vliw/sched/scheduler.h"
#include "driver/shaderxlate/translate.h"
#include "tests/support/checker/compiled_shader.h"
#include "tests/support/checker/shader_layout.h"
#include "tests/support/compiler/test_client.h"
#include "tests/support/compiler/test_compiler.h"
#include "tools/dxbc/assembler.h"

namespace yub {
namespace {

// Counts the bytes that the compiler holds from its client.
struct MemoryCount {
    // Keyed by block address, because the free callback is given no size. The counts are static
    // and so shared by every watched client.
    static inline std::map<void*, size_t> sizes;
    static inline size_t live = 0;
    static inline size_t peak = 0;
    static inline sc::ScClientCallbacks original;

    // Must run before the compiler is created, so that its blocks are counted from the first.
    // Watch a client only once: a second call would store these lambdas as the original callbacks,
    // and they would then call themselves without end.
    static void Watch(test::TestClient& client) {
        original = client.callbacks;
        // The lambdas capture nothing and reach the wrapped callbacks through the static original.
        // A failed allocation is passed on as null and not counted.
        client.callbacks.allocate = [](void* handle, size_t size) {
            void* block = original.allocate(handle, size);
            if (block) {
                sizes[block] = size;
                live += size;
                peak = std::max(peak, live);
            }
            return block;
        };
        client.callbacks.free = [](void* handle, void* block) {
            // A null pointer, or a block handed out before Watch, is not in the map; it is passed
            // on without changing the count.
            if (const auto found = sizes.find(block); found != sizes.end()) {
                live -= found->second;
                sizes.erase(found);
            }
            original.free(handle, block);
        };
    }
};

class Shader {
public:
    // Assembles and decodes once, so that the benchmarks' loops do not time the assembler.
    explicit Shader(int64_t instructionCount)
        : tokens_(dxbc::Assemble(bench::VertexShaderText(instructionCount))), layout_(dxbc::Decode(tokens_)) {}

    std::vector<uint32_t> Translate() const {
        return TranslateWith({.flags = TranslationFlag::RangeBinding,
                              .inputLayout = layout_.inputElements,
                              .bindingTable = &layout_.bindingTable});
    }

    // The VLIW chips bind constant buffers, resources and vertex inputs by their slots: no table, no fetch shader.
    std::vector<uint32_t> TranslateForVliw() const { return TranslateWith({.vertexFetch = VertexFetchForm::None}); }

    // Describes to the compiler the same layout that Translate uses for its bindings, so it goes
    // with Translate's code and must come before the compile.
    void Configure(sc::ScClientHwInfo& hwInfo) {
        hwInfo.internalBuffers = test::kInternalBuffers;
        hwInfo.userData = layout_.userData;
        hwInfo.tableEntries = layout_.tableEntries;
    }

private:
    // A failed translation gives an empty vector, which the callers test for. The words are copied
    // out because il ends with the call.
    std::vector<uint32_t> TranslateWith(const TranslationOptions& options) const {
        IlProgram il;
        if (TranslateDxbcToIl(tokens_, options, il) != TranslateStatus::Ok) {
            return {};
        }
        return {il.words.begin(), il.words.end()};
    }

    // Declared before layout_, which the constructor decodes from it: members are initialised in
    // the order of their declaration.
    std::vector<uint32_t> tokens_;
    test::ShaderLayout layout_;
};

void Translate(benchmark::State& state) {
    const Shader shader(state.range(0));
    for (auto _ : state) {
        if (shader.Translate().empty()) {
            return state.SkipWithError("the translation failed");
        }
    }
    state.SetComplexityN(state.range(0));
}

// One compiler for every iteration, as the driver keeps one.
void TranslateAndCompile(benchmark::State& state) {
    Shader shader(state.range(0));
    test::TestClient client(15);
    MemoryCount::Watch(client);
    sc::ScCompiler* compiler = client.CreateCompiler();
    sc::ScClientHwInfo hwInfo = test::DefaultHwInfo(sc::ShaderStage::Vertex);
    shader.Configure(hwInfo);
    sc::ScCompileInput input;
    input.hwInfo = &hwInfo;
    input.options.SetOptimisationLevel(0);
    // What the compiler holds before any compile. Starting the peak here makes the counter show
    // only what the compiles add: 2 MiB idle and a peak of 7 MiB are reported as 5.
    const size_t idle = MemoryCount::live;
    MemoryCount::peak = idle;
    for (auto _ : state) {
        // Translated anew in each iteration, so the translation is part of the reported time.
        const std::vector<uint32_t> il = shader.Translate();
        sc::ScCompileOutput output;
        sc::ScBufferDescriptor code{};
        sc::ScBufferDescriptor constantData{};
        sc::ScBufferDescriptor copyShaderCode{};
        output.codeDescriptor = &code;
        output.constantDataDescriptor = &constantData;
        output.geometry.copyShader.codeDescriptor = &copyShaderCode;
        input.il = il;
        compiler->Cleanup();
        if (il.empty() || compiler->Compile(input, output) != sc::ScStatus::Ok) {
            state.SkipWithError("the compile failed");
            break;
        }
    }
    // Destroyed while the client that supplied its memory still exists. The peak can be read
    // afterwards, because freeing lowers live but not peak.
    sc::ScCompilerDestroy(compiler);
    state.counters["peak_MiB"] = static_cast<double>(MemoryCount::peak - idle) / (1 << 20);
    state.SetComplexityN(state.range(0));
}

// The time of the machine road's register allocation alone, in the compile of the shader on generation 13 at level 0.
void AllocateOnMachineRoad(benchmark::State& state) {
    Shader shader(state.range(0));
    test::TestCompiler compile(13, sc::ShaderStage::Vertex);
    shader.Configure(compile.hwInfo);
    const std::vector<uint32_t> il = shader.Translate();
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        // The watcher's callback runs after each pass, so the time since the previous call is the
        // pass's own. If two passes end at 3.0 ms and 3.8 ms, the second took 0.8 ms.
        test::PassWatcher watcher(compile.compiler);
        Clock::time_point last = Clock::now();
        double seconds = 0;
        watcher.afterEach = [&](std::string_view pass, sc::CodeForm) {
            const Clock::time_point now = Clock::now();
            if (pass == "allocate-registers") {
                seconds = std::chrono::duration<double>(now - last).count();
            }
            // Moved on after every pass and not just the wanted one; otherwise the measured time
            // would take in the passes before it.
            last = now;
        };
        watcher.stopAfter = "allocate-registers";
        // Being stopped by the observer is the success here. Any other status, Ok among them,
        // means that the compile did not end at the wanted pass.
        if (il.empty() || compile.Compile(il) != sc::ScStatus::StoppedByObserver) {
            state.SkipWithError("the compile did not reach the register allocation");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetComplexityN(state.range(0));
}

// The time of the VLIW road's scheduling alone (its legalization with it), in the compile of the same shader on
// generation 5 at level 0.
void ScheduleOnVliwRoad(benchmark::State& state) {
    Shader shader(state.range(0));
    test::TestCompiler compile(5, sc::ShaderStage::Vertex);
    // Set directly and not through Configure: TranslateForVliw uses no binding table, so the
    // decoded user data and table entries are left out.
    compile.hwInfo.internalBuffers = test::kInternalBuffers;
    const std::vector<uint32_t> il = shader.TranslateForVliw();
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        test::PassWatcher watcher(compile.compiler);
        Clock::time_point last = Clock::now();
        double seconds = 0;
        watcher.afterEach = [&](std::string_view pass, sc::CodeForm) {
            const Clock::time_point now = Clock::now();
            if (pass == "vliw-schedule") {
                seconds = std::chrono::duration<double>(now - last).count();
            }
            last = now;
        };
        watcher.stopAfter = "vliw-schedule";
        if (il.empty() || compile.Compile(il) != sc::ScStatus::StoppedByObserver) {
            state.SkipWithError("the compile did not reach the VLIW scheduler");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetComplexityN(state.range(0));
}

// A block of dependent and independent ALU instructions such as the vertex shader's arithmetic, each reading results
// of the few before it and constants, scheduled with reordering on a VLIW generation.
void ScheduleVliwBlock(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        // The graph is built afresh in each iteration, since the scheduler is given the graph
        // itself to work on.
        test::RunningCompile compile(5);
        sc::ScCompiler& compiler = compile.compiler;
        compiler.SetEnabledFlag(sc::Option::ReorderInstructions);
        sc::ScCfg& cfg = compiler.GetCfg();
        cfg.Initialize();
        // No translation or earlier pass has run on this graph, so the state it is in is declared
        // by hand.
        cfg.flags.Set({sc::CfgFlag::Translated, sc::CfgFlag::Ssa, sc::CfgFlag::DefLinked});
        sc::ScBlock* body = sc::ScBlock::Create(&compiler);
        cfg.InsertBlockBefore(cfg.exitBlock, body);
        sc::ScBlock::AddEdge(cfg.entryBlock, body);
        sc::ScBlock::AddEdge(body, cfg.exitBlock);
        std::vector<sc::ScInst*> values;
        // Four starting values, so that the first instructions already have definitions to read.
        for (int i = 0; i < 4; ++i) {
            sc::ScInst* input = sc::ScInst::Create(sc::IrOp::SystemValue, &compiler);
            input->SetFreshTempDst();
            values.push_back(input);
        }
        // Eight operations and six masks are stepped through together, so the same pair comes
        // round every 24 instructions.
        constexpr sc::IrOp kOps[] = {sc::IrOp::MulF32, sc::IrOp::AddF32,  sc::IrOp::MadF32, sc::IrOp::MaxF32,
                                     sc::IrOp::AddI32, sc::IrOp::Dot4F32, sc::IrOp::Mov,    sc::IrOp::MinF32};
        constexpr sc::WriteMask kMasks[] = {sc::WriteMask("x"),    sc::WriteMask("xyz"), sc::WriteMask("y"),
                                            sc::WriteMask("xyzw"), sc::WriteMask("zw"),  sc::WriteMask("w")};
        for (int64_t i = 0; i < state.range(0); ++i) {
            sc::ScInst* inst = sc::ScInst::Create(kOps[i % std::size(kOps)], &compiler);
            inst->SetFreshTempDst();
            inst->SetFlag(sc::InstFlag::HasDst);
            inst->writeMask = kMasks[i % std::size(kMasks)];
            for (int s = 1; s <= inst->NumSrcs(); ++s) {
                // Picks one of the last eight values, or of those there are while fewer exist. For
                // i = 10 and s = 2 there are 14 values and 76 % 8 is 4, so the operand is
                // values[9], the result of instruction 5.
                sc::ScInst* def = values[values.size() - 1 - static_cast<size_t>((i * 7 + s * 3) % 8 % values.size())];
                inst->SetOperandDef(s, def);
                inst->SetOperandNumKind(s, def->DstNumber(), def->DstKind());
                // A channel that the definition writes.
                inst->SetSrcSwizzle(s, sc::Swizzle::Broadcast(def->writeMask.Written().Last()));
            }
            inst->srcCount = inst->NumSrcs();
            if (i % 16 == 15) {
                inst->SetFlag(sc::InstFlag::Root);
            }
            body->AppendInst(inst);
            // Added only after its operands are chosen, so an instruction reads earlier results
            // and cannot read itself.
            values.push_back(inst);
        }
        // The scheduler's construction is timed with its run; the building of the block is not.
        const Clock::time_point start = Clock::now();
        sc::VliwScheduler scheduler;
        scheduler.Run(cfg);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetComplexityN(state.range(0));
}

// These three report the time that they set by hand. Without UseManualTime the figure would be
// that of the whole loop, with the other passes or the building of the block in it.
BENCHMARK(AllocateOnMachineRoad)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ScheduleOnVliwRoad)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ScheduleVliwBlock)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(Translate)->Arg(25)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(TranslateAndCompile)->Arg(25)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace yub
