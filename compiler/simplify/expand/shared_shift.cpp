// Address sums that share a base: (X + c * Y) << k for one X and one k, in three or more places, become
// (X << k) + Y * (c * 2^k) on one shift of X made once. The bypassed sums go at once.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/expand/rewrite_hooks.h"
#include "compiler/simplify/expand/rewrite_support.h"

namespace yub::sc {
namespace {

using namespace expand;
using enum IrOp;

constexpr int kMinMatches = 3;
constexpr uint32_t kShiftBits = 32;

bool IsScaledMultiply(IrOp op) {
    return op == MulLoU32 || op == MulU24 || op == MulI24;
}

bool IsScaledTerm(const ScInst* inst) {
    return inst && (inst->Is(MulLoI32, Shl) || IsScaledMultiply(inst->Opcode()));
}

bool HasOneUser(const ScInst& inst) {
    return inst.users.Size() == 1 && !inst.HasFlag(InstFlag::FeedsOutput);
}

bool IsOneChannelOp(const ScInst& inst) {
    return inst.compiler->Target().GetOpcodeTable().IsOneChannel(inst.Opcode());
}

// Nothing about the instruction changes what it computes beyond its opcode and its two sources.
bool IsPlainTwoSource(const ScInst& inst) {
    return IsFree(inst) && !inst.Saturates() && inst.outShift == 0 && !inst.SrcHasModifier(1) &&
           !inst.SrcHasModifier(2);
}

// The integer literal that source 2 of the shift reads, as the one-channel reading rule asks.
std::optional<uint32_t> ShiftAmount(const ScInst& shift) {
    LiteralComponent amount;
    if (!shift.GetSrcScalarConstantMasked(2, amount) || amount.type != LiteralType::Int) {
        return std::nullopt;
    }
    return amount.bits;
}

// A term of the sum whose constant factor the rewrite can take over: the literal it multiplies or shifts by, after
// the sources are exchanged when the literal came first.
std::optional<uint32_t> ConstantFactor(ScInst& term) {
    if (!IsPlainTwoSource(term)) {
        return std::nullopt;
    }
    LiteralComponent c;
    if (term.GetSrcScalarConstantMasked(2, c)) {
        return c.bits;
    }
    if (term.Is(Shl) || !term.GetSrcScalarConstantMasked(1, c)) {
        return std::nullopt;
    }
    term.SwapOperands(1, 2);
    if (IsOneChannelOp(term)) {
        Swizzle first = term.GetSrcSwizzle(1);
        Swizzle second = term.GetSrcSwizzle(2);
        first[3] = first[0];
        first[0] = kSelectNone;
        second[0] = second[3];
        second[3] = kSelectNone;
        term.SetSrcSwizzle(1, first);
        term.SetSrcSwizzle(2, second);
    }
    return c.bits;
}

// The factor the term takes once the sum is shifted by k; none where the shifted factor no longer computes the same
// words: a shift past bit 31, or a factor that leaves the 24 bits a narrow multiply reads.
std::optional<uint32_t> ShiftedFactor(const ScInst& term, uint32_t c, uint32_t k) {
    switch (term.Opcode()) {
    case Shl: return c + k < kShiftBits ? std::optional<uint32_t>(c + k) : std::nullopt;
    case MulU24: {
        const uint64_t product = static_cast<uint64_t>(c & 0xFFFFFF) << k;
        return product < (1u << 24) ? std::optional<uint32_t>(static_cast<uint32_t>(product)) : std::nullopt;
    }
    case MulI24: {
        const int64_t narrow = static_cast<int64_t>(static_cast<int32_t>(c << 8) >> 8);
        const int64_t product = narrow * (int64_t{1} << k);
        return product >= -(1 << 23) && product < (1 << 23)
                   ? std::optional<uint32_t>(static_cast<uint32_t>(static_cast<int32_t>(product)))
                   : std::nullopt;
    }
    default: return c << k;
    }
}

struct Match {
    ScInst* inst = nullptr;   // The sum, or the plain shift of X.
    ScInst* term = nullptr;   // Source 2 of the sum; null for a plain shift.
    ScInst* shift = nullptr;  // The shift of the sum by k; null for a plain shift.
    uint32_t factor = 0;      // The term's shifted factor, where it is a scaled term.
};

// The single user of the sum, when it is a shift by k of it.
ScInst* ShiftOfSum(const ScInst& sum, uint32_t k) {
    ScInst* user = sum.users[0];
    if (!user->Is(Shl) || !user->IsLinked() || user->GetOperandDef(1) != &sum || user->GetOperandDef(2) == &sum ||
        !IsPlainTwoSource(*user) || !user->HasSingleChannelDst() || ShiftAmount(*user) != k) {
        return nullptr;
    }
    return user;
}

// A sum X + T whose term has one user and, when scaled, a constant factor that stays exact once shifted.
bool MatchSum(ScInst& sum, uint32_t k, Match& match) {
    ScInst* term = sum.GetOperandDef(2);
    if (!term || !term->IsLinked() || !HasOneUser(*term)) {
        return false;
    }
    match = {.inst = &sum, .term = term, .shift = ShiftOfSum(sum, k)};
    if (!match.shift) {
        return false;
    }
    if (IsScaledTerm(term)) {
        const std::optional<uint32_t> c = ConstantFactor(*term);
        const std::optional<uint32_t> shifted = c ? ShiftedFactor(*term, *c, k) : std::nullopt;
        if (!shifted) {
            return false;
        }
        match.factor = *shifted;
    }
    return true;
}

bool ReadsLike(const ScInst& inst, const ScInst* x, Swizzle order) {
    return inst.GetOperandDef(1) == x && inst.GetSrcSwizzle(1) == order && !inst.SrcHasModifier(1);
}

// S = M << k becomes N + T', where T' is the term scaled by 2^k.
void RebuildSum(const Match& m, ScInst& shared, uint32_t k) {
    ScInst& s = *m.shift;
    ScInst* term = m.term;
    const int sumChannel = m.inst->writeMask.Written().First();
    const int shiftChannel = s.writeMask.Written().First();
    Swizzle termOrder = kUnusedSwizzle;
    termOrder[shiftChannel] = m.inst->GetSrcSwizzle(2)[sumChannel];
    ScInst* scaled = term;
    if (IsScaledTerm(term)) {
        SetIntLiteral(*term, 2, m.factor, m.factor, m.factor, m.factor);
    } else {
        ScInst* shift = ScInst::Create(Shl, s.compiler);
        shift->SetFreshTempDst();
        shift->writeMask = WriteMask(term->writeMask.Written());
        shift->srcPos = s.srcPos;
        s.block->InsertInstBefore(&s, shift);
        Repoint(*shift, 1, term);
        Swizzle own = kUnusedSwizzle;
        for (int c : term->writeMask.Written()) {
            own[c] = static_cast<uint8_t>(c);
        }
        shift->SetSrcSwizzle(1, own);
        SetIntLiteral(*shift, 2, k, k, k, k);
        scaled = shift;
    }
    ChangeOpcode(s, AddI32);
    Repoint(s, 1, &shared);
    Repoint(s, 2, scaled);
    s.SetSrcSwizzle(2, termOrder);
}

}  // namespace

bool ShareShiftedBase(ScInst& inst, ScCompiler&) {
    ScCfg* cfg = inst.Cfg();
    if (!cfg || !cfg->KeepsUseLists() || !inst.IsLinked() || !inst.HasSingleChannelDst() || !IsPlainTwoSource(inst)) {
        return false;
    }
    const std::optional<uint32_t> k = ShiftAmount(inst);
    ScInst* a = inst.GetOperandDef(1);
    if (!k || *k >= kShiftBits || !a || !a->Is(AddI32) || !a->IsLinked() || !HasOneUser(*a) || !IsPlainTwoSource(*a) ||
        IsOneChannelOp(*a)) {
        return false;
    }
    if (!IsScaledTerm(a->GetOperandDef(2))) {
        if (!IsScaledTerm(a->GetOperandDef(1))) {
            return false;
        }
        a->SwapOperands(1, 2);
    }
    std::vector<Match> matches(1);
    if (!MatchSum(*a, *k, matches[0])) {
        return false;
    }
    ScInst* x = a->GetOperandDef(1);
    if (!x || x->users.Size() < kMinMatches || !a->HasSingleChannelDst() ||
        !a->GetSrcSwizzle(1).Uses(a->writeMask.Written().First())) {
        return false;
    }
    const Swizzle order = a->GetSrcSwizzle(1);
    ScInst* p0 = a;
    const std::vector<ScInst*> users(x->users.begin(), x->users.end());
    for (ScInst* u : users) {
        const bool seen = std::ranges::any_of(matches, [u](const Match& m) { return m.inst == u; });
        if (u == a || u == &inst || seen || !u->IsLinked() || !HasOneUser(*u) || !IsPlainTwoSource(*u)) {
            continue;
        }
        Match match;
        if (u->Is(Shl)) {
            if (!ReadsLike(*u, x, order) || ShiftAmount(*u) != *k) {
                continue;
            }
            match.inst = u;
        } else if (u->Is(AddI32) && !IsOneChannelOp(*u)) {
            if (u->GetOperandDef(2) == x) {
                u->SwapOperands(1, 2);
            }
            if (!ReadsLike(*u, x, order) || !MatchSum(*u, *k, match)) {
                continue;
            }
        } else {
            continue;
        }
        if (!u->HasSingleChannelDst()) {
            return false;
        }
        if (!order.Uses(u->writeMask.Written().First())) {
            continue;
        }
        if (u->Dominates(p0)) {
            p0 = u;
        } else if (!p0->Dominates(u)) {
            return false;
        }
        matches.push_back(match);
    }
    if (matches.size() < kMinMatches) {
        return false;
    }

    ScInst* shared = ScInst::Create(Shl, inst.compiler);
    shared->SetFreshTempDst();
    WriteMask written = kWriteNone;
    for (int c = 0; c < kNumChannels; ++c) {
        if (order.Uses(c)) {
            written.Write(c);
        }
    }
    shared->writeMask = written;
    shared->srcPos = p0->srcPos;
    p0->block->InsertInstBefore(p0, shared);
    SetSrc(*shared, 1, a->Src(1));
    SetIntLiteral(*shared, 2, *k, *k, *k, *k);

    for (const Match& m : matches) {
        if (m.shift) {
            RebuildSum(m, *shared, *k);
            RemoveIfDead(m.inst);
            continue;
        }
        ScInst& plain = *m.inst;
        const int channel = plain.writeMask.Written().First();
        ChangeOpcode(plain, Mov);
        Repoint(plain, 1, shared);
        Swizzle same = kUnusedSwizzle;
        same[channel] = static_cast<uint8_t>(channel);
        plain.SetSrcSwizzle(1, same);
    }
    return true;
}

}  // namespace yub::sc
