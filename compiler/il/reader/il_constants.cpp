/*
 * Works out what a source operand reads from a float constant that is already defined, and
 * compares two such values, so that an if on known constants can be resolved while reading.
 * EvalFloatConst selects and adjusts each component first, then divides, takes the absolute value
 * and negates. An empty result means that the value cannot be told, and the condition then stays
 * in the program.
 */
#include "compiler/il/reader/il_constants.h"

#include <bit>
#include <cmath>

#include "compiler/include/il/operand_token.h"

namespace yub::sc {

namespace {

using namespace il::src_modifier;

// Each step works on the result of the one before: with bias and times two, 0.75 becomes 0.25 and
// then 0.5.
float ApplyRangeModifiers(float value, uint32_t modifier) {
    if (kInvert.Get(modifier)) {
        value = 1.0f - value;
    }
    if (kBias.Get(modifier)) {
        value = static_cast<float>(value - 0.5);
    }
    if (kTimesTwo.Get(modifier)) {
        value = static_cast<float>(value * 2.0);
    }
    if (kSign.Get(modifier)) {
        // A NaN fails both tests and gives 1.
        value = value < 0.0f ? -1.0f : value == 0.0f ? 0.0f : 1.0f;
    }
    return value;
}

}  // namespace

std::optional<IlConstants::Floats> IlConstants::EvalFloatConst(int32_t number, uint32_t modifier) const {
    const std::optional<Words> bits = Find(floats_, number);
    const IlDivideBy divideBy = kDivideBy.Get(modifier);
    if (!bits || divideBy == IlDivideBy::Unknown) {
        return std::nullopt;
    }

    const Floats defined = std::bit_cast<Floats>(*bits);
    const float selectable[] = {defined[0], defined[1], defined[2], defined[3], 0.0f, 1.0f};
    Floats values;
    for (unsigned component = 0; component < 4; ++component) {
        const IlSelect select = Select(modifier, component);
        // Keeps the select code inside the six entries of `selectable`.
        if (select > IlSelect::One) {
            return std::nullopt;
        }
        values[component] = ApplyRangeModifiers(selectable[ToUnderlying(select)], modifier);
    }

    const bool divides = divideBy >= IlDivideBy::Y && divideBy <= IlDivideBy::W;
    // Copied before the loop, which overwrites the component it comes from: dividing (6, 2) by Y
    // gives (3, 1).
    const float divisor = divides ? values[ToUnderlying(divideBy)] : 1.0f;
    for (unsigned component = 0; component < 4; ++component) {
        float& value = values[component];
        value /= divisor;
        value = kAbs.Get(modifier) ? std::fabs(value) : value;
        value = modifier & Negate(component) ? -value : value;
    }
    return values;
}

std::optional<bool> EvalRelation(IlRelation relation, float a, float b) {
    switch (relation) {
    case IlRelation::NotEqual: return a != b;
    case IlRelation::Equal: return a == b;
    case IlRelation::GreaterEqual: return a >= b;
    case IlRelation::Greater: return a > b;
    case IlRelation::LessEqual: return a <= b;
    case IlRelation::Less: return a < b;
    }
    return std::nullopt;
}

}  // namespace yub::sc
