#include <algorithm>
#include <cmath>
#include <utility>

#include "tests/support/reference/thread.h"

namespace yub::test::reference {
namespace {

using dxbc::MinPrecision;
using dxbc::Operand;
using enum dxbc::OperandType;

constexpr uint32_t kSignBit = 0x80000000;

// The register at an index that the run does not know: one of the registers, or any bits where the index is undefined.
Vec4 AtUnknownIndex(const Value& index) {
    return Broadcast(Value::Unheld({index}));
}

Vec4 Lookup(const Registers& registers, const Value& index) {
    if (!index.IsKnown()) {
        return AtUnknownIndex(index);
    }
    auto found = registers.find(index.bits);
    return found != registers.end() ? found->second : Vec4();
}

Vec4 Lookup(const std::vector<Registers>& vertices, const Value& vertex, const Value& index) {
    if (!vertex.IsKnown()) {
        return AtUnknownIndex(vertex);
    }
    return vertex.bits < vertices.size() ? Lookup(vertices[vertex.bits], index) : Vec4();
}

// Of a set of words, the least value that holds what `function` makes of each.
template <typename Function>
Value OfEachWord(const Value& value, const Function& function) {
    std::array<Value, Value::kMostWords> results;
    size_t count = 0;
    for (const uint32_t word : value.Words()) {
        results[count++] = function(word);
    }
    return Value::Computed(Value::Hull(std::span(results).first(count)), {value});
}

Value Modified(Value value, const Operand& operand, SourceType type) {
    if (value.IsFloatsOrNonFinite() && (operand.absolute || operand.negate)) {
        return Value::Lost();
    }
    if (type == SourceType::Integer) {
        // Of an inexact float, each bit pattern that it may be.
        Value patterned;
        if (operand.absolute && operand.negate) {
            patterned = OfEachPattern(value, [](uint32_t bits) { return 0 - (bits & kSignBit ? 0 - bits : bits); });
        } else if (operand.absolute) {
            patterned = OfEachPattern(value, [](uint32_t bits) { return bits & kSignBit ? 0 - bits : bits; });
        } else {
            patterned = OfEachPattern(value, [](uint32_t bits) { return 0 - bits; });
        }
        if (!patterned.IsAnyBits() || value.kind == Value::Kind::Undefined) {
            return patterned;
        }
        // Of more patterns, a negation of the range and the known bits; an absolute value where the sign is known.
        const Value::KnownBits known = KnownBitsOfWords(value);
        const bool isNegative = (known.ones & kSignBit) != 0;
        if (operand.absolute && !isNegative && (known.zeros & kSignBit) == 0) {
            return patterned;
        }
        const Vec4 sources[] = {Broadcast(value)};
        const bool negates = operand.absolute ? isNegative != operand.negate : true;
        return negates ? EvaluateAlu(dxbc::Opcode::INeg, sources, 1, false)[0][0] : value.Untied();
    }
    const std::optional<bool> sign = operand.absolute ? std::optional(false) : value.FixedSign();
    if (value.kind == Value::Kind::Undefined && sign) {
        // Any word still, but for the sign bit that the modifier fixes, or a NaN (which a modifier may quieten): a
        // negation alone turns the sign that an earlier modifier fixed.
        return Value::OfSign(*sign != operand.negate);
    }
    if (value.kind == Value::Kind::Words) {
        // Of one of a set of words, one of what the modifier makes of each.
        return OfEachWord(value, [&](uint32_t word) { return Modified(word, operand, type); });
    }
    if (value.kind == Value::Kind::AnyHalfNan || value.kind == Value::Kind::ModifiedHalfNan) {
        // The word is a denormal, whose sign the modifier sets, and which it may flush.
        const uint32_t sign = value.kind == Value::Kind::ModifiedHalfNan && !operand.absolute ? value.bits : 0;
        return {sign ^ (operand.negate ? kSignBit : 0), Value::Kind::ModifiedHalfNan};
    }
    if (value.kind == Value::Kind::NonFinite && type == SourceType::Float) {
        // Of the infinities, the absolute value keeps +infinity and the negation swaps them; a NaN stays a NaN.
        uint32_t allowed = value.bits;
        allowed = operand.absolute && (allowed & 3) != 0 ? (allowed & 4) | 1 : allowed;
        allowed = operand.negate ? (allowed & 4) | (allowed & 1) << 1 | (allowed & 2) >> 1 : allowed;
        return {allowed, Value::Kind::NonFinite};
    }
    if (value.kind == Value::Kind::HalfLines && type == SourceType::Float) {
        // The absolute value of two half-lines is one, which no kind of value holds.
        return operand.absolute ? Value::Lost() : real::NegatedHalfLines(value);
    }
    if (value.kind == Value::Kind::LowOfDouble && type == SourceType::Float) {
        // A range of integers read as floats is the floats between its ends, on which the modifier acts as on any; of
        // a range across the sign bit the run holds no set.
        value = real::AsFloats(value);
        if (value.IsAnyBits()) {
            return value;
        }
    }
    if (operand.absolute || operand.negate) {
        value = value.Untied();  // The texels that the sample could read are not what the modifier gives.
    }
    value.bits = (operand.absolute ? value.bits & ~kSignBit : value.bits) ^ (operand.negate ? kSignBit : 0);
    if (operand.absolute && value.lowest < 0) {
        const float highest = std::max(-value.lowest, value.highest);
        value.lowest = value.highest <= 0 ? -value.highest : -INFINITY;
        value.highest = highest;
    }
    if (operand.absolute && type == SourceType::Float && value.kind == Value::Kind::Bits && value.error > 0) {
        // An absolute value is never below +0, whichever side of zero the interval reaches, nor -0.
        value.lowest = value.lowest > 0 ? value.lowest : 0.0f;
    }
    if (operand.negate) {
        value.lowest = -std::exchange(value.highest, -value.lowest);
    }
    if (type == SourceType::Float && value.kind == Value::Kind::Bits) {
        // A modifier may be arithmetic, which flushes denormals and quietens NaNs.
        if (std::isnan(value.AsFloat())) {
            return Value::Nan();
        }
        if (std::fpclassify(value.AsFloat()) == FP_SUBNORMAL) {
            value.error = std::max(value.error, std::abs(double{value.AsFloat()}));
            value.mayKeepDenormal = true;
        }
    }
    return value;
}

// A value of minimum precision may be kept in anything from 16 to 32 bits.
Value AtPrecision(const Value& value, MinPrecision precision) {
    if (value.kind == Value::Kind::Words && precision != MinPrecision::Default) {
        return OfEachWord(value, [&](uint32_t word) { return AtPrecision(word, precision); });
    }
    switch (precision) {
    case MinPrecision::Default: return value;
    // An undefined value that a sample gave may be any of its texels', which 16 bits need not hold. A value that they
    // do not hold may be kept whole or cut to any width from 16 bits, which the run cannot hold.
    case MinPrecision::Sint16:
        return SignExtend(value.bits, 16) == static_cast<int32_t>(value.bits) ? value.Untied() : Value::Unheld({value});
    case MinPrecision::Uint16: return value.bits <= UINT16_MAX ? value.Untied() : Value::Unheld({value});
    default:
        bool isFixedPoint = precision == MinPrecision::Float2Dot8;
        if (value.kind != Value::Kind::Bits || !(std::abs(value.AsFloat()) < (isFixedPoint ? 2 : 65504))) {
            return Value::Unheld({value});
        }
        return real::Apply({value}, [](auto x) { return x[0]; }, {0x1p-9, isFixedPoint ? 0x1p-8 : 0x1p-14});
    }
}

}  // namespace

Vec4 Swizzled(const Vec4& value, uint32_t swizzle) {
    Vec4 result;
    for (unsigned i = 0; i < 4; ++i) {
        result[i] = value[dxbc::SwizzleComponent(swizzle, i)];
    }
    return result;
}

Vec4 Thread::Read(const Operand& operand, SourceType type) {
    bool isScalar = operand.components != dxbc::ComponentCount::Four && operand.type != Immediate64;
    Vec4 value = Swizzled(ReadRegister(operand), isScalar ? 0 : operand.swizzle);
    for (unsigned i = 0; i < 4; ++i) {
        value[i] = AtPrecision(value[i], operand.precision);
        if ((operand.negate || operand.absolute) && (type != SourceType::Double || i % 2 == 1)) {
            value[i] = Modified(value[i], operand, type);
        }
    }
    return value;
}

Vec4 Thread::ReadRegister(const Operand& operand) {
    switch (operand.type) {
    case Immediate32:
    case Immediate64: {
        Vec4 value;
        for (unsigned i = 0; i < 4; ++i) {
            value[i] = operand.immediate[i % operand.immediate.size()];
        }
        return value;
    }
    case Temp:
        for (unsigned i = 0; i < 4; ++i) {
            dispatch_.readsUnwrittenRegisters |=
                !TestBit(writtenMasks_[IndexAt(operand, 0).offset], dxbc::SwizzleComponent(operand.swizzle, i));
        }
        return Lookup(temps_, IndexOf(operand, 0));
    case IndexableTemp: {
        const Vec4* element = ArrayElement(operand);
        dispatch_.readsUnwrittenRegisters |=
            !element || std::ranges::count(Swizzled(*element, operand.swizzle), Value()) > 0;
        if (!element) {
            // Settled by the call above, if it could be.
            const Value index = IndexOf(operand, 1);
            return index.IsKnown() ? Vec4() : AtUnknownIndex(index);
        }
        return *element;
    }
    case Input:
    case InputControlPoint:
        if (operand.indices.size() == 1) {
            return Lookup(invocation_.inputs, IndexOf(operand, 0));
        }
        return Lookup(invocation_.inputVertices, IndexOf(operand, 0), IndexOf(operand, 1));
    case OutputControlPoint: return Lookup(invocation_.outputControlPoints, IndexOf(operand, 0), IndexOf(operand, 1));
    case InputPatchConstant: return Lookup(invocation_.patchConstants, IndexOf(operand, 0));
    case ConstantBuffer:
    case ImmediateConstantBuffer: return ReadConstant(operand);
    case ThisPointer: {
        const Value slot = IndexOf(operand, 0);
        const std::vector<uint32_t>& instances = dispatch_.bindings.interfaceInstances;
        if (!slot.IsKnown() || 4 * size_t{slot.bits} + 4 > instances.size()) {
            throw UndefinedBehaviour{"it reads the class instance of a slot outside every interface"};
        }
        Vec4 value;
        for (unsigned i = 0; i < 4; ++i) {
            value[i] = Value(instances[4 * slot.bits + i]);
        }
        return value;
    }
    default: return invocation_.system[operand.type];
    }
}

Vec4 Thread::ReadConstant(const Operand& operand) {
    Value row = IndexOf(operand, operand.indices.size() - 1);
    Vec4 value;
    auto copyRow = [&](const auto& words) {
        bool exists = row.bits < words.size() / 4;
        if (exists) {
            std::copy_n(&words[4 * row.bits], 4, value.begin());
        }
        return exists;
    };
    if (!row.IsKnown()) {
        return AtUnknownIndex(row);
    }
    // Past the end of what is bound, zeros.
    if (operand.type == ImmediateConstantBuffer) {
        for (const dxbc::Instruction& data : dispatch_.program.instructions) {
            if (data.Op() == dxbc::Opcode::CustomData && dxbc::opcode_token::kCustomDataClass.Get(data.token) ==
                                                             dxbc::CustomDataClass::ImmediateConstantBuffer) {
                if (!copyRow(data.words)) {
                    value.fill(0u);
                }
                break;
            }
        }
    } else if (!copyRow(Memory(operand).words)) {
        value.fill(0u);
    }
    return value;
}

Value Thread::IndexOf(const Operand& operand, size_t position) {
    const dxbc::Index& index = IndexAt(operand, position);
    Value relative = index.relative ? Settle(*index.relative, ReadInteger(*index.relative)[0]) : Value(0u);
    return relative.IsKnown() ? Value(relative.bits + index.offset) : Value::Unheld({relative});
}

Slot Thread::SlotOf(const Operand& operand) {
    const bool ranges = dispatch_.program.HasRanges();
    Value reg = IndexOf(operand, ranges ? 1 : 0);
    if (!reg.IsKnown()) {
        throw UndefinedBehaviour{"it chooses a resource by a value that may vary"};
    }
    const dxbc::ResourceDeclaration& declaration = dispatch_.Declaration(operand);
    // An index names a register of its own range only; where another range of the space begins, the register is
    // bound, yet which descriptor an index past the end reaches is not defined.
    if (ranges && (reg.bits < declaration.firstRegister || reg.bits > declaration.lastRegister)) {
        throw UndefinedBehaviour{"it indexes a range of registers outside its bounds"};
    }
    const Slot slot{reg.bits, declaration.space};
    // A computed index not marked non-uniform is taken to be the same in all the threads that run the instruction
    // together. Which threads those are is the hardware's choice: here, the threads of a group (all of a draw).
    if (IndexAt(operand, ranges ? 1 : 0).relative && !operand.nonUniform) {
        const bool compute = dispatch_.program.type == dxbc::ProgramType::Compute;
        const auto key =
            std::tuple(next_, operand.type, compute ? identity_.group : 0u, picks_[{next_, operand.type}]++);
        const auto [first, isFirst] = dispatch_.uniformPicks.try_emplace(key, slot);
        if (!isFirst && first->second != slot) {
            throw UndefinedBehaviour{"it picks a resource by an index that differs between threads, not marked so"};
        }
    }
    return slot;
}

// Null if the element does not exist.
Vec4* Thread::ArrayElement(const Operand& operand) {
    uint32_t id = IndexAt(operand, 0).offset;
    std::vector<Vec4>& array = indexableTemps_[id];
    for (size_t i = next_; array.empty() && i-- > 0;) {
        const dxbc::Instruction& declaration = dispatch_.program.instructions[i];
        if (declaration.Op() == dxbc::Opcode::DclIndexableTemp && declaration.words.at(0) == id) {
            array.resize(declaration.words.at(1));
        }
    }
    Value element = IndexOf(operand, 1);
    return element.IsKnown() && element.bits < array.size() ? &array[element.bits] : nullptr;
}

Vec4* Thread::Destination(const Operand& operand) {
    constexpr uint32_t kOutputRegisters = 32;
    switch (operand.type) {
    case Temp:
        writtenMasks_[IndexAt(operand, 0).offset] |= operand.mask;
        for (unsigned i = 0; i < 4 && !(comparisons_.empty() && conversions_.empty()); ++i) {
            if (operand.Writes(i)) {
                comparisons_.erase({IndexAt(operand, 0).offset, i});
                conversions_.erase({IndexAt(operand, 0).offset, i});
            }
        }
        return &temps_[IndexAt(operand, 0).offset];
    case IndexableTemp: return ArrayElement(operand);
    case Output: {
        Value index = IndexOf(operand, 0);
        return index.IsKnown() && index.bits < kOutputRegisters ? &outputs_[index.bits] : nullptr;
    }
    default: return &invocation_.system[operand.type];
    }
}

void Thread::Write(const Operand& operand, const Vec4& value) {
    if (operand.type == Null) {
        return;
    }
    Vec4* destination = Destination(operand);
    if (!destination) {
        throw UndefinedBehaviour{"it writes outside a register array"};
    }
    for (unsigned i = 0; i < 4; ++i) {
        if (operand.Writes(i)) {
            (*destination)[i] = AtPrecision(value[i], operand.precision);
        }
    }
}

void Thread::WriteResults(const dxbc::Instruction& instruction, std::span<const Vec4> results) {
    for (size_t i = 0; i < results.size(); ++i) {
        Write(instruction.operands[i], results[i]);
    }
}

}  // namespace yub::test::reference
