#pragma once

#include <cstdint>
#include <optional>

#include "compiler/include/compile_output.h"

namespace yub::sc {

// How one component of a compiler-made constant follows from what the client knows.
struct ConstantRecipe {
    uint32_t source = 0;
    uint32_t sourceComponent = 0;
    // With a literal, `literalIsComponent` and `offset` count; without one, `selectsComponent` and `indexRegister`.
    std::optional<uint32_t> literal;
    bool literalIsComponent = false;
    std::optional<uint32_t> offset;
    bool selectsComponent = false;
    std::optional<uint32_t> indexRegister;
    uint32_t step = 0;

    ScDerivation Derivation() const {
        using enum ScDerivation;
        if (literal && offset) {
            return literalIsComponent ? OffsetLiteralComponent : OffsetLiteral;
        }
        if (literal) {
            return literalIsComponent ? LiteralComponent : Literal;
        }
        if (indexRegister) {
            return selectsComponent ? IndexedComponent : Indexed;
        }
        return selectsComponent ? PlainComponent : Plain;
    }

    ScDerivedConstant Describe(uint32_t number, uint32_t component) const {
        return {
            .number = number,
            .component = component,
            .derivation = Derivation(),
            .sourceComponent = sourceComponent,
            .sourceRegister = source,
            .literal = literal.value_or(UINT32_MAX),
            .step = step,
            .indexRegister = indexRegister.value_or(0),
            .offset = offset.value_or(0),
        };
    }
};

}  // namespace yub::sc
