/*
 * Builds a program's container: encodes the program, then derives its input, output and
 * patch-constant signatures from the declarations. MakeContainer walks the instructions once,
 * carrying the current stream and whether a fork or join phase has begun, and AddElement merges
 * each declaration into a signature or appends it. Instruction order matters, since the carried
 * values and the counted semantic indices depend on what came before.
 */
#include <algorithm>

#include "tools/dxbc/container.h"

namespace yub::dxbc {
namespace {

using enum OperandType;

// By SystemValue.
constexpr struct {
    // Rows are found by position, so repeated ones must stay: values 11 to 14 all give
    // SV_TessFactor with code 11 and differ only in semantic index.
    const char* semantic;
    uint32_t code;
    ComponentType type = ComponentType::Float;
} kSystemValues[] = {
    {"TEXCOORD", 0},
    {"SV_Position", 1},
    {"SV_ClipDistance", 2},
    {"SV_CullDistance", 3},
    {"SV_RenderTargetArrayIndex", 4, ComponentType::Uint},
    {"SV_ViewportArrayIndex", 5, ComponentType::Uint},
    {"SV_VertexID", 6, ComponentType::Uint},
    {"SV_PrimitiveID", 7, ComponentType::Uint},
    {"SV_InstanceID", 8, ComponentType::Uint},
    {"SV_IsFrontFace", 9, ComponentType::Uint},
    {"SV_SampleIndex", 10, ComponentType::Uint},
    {"SV_TessFactor", 11},
    {"SV_TessFactor", 11},
    {"SV_TessFactor", 11},
    {"SV_TessFactor", 11},
    {"SV_InsideTessFactor", 12},
    {"SV_InsideTessFactor", 12},
    {"SV_TessFactor", 13},
    {"SV_TessFactor", 13},
    {"SV_TessFactor", 13},
    {"SV_InsideTessFactor", 14},
    {"SV_TessFactor", 15},
    {"SV_TessFactor", 16},
};

// Null also tells MakeContainer that an operand is no output, whatever the program type, so a type
// added here enters other stages' output signatures too.
const char* PixelOutputSemantic(OperandType type) {
    switch (type) {
    case Output: return "SV_Target";
    case OutputDepth: return "SV_Depth";
    case OutputDepthGreaterEqual: return "SV_DepthGreaterEqual";
    case OutputDepthLessEqual: return "SV_DepthLessEqual";
    case OutputCoverageMask: return "SV_Coverage";
    case OutputStencilRef: return "SV_StencilRef";
    default: return nullptr;
    }
}

void AddElement(Signature& signature, const Instruction& declaration, bool isPixelOutput, uint32_t stream) {
    const Operand& operand = declaration.operands[0];
    const auto& row = kSystemValues[declaration.words.empty() ? 0 : declaration.words[0]];
    SignatureElement element{isPixelOutput ? PixelOutputSemantic(operand.type) : row.semantic,
                             0,
                             row.code,
                             row.type,
                             operand.indices.empty() ? ~0u : operand.indices.back().offset,
                             static_cast<uint8_t>(operand.mask),
                             stream};
    // Declarations that share register, name and stream become one element: masks 0x3 and 0x4 give
    // 0x7.
    for (SignatureElement& other : signature) {
        if (other.semantic == element.semantic && other.reg == element.reg && other.stream == stream) {
            other.mask |= element.mask;
            return;
        }
    }
    // A system value is numbered by the elements of its name already present, so a second
    // SV_ClipDistance register gets 1. With code 0 the register is the index: pixel output 2
    // becomes SV_Target with index 2.
    element.semanticIndex = row.code ? std::ranges::count(signature, element.semantic, &SignatureElement::semantic)
                            : operand.indices.empty() ? 0
                                                      : element.reg;
    signature.push_back(element);
}

}  // namespace

Container MakeContainer(const Program& program) {
    Container container{Encode(program)};
    bool inPatchPhase = false;
    uint32_t stream = 0;
    for (const Instruction& instruction : program.instructions) {
        Opcode opcode = instruction.Op();
        // Never reset: from the first fork or join phase on, Output operands declare patch
        // constants.
        inPatchPhase |= opcode == Opcode::HsForkPhase || opcode == Opcode::HsJoinPhase;
        if (opcode == Opcode::DclStream) {
            stream = instruction.operands[0].indices.at(0).offset;
        }
        // Relies on the order of Opcode, and comes before the read of operands[0], which other
        // instructions may lack.
        if (opcode < Opcode::DclInput || opcode > Opcode::DclOutputSiv) {
            continue;
        }
        OperandType type = instruction.operands[0].type;
        if (type == Input || type == InputControlPoint) {
            AddElement(container.inputs, instruction, false, 0);
        } else if (type == InputPatchConstant || (type == Output && inPatchPhase)) {
            AddElement(container.patchConstants, instruction, false, 0);
        } else if (PixelOutputSemantic(type)) {
            AddElement(container.outputs, instruction, program.type == ProgramType::Pixel, stream);
        }
    }
    // Without a control-point phase the control points pass through unchanged, so the outputs
    // repeat the inputs, which are complete only after the loop.
    if (program.type == ProgramType::Hull && !program.Find(Opcode::HsControlPointPhase)) {
        container.outputs = container.inputs;
    }
    return container;
}

}  // namespace yub::dxbc
