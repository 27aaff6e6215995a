#pragma once

#include <array>
#include <cstdint>

#include "compiler/mc/operand.h"
#include "compiler/mcanalysis/func_signature.h"

namespace yub::sc {

enum class RegFile : uint8_t { Scalar, Vector, None };

// In the order in which they are allocated.
constexpr std::array<RegFile, 2> kRegFiles{RegFile::Scalar, RegFile::Vector};

template <typename T>
struct PerFile {
    T scalar{};
    T vector{};

    T& operator[](RegFile file) {
        YUB_ASSERT(file != RegFile::None);
        return file == RegFile::Scalar ? scalar : vector;
    }
    const T& operator[](RegFile file) const { return const_cast<PerFile&>(*this)[file]; }
};

// The live mask counts as scalar, although it has no value number.
constexpr RegFile FileOf(McOperandKind kind) {
    using enum McOperandKind;
    const bool scalar = kind == ScalarReg || kind == VirtualScalar || kind == LiveMask;
    return scalar ? RegFile::Scalar : IsVectorKind(kind) ? RegFile::Vector : RegFile::None;
}

constexpr RegFile FileOf(McValuePlace place) {
    return place == McValuePlace::ScalarRegisters   ? RegFile::Scalar
           : place == McValuePlace::VectorRegisters ? RegFile::Vector
                                                    : RegFile::None;
}

constexpr McValuePlace PlaceOf(RegFile file) {
    return file == RegFile::Scalar ? McValuePlace::ScalarRegisters : McValuePlace::VectorRegisters;
}

constexpr McOperandKind PhysicalKind(RegFile file) {
    return file == RegFile::Scalar ? McOperandKind::ScalarReg : McOperandKind::VectorReg;
}

constexpr McOperandKind VirtualKind(RegFile file) {
    return file == RegFile::Scalar ? McOperandKind::VirtualScalar : McOperandKind::VirtualVector;
}

// These two are about the scalar and the vector file only.
constexpr bool IsPhysicalReg(McOperandKind kind) {
    return kind == McOperandKind::ScalarReg || kind == McOperandKind::VectorReg;
}

constexpr bool IsVirtualReg(McOperandKind kind) {
    return kind == McOperandKind::VirtualScalar || kind == McOperandKind::VirtualVector;
}

// A kind that has no virtual form stays as it is.
constexpr McOperandKind VirtualFormOf(McOperandKind kind) {
    return IsPhysicalReg(kind)         ? VirtualKind(FileOf(kind))
           : kind == McOperandKind::M0 ? McOperandKind::VirtualM0
                                       : kind;
}

inline BitVector& RegistersOf(McRegisterSets& sets, RegFile file) {
    return file == RegFile::Scalar ? sets.scalar : sets.vector;
}

// Where a dword of a value lies.
struct RegLocation {
    int16_t reg = -1;
    uint16_t lane = 0;  // 0 for the whole register, else one more than the lane that holds a spilled scalar.

    bool IsAssigned() const { return reg >= 0; }
    bool operator==(const RegLocation&) const = default;
};

}  // namespace yub::sc
