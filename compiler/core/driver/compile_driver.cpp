// One attempt at a compile: from the IL to the IR in SSA form, and on down the path of the target.

#include "compiler/core/driver/pass_runner.h"
#include "compiler/il/reader/il_reader.h"
#include "compiler/include/compile_input.h"
#include "compiler/include/il/program_header.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/func.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/build_from_il.h"
#include "compiler/passes/liveness.h"
#include "compiler/passes/ssa/convert_to_ssa.h"
#include "support/not_built.h"

namespace yub::sc {
namespace {

ShaderStage ReadStage(ScCompiler& compiler, std::span<const uint32_t> il) {
    if (il.size() < kIlHeaderWords) {
        compiler.Abort(ScStatus::MissingProgramOrPosition);
    }
    const uint32_t type = il::version::kShaderType.Get(il[1]);
    if (type >= kShaderStageCount) {
        compiler.Abort(ScStatus::InvalidProgram);
    }
    return static_cast<ShaderStage>(type);
}

}  // namespace

void ScCompiler::RunPasses() {
    BeginFunction(ReadStage(*this, Input().il));

    const bool direct = AttemptRow().directTranslation;
    if (direct) {
        BuildEmptyMachineFunction(*this);
    }
    const PassRunner passes(*this, direct ? CodeForm::Machine : CodeForm::Ir);
    passes.Run("translate", [this] {
        IlReader reader(*this, Input().il);
        BuildFromIl(*cfg_, reader);
    });
    if (!direct) {
        passes.RunKeepingArenaIf(Option::ComputeLiveness, "liveness", [this] { ComputeLiveness(*cfg_); });
        passes.Run("ssa", [&] { ConvertToSsa(*cfg_); });
    }

    if (UsesMachineBackEnd()) {
        if (!direct) {
            RunOptPasses();
        }
        RunBackEnd();
        target_->EmitShader();
    } else {
        RunVliwPasses();
        target_->EmitShader();
        // The machine road leaves its blocks to the arenas; the VLIW road empties them once the program is out.
        cfg_->Destroy();
    }
}

}  // namespace yub::sc
