// How many times a counted loop's body runs: the induction value is stepped with the exact arithmetic of its type,
// first by one jump close to the bound and then one iteration at a time, up to a limit.

#include <bit>
#include <cmath>
#include <cstdint>

#include "compiler/mcpasses/loops/counted_loops.h"

namespace yub::sc {
namespace {

constexpr int32_t kTripLimit = 0x1000;

enum class Relation : uint8_t { Never, Equal, NotEqual, Greater, GreaterEqual, Less, LessEqual };

struct CodeRelation {
    Relation relation = Relation::Never;
    bool isUnsigned = false;
};

CodeRelation RelationOf(TripCode code) {
    switch (static_cast<uint32_t>(code)) {
    case 0:
    case 6:
    case 8: return {Relation::Equal, false};
    case 1:
    case 7:
    case 9: return {Relation::NotEqual, false};
    case 2:
    case 10: return {Relation::Greater, false};
    case 3:
    case 11: return {Relation::GreaterEqual, false};
    case 4:
    case 12: return {Relation::Less, false};
    case 5:
    case 13: return {Relation::LessEqual, false};
    case 14: return {Relation::Greater, true};
    case 15: return {Relation::GreaterEqual, true};
    case 16: return {Relation::Less, true};
    case 17: return {Relation::LessEqual, true};
    default: return {};
    }
}

// The relation that the evaluation reads into a code when the condition codes are not in use.
Relation PlainRelationOf(TripCode code) {
    switch (static_cast<uint32_t>(code)) {
    case 0: return Relation::Equal;
    case 1: return Relation::NotEqual;
    case 3: return Relation::GreaterEqual;
    case 4: return Relation::Less;
    default: return Relation::Never;
    }
}

template <typename T>
bool Holds(Relation relation, T a, T b) {
    switch (relation) {
    case Relation::Equal: return a == b;
    case Relation::NotEqual: return a != b;
    case Relation::Greater: return a > b;
    case Relation::GreaterEqual: return a >= b;
    case Relation::Less: return a < b;
    case Relation::LessEqual: return a <= b;
    case Relation::Never: return false;
    }
    return false;
}

// The low 32 bits of a float truncated toward zero, as the unsigned tests read them.
uint32_t TruncatedBits(float value) {
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18f) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

}  // namespace

// The exit test on `cur` for integers, as the code, the side and the sense say.
int32_t CountedLoopPass::IntTripCount(bool exitOnSecond) {
    const int32_t stepValue = static_cast<int32_t>(step);
    const auto b = static_cast<int32_t>(bound);
    if (stepValue == 0) {
        return -1;
    }
    const TripCode code = ConditionCode(conditionKind);
    const CodeRelation rel = RelationOf(code);
    const bool flagStart = flagLoop && !flagLoopSameStart;

    const auto test = [&](uint32_t cur) {
        bool cond = false;
        if (UsesConditionCodes()) {
            if (rel.isUnsigned) {
                cond = ivSide == 2 ? Holds(rel.relation, cur, bound) : ivSide == 1 && Holds(rel.relation, bound, cur);
            } else {
                const auto c = static_cast<int32_t>(cur);
                cond = ivSide == 2 ? Holds(rel.relation, c, b) : ivSide == 1 && Holds(rel.relation, b, c);
            }
        } else {
            cond = Holds(PlainRelationOf(code), static_cast<int32_t>(cur), b);
        }
        if (senseKnown && invertSense) {
            cond = !cond;
        }
        return cond;
    };

    uint32_t v = initValue;
    if (testAfterUpdate) {
        v += step;
    }
    // Past the bound, compared as the test compares. Such a loop leaves at once only when its test says so at the
    // start; one that runs away from its bound is not counted.
    const bool past = rel.isUnsigned ? (bound < v && stepValue > 0) || (bound > v && stepValue < 0)
                                     : (b < static_cast<int32_t>(v) && stepValue > 0) ||
                                           (b > static_cast<int32_t>(v) && stepValue < 0);
    if (past) {
        if (test(flagStart ? v + step : v) != exitOnSecond) {
            return flagStart ? 1 : 0;
        }
        return -1;
    }
    uint32_t cur = flagStart ? v + step : v;
    int64_t count = 0;
    for (;;) {
        if (test(cur) != exitOnSecond) {
            return count == 0 && flagStart ? 1 : static_cast<int32_t>(count);
        }
        if (count > kTripLimit) {
            return -1;
        }
        if (count == 0) {
            // The distance is taken as the test compares, so that an unsigned bound across 2^31 is not read as
            // negative.
            const int64_t distance = rel.isUnsigned ? static_cast<int64_t>(bound) - static_cast<int64_t>(v)
                                                    : static_cast<int64_t>(b) - static_cast<int32_t>(v);
            count = distance / stepValue;
            if (count == 0) {
                count = 1;
            }
            if (count > kTripLimit || count < -kTripLimit) {
                return -1;
            }
            cur = static_cast<uint32_t>(static_cast<int64_t>(stepValue) * count) + v;
        } else {
            ++count;
            cur += step;
        }
    }
}

int32_t CountedLoopPass::FloatTripCount(bool exitOnSecond) {
    const float stepValue = std::bit_cast<float>(step);
    const float b = std::bit_cast<float>(bound);
    if (stepValue == 0.0f || std::isnan(stepValue)) {
        return -1;
    }
    const TripCode code = ConditionCode(conditionKind);
    const CodeRelation rel = RelationOf(code);
    const bool flagStart = flagLoop && !flagLoopSameStart;

    const auto test = [&](float cur) {
        bool cond = false;
        if (UsesConditionCodes()) {
            if (rel.isUnsigned) {
                const uint32_t c = TruncatedBits(cur);
                cond = ivSide == 2 ? Holds(rel.relation, c, bound) : ivSide == 1 && Holds(rel.relation, bound, c);
            } else {
                cond = ivSide == 2 ? Holds(rel.relation, cur, b) : ivSide == 1 && Holds(rel.relation, b, cur);
            }
        } else {
            cond = Holds(PlainRelationOf(code), cur, b);
        }
        if (senseKnown && invertSense) {
            cond = !cond;
        }
        return cond;
    };

    float v = std::bit_cast<float>(initValue);
    if (testAfterUpdate) {
        v += stepValue;
    }
    const bool past = (b < v && stepValue > 0) || (b > v && stepValue < 0);
    if (past) {
        if (test(flagStart ? v + stepValue : v) != exitOnSecond) {
            return flagStart ? 1 : 0;
        }
        return -1;
    }
    float cur = flagStart ? v + stepValue : v;
    int64_t count = 0;
    for (;;) {
        if (test(cur) != exitOnSecond) {
            return count == 0 && flagStart ? 1 : static_cast<int32_t>(count);
        }
        if (count > kTripLimit) {
            return -1;
        }
        if (count == 0) {
            const float quotient = std::trunc((b - v) / stepValue);
            if (!(std::fabs(quotient) <= static_cast<float>(kTripLimit))) {
                return -1;
            }
            count = static_cast<int64_t>(quotient);
            if (count == 0) {
                count = 1;
            }
            cur = static_cast<float>(count) * stepValue + v;
        } else {
            ++count;
            cur += stepValue;
        }
    }
}

}  // namespace yub::sc
