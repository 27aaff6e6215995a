#pragma once

// The inputs of the tessellation stages that every road gives alike: the driver's tessellation constants, and the
// patches that a domain wave reads where the hull stage left them.

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "tests/support/checker/input_data.h"

namespace yub::test {

inline constexpr uint32_t kRegisterBytes = 16;

// The words of the driver's tessellation constant buffer.
struct TessConstants {
    uint32_t inputStride = 0;  // Bytes of one control point that the local stage wrote.
    uint32_t outputStride = 0;
    uint32_t patches = 0;
    uint32_t controlPointBase = 0;
    uint32_t patchBytes = 0;  // Of the patch constants of one patch.
    uint32_t patchBase = 0;
    uint32_t controlPointBytes = 0;  // Of the output control points of one patch.
    uint32_t offchipThreshold = std::bit_cast<uint32_t>(-std::numeric_limits<float>::infinity());
    uint32_t cullFactorRegister = 0;

    std::array<uint32_t, 12> Words() const;
};

// The registers of a file that the program declares, and one above the highest (at least one).
struct DeclaredRegisters {
    std::vector<uint32_t> registers;
    uint32_t count = 1;
};

DeclaredRegisters Declared(const dxbc::Program& program, dxbc::OperandType file);
// The place of a tessellation factor among those of its patch, as the tessellator reads them: the edges, then the
// insides, and of an isoline the density before the detail; none for another value.
std::optional<uint32_t> FactorPlace(dxbc::SystemValue name);
uint32_t ControlPointCount(const dxbc::Program& program, dxbc::Opcode declaration);

// A domain wave has a point of one of a few patches in each lane, at coordinates that are sixteenths. The patches'
// control points lie one after the other from LDS byte 0, their patch constants after them.
class DomainPatches {
public:
    static constexpr uint32_t kPatches = 4;

    // Writes each control point and patch constant to the LDS through `writeLds` (byte address, value).
    DomainPatches(const dxbc::Program& program, InputData& inputs,
                  const std::function<void(uint32_t address, const reference::Vec4& value)>& writeLds);

    static uint32_t PatchId(uint32_t patch) { return 5 * patch + 1; }
    static uint32_t PatchOf(uint32_t lane) { return lane % kPatches; }

    const TessConstants& Constants() const { return constants_; }
    // The bytes of the LDS that the patches take.
    uint32_t LdsBytes() const { return constants_.patchBase + kPatches * constants_.patchBytes; }
    // Inside the triangle for triangles: u + v is at most 1.
    std::pair<float, float> Coordinates(uint32_t lane) const;
    // The reference's invocation of each lane: its patch's inputs and its domain point.
    std::vector<reference::Invocation> Invocations(uint32_t lanes) const;

private:
    bool triangles_ = false;
    TessConstants constants_;
    std::vector<reference::Invocation> patches_;
};

}  // namespace yub::test
