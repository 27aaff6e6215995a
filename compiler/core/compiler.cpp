// The life of the compiler object and of its compiles.

#include "compiler/core/compiler.h"

#include <utility>

#include "compiler/core/float_environment.h"
#include "compiler/include/compile_input.h"
#include "compiler/include/compile_output.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {

ScCompiler::ScCompiler(const ScClientCallbacks& client)
    : client_(client),
      generation_(ScChipGenerationFromChipId(client.chipId)),
      generationOptions_(ChipOptions(generation_)),
      chipOptions_(generationOptions_) {
    constexpr size_t kConstructionBlockSize = 1;
    constructionBlock_ = client_.allocate(client_.handle, kConstructionBlockSize);
    if (!constructionBlock_) {
        status_ = ScStatus::OutOfMemory;
    }
}

ScCompiler::~ScCompiler() {
    ReleasePeepholeLibrary();
    if (constructionBlock_) {
        client_.free(client_.handle, constructionBlock_);
    }
    Cleanup();
    if (target_) {
        DestroyTarget(target_);
    }
}

void ScCompiler::CreateTargets() {
    if (target_) {
        DestroyTarget(std::exchange(target_, nullptr));
    }
    if (!sc::HasTarget(generation_)) {
        ReportError(ScStatus::UnknownChip);
        return;
    }
    target_ = CreateTarget(*this);
    if (!target_) {
        OutOfMemory();
    }
}

bool ScCompiler::UsesMachineBackEnd() const {
    return target_ && target_->UsesMachineBackEnd();
}

ScStatus ScCompiler::Compile(ScCompileInput& input, ScCompileOutput& output) {
    if (!target_) {
        // Creation has left the reason.
        return status_;
    }
    if (!input.hwInfo) {
        return status_ = ScStatus::InvalidProgram;
    }
    const CompileFloatEnvironment environment;
    BeginCompile(input, output);
    do {
        RunGuarded([this] { RunPasses(); });
        Cleanup();
    } while (planner_.TakeRetry());
    return status_;
}

void ScCompiler::BeginCompile(ScCompileInput& input, ScCompileOutput& output) {
    input_ = &input;
    output_ = &output;
    output.chipId = client_.chipId;
    options_ = ResolveClientOptions(input.options, generation_, notByLevel_);
    chipOptions_ = generationOptions_;
    if (optionOverrides_) {
        chipOptions_.Add(optionOverrides_->supported);
        options_.enabled.Remove(optionOverrides_->off);
        options_.enabled.Add(optionOverrides_->on);
    }
    limits_ = {};
    allocationMode_ = 0;
    planner_.Begin();
}

void ScCompiler::BeginFunction(ShaderStage stage) {
    ir = {};
    mc = {};
    backEnd = {};
    stage_ = stage;
    output_->stage = stage;
    target_->SetupStage();
    cfg_ = irArena_.New<ScCfg>(*this);
    if (planner_.Attempt() == 0) {
        CaptureRow();
        target_->ResetCompileState();
    }
    target_->BeginShader();
}

void ScCompiler::CaptureRow() {
    planner_.Row() = {
        .favourFewerRegisters = IsFlagOn(Option::ScheduleForFewerRegisters),
        .favourFewerInstructions = IsFlagOn(Option::ScheduleForFewerInstructions),
        .inlineCalls = IsFlagOn(Option::InlineCalls) && !(UsesMachineBackEnd() && IsFlagOn(Option::InlineSelectively)),
        .simplify = true,
        .relocateInputs = IsFlagOn(Option::RelocateInputs),
        .promoteScratchArrays = IsFlagOn(Option::PromoteScratchArrays),
        .schedulerAssignsRegisters = IsFlagOn(Option::AssignRegistersInScheduler),
        .hoistLoopInvariants = IsFlagOn(Option::HoistLoopInvariants),
        .mergeScalarStores = IsFlagOn(Option::MergeScalarStores),
        .mergeScalarLoads = true,
        .mergeOutputWrites = true,
        .unrollBudget = target_->Limits().maxUnrolledInsts,
        .directTranslation = IsFlagOn(Option::TranslateDirectlyToMachineCode),
    };
}

void ScCompiler::Cleanup() {
    cfg_ = nullptr;
    backEnd = {};
    for (Arena* arena : {&irArena_, &frontEndArena_, &machineArena_, &passArena_, &analysisArena_, &orderArena_}) {
        arena->ReleaseAll();
    }
    functionArena_ = &frontEndArena_;
    // The pattern library outlives the compile once it is whole; a build that ran out of memory keeps nothing.
    if (!peepholeLibrary_) {
        peepholeArena_.ReleaseAll();
    }
    // What is left belongs to arenas that passes had made for themselves.
    ReleaseAllChunks();
}

void* ScCompiler::AllocChunk(size_t size) {
    void* chunk = client_.allocate(client_.handle, size);
    if (!chunk) {
        OutOfMemory();
    }
    return chunk;
}

void ScCompiler::FreeChunk(void* chunk) {
    client_.free(client_.handle, chunk);
}

}  // namespace yub::sc
