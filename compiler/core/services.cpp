// What the stages ask of the client's records, and what they report there.

#include "compiler/core/compiler.h"
#include "compiler/core/constant_recipe.h"
#include "compiler/include/compile_input.h"
#include "compiler/include/compile_output.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/patterns/library.h"
#include "support/bits.h"
#include "support/not_built.h"

namespace yub::sc {

// Strict unless AllowNonIeee is set, or the program allows refactoring and HonourRefactoringFlag
// is on. While there is no cfg_ yet, the program's permission counts as absent.
bool ScCompiler::RequiresIeee() const {
    const bool refactoring =
        IsFlagOn(Option::HonourRefactoringFlag) && cfg_ && cfg_->HasFlag(CfgFlag::RefactoringAllowed);
    return !refactoring && !IsFlagOn(Option::AllowNonIeee);
}

// A precise instruction ignores the program's refactoring permission, but AllowNonIeee still
// overrides it.
bool ScCompiler::RequiresIeeeFor(const ScInst& inst) const {
    return inst.HasFlag(InstFlag::Precise) ? !IsFlagOn(Option::AllowNonIeee) : RequiresIeee();
}

bool ScCompiler::WantsDebugInfo() const {
    return UsesMachineBackEnd() && ClientHwInfo().flags.Has(ShaderFlag::DebugInfo);
}

bool ScCompiler::WantsDebugCode() const {
    return UsesMachineBackEnd() && ClientHwInfo().flags.Has(ShaderFlag::DebuggableCode);
}

bool ScCompiler::WantsFlatThreadIndex() const {
    // Spill code that packs its slots may move them into LDS, at an address that the flat index gives each thread.
    const bool wanted = ClientHwInfo().tuning.flatThreadIndex || IsFlagOn(Option::PackSpillSlots);
    // The order matters for GetCfg(), which is reached only once the stage and the options have
    // already said yes.
    return stage_ == ShaderStage::Compute && IsFlagOn(Option::RegisterSpilling) && wanted &&
           !GetCfg().HasFlag(CfgFlag::LoadsConstFile);
}

ScClientHwInfo& ScCompiler::ClientHwInfo() const {
    return Present(Input().hwInfo);
}

ScUsage& ScCompiler::Usage() const {
    return Output().usage;
}

const ScKnownConstants& ScCompiler::KnownConstants() const {
    // Compute shares the pixel constants; every other stage reads the vertex ones.
    const bool pixelClass = stage_ == ShaderStage::Pixel || stage_ == ShaderStage::Compute;
    return Input().knownConstants[ToUnderlying(pixelClass ? ConstantClass::Pixel : ConstantClass::Vertex)];
}

void ScCompiler::AddStageUsageEntry(const ScConstantHint& hint) {
    auto& hints = Output().constantHints;
    if (hints.Full()) {
        return;
    }
    for (ScConstantHint& known : hints.Rows()) {
        if (known.buffer == hint.buffer && known.row == hint.row && known.component == hint.component) {
            // There is one entry for each buffer, row and component, and kind 0 wins: an entry of
            // kind 3 that meets a hint of kind 0 becomes 0, and a later hint of kind 3 leaves it
            // so.
            if (hint.kind == 0) {
                known.kind = 0;
            }
            return;
        }
    }
    hints.Append(hint);
}

void ScCompiler::MarkDerivationSource(uint32_t number) {
    if (stage_ != ShaderStage::Domain) {
        // The counter goes up on repeated marks too, while the set holds each number once.
        // AddBindingRecord fills the same set without counting, and in any stage.
        ++Usage().derivationSourceMarks;
        Usage().derivationSources.Set(number);
    }
}

void ScCompiler::MarkStageIndexedUsed(int32_t number) {
    // A negative number would turn into a huge index in the cast, so it is ignored.
    if (number >= 0) {
        Usage().indexedConstants.Set(static_cast<uint32_t>(number));
    }
}

bool ScCompiler::IsRegUsedB(uint32_t resource) const {
    return Usage().gatheredResources.Test(resource);
}

void ScCompiler::MarkUsedBit(uint32_t sampler) {
    constexpr uint32_t kSamplerMaskBits = 32;
    // The modulo keeps the shift below 32, as a wider one is undefined: sampler 35 sets bit 3.
    Usage().samplers |= 1u << (sampler % kSamplerMaskBits);
}

bool ScCompiler::AddBindingRecord(uint32_t number, uint32_t component, const ConstantRecipe& recipe) {
    ScCompileOutput& output = Output();
    // A full table answers false before anything is written, so neither the record nor the usage
    // sets change.
    if (output.derivedConstantCount >= output.derivedConstants.size()) {
        return false;
    }
    output.derivedConstants[output.derivedConstantCount++] = recipe.Describe(number, component);
    if (!recipe.literal) {
        output.usage.derivationSources.Set(recipe.source);
    }
    if (recipe.indexRegister) {
        output.usage.derivationSources.Set(*recipe.indexRegister);
    }
    return true;
}

void* ScCompiler::AllocateOutput(uint32_t size, ScBufferDescriptor* descriptor) {
    // A client without the callback is treated like one whose allocation failed.
    void* memory = client_.allocateOutput ? client_.allocateOutput(client_.handle, size, descriptor) : nullptr;
    if (!memory) {
        OutOfMemory();
    }
    return memory;
}

void* ScCompiler::AllocateCodeBuffer(uint32_t size, Program program) {
    // The copy shader has a descriptor of its own only in the geometry stage; any other request
    // gets the main program's.
    const bool copyShader = program == Program::CopyShader && stage_ == ShaderStage::Geometry;
    return AllocateOutput(size, copyShader ? Output().geometry.copyShader.codeDescriptor : Output().codeDescriptor);
}

PeepholeLibrary& ScCompiler::EnsurePeepholeLibrary() {
    if (!peepholeLibrary_) {
        // A build that ran out of memory has left its part behind.
        peepholeArena_.ReleaseAll();
        auto* library = peepholeArena_.New<PeepholeLibrary>(*this, peepholeArena_);
        library->Build();
        // Set only after Build has returned, so a build that was cut short is not taken for a
        // finished library and the next call starts over.
        peepholeLibrary_ = library;
    }
    return *peepholeLibrary_;
}

void ScCompiler::ReleasePeepholeLibrary() {
    // The library lives in the arena, so references from EnsurePeepholeLibrary end here; with the
    // pointer cleared, the next call builds it anew.
    peepholeLibrary_ = nullptr;
    peepholeArena_.ReleaseAll();
}

}  // namespace yub::sc
