/*
 * Routes the translator's current instruction to the routine for its declaration opcode and
 * reports the outcome as a bool. Small declarations are handled here and recorded in the
 * translator, its graph or its target, where later stages can read them. Values that cannot be
 * accepted abort the compile instead of being reported through the result.
 */
#include "compiler/il/declarations/declarations.h"

#include <bit>

#include "compiler/il/declarations/inputs.h"
#include "compiler/il/declarations/literals.h"
#include "compiler/il/declarations/outputs.h"
#include "compiler/il/declarations/resources.h"
#include "compiler/il/declarations/streams.h"
#include "compiler/il/declarations/thread_groups.h"
#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

constexpr uint32_t kMaxControlPoints = 32;

// The control field as an enumeration whose last member stands for every other code.
template <typename Code>
Code ControlAs(const IlInst& inst) {
    // The code is clamped before the cast, so Undefined must be the largest enumerator. If it were
    // 4, a code of 9 would read as Undefined.
    return static_cast<Code>(std::min<uint32_t>(inst.Control(), ToUnderlying(Code::Undefined)));
}

int32_t ControlPointCount(IlTranslator& t) {
    // Compared while still unsigned, so a word such as 0xFFFFFFFF aborts instead of turning into
    // -1. Counts of 0 and 32 pass.
    if (t.Inst().TrailingWord(0) > kMaxControlPoints) {
        t.compiler.Abort(ScStatus::InvalidProgram);
    }
    return static_cast<int32_t>(t.Inst().TrailingWord(0));
}

void DeclareTessDomain(IlTranslator& t) {
    t.cfg.tessellation.tessDomain = ControlAs<IlTessDomain>(t.Inst());
    // Codes outside the enumeration end the compile here, whereas the other fields read through
    // ControlAs just keep Undefined.
    if (t.cfg.tessellation.tessDomain == IlTessDomain::Undefined) {
        t.compiler.Abort(ScStatus::InvalidProgram);
    }
}

void DeclareGlobalFlags(IlTranslator& t) {
    if (t.Inst().Get(il::dcl_global_flags::kForceEarlyDepthStencil)) {
        t.target.SetForceEarlyDepth(true);
    } else if (t.Inst().Get(il::dcl_global_flags::kRefactoringAllowed)) {
        t.cfg.flags.Set(CfgFlag::RefactoringAllowed);
    }
}

void DeclareWaveSize(IlTranslator& t) {
    // The declaration only confirms the target's wave size and never changes it; the flag is set
    // after the sizes have been compared.
    if (t.Inst().Control() != static_cast<uint32_t>(t.target.WaveSize())) {
        t.compiler.Abort(ScStatus::WaveSizeMismatch);
    }
    t.waveSizeDeclared = true;
}

void DeclareSemaphore(IlTranslator& t) {
    // emplace does not overwrite an existing id, and its second result is then false, so declaring
    // a semaphore twice aborts.
    if (!t.semaphores.emplace(t.Inst().Get(il::semaphore::kId), t.Inst().Get(il::semaphore::kDeclaredFlag)).second) {
        t.compiler.Abort(ScStatus::InvalidProgram);
    }
}

}  // namespace

// True means the instruction was dealt with here. False does not prove that nothing happened,
// since an immediate constant buffer is declared and still returns false.
bool TranslateDeclaration(IlTranslator& t) {
    using enum IlOp;
    const IlInst& inst = t.Inst();
    TessellationDecls& patch = t.cfg.tessellation;
    switch (inst.Op()) {
    case DclInput: DeclareInput(t); break;
    // The only case that passes on its routine's own answer.
    case DclIndexRange: return DeclareIndexRange(t);
    case DclChannelDefaults: DeclareChannelDefaults(t); break;
    case DclVertexInput: DeclareVertexInput(t); break;
    case DclInterpolant:
    case DclPixelRegister: DeclarePixelRegister(t); break;
    case DclPixelInput: DeclarePixelInput(t); break;
    case DclInputAttribute: DeclareInputAttribute(t); break;
    case InterpolateNoPerspectiveCentroid:
    case InterpolateNoPerspective:
    case InterpolateNoPerspectiveSample:
    case InterpolateLinearCentroid:
    case InterpolateLinear:
    case InterpolateLinearSample:
    case InterpolatePull: TranslateInterpolate(t); break;
    case DclOutput: DeclareOutput(t); break;
    case DclVertexOutput: DeclareVertexOutput(t); break;

    case DclLiteral: DeclareLiteral(t); break;
    case DefineConstant:
    case DefineBool: DeclareConstant(t); break;

    case DclTexture: DeclareTexture(t); break;
    case DclResource: DeclareResource(t); break;
    case DclRawBuffer:
    case DclStructuredBuffer: DeclareBuffer(t); break;
    case DclUav:
    case DclTypedUav:
    case DclRawUav:
    case DclStructuredUav:
    case DclUntypedUav: DeclareUav(t); break;
    case DclUavObject: DeclareArenaUav(t); break;
    case DclConstBuffer:
    case DclIndexedTemp:
        // Immediate buffers share these opcodes with ordinary arrays and are told apart by the
        // token, so this test must come before DeclareArray.
        if (il::IsImmediateConstBuffer(inst.Token())) {
            DeclareImmediateConstBuffer(t);
            return false;
        }
        DeclareArray(t);
        break;
    case DclPersistent: DeclarePersistentMemory(t); break;
    case DclSharedTemps: DeclareSharedTemps(t); break;

    case DclThreadGroup: DeclareThreadGroup(t); break;
    case DclGroupCount: DeclareGroupCount(t); break;
    case DclMaxThreadGroupSize: DeclareMaxThreadGroupSize(t); break;
    case DclLdsPerThread: DeclareLdsPerThread(t); break;
    // Stored as the raw control value, with no range check.
    case DclLdsSharingMode: t.cfg.threadGroup.groupMode = inst.Control(); break;
    case DclLds:
    case DclStructuredLds: DeclareLdsRegion(t); break;
    case DclGds:
    case DclStructuredGds: DeclareGdsRegion(t); break;
    case DclGlobalBarrierThreads: t.dispatchThreadCount = static_cast<int32_t>(inst.TrailingWord(0)); break;
    case DclSemaphore: DeclareSemaphore(t); break;
    case DclWaveSize: DeclareWaveSize(t); break;
    case DclGlobalFlags: DeclareGlobalFlags(t); break;

    // An unknown primitive is recorded as Undefined and does not abort.
    case DclInputPrimitive: t.cfg.geometry.inputPrimitive = ControlAs<IlInputPrimitive>(inst); break;
    case DclMaxOutputVertices: t.cfg.geometry.chainLimit = inst.Control(); break;
    case DclOutputTopology: DeclareOutputTopology(t); break;
    case DclStream: DeclareStream(t); break;

    case DclInputControlPoints: patch.cpInCount = ControlPointCount(t); break;
    case DclOutputControlPoints: patch.cpCount = ControlPointCount(t); break;
    case DclTessDomain: DeclareTessDomain(t); break;
    case DclTessPartitioning: patch.partitioning = ControlAs<IlTessPartitioning>(inst); break;
    case DclTessOutputPrimitive: patch.outputPrimitive = ControlAs<IlTessOutputPrimitive>(inst); break;
    // The word holds the bits of a float, not an integer: 0x42800000 is 64.0, where a numeric
    // conversion would give 1115684864.
    case DclMaxTessFactor: patch.maxTessFactor = std::bit_cast<float>(inst.TrailingWord(0)); break;
    default: return false;
    }
    return true;
}

}  // namespace yub::sc
