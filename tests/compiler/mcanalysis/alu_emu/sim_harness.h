#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>

#include "compiler/mcanalysis/alu_emu/alu_emu.h"
#include "sim/gpu/alu/float_unit.h"
#include "sim/gpu/alu/integer_ops.h"
#include "sim/gpu/gpu_fault.h"

namespace yub::sc {

// The sweeps take a sample of a few thousand operands in the unit tests; with YUB_ALU_OPERANDS set (100000 in the
// ctest labelled "long") they take that many operands an opcode and every input of the halves.
inline uint32_t SweepOperands(uint32_t inCi) {
    const char* text = std::getenv("YUB_ALU_OPERANDS");
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : inCi;
}

// Whether the tests check the opcode against its definition or worked values, for the opcodes that the simulated
// GPU does not run.
bool HasDefinitionCheck(McOp op);

inline bool IsLongSweep() {
    return std::getenv("YUB_ALU_OPERANDS") != nullptr;
}

// One operation with its operands and modes, as the simulated GPU and the ALU model each take it.
struct AluCase {
    McOp op = McOp::VNop;
    std::array<uint64_t, 3> sources{};
    bool laneMask = false;
    uint32_t mode = 0;  // The simulated mode register.
    OutputModifier omod = OutputModifier::None;
    bool clamp = false;
};

struct AluAnswer {
    uint64_t value = 0;
    bool carry = false;
};

// The operations of the opcode range that the model folds: those with a row of vector sources and a result.
inline uint32_t ValueSourceCount(const McOpInfo& info) {
    uint32_t count = 0;
    while (count < info.srcWidths.size() && info.srcWidths[count] != 0) {
        ++count;
    }
    bool takesMask = info.kind == McKind::VCarry || info.kind == McKind::DivFmas;
    return takesMask && count > 0 ? count - 1 : count;
}

inline bool TakesLaneMask(const McOpInfo& info) {
    return info.kind == McKind::VCarry || info.kind == McKind::DivFmas;
}

// Whether 16-bit floats follow the fields of the doubles, as they do from generation 15 on.
inline AluRequest RequestFor(const McIsa& isa, const AluCase& c) {
    using namespace sim::mode_field;
    const McOpInfo& info = OpInfo(c.op);
    auto round = [](sim::Rounding r) { return static_cast<AluRound>(ToUnderlying(r) + 1); };
    AluRequest req;
    req.opcode = c.op;
    req.src = c.sources;
    req.laneMaskBit = c.laneMask;
    req.f32Round = round(kSingleRounding.Get(c.mode));
    req.f32Denorm = kSingleDenormalInputs.Get(c.mode) | kSingleDenormalResults.Get(c.mode) << 1;
    const bool halves = info.FloatSrcSize() == 2 || info.FloatDstSize() == 2;
    const bool doubles = info.FloatSrcSize() == 8 || info.FloatDstSize() == 8;
    if (halves && !doubles && !isa.HasF16FloatMode()) {
        // Without a mode of their own, halves round as singles do and keep their denormals.
        req.f16f64Round = req.f32Round;
        req.f16f64Denorm = 3;
    } else {
        req.f16f64Round = round(kDoubleRounding.Get(c.mode));
        req.f16f64Denorm = kDoubleDenormalInputs.Get(c.mode) | kDoubleDenormalResults.Get(c.mode) << 1;
    }
    req.ieee = kIeee.Get(c.mode);
    req.nanClamp = kClampNanToZero.Get(c.mode);
    req.omod = ToUnderlying(c.omod);
    // An integer result saturates only from generation 15 on; before, the clamp bit of an integer operation does
    // nothing, and a fold must not pass it on.
    req.clamp = c.clamp && (AluEmu::ClampsAsFloat(c.op) || isa.Layout() == McLayout::B);
    return req;
}

inline std::optional<AluAnswer> RunModel(AluEmu& emu, const McIsa& isa, const AluCase& c) {
    AluResult result;
    if (!emu.Evaluate(RequestFor(isa, c), result)) {
        return std::nullopt;
    }
    const McOpInfo& info = OpInfo(c.op);
    uint64_t mask = info.dstSize >= 8 ? ~uint64_t{0} : LowMask<uint64_t>(8 * info.dstSize);
    return AluAnswer{result.value & mask, result.carry};
}

// What the simulated GPU's ALU computes for one lane; nothing when it does not simulate the operation.
inline std::optional<AluAnswer> RunSimulator(const McIsa& isa, const AluCase& c) {
    const McOpInfo& info = OpInfo(c.op);
    sim::DecodedInst inst;
    inst.op = c.op;
    inst.srcCount = ValueSourceCount(info) + (TakesLaneMask(info) ? 1 : 0);
    inst.modifiers.clamp = c.clamp;
    inst.modifiers.outputModifier = c.omod;
    sim::AluLane lane;
    uint64_t* slots[] = {&lane.a, &lane.b, &lane.c};
    const bool isSigned = info.srcType == McDataType::Signed;
    for (uint32_t i = 0; i < ValueSourceCount(info) && i < 3; ++i) {
        uint32_t bytes = info.SrcWidth(i);
        *slots[i] = bytes < 4 || isSigned ? sim::Extended(c.sources[i], bytes, isSigned)
                    : bytes == 8          ? c.sources[i]
                                          : Low32(c.sources[i]);
    }
    lane.flag = c.laneMask;
    const bool isFloat = info.srcType == McDataType::Float || info.dstType == McDataType::Float;
    uint64_t value;
    try {
        if (c.op == McOp::VMovB32) {
            // The wave copies the value and applies the modifiers as the float unit gives them.
            sim::FloatUnit unit(isa, c.mode, inst);
            value = c.clamp || c.omod != OutputModifier::None ? unit.Finish(lane.a) : lane.a;
        } else if (isFloat) {
            sim::FloatUnit unit(isa, c.mode, inst);
            value = unit.Evaluate(lane);
        } else {
            value = sim::EvaluateVectorInteger(c.op, c.clamp && isa.Layout() == McLayout::B, lane);
        }
    } catch (const sim::GpuFault&) {
        return std::nullopt;
    }
    uint64_t mask = info.dstSize >= 8 ? ~uint64_t{0} : LowMask<uint64_t>(8 * info.dstSize);
    return AluAnswer{value & mask, lane.flag};
}

// Operands that reach the special cases: zeros, denormals, infinities, both kinds of NaN, the ends of the normal
// range and of the integer types, and values beside the rounding boundaries of the conversions.
inline uint64_t SpecialOperand(std::mt19937_64& random, uint32_t bytes, bool isFloat) {
    static constexpr uint32_t kF32[] = {0,          0x80000000, 0x00000001, 0x807FFFFF, 0x00800000, 0x7F7FFFFF,
                                        0x7F800000, 0xFF800000, 0x7FC00000, 0x7F800001, 0xFFBFFFFF, 0x3F800000,
                                        0xBF800000, 0x3F000000, 0x3EFFFFFF, 0x4B000000, 0xCF000000, 0x4F000000,
                                        0x40490FDB, 0x3F7FFFFF, 0x00400000, 0x80000001, 0x43800000, 0x43000000};
    static constexpr uint16_t kF16[] = {0,      0x8000, 0x0001, 0x83FF, 0x0400, 0x7BFF, 0x7C00, 0xFC00, 0x7E00,
                                        0x7C01, 0xFDFF, 0x3C00, 0xBC00, 0x3800, 0x37FF, 0x6400, 0xF800, 0x3BFF};
    static constexpr uint64_t kF64[] = {0,
                                        0x8000000000000000,
                                        1,
                                        0x800FFFFFFFFFFFFF,
                                        0x0010000000000000,
                                        0x7FEFFFFFFFFFFFFF,
                                        0x7FF0000000000000,
                                        0xFFF0000000000000,
                                        0x7FF8000000000000,
                                        0x7FF0000000000001,
                                        0x3FF0000000000000,
                                        0xBFF0000000000000,
                                        0x3FE0000000000000,
                                        0xC1E0000000000000,
                                        0x4330000000000000,
                                        0x3FEFFFFFFFFFFFFF};
    static constexpr uint32_t kInt[] = {0,  1,  2,    0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFF, 0x8000, 0x7FFF,
                                        31, 32, 0xFF, 0x80,       0xFFFFFF,   0x800000,   16,     15};
    auto pick = [&](const auto& list) { return list[random() % std::size(list)]; };
    if (!isFloat) {
        uint64_t v = pick(kInt);
        return bytes == 8 ? v | uint64_t{pick(kInt)} << 32 : v;
    }
    // Now and then the neighbour of a special value.
    int64_t step = random() % 4 == 0 ? static_cast<int64_t>(random() % 3) - 1 : 0;
    switch (bytes) {
    case 2: return static_cast<uint16_t>(pick(kF16) + step);
    case 8: return pick(kF64) + static_cast<uint64_t>(step);
    default: return static_cast<uint32_t>(pick(kF32) + static_cast<uint32_t>(step));
    }
}

inline uint64_t RandomOperand(std::mt19937_64& random, uint32_t bytes, bool isFloat) {
    if (random() % 4 == 0) {
        return SpecialOperand(random, bytes, isFloat);
    }
    uint64_t bits = random();
    // Floats near 1 meet more of the interesting arithmetic than uniform bit patterns.
    if (isFloat && random() % 2 == 0) {
        switch (bytes) {
        case 2: bits = (bits & 0x83FF) | (0x3000 + (bits >> 16) % 0x1800); break;
        case 8: bits = (bits & 0x800FFFFFFFFFFFFF) | (uint64_t{0x3C0 + (bits >> 52) % 0x80} << 52); break;
        default: bits = (bits & 0x807FFFFF) | ((0x70 + (bits >> 32) % 0x20) << 23); break;
        }
    }
    return bytes >= 8 ? bits : bits & LowMask<uint64_t>(8 * std::max(bytes, 1u));
}

}  // namespace yub::sc
