/*
 * Makes the patches that a domain shader reads and the helpers that measure tessellation inputs.
 * DomainPatches draws each value once and gives it both to the reference's invocation and to the
 * LDS, so the two sides start from the same inputs. The strides and bases it computes for those
 * writes are also the constants the shader is given. Later calls copy the stored patches into
 * lanes and add each lane's domain point.
 */
#include "tests/support/checker/tessellation_inputs.h"

#include <algorithm>

namespace yub::test {

using dxbc::Opcode;
using dxbc::OperandType;

// The order here is the layout the shader reads, whatever the order of the fields. The zeros fill
// the last of three four-word constants.
std::array<uint32_t, 12> TessConstants::Words() const {
    return {inputStride,
            outputStride,
            patches,
            controlPointBase,
            patchBytes,
            patchBase,
            controlPointBytes,
            offchipThreshold,
            cullFactorRegister,
            0,
            0,
            0};
}

// Subtraction works because the values of a quad, and those of a triangle, are numbered
// consecutively in the tessellator's order: TriEdgeU0 gives 0 and TriInside gives 3.
std::optional<uint32_t> FactorPlace(dxbc::SystemValue name) {
    using enum dxbc::SystemValue;
    if (name >= QuadEdgeU0 && name <= QuadInsideV) {
        return ToUnderlying(name) - ToUnderlying(QuadEdgeU0);
    }
    if (name >= TriEdgeU0 && name <= TriInside) {
        return ToUnderlying(name) - ToUnderlying(TriEdgeU0);
    }
    if (name == LineDensity) {
        return 0;
    }
    if (name == LineDetail) {
        return 1;
    }
    return std::nullopt;
}

// The count covers gaps: registers 0 and 3 give a count of 4, and so a stride of 64 bytes with
// each register at its own number. With no declaration the count stays 1, which keeps a stride
// from being 0.
DeclaredRegisters Declared(const dxbc::Program& program, OperandType file) {
    DeclaredRegisters declared;
    for (const dxbc::Instruction& instruction : program.instructions) {
        if (instruction.Op() != Opcode::DclInput || instruction.operands.empty() ||
            instruction.operands[0].type != file || instruction.operands[0].indices.empty()) {
            continue;
        }
        // A control point input has the point's index before the register, so the register is the
        // last index; a patch constant has just the one.
        const uint32_t reg = instruction.operands[0].indices.back().offset;
        // A register declared twice for different components is listed once, so that a second draw
        // does not replace its value.
        if (std::ranges::find(declared.registers, reg) == declared.registers.end()) {
            declared.registers.push_back(reg);
        }
        declared.count = std::max(declared.count, reg + 1);
    }
    return declared;
}

uint32_t ControlPointCount(const dxbc::Program& program, Opcode declaration) {
    const dxbc::Instruction* found = program.Find(declaration);
    return found ? dxbc::opcode_token::kControlPointCount.Get(found->token) : 0;
}

DomainPatches::DomainPatches(const dxbc::Program& program, InputData& inputs,
                             const std::function<void(uint32_t, const reference::Vec4&)>& writeLds) {
    const dxbc::Instruction* domain = program.Find(Opcode::DclTessDomain);
    triangles_ = domain && dxbc::opcode_token::kTessDomain.Get(domain->token) == dxbc::TessDomain::Triangle;
    const uint32_t points = ControlPointCount(program, Opcode::DclInputControlPointCount);
    const DeclaredRegisters controlPoints = Declared(program, OperandType::InputControlPoint);
    const DeclaredRegisters patchConstants = Declared(program, OperandType::InputPatchConstant);
    // The hull stage's output is what this stage reads, and both strides are the same here. Two
    // registers and three points give a stride of 32, 96 bytes of control points a patch and patch
    // constants from byte 384.
    constants_.inputStride = constants_.outputStride = controlPoints.count * kRegisterBytes;
    constants_.patches = kPatches;
    constants_.controlPointBytes = points * constants_.outputStride;
    constants_.patchBytes = patchConstants.count * kRegisterBytes;
    constants_.patchBase = kPatches * constants_.controlPointBytes;

    patches_.resize(kPatches);
    for (uint32_t patch = 0; patch < kPatches; ++patch) {
        reference::Invocation& invocation = patches_[patch];
        invocation.inputVertices.resize(points);
        for (uint32_t point = 0; point < points; ++point) {
            for (uint32_t reg : controlPoints.registers) {
                // Drawn once and used twice; a second draw for the LDS could differ from what the
                // reference reads.
                const reference::Vec4 value = inputs.Register(OperandType::InputControlPoint, reg);
                invocation.inputVertices[point][reg] = value;
                writeLds(patch * constants_.controlPointBytes + point * constants_.outputStride + reg * kRegisterBytes,
                         value);
            }
        }
        for (uint32_t reg : patchConstants.registers) {
            const reference::Vec4 value = inputs.Register(OperandType::InputPatchConstant, reg);
            invocation.patchConstants[reg] = value;
            writeLds(constants_.patchBase + patch * constants_.patchBytes + reg * kRegisterBytes, value);
        }
        invocation.system[OperandType::InputPrimitiveId].fill(reference::Value(PatchId(patch)));
    }
}

std::pair<float, float> DomainPatches::Coordinates(uint32_t lane) const {
    // Both numbers are from 0 to 16. For triangles the modulus 17 - a keeps a + b at most 16 and
    // is at least 1. Lane 3 of a triangle has a = 4 and b = 15 % 13 = 2, the point (0.25, 0.125).
    const uint32_t a = lane * 7 % 17;
    const uint32_t b = triangles_ ? (lane * 5 + lane / 17) % (17 - a) : (lane * 11 + 3) % 17;
    return {static_cast<float>(a) / 16, static_cast<float>(b) / 16};
}

std::vector<reference::Invocation> DomainPatches::Invocations(uint32_t lanes) const {
    std::vector<reference::Invocation> invocations(lanes);
    for (uint32_t lane = 0; lane < lanes; ++lane) {
        const auto [u, v] = Coordinates(lane);
        reference::Invocation& invocation = invocations[lane];
        // The patch is copied, so that setting the domain point of one lane leaves the other lanes
        // of that patch alone.
        invocation = patches_[PatchOf(lane)];
        // Triangles take a third coordinate that makes the sum 1. Sixteenths in this range are
        // exact floats, so it has no rounding error.
        invocation.system[OperandType::InputDomainPoint] = {reference::Value::Float(u), reference::Value::Float(v),
                                                            reference::Value::Float(triangles_ ? 1.0f - (u + v) : 0.0f),
                                                            reference::Value::Float(0.0f)};
    }
    return invocations;
}

}  // namespace yub::test
