#include <new>

#include "compiler/core/compiler.h"
#include "compiler/mc/isa/generation.h"
#include "compiler/mc/target/mc_target.h"
#include "support/not_built.h"

namespace yub::sc {
namespace {

constexpr uint32_t kLastVliwGeneration = 6;

bool IsMachineGeneration(uint32_t generation) {
    return generation >= ToUnderlying(McGeneration::Gen13) && generation <= ToUnderlying(McGeneration::Gen16);
}

FlagSet<TargetFlag> FlagsOfGeneration(uint32_t generation) {
    switch (generation) {
    case 1: return {};
    case 2:
    case 3: return TargetFlag::FloatAddressing;
    default: return {TargetFlag::FlexibleAddressing, TargetFlag::ScratchMasks};
    }
}

template <typename Target>
TargetRoot* NewTarget(ScCompiler& compiler) {
    const ScClientCallbacks& client = compiler.Client();
    void* memory = client.allocate(client.handle, sizeof(Target));
    if (!memory) {
        return nullptr;
    }
    TargetRoot* target = ::new (memory) Target(compiler);
    target->SetFlags(FlagsOfGeneration(compiler.Generation()));
    return target;
}

}  // namespace

bool HasTarget(uint32_t generation) {
    return IsMachineGeneration(generation) || (generation >= 1 && generation <= kLastVliwGeneration);
}

TargetRoot* CreateTarget(ScCompiler& compiler) {
    if (!IsMachineGeneration(compiler.Generation())) {
        return NOT_BUILT("the VLIW targets");
    }
    switch (static_cast<McGeneration>(compiler.Generation())) {
    case McGeneration::Gen13: return NewTarget<McTarget>(compiler);
    case McGeneration::Gen14: return NewTarget<McTargetGen14>(compiler);
    default: return NewTarget<McTargetGen15>(compiler);
    }
}

void DestroyTarget(TargetRoot* target) {
    const ScClientCallbacks& client = target->Compiler().Client();
    target->~TargetRoot();
    client.free(client.handle, target);
}

}  // namespace yub::sc
