/*
 * Collects control-flow, ALU and fetch words in three separate lists while a test calls
 * ProgramBuilder, then joins them into one dword image in Layout. Src and Dst describe operands,
 * Op2 and Op3 encode them into ALU words, and Groups of those words become a clause. Until Layout
 * runs, a clause address is only an index into the ALU or fetch list; Layout finds the clause
 * words through their recorded positions and relocates them. Control-flow words keep the order of
 * the calls, and End marks whichever one is last, so it belongs after the final append.
 */
#pragma once

// Builds VLIW program images by hand, through the field accessors, laid out as the back end lays them out: the
// control-flow words, then the ALU words from a 256-byte boundary, then the fetch words from a 128-byte boundary,
// with clause addresses made absolute.

#include <algorithm>
#include <functional>
#include <vector>

#include "compiler/vliw/isa/alu_ops.h"
#include "compiler/vliw/isa/cf_ops.h"
#include "compiler/vliw/isa/fetch_ops.h"
#include "compiler/vliw/isa/microcode_words.h"
#include "compiler/vliw/isa/select_codes.h"

namespace yub::sim::vliw::test {

using namespace yub::vliw;

// An operand as a selector and a channel, with its modifiers. The default reads the constant zero,
// which is what Op2 encodes as the second source when a one-source operation such as Mov omits it.
struct Src {
    uint32_t sel = VliwSelect::kZero;
    uint32_t chan = 0;
    bool neg = false;
    bool abs = false;
    bool rel = false;

    // The modifiers return a changed copy, so they chain, as in R(1, 0).Abs().Neg(), and leave
    // shared operands such as kOne as they are.
    Src Neg() const {
        Src s = *this;
        s.neg = true;
        return s;
    }
    Src Abs() const {
        Src s = *this;
        s.abs = true;
        return s;
    }
    Src Rel() const {
        Src s = *this;
        s.rel = true;
        return s;
    }
};

inline Src R(uint32_t reg, uint32_t chan) {
    return {reg, chan};
}
// All literals share one selector and the channel picks the dword: Lit(3) is the fourth entry of
// the group's literals.
inline Src Lit(uint32_t index) {
    return {VliwSelect::kLiteral, index};
}
inline Src C(uint32_t n, uint32_t chan) {
    return {VliwSelect::kConstantFile + n, chan};
}
// Any window other than 0 selects bank 1. The offset counts from the start of the window that the
// clause word sets up.
inline Src Kc(uint32_t window, uint32_t offset, uint32_t chan) {
    return {(window == 0 ? VliwSelect::kKcacheBank0 : VliwSelect::kKcacheBank1) + offset, chan};
}
inline Src PV(uint32_t chan) {
    return {VliwSelect::kPreviousVector, chan};
}
inline const Src kPS{VliwSelect::kPreviousScalar, 0};
inline const Src kZero{VliwSelect::kZero, 0};
inline const Src kOne{VliwSelect::kOne, 0};
inline const Src kHalf{VliwSelect::kHalf, 0};
inline const Src kIntOne{VliwSelect::kIntOne, 0};

struct Dst {
    uint32_t reg = 0;
    uint32_t chan = 0;
    bool write = true;
    bool rel = false;
};
inline Dst D(uint32_t reg, uint32_t chan) {
    return {reg, chan};
}
// The channel still matters without a write, because it decides which slot of the group the word
// takes.
inline Dst NoWrite(uint32_t chan) {
    return {0, chan, false};
}

// One ALU word; the group sets the last-in-group bit.
struct AluWord {
    VliwWord64 word;

    // Reaches fields that Op2 and Op3 take no argument for, such as clamp. It returns a reference
    // to this word, so a result built from a temporary must be copied in the same expression.
    AluWord& Set(const std::function<void(uint32_t*)>& fill) {
        fill(word.w);
        return *this;
    }
};

struct Group {
    std::vector<AluWord> words;
    std::vector<uint32_t> literals;
};

inline uint32_t FloatBits(float f) {
    return std::bit_cast<uint32_t>(f);
}

class ProgramBuilder {
public:
    explicit ProgramBuilder(VliwGeneration generation) : acc(generation) {}

    const VliwFieldAccessors acc;

    // The result has default bank swizzle and no last-in-group bit; the caller changes the first
    // if needed, and AluClause sets the second.
    AluWord Op2(VliwAluOp op, Dst dst, Src a, Src b = {}) const {
        AluWord w;
        acc.SetAluOpcode(w.word.w, static_cast<uint32_t>(op));
        Sources(w, a, b);
        acc.SetSrc0Abs(w.word.w, a.abs);
        acc.SetSrc1Abs(w.word.w, b.abs);
        Destination(w, dst);
        acc.SetWriteMask(w.word.w, dst.write);
        return w;
    }

    // Encodes neither the abs flags of the sources nor dst.write, so Abs() and NoWrite() have no
    // effect on a three-source word.
    AluWord Op3(VliwAluOp op, Dst dst, Src a, Src b, Src c) const {
        AluWord w;
        acc.SetAluOpcode3(w.word.w, static_cast<uint32_t>(op));
        Sources(w, a, b);
        acc.SetSrc2Sel(w.word.w, c.sel);
        acc.SetSrc2Chan(w.word.w, c.chan);
        acc.SetSrc2Neg(w.word.w, c.neg);
        acc.SetSrc2Rel(w.word.w, c.rel);
        Destination(w, dst);
        return w;
    }

    // Appends a control-flow word and returns its index.
    uint32_t Cf(VliwCfOp op, const std::function<void(uint32_t*)>& fill = {}) {
        VliwWord64 word;
        acc.SetCfOpcode(word.w, static_cast<uint32_t>(op));
        // Set before fill runs, so a caller can still clear the barrier or change the opcode.
        acc.SetCfBarrier(word.w, 1);
        if (fill) {
            fill(word.w);
        }
        cf_.push_back(word);
        return static_cast<uint32_t>(cf_.size() - 1);
    }
    // The address is a control-flow index as Next or Cf returns it. Layout keeps it, or doubles it
    // when interleaving.
    uint32_t Cf(VliwCfOp op, uint32_t addr, uint32_t pops = 0, VliwCfCond cond = VliwCfCond::Active,
                uint32_t constant = 0) {
        return Cf(op, [&](uint32_t* w) {
            acc.SetCfAddr(w, addr);
            acc.SetCfPopCount(w, pops);
            acc.SetCfCond(w, static_cast<uint32_t>(cond));
            acc.SetCfConst(w, constant);
        });
    }
    uint32_t Next() const { return static_cast<uint32_t>(cf_.size()); }
    // For patching a word once a later target is known. The pointer goes into a vector, so the
    // next append may invalidate it.
    uint32_t* CfWord(uint32_t index) { return cf_[index].w; }

    // An ALU clause of the groups; `window` fills the constant-cache windows of its word.
    uint32_t AluClause(const std::vector<Group>& groups, VliwClauseOp op = VliwClauseOp::Alu,
                       const std::function<void(uint32_t*)>& window = {}) {
        const uint32_t start = static_cast<uint32_t>(alu_.size());
        for (const Group& group : groups) {
            for (size_t i = 0; i < group.words.size(); ++i) {
                VliwWord64 word = group.words[i].word;
                // Works on a copy and overwrites any last bit the caller set, so the same Group
                // can be used in several clauses.
                acc.SetLast(word.w, i + 1 == group.words.size());
                alu_.push_back(word);
            }
            // Literals follow their group two to a word, and an odd one is padded with zero: three
            // literals take two words.
            for (size_t i = 0; i < group.literals.size(); i += 2) {
                alu_.push_back({{group.literals[i], i + 1 < group.literals.size() ? group.literals[i + 1] : 0}});
            }
        }
        // The count covers literal words too. A group of two words with three literals gives 4.
        return AluClauseOver(start, static_cast<uint32_t>(alu_.size()) - start, op, window);
    }
    // An ALU clause word over words already appended (or not), for planted faults.
    uint32_t AluClauseOver(uint32_t start, uint32_t count, VliwClauseOp op = VliwClauseOp::Alu,
                           const std::function<void(uint32_t*)>& window = {}) {
        VliwWord64 word;
        acc.SetClauseOpcode(word.w, static_cast<uint32_t>(op));
        acc.SetClauseAddr(word.w, start);
        // The field holds the count less one, so count must be at least 1; zero would wrap around.
        acc.SetClauseCount(word.w, count - 1);
        acc.SetClauseBarrier(word.w, 1);
        if (window) {
            window(word.w);
        }
        // Recorded before the push, so this is the index the word is about to get.
        aluClauses_.push_back(static_cast<uint32_t>(cf_.size()));
        cf_.push_back(word);
        return static_cast<uint32_t>(cf_.size() - 1);
    }
    // Skips the grouping of AluClause: the caller sets the last bit and covers the word with
    // AluClauseOver.
    void RawAluWord(VliwWord64 word) { alu_.push_back(word); }
    // The extended word that gives the ALU clause after it constant windows 2 and 3 (its set 0 and set 1 fields).
    uint32_t ExtendedWord(const std::function<void(uint32_t*)>& windows) {
        VliwWord64 word;
        acc.SetClauseOpcode(word.w, static_cast<uint32_t>(VliwClauseOp::Extended));
        windows(word.w);
        // Not recorded in aluClauses_, so Layout does not relocate a clause address in a word
        // whose fields hold windows.
        cf_.push_back(word);
        return static_cast<uint32_t>(cf_.size() - 1);
    }

    // A fetch clause of the words, each begun with the word-3 filler and filled by its function.
    uint32_t FetchClause(VliwCfOp op, const std::vector<std::function<void(uint32_t*)>>& words) {
        const uint32_t start = static_cast<uint32_t>(fetch_.size());
        for (const auto& fill : words) {
            VliwWord128 word;
            // Written before fill, so a test can replace the filler to plant a fault.
            acc.SetFetchWord3(word.w, kFetchWord3Filler);
            fill(word.w);
            fetch_.push_back(word);
        }
        const uint32_t index = Cf(op, [&](uint32_t* w) {
            acc.SetCfAddr(w, start);
            // Stored less one, so the list of words must not be empty.
            acc.SetCfCount(w, static_cast<uint32_t>(words.size()) - 1);
        });
        fetchClauses_.push_back(index);
        return index;
    }

    uint32_t Export(VliwCfOp op, const std::function<void(uint32_t*)>& fill) {
        VliwWord64 word;
        acc.SetExpOpcode(word.w, static_cast<uint32_t>(op));
        acc.SetExpBarrier(word.w, 1);
        fill(word.w);
        cf_.push_back(word);
        return static_cast<uint32_t>(cf_.size() - 1);
    }

    // Marks the last control-flow word as the end of the program.
    void End() { acc.SetCfEndOfProgram(cf_.back().w, 1); }

    // With `interleave` the control-flow words are interleaved with fillers, as the back end does by default: a
    // clause or export word is followed by a filler, any other word follows one and has its address doubled.
    std::vector<uint32_t> Layout(bool interleave = false) const {
        std::vector<VliwWord64> cf;
        std::vector<uint32_t> aluClauses;
        std::vector<uint32_t> fetchClauses;
        // Fetch clauses use the plain control-flow encoding, so the encoding class alone does not
        // reveal them and their indexes are looked up.
        const auto isFetchClause = [&](uint32_t index) {
            return std::find(fetchClauses_.begin(), fetchClauses_.end(), index) != fetchClauses_.end();
        };
        const auto isAluClause = [&](uint32_t index) {
            return std::find(aluClauses_.begin(), aluClauses_.end(), index) != aluClauses_.end();
        };
        VliwWord64 filler;
        acc.SetCfOpcode(filler.w, static_cast<uint32_t>(VliwCfOp::Nop));
        for (uint32_t i = 0; i < cf_.size(); ++i) {
            VliwWord64 word = cf_[i];
            const bool clauseOrExport = acc.CfEncodingClass(word.w) != 0 || isFetchClause(i);
            if (interleave && !clauseOrExport) {
                cf.push_back(filler);
                // Each original word becomes a pair, so index 3 moves to the pair at 6 and 7.
                // Doubling an address lands on the first word of the pair, which is the filler
                // when the target is a plain word.
                acc.SetCfAddr(word.w, 2 * acc.CfAddr(word.w));
            }
            // The position after fillers are added; the relocation below needs it in place of the
            // original index.
            const uint32_t at = static_cast<uint32_t>(cf.size());
            if (isAluClause(i)) {
                aluClauses.push_back(at);
            }
            if (isFetchClause(i)) {
                fetchClauses.push_back(at);
            }
            cf.push_back(word);
            if (interleave && clauseOrExport) {
                cf.push_back(filler);
            }
        }
        // Byte offsets: c ends the control flow, a and e bound the ALU words, f and g the fetch
        // words. With 3 control-flow, 2 ALU and 1 fetch word, c = 24, a = 256, e = 272, f = 384
        // and g = 400, an image of 100 dwords. An empty section adds no padding.
        const uint32_t c = 8 * static_cast<uint32_t>(cf.size());
        const uint32_t a = alu_.empty() ? c : (c + 255) / 256 * 256;
        const uint32_t e = a + 8 * static_cast<uint32_t>(alu_.size());
        const uint32_t f = fetch_.empty() ? e : (e + 127) / 128 * 128;
        const uint32_t g = f + 16 * static_cast<uint32_t>(fetch_.size());
        std::vector<uint32_t> image(g / 4, 0);
        for (uint32_t index : aluClauses) {
            // Addresses count 8-byte units. In that example ALU word 1 becomes (256 + 8) / 8 = 33.
            acc.SetClauseAddr(cf[index].w, (a + 8 * acc.ClauseAddr(cf[index].w)) / 8);
        }
        for (uint32_t index : fetchClauses) {
            // Fetch words are 16 bytes but addresses still count 8-byte units, so each one
            // advances the address by 2: word 0 at byte 384 becomes 48.
            acc.SetCfAddr(cf[index].w, (16 * acc.CfAddr(cf[index].w) + f) / 8);
        }
        for (size_t i = 0; i < cf.size(); ++i) {
            image[i * 2] = cf[i].w[0];
            image[i * 2 + 1] = cf[i].w[1];
        }
        for (size_t i = 0; i < alu_.size(); ++i) {
            image[a / 4 + i * 2] = alu_[i].w[0];
            image[a / 4 + i * 2 + 1] = alu_[i].w[1];
        }
        for (size_t i = 0; i < fetch_.size(); ++i) {
            for (size_t k = 0; k < 4; ++k) {
                image[f / 4 + i * 4 + k] = fetch_[i].w[k];
            }
        }
        return image;
    }

private:
    void Sources(AluWord& w, Src a, Src b) const {
        acc.SetSrc0Sel(w.word.w, a.sel);
        acc.SetSrc0Chan(w.word.w, a.chan);
        acc.SetSrc0Neg(w.word.w, a.neg);
        acc.SetSrc0Rel(w.word.w, a.rel);
        acc.SetSrc1Sel(w.word.w, b.sel);
        acc.SetSrc1Chan(w.word.w, b.chan);
        acc.SetSrc1Neg(w.word.w, b.neg);
        acc.SetSrc1Rel(w.word.w, b.rel);
    }
    void Destination(AluWord& w, Dst dst) const {
        acc.SetDstGpr(w.word.w, dst.reg);
        acc.SetDstChan(w.word.w, dst.chan);
        acc.SetDstRel(w.word.w, dst.rel);
    }

    std::vector<VliwWord64> cf_;
    std::vector<VliwWord64> alu_;
    std::vector<VliwWord128> fetch_;
    // Indexes into cf_ of the words whose address Layout must relocate, ALU clauses here and fetch
    // clauses below.
    std::vector<uint32_t> aluClauses_;
    std::vector<uint32_t> fetchClauses_;
};

}  // namespace yub::sim::vliw::test
