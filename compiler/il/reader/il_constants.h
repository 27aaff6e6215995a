#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "compiler/containers/arena_vector.h"
#include "compiler/include/il/enums.h"

namespace yub::sc {

// The constant registers whose values the client or the program has defined. The first definition of a register holds.
class IlConstants {
public:
    using Words = std::array<uint32_t, 4>;
    using Floats = std::array<float, 4>;

    explicit IlConstants(Arena& arena) : bools_(arena), ints_(arena), floats_(arena) {}

    void AddBoolConst(int32_t number, bool value) { bools_.PushBack({number, value}); }
    void AddIntConst(int32_t number, const Words& values) { ints_.PushBack({number, values}); }
    void AddFloatConst(int32_t number, const Words& bits) { floats_.PushBack({number, bits}); }

    std::optional<bool> FindBoolConst(int32_t number) const { return Find(bools_, number); }
    std::optional<Words> FindIntConst(int32_t number) const { return Find(ints_, number); }
    // The register as a source with this modifier word reads it; nothing when that cannot be told.
    std::optional<Floats> EvalFloatConst(int32_t number, uint32_t modifier) const;

private:
    template <typename T>
    struct Definition {
        int32_t number;
        T value;
    };

    template <typename T>
    static std::optional<T> Find(const ArenaVector<Definition<T>>& definitions, int32_t number) {
        const auto found = std::ranges::find(definitions, number, &Definition<T>::number);
        return found != definitions.end() ? std::optional(found->value) : std::nullopt;
    }

    ArenaVector<Definition<bool>> bools_;
    ArenaVector<Definition<Words>> ints_;
    ArenaVector<Definition<Words>> floats_;
};

// Nothing for a code that is no relation.
std::optional<bool> EvalRelation(IlRelation relation, float a, float b);

}  // namespace yub::sc
