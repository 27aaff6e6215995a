/*
 * Picks the code generator for a hardware generation and manages its memory through the client's
 * callbacks. CreateTarget chooses the class, NewTarget allocates and constructs it and then sets
 * its flags, and DestroyTarget returns it to the same client. A null result means that memory ran
 * out.
 */
#include <new>

#include "compiler/core/compiler.h"
#include "compiler/mc/isa/generation.h"
#include "compiler/mc/target/mc_target.h"
#include "compiler/vliw/target/vliw_target.h"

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
    // Takes in generations 4 to 6 as well as the machine generations.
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
    // Set after construction, so a target's constructor cannot depend on these flags.
    target->SetFlags(FlagsOfGeneration(compiler.Generation()));
    return target;
}

}  // namespace

bool HasTarget(uint32_t generation) {
    return IsMachineGeneration(generation) || (generation >= 1 && generation <= kLastVliwGeneration);
}

// A VLIW target whose tables or checker found no memory is given back at once.
template <typename Target>
TargetRoot* CreateVliwTarget(ScCompiler& compiler) {
    TargetRoot* target = NewTarget<Target>(compiler);
    // A failed allocation is already null and passes straight through to the return.
    if (target && !static_cast<VliwTarget*>(target)->IsComplete()) {
        DestroyTarget(target);
        return nullptr;
    }
    return target;
}

TargetRoot* CreateTarget(ScCompiler& compiler) {
    // Expects a generation that HasTarget accepts, as the range is not checked again. Generations
    // 5 and 6 share one VLIW class and 1 to 4 the other.
    if (!IsMachineGeneration(compiler.Generation())) {
        return compiler.Generation() >= 5 ? CreateVliwTarget<VliwTargetGen5>(compiler)
                                          : CreateVliwTarget<VliwTarget>(compiler);
    }
    switch (static_cast<McGeneration>(compiler.Generation())) {
    case McGeneration::Gen13: return NewTarget<McTarget>(compiler);
    case McGeneration::Gen14: return NewTarget<McTargetGen14>(compiler);
    // Gen15 and Gen16 share this target.
    default: return NewTarget<McTargetGen15>(compiler);
    }
}

void DestroyTarget(TargetRoot* target) {
    // Fetched first, because the compiler is reached through the target that the next line
    // destroys.
    const ScClientCallbacks& client = target->Compiler().Client();
    target->~TargetRoot();
    client.free(client.handle, target);
}

}  // namespace yub::sc
