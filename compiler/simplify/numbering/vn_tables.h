#pragma once

#include "compiler/simplify/numbering/scope_level.h"
#include "compiler/simplify/numbering/vn_key.h"

namespace yub::sc {

// Where the program already holds a constant.
struct ConstantOrigin {
    enum class Kind : uint8_t { None, Encodable, LiteralChannel };

    Kind kind = Kind::None;
    ScInst* literal = nullptr;
    int channel = kSelectNone;
    // The constant is `bits`, negated and scaled as said here.
    uint32_t bits = LiteralVec4::kUndefinedBits;
    bool negated = false;
    int16_t shift = 0;

    bool IsDirect() const { return kind != Kind::None && !negated && shift == 0; }
};

// The record behind a negative number.
struct ScVnConstant {
    uint32_t bits;
    ValueNumber number;
    ConstantOrigin origin;
};

// The record behind a positive number: the channel that first computed it, if there is one.
struct ScVnEntry {
    // What `contentHash` holds until the entry is first hashed by its content; no content hashes to it.
    static constexpr uint32_t kUnhashed = ~0u;

    ValueNumber number = kNoNumber;
    // Kept from the first hashing on, as the key's rows stay as they are while the entry is filed under them: a search
    // of the content set then reads the keys of those entries alone whose hash is the probe's.
    mutable uint32_t contentHash = kUnhashed;
    ScVnKey* key = nullptr;
    int channel = -1;
    ValueClasses classes;
};

// The state of one numbering of a program. It lives in the pass arena.
class ScVnTables {
public:
    explicit ScVnTables(ScCfg& cfg);

    // Constants.

    ScVnConstant& GetOrCreateVnValue(uint32_t bits);
    ValueNumber NumberOf(uint32_t bits) { return GetOrCreateVnValue(bits).number; }
    // Null unless the number is a constant's.
    ScVnConstant* FindVnValueById(ValueNumber number) const {
        return number <= kFirstConstantNumber ? constants_.ValueAt(kFirstConstantNumber - number) : nullptr;
    }
    std::optional<uint32_t> BitsOf(ValueNumber number) const {
        const ScVnConstant* constant = FindVnValueById(number);
        return constant ? std::optional(constant->bits) : std::nullopt;
    }
    // Notes the channel as the constant's origin, unless that has a direct one.
    ScVnConstant& LiteralChannelRecord(ScInst& literal, int c);
    // The buckets of the set that finds constants by their bits, and of the one that finds entries by their content.
    uint32_t ConstantBucketCount() const { return constantsByBits_.BucketCount(); }
    uint32_t ContentBucketCount() const { return entriesByContent_.BucketCount(); }

    // Values.

    ScVnEntry& NewEntry(ScVnKey* key = nullptr, int channel = -1);
    // The number that the next new entry follows.
    ValueNumber LastNumber() const { return static_cast<ValueNumber>(entries_.Size()) - 1; }
    // Issues numbers from `last` + 1 again: what was issued after it is dropped, and a gap below gets blank entries.
    void SetLastNumber(ValueNumber last);
    ValueNumber FreshNumber() { return NewEntry().number; }
    ScVnEntry* FindVnEntry(ValueNumber number) const { return number > 0 ? entries_.ValueAt(number) : nullptr; }
    // Channels that do the same to the same values share their entry, wherever they are.
    ScVnEntry& GetOrCreateChannelEntry(int channel, ScVnKey& key);

    // Keys. While the IR is in its value form their scopes follow the dominator tree; afterwards there is one set.

    // Each function gets tables of its own, which hide those of its caller.
    void PushScopedTables(uint32_t buckets);
    void PopScopedTables() { scoped_.PopBack(); }
    void OpenScope();
    void CloseScope();

    // Trials. Once the IR is def-linked, a loop is numbered again and again in trial tables until its numbers
    // settle. A trial finds what the settled tables hold beneath its own; what it adds stays in it.
    void BeginTrial();
    void EndTrials() {
        trial_ = nullptr;
        trialEntries_ = nullptr;
    }
    bool InTrial() const { return trial_ != nullptr; }
    // A numbering of the whole program starts with empty key tables; numbers and constants stay.
    void ForgetKeys() { global_ = nullptr; }

    // By what the instruction computes.
    ScVnKey* FindExpression(const ScVnKey& key) {
        ScVnKey* found = Current().expressions.Find(key);
        return found || !trial_ ? found : Settled().expressions.Find(key);
    }
    void InsertExpression(ScVnKey* key) { Current().expressions.Push(key); }
    // By what its destination holds.
    ScVnKey* FindByValue(const ScVnKey& key) { return Current().destinations.Find(key); }
    void InsertByValue(ScVnKey* key) { Current().destinations.Push(key); }
    // What is known here, and not everywhere, about the channels of the instruction that `selector` names.
    ScVnKey* FindEquivalent(const ScVnKey& key) { return Current().facts.Find(key); }
    void InsertFact(ScVnKey* key) { Current().facts.Push(key); }

    // Instructions made moves of an earlier one that computes the same, and of an earlier destination that holds
    // their values.
    int32_t expressionMatches = 0;
    int32_t destinationMatches = 0;
    // Instructions and phis removed because an earlier destination holds what theirs would.
    int32_t redundantInstsRemoved = 0;
    int32_t redundantPhisRemoved = 0;
    // Channels that a partial write took on because they kept their value, and tied sources so dropped.
    int32_t carriedChanges = 0;

private:
    struct ByExpression {
        static uint32_t Hash(const ScVnKey& key) { return key.Hash(); }
        static bool Equal(const ScVnKey& a, const ScVnKey& b) { return a.Equals(b); }
    };
    struct ByDestination {
        static uint32_t Hash(const ScVnKey& key) { return key.DstHash(); }
        static bool Equal(const ScVnKey& a, const ScVnKey& b) { return a.DstEquals(b); }
    };
    struct ByInstruction {
        static uint32_t Hash(const ScVnKey& key) { return key.inst->id; }
        static bool Equal(const ScVnKey& a, const ScVnKey& b) { return a.inst == b.inst && a.selector == b.selector; }
    };
    struct ByContent {
        static uint32_t Hash(const ScVnEntry* entry);
        static bool Equal(const ScVnEntry* a, const ScVnEntry* b);
    };

    struct KeyTables {
        KeyTables(Arena& arena, uint32_t buckets)
            : expressions(arena, buckets), destinations(arena, buckets), facts(arena, buckets) {}

        ScVnScopeLevel<ScVnKey, ByExpression> expressions;
        ScVnScopeLevel<ScVnKey, ByDestination> destinations;
        ScVnScopeLevel<ScVnKey, ByInstruction> facts;
    };

    KeyTables& Current() { return trial_ ? *trial_ : Settled(); }
    KeyTables& Settled() {
        if (!cfg_.IsDefLinked()) {
            return *scoped_.Back();
        }
        return global_ ? *global_ : MakeGlobal();
    }
    KeyTables& MakeGlobal();

    ScCfg& cfg_;
    Arena& arena_;
    ArenaVector<ScVnConstant*> constants_;  // In order of creation, which is that of their numbers.
    ArenaHashMap<uint32_t, ScVnConstant*> constantsByBits_;
    ArenaVector<ScVnEntry*> entries_;  // By number.
    ArenaHashSet<ScVnEntry*, ByContent> entriesByContent_;
    ArenaVector<KeyTables*> scoped_;
    KeyTables* global_ = nullptr;
    KeyTables* trial_ = nullptr;
    ArenaHashSet<ScVnEntry*, ByContent>* trialEntries_ = nullptr;
};

// Starts a numbering: gives the container new tables, with the constants that the target knows from the start.
ScVnTables& CreateVnTables(ScCfg& cfg);
// Ends it: drops every reference that the IR has to the tables and their keys.
void ReleaseVnTables(ScCfg& cfg);
// Drops those of the container and the blocks, and leaves the instructions' keys to a walk of the caller's.
void ReleaseVnScopes(ScCfg& cfg);

}  // namespace yub::sc
