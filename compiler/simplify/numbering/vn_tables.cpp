/*
 * Hands out the numbers that stand for values and finds the record behind each. Constants are
 * found by their bits and get negative numbers; computed channels get positive ones, which index
 * the entry list. A channel asks for its entry by content, so equal computations end up with one
 * number, while a channel that its own sources do not describe gets a new one. CreateVnTables
 * comes first and seeds the constants. Keys are then filed in the tables of the innermost
 * function, or in one global set once the IR is def-linked, with trial tables laid over that set
 * while a loop settles.
 */
#include "compiler/simplify/numbering/vn_tables.h"

#include <algorithm>
#include <bit>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

// The buckets that each set of a numbering starts with.
constexpr uint32_t kBuckets = 1024;

// The channel's value follows from what the sources deliver to that channel, and all of that is numbered.
bool IsDescribedByItsChannel(const ScVnKey& key, int c) {
    const ScInst& inst = *key.inst;
    const TargetOpcodeTable& opcodes = inst.compiler->Target().GetOpcodeTable();
    // Phis pass this test because each channel of a phi merges the same channel of its sources.
    if (!inst.IsPhi() && (!opcodes.IsChannelwiseAlu(inst.Opcode()) || opcodes.IsOneChannel(inst.Opcode()))) {
        return false;
    }
    // Row 0 is skipped because sources are counted from 1. One unnumbered source is enough to
    // refuse, as two unknown values must not look equal.
    return !key.rows.Empty() && std::ranges::none_of(key.rows | std::views::drop(1),
                                                     [c](const VnSrcRow& row) { return row.numbers[c] == kNoNumber; });
}

void SeedFloatConstants(ScVnTables& tables) {
    for (float value : {-1.0f, -0.5f, 0.5f, 0.0f, 1.0f, 2.0f, 4.0f}) {
        tables.GetOrCreateVnValue(std::bit_cast<uint32_t>(value));
    }
}

// Every target can write these two into an instruction.
void SeedKnownZeroOne(ScVnTables& tables) {
    for (float value : {0.0f, 1.0f}) {
        ScVnConstant& constant = tables.GetOrCreateVnValue(std::bit_cast<uint32_t>(value));
        // This origin is direct, so LiteralChannelRecord never replaces it with a literal's
        // channel.
        constant.origin = {.kind = ConstantOrigin::Kind::Encodable, .bits = constant.bits};
    }
}

}  // namespace

ScVnTables::ScVnTables(ScCfg& cfg)
    : cfg_(cfg),
      arena_(cfg.compiler.GetPassArena()),
      constants_(arena_),
      constantsByBits_(arena_, kBuckets),
      entries_(arena_),
      entriesByContent_(arena_, kBuckets),
      scoped_(arena_) {
    // Numbers index this list, so the reserved ones take up its start and the first call of
    // NewEntry issues 5.
    entries_.Resize(kFirstValueNumber);
    for (ValueNumber reserved : {kUndefinedNumber, kUnwrittenNumber, kAnyNumber}) {
        entries_[reserved] = arena_.New<ScVnEntry>();
        entries_[reserved]->number = reserved;
    }
}

ScVnConstant& ScVnTables::GetOrCreateVnValue(uint32_t bits) {
    ScVnConstant* constant = constantsByBits_.Find(bits);
    if (!constant) {
        // Numbers count down from -3: the first constant gets -3, the second -4, and
        // FindVnValueById turns -4 back into index 1. The key is the bit pattern, so 0.0 and -0.0
        // are two constants.
        const ValueNumber number = kFirstConstantNumber - static_cast<int32_t>(constants_.Size());
        constant = arena_.New<ScVnConstant>(bits, number, ConstantOrigin{});
        constants_.PushBack(constant);
        constantsByBits_.Set(bits, constant);
    }
    return *constant;
}

ScVnConstant& ScVnTables::LiteralChannelRecord(ScInst& literal, int c) {
    ScVnConstant& constant = GetOrCreateVnValue(literal.LiteralBits(c));
    if (!constant.origin.IsDirect()) {
        constant.origin = {ConstantOrigin::Kind::LiteralChannel, &literal, c, constant.bits};
    }
    return constant;
}

ScVnEntry& ScVnTables::NewEntry(ScVnKey* key, int channel) {
    entries_.PushBack(arena_.New<ScVnEntry>(
        ScVnEntry{.number = static_cast<ValueNumber>(entries_.Size()), .key = key, .channel = channel}));
    return *entries_.Back();
}

void ScVnTables::SetLastNumber(ValueNumber last) {
    // The bound keeps the reserved entries: a `last` of 2 still leaves five entries, and a `last`
    // of 9 leaves ten, so that 10 is issued next.
    const auto size = static_cast<uint32_t>(std::max(last, kFirstValueNumber - 1) + 1);
    if (entries_.Size() > size) {
        entries_.Resize(size);
    }
    while (entries_.Size() < size) {
        entries_.PushBack(arena_.New<ScVnEntry>(ScVnEntry{.number = static_cast<ValueNumber>(entries_.Size())}));
    }
}

ScVnEntry& ScVnTables::GetOrCreateChannelEntry(int channel, ScVnKey& key) {
    if (!IsDescribedByItsChannel(key, channel)) {
        return NewEntry(&key, channel);
    }
    const ScVnEntry probe{.key = &key, .channel = channel};
    ArenaHashSet<ScVnEntry*, ByContent>& own = trialEntries_ ? *trialEntries_ : entriesByContent_;
    if (ScVnEntry* found = own.Find(&probe)) {
        return *found;
    }
    // A trial may reuse a settled entry, but what it creates goes into its own set and vanishes
    // with it.
    if (ScVnEntry* found = trialEntries_ ? entriesByContent_.Find(&probe) : nullptr) {
        return *found;
    }
    ScVnEntry& entry = NewEntry(&key, channel);
    // The searches have normally hashed the probe already, so the entry takes that hash over.
    entry.contentHash = probe.contentHash;
    own.Insert(&entry);
    return entry;
}

// The opcode, with the numbers that the sources deliver to the channel rotated each a place further in.
uint32_t ScVnTables::ByContent::Hash(const ScVnEntry* entry) {
    if (entry->contentHash != ScVnEntry::kUnhashed) {
        return entry->contentHash;
    }
    const ScVnKey& key = *entry->key;
    auto hash = static_cast<uint32_t>(key.operation.opcode);
    // Of the key's own rows, which stay as they are while the entry is filed under them.
    for (uint32_t i = 1; i < key.rows.Size(); ++i) {
        // The rotation makes operand order count: numbers 5 and 6 contribute 10 ^ 24 = 18, swapped
        // 12 ^ 20 = 24.
        hash ^= std::rotl(static_cast<uint32_t>(key.rows[i].numbers[entry->channel]), static_cast<int>(i % 32));
    }
    // Division by 3 keeps the result at or below 0x55555555, so it cannot equal kUnhashed.
    entry->contentHash = hash / 3;
    return entry->contentHash;
}

bool ScVnTables::ByContent::Equal(const ScVnEntry* a, const ScVnEntry* b) {
    if (Hash(a) != Hash(b)) {
        return false;
    }
    // Each side is read at its own channel, so x of one instruction can match y of another.
    const auto deliverSame = [ca = a->channel, cb = b->channel](const VnSrcRow& x, const VnSrcRow& y) {
        return x.numbers[ca] == y.numbers[cb] && x.regIndex == y.regIndex && x.negate.Has(ca) == y.negate.Has(cb) &&
               x.abs.Has(ca) == y.abs.Has(cb);
    };
    // A phi's value depends on the edge taken into its block, so phis with equal sources match
    // only within one block.
    return std::ranges::equal(a->key->rows, b->key->rows, deliverSame) && a->key->operation == b->key->operation &&
           (!a->key->inst->IsPhi() || a->key->inst->block == b->key->inst->block);
}

void ScVnTables::PushScopedTables(uint32_t buckets) {
    scoped_.PushBack(arena_.New<KeyTables>(arena_, buckets));
}

void ScVnTables::OpenScope() {
    KeyTables& tables = *scoped_.Back();
    tables.expressions.OpenScope();
    tables.destinations.OpenScope();
    tables.facts.OpenScope();
}

void ScVnTables::CloseScope() {
    KeyTables& tables = *scoped_.Back();
    tables.expressions.CloseScope();
    tables.destinations.CloseScope();
    tables.facts.CloseScope();
}

void ScVnTables::BeginTrial() {
    YUB_ASSERT(cfg_.IsDefLinked());
    // Each call starts with empty trial tables, so keys from the previous round over the loop are
    // not found in this one.
    trial_ = arena_.New<KeyTables>(arena_, kBuckets);
    trialEntries_ = arena_.New<ArenaHashSet<ScVnEntry*, ByContent>>(arena_, kBuckets);
}

ScVnTables::KeyTables& ScVnTables::MakeGlobal() {
    global_ = arena_.New<KeyTables>(arena_, kBuckets);
    return *global_;
}

ScVnTables& CreateVnTables(ScCfg& cfg) {
    cfg.vnTables = cfg.compiler.GetPassArena().New<ScVnTables>(cfg);
    SeedFloatConstants(*cfg.vnTables);
    // Runs second, so it finds 0.0 and 1.0 already numbered -6 and -7 and just sets their origins.
    SeedKnownZeroOne(*cfg.vnTables);
    return *cfg.vnTables;
}

void ReleaseVnTables(ScCfg& cfg) {
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            inst->vnKeys = {};
        }
    }
    ReleaseVnScopes(cfg);
}

void ReleaseVnScopes(ScCfg& cfg) {
    for (ScBlock* block : cfg.Blocks()) {
        block->vnScope = nullptr;
    }
    cfg.vnTables = nullptr;
}

}  // namespace yub::sc
