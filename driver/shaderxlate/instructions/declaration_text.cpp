/*
 * Prints a declaration as one line, in the order name, suffix, operands, register space, tail and
 * line feed. What an opcode adds is split between the suffix, before the operands, and the tail,
 * after them. Printing changes nothing and reads only decoded members, the opcode token, and what
 * the translator knows of the shader model and static samplers.
 */
#include "driver/shaderxlate/instructions/declaration.h"

namespace yub {

using enum dxbc::Opcode;
using namespace dxbc::opcode_token;

void DxbcDeclInstruction::Print(DxbcText& text) const {
    PrintSuffix(text << Info().name);
    PrintOperands(text);
    if (owner_.IsShaderModel51() && IsRangeDeclarationOpcode(opcode_)) {
        if (opcode_ == DclConstantBuffer) {
            // The size is printed for shader model 5.1 only, as it is not decoded for older ones.
            // A buffer of 4 vectors in space 0 ends in "[4], space=0, immediateIndexed".
            text << '[' << count_ << ']';
        }
        text << ", space=" << space_;
    }
    PrintTail(text);
    text << '\n';
}

// What stands between the name and the operand.
void DxbcDeclInstruction::PrintSuffix(DxbcText& text) const {
    // These two are read from the token whatever the opcode, but mean something only in the cases
    // that use them.
    const dxbc::ResourceDimension dimension = Get(kResourceDimension);
    const std::string_view coherence = Get(kGloballyCoherent) ? "_glc" : "";
    switch (opcode_) {
    case DclResource:
        text << '_' << dimension;
        // Only multisampled textures show a sample count.
        if (dimension == dxbc::ResourceDimension::Texture2DMs ||
            dimension == dxbc::ResourceDimension::Texture2DMsArray) {
            text << '(' << Get(kSampleCount) << ')';
        }
        PrintReturnTypes(text << ' ', returnTypes_);
        break;
    case DclUavTyped: PrintReturnTypes(text << '_' << dimension << coherence << ' ', returnTypes_); break;
    case DclUavRaw: text << coherence; break;
    // A coherent buffer with a counter gets both suffixes, "_glc_opc".
    case DclUavStructured: text << coherence << (Get(kHasCounter) ? "_opc" : ""); break;
    case DclOutputTopology: text << ' ' << Get(kTopology); break;
    case DclInputPrimitive: text << ' ' << Get(kPrimitive); break;
    case DclMaxOutputVertexCount:
    case DclTemps:
    case DclHsForkPhaseInstanceCount:
    case DclHsJoinPhaseInstanceCount:
    case DclGsInstanceCount: text << ' ' << count_; break;
    case DclInputControlPointCount:
    case DclOutputControlPointCount: text << ' ' << Get(kControlPointCount); break;
    case DclInputPs:
    case DclInputPsSgv:
    case DclInputPsSiv: text << ' ' << Get(kInterpolation); break;
    // Array 1 with 8 registers of 4 components prints as " x1[8], 4".
    case DclIndexableTemp: text << " x" << arrayNumber_ << '[' << count_ << "], " << componentCount_; break;
    case DclGlobalFlags: PrintGlobalFlags(text); break;
    case DclTessDomain: text << ' ' << Get(kTessDomain); break;
    case DclTessPartitioning: text << ' ' << Get(kTessPartitioning); break;
    case DclTessOutputPrimitive: text << ' ' << Get(kTessOutputPrimitive); break;
    case DclHsMaxTessFactor: text << " l(" << maxTessFactor_ << ')'; break;
    case DclThreadGroup: text << ' ' << groupSize_[0] << ", " << groupSize_[1] << ", " << groupSize_[2]; break;
    default: break;
    }
}

void DxbcDeclInstruction::PrintGlobalFlags(DxbcText& text) const {
    // A name's position is the number of its bit, so the order must not change. Flags of 9, bits 0
    // and 3, print " refactoringAllowed | enableRawAndStructuredBuffers".
    static constexpr std::string_view kNames[] = {"refactoringAllowed",     "enableDoublePrecisionFloatOps",
                                                  "forceEarlyDepthStencil", "enableRawAndStructuredBuffers",
                                                  "skipOptimizations",      "enableMinimumPrecision",
                                                  "enableDoubleExtensions", "enableShaderExtensions"};
    std::string_view separator = " ";
    for (unsigned bit = 0; bit < std::size(kNames); ++bit) {
        if (TestBit(Get(kGlobalFlags), bit)) {
            // The exchange yields the space for the first name and the bar for later ones, so no
            // flags print nothing at all.
            text << std::exchange(separator, " | ") << kNames[bit];
        }
    }
}

void DxbcDeclInstruction::PrintTail(DxbcText& text) const {
    // The system value comes before anything the switch adds.
    if (HasSystemValue()) {
        text << ", " << systemValue_;
    }
    switch (opcode_) {
    case DclConstantBuffer: text << (Get(kDynamicallyIndexed) ? ", dynamicIndexed" : ", immediateIndexed"); break;
    // Whether a sampler is static is not in its tokens, so the translator is asked.
    case DclSampler: text << ", " << Get(kSamplerMode) << (owner_.IsStaticSampler(Register()) ? ", static" : ""); break;
    case DclIndexRange: text << ' ' << count_; break;
    case DclUavStructured:
    case DclResourceStructured: text << ", " << stride_; break;
    case DclTgsmRaw: text << ", " << count_; break;
    // Stride before count, as in the tokens; the raw form above has only a count, in bytes.
    case DclTgsmStructured: text << ", " << stride_ << ", " << count_; break;
    default: break;
    }
}

}  // namespace yub
