#include <algorithm>
#include <optional>

#include "compiler/ir/literal.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

// The class code of a literal is the position of its one value in this list, or kGeneralLiteral.
constexpr std::array kSpecialConstants{0.0f, 1.0f, 1.5f};
constexpr int32_t kGeneralLiteral = 4;

int32_t ClassOf(uint32_t bits) {
    const auto* special =
        std::ranges::find(kSpecialConstants, bits, [](float value) { return std::bit_cast<uint32_t>(value); });
    return special == kSpecialConstants.end() ? kGeneralLiteral
                                              : static_cast<int32_t>(special - kSpecialConstants.begin());
}

}  // namespace

bool TargetRoot::MatchLiteralChannels(LiteralVec4& literal, int32_t& classCode, Swizzle swizzle) const {
    const ChannelFlags used = SwizzleUsedComponents(swizzle);
    if (used.Empty()) {
        return false;
    }
    uint32_t common = literal.bits[used.First()];
    classCode = ClassOf(common);
    for (int c : used) {
        if (!literal.known[c]) {
            return false;
        }
        // A general value after a special one leaves the class alone.
        if (literal.bits[c] != common &&
            (classCode == kGeneralLiteral || ClassOf(literal.bits[c]) != kGeneralLiteral)) {
            classCode = kGeneralLiteral;
            common = 0;
        }
    }
    for (int c : ~used) {
        literal.Set(c, common);
    }
    return true;
}

}  // namespace yub::sc
