#pragma once

#include <csetjmp>
#include <cstdint>

#include "compiler/containers/arena.h"
#include "compiler/core/counters.h"
#include "compiler/core/limits.h"
#include "compiler/core/option_set.h"
#include "compiler/core/retry_planner.h"
#include "compiler/core/status.h"
#include "compiler/include/client.h"
#include "compiler/include/shader_stage.h"
#include "support/assert.h"

namespace yub::sc {

class BackEndHooks;
class DebugInfo;
class McFunc;
class McHwInfo;
class McRegAllocator;
class McScheduler;
class PeepholeLibrary;
class ScCfg;
class ScInst;
class ScPassObserver;
class ShaderRegLayout;
class TargetRoot;
class ScOpInfo;
enum class IrOp : uint16_t;
enum class CodeForm;
struct ConstantRecipe;
struct ScClientHwInfo;
struct ScConstantHint;
struct ScKnownConstants;
struct ScUsage;

// The objects of the machine back end. The lowering makes the first four; all but the scheduler live in the function
// arena. The scheduler is that of the scheduling run in progress, in the pass arena, and null between runs.
struct BackEndState {
    McFunc* function = nullptr;
    McHwInfo* hwInfo = nullptr;
    BackEndHooks* hooks = nullptr;
    ShaderRegLayout* layout = nullptr;
    DebugInfo* debugInfo = nullptr;
    McRegAllocator* allocator = nullptr;
    McScheduler* scheduler = nullptr;
};

// Carries a compile: the client, the options, the memory, the target and the program in its current form. One thread
// uses it at a time. Between compiles it keeps only its target and its peephole library.
//
// A compile that cannot go on calls Abort, which jumps back to Compile without running destructors. So nothing that
// is alive during a compile may own anything but arena memory.
class ScCompiler final : public ArenaOwner {
public:
    explicit ScCompiler(const ScClientCallbacks& client);
    ScCompiler(const ScCompiler&) = delete;
    ScCompiler& operator=(const ScCompiler&) = delete;
    ~ScCompiler();

    // Makes the target of the chip's generation, if it has one. Aborts when memory runs out.
    void CreateTargets();

    ScStatus Compile(ScCompileInput& input, ScCompileOutput& output);

    // The steps of Compile, for those who build a program by hand.

    void BeginCompile(ScCompileInput& input, ScCompileOutput& output);
    // Makes an empty ScCfg and readies the target for a program of the stage.
    void BeginFunction(ShaderStage stage);
    // Releases the memory of the attempt.
    void Cleanup();

    // Runs `body` under a recovery point of its own, and answers the status that it leaves.
    template <typename Body>
    ScStatus RunGuarded(Body body) {
        return RunGuarded([](void* context) { (*static_cast<Body*>(context))(); }, &body);
    }

    // Errors.

    // Records the error and lets the retry planner see it. The compile goes on.
    void ReportError(ScStatus status, int32_t detail = -1);
    [[noreturn]] void Abort(ScStatus status, int32_t detail = -1);
    // OutOfMemory after a construction that could not take its first client block; such an object is only destroyed.
    ScStatus Status() const { return status_; }
    int32_t ErrorDetail() const { return detail_; }

    // The switches of the running attempt.
    ScAttemptRow& AttemptRow() { return planner_.Row(); }
    const ScAttemptRow& AttemptRow() const { return planner_.Row(); }
    const ScRetryPlanner& RetryPlanner() const { return planner_; }
    // Aborts with ScStatus::Retry when the planner expects better of another attempt.
    void OfferRetryAfterSuccess();

    // Options.

    bool IsFlagOn(Option option) const { return options_.enabled.Test(option) && TestFlag(option); }
    // Whether the chip supports the option, whatever the compile asks for.
    bool TestFlag(Option option) const { return chipOptions_.Test(option); }
    // The chip counts as supporting the option until the next compile begins.
    void SetSupportedFlag(Option option) { chipOptions_.Set(option, true); }
    void SetEnabledFlag(Option option) { options_.enabled.Set(option, true); }
    void ClearEnabledFlag(Option option) { options_.enabled.Set(option, false); }
    // No optimisation level enables the option any more, from the next compile of this compiler on; the client's
    // bits still may.
    void RaiseFlagMinLevel(Option option) { notByLevel_.Set(option, true); }
    uint32_t OptimisationLevel() const { return options_.level; }
    IfConversionMode GetIfConversionMode() const { return options_.ifConversion; }
    void SetIfConversionMode(IfConversionMode mode) { options_.ifConversion = mode; }
    const ScLimits& Limits() const { return limits_; }
    // How the VLIW allocator numbers the values that it makes: 0, 1 or 2. Every compile starts in mode 0, where new
    // numbers come from ScCfg::NewExtraRegNumber; in mode 1 spill code counts them itself above the extra-number base.
    int32_t AllocationMode() const { return allocationMode_; }
    void SetAllocationMode(int32_t mode) { allocationMode_ = mode; }

    // Whether float rewrites that are not exact are forbidden: in the program, or for one of its instructions.
    bool RequiresIeee() const;
    bool RequiresIeeeFor(const ScInst& inst) const;
    bool WantsDebugInfo() const;
    // Code that only a debugger misses is to be kept.
    bool WantsDebugCode() const;
    // A compute program that may spill needs its flat thread index, and so all three thread ids.
    bool WantsFlatThreadIndex() const;

    // The chip and the program.

    uint32_t Generation() const { return generation_; }
    ShaderStage Stage() const { return stage_; }
    bool HasTarget() const { return target_; }
    TargetRoot& Target() const { return Present(target_); }
    bool UsesMachineBackEnd() const;

    // The IR is gone once it has been lowered.
    bool HasCfg() const { return cfg_; }
    ScCfg& GetCfg() const { return Present(cfg_); }
    McFunc& GetMcFunc() const { return Present(backEnd.function); }
    McHwInfo& GetHwInfo() const { return Present(backEnd.hwInfo); }
    ShaderRegLayout& GetLayout() const { return Present(backEnd.layout); }

    // The descriptor of an opcode, made on first use; null for a number that no instruction may carry.
    ScOpInfo* GetOpInfo(IrOp op);

    // The next number of a compiler temporary: -1 in each new function, then down by one a call, so that they never
    // collide with the IL's own temporaries.
    int32_t NextNegativeId() { return ir.nextTempNumber--; }

    IrCounters ir;
    McCounters mc;
    BackEndState backEnd;
    // While not 0, the loops that run until they are left lose the s_nop that marks them in debuggable code. It is
    // kept from one compile to the next.
    uint32_t nopSuppression = 0;

    // Memory.

    // The IR of the program, until it has been lowered.
    Arena& GetIrArena() { return irArena_; }
    // What lives as long as the current form of the program: a new one takes over just before the lowering, and holds
    // the machine code.
    Arena& GetFunctionArena() { return *functionArena_; }
    // Released after nearly every pass.
    Arena& GetPassArena() { return passArena_; }
    // Released by the value numbering and the register allocator, when they see fit.
    Arena& GetAnalysisArena() { return analysisArena_; }
    // The cached block orders.
    Arena& GetOrderArena() { return orderArena_; }

    // Client memory that outlives compiles. Aborts when there is none.
    void* AllocChunk(size_t size) override;
    void FreeChunk(void* chunk) override;
    [[noreturn]] void OutOfMemory() override;

    // The client and its records.

    const ScClientCallbacks& Client() const { return client_; }
    ScCompileInput& Input() const { return Present(input_); }
    ScClientHwInfo& ClientHwInfo() const;
    ScCompileOutput& Output() const { return Present(output_); }
    ScUsage& Usage() const;
    // The table for the stage being compiled.
    const ScKnownConstants& KnownConstants() const;

    // Dropped when the output already holds as many hints as it can.
    void AddStageUsageEntry(const ScConstantHint& hint);
    // A constant from which the client derives others. Domain programs report none.
    void MarkDerivationSource(uint32_t number);
    // A float constant that the shader reads through an index; numbers outside the output's set are not recorded.
    void MarkStageIndexedUsed(int32_t number);
    // Whether a gather reads the resource.
    bool IsRegUsedB(uint32_t resource) const;
    // Marks a sampler that the shader reads. The mask has a bit for each of 32 samplers: a higher number marks the
    // one of its number modulo 32.
    void MarkUsedBit(uint32_t sampler);
    // False when the client's table is full.
    bool AddBindingRecord(uint32_t number, uint32_t component, const ConstantRecipe& recipe);

    // Output memory, which becomes the client's. Both abort when there is none.
    enum class Program { Main, CopyShader };
    void* AllocateCodeBuffer(uint32_t size, Program program = Program::Main);
    void* AllocateOutput(uint32_t size, ScBufferDescriptor* descriptor);

    // The library is built on first use, and kept for later compiles until it is released.
    PeepholeLibrary& EnsurePeepholeLibrary();
    void ReleasePeepholeLibrary();

    // Watching the passes.

    void SetObserver(ScPassObserver* observer) { observer_ = observer; }
    // For tools: the options of every later compile are changed so, until this is called with null.
    void SetOptionOverrides(const OptionOverrides* overrides) { optionOverrides_ = overrides; }
    // To be called after every pass: verifies the program in builds with assertions, and shows it to the observer.
    void AfterPass(const char* pass, CodeForm form);

private:
    // Supplies the arena that must survive the release of all the compile's chunks.
    class LastingMemory final : public ArenaOwner {
    public:
        explicit LastingMemory(ScCompiler& compiler) : compiler_(compiler) {}

        void* AllocChunk(size_t size) override { return compiler_.AllocChunk(size); }
        void FreeChunk(void* chunk) override { compiler_.FreeChunk(chunk); }
        [[noreturn]] void OutOfMemory() override { compiler_.OutOfMemory(); }

    private:
        ScCompiler& compiler_;
    };

    template <typename T>
    static T& Present(T* object) {
        YUB_ASSERT(object);
        return *object;
    }

    ScStatus RunGuarded(void (*body)(void*), void* context);
    void ConsultPlanner(ScStatus status);
    void CaptureRow();

    void RunPasses();
    void RunOptPasses();
    void LowerToMachineCode();
    void ReleaseIr();
    void RunBackEnd();
    void RunVliwPasses();

    ScClientCallbacks client_;
    // One byte of client memory, taken at construction and given back at destruction.
    void* constructionBlock_ = nullptr;
    uint32_t generation_;
    // What the generation supports, made once; each compile starts from it.
    OptionSet generationOptions_;
    OptionSet chipOptions_;
    OptionSet notByLevel_;
    TargetRoot* target_ = nullptr;
    ScPassObserver* observer_ = nullptr;
    const OptionOverrides* optionOverrides_ = nullptr;

    ScCompileInput* input_ = nullptr;
    ScCompileOutput* output_ = nullptr;
    CompileOptions options_;
    ScLimits limits_;
    int32_t allocationMode_ = 0;
    ScRetryPlanner planner_;
    std::jmp_buf* recoveryPoint_ = nullptr;
    ScStatus status_ = ScStatus::Ok;
    int32_t detail_ = 0;

    ShaderStage stage_ = ShaderStage::Compute;
    ScCfg* cfg_ = nullptr;

    Arena irArena_{*this};
    Arena frontEndArena_{*this};
    Arena machineArena_{*this};
    Arena* functionArena_ = &frontEndArena_;
    Arena passArena_{*this};
    Arena analysisArena_{*this};
    Arena orderArena_{*this};

    LastingMemory lastingMemory_{*this};
    Arena peepholeArena_{lastingMemory_};
    PeepholeLibrary* peepholeLibrary_ = nullptr;
};

}  // namespace yub::sc
