#pragma once

#include <cstdint>
#include <optional>

#include "compiler/ir/literal.h"
#include "compiler/ir/opcodes/ir_op.h"
#include "compiler/ir/opcodes/op_flags.h"

namespace yub::sc {

class ScCfg;
class ScCompiler;
class ScInst;
class ScOpVisitor;
class ScVnKey;
struct OpRow;
struct SimplifyState;

enum class SimplifyResult : uint8_t {
    Done = 0,            // A rule dealt with the instruction; nothing more runs.
    Changed = 1,         // Simplify the instruction again.
    ChangedInPlace = 2,  // Changed, and there is nothing more to do.
    NoRule = 3,          // The simplifier's built-in rules are next.
};

struct RewriteResult {
    bool callAgain = false;
    bool progress = false;
    bool allowFollowUps = true;
};

// The descriptor of an opcode: its constant properties and, through its class, the behaviour that differs between
// opcodes. A compile has one for each opcode it uses (ScCompiler::GetOpInfo), in its main arena.
class ScOpInfo {
public:
    // From NumSrcs: the instruction's own source count holds.
    static constexpr int kStoredCount = -1;
    // From the source-index queries: the opcode has no such source.
    static constexpr int kNoSource = -1;

    // Makes the descriptor of `op`; null for a number that no instruction may carry.
    static ScOpInfo* Create(IrOp op, ScCompiler& compiler);

    ScOpInfo(const OpRow& row, ScCompiler& owner);

    IrOp Opcode() const { return opcode_; }
    const char* Name() const { return NameOf(opcode_); }
    ScCompiler& Owner() const { return owner_; }

    bool Has(OpFlag flag) const { return flags_.Has(flag); }
    template <typename... Flags>
    bool HasAny(Flags... flags) const {
        return (Has(flags) || ...);
    }

    // The category as tabled, and as refined for the current target.
    OpCategory Category() const { return category_; }
    OpCategory GetCategory() const {
        if (category_ != OpCategory::PerChannel && category_ != OpCategory::Derivative) {
            return category_;
        }
        if (category_ == OpCategory::PerChannel && resolvedCategory_) {
            return *resolvedCategory_;
        }
        return RefinedCategory();
    }

    // Gives a new instruction the shape of the opcode: destination, source count, flags and payload.
    virtual void InitInst(ScInst& inst, ScCompiler& compiler);
    // Hands the instruction to the code generator's operation for its family; pseudo-operations reach none.
    void Accept(ScInst& inst, ScOpVisitor& visitor) const;

    // Source positions count from 1.
    virtual int NumSrcs(const ScInst& inst) const;
    // What NumSrcs gives, without the call where the class keeps the row's count.
    int SrcCount(const ScInst& inst) const { return countsOwnSrcs_ ? NumSrcs(inst) : rowSrcs_; }
    // Made by a class whose NumSrcs is the row's count.
    void UseRowSrcCount() { countsOwnSrcs_ = false; }
    virtual int ResourceSrcIndex(const ScInst&) const { return kNoSource; }
    virtual int SamplerSrcIndex(const ScInst&) const { return kNoSource; }
    // The three sources of LoadDescriptor.
    virtual int SrcIndexC(const ScInst&) const { return kNoSource; }
    virtual int SrcIndexD(const ScInst&) const { return kNoSource; }
    virtual int SrcIndexE(const ScInst&) const { return kNoSource; }
    // The channels of s1 that an image access reads besides its coordinates; bit c is channel c.
    virtual uint32_t ExtraReadChannels() const { return 0; }

    // A compare that writes all ones or 0, and that the rewrites may turn into a set-compare.
    bool IsMaskCompare() const;
    // A compare of the VLIW ALU's "set" family.
    bool IsSetCompare() const;
    // Stores what a compare writes for `value`; other opcodes leave `out` alone.
    void MakeBoolConst(uint32_t& out, bool value) const;
    // The last of the descriptor's class answers: true for the two opcodes of one class, ExclusiveMovF32 and
    // Reserved103. Nothing in the compiler asks it.
    bool ClassFlag19() const;

    // Folding: `values` is indexed by operand record. Each returns whether it wrote `out`.
    virtual bool FoldChannel(uint32_t& /*out*/, const uint32_t* /*values*/, ScCompiler&) const { return false; }
    virtual bool FoldVector(float& /*out*/, const ConstVector&, const ConstVector&, const ConstVector&,
                            ScCompiler&) const {
        return false;
    }
    virtual bool FoldChannel64(uint32_t* /*out*/, const uint32_t* /*values*/, ScCompiler&, int /*channel*/) const {
        return false;
    }
    virtual bool FoldToConstant(ScInst&, ScCompiler&) const { return false; }

    virtual SimplifyResult Simplify(ScVnKey&, SimplifyState&, ScCompiler&) const { return SimplifyResult::NoRule; }
    virtual bool VliwPreRewrite(ScInst&, ScCompiler&) const { return false; }
    // Whether the VLIW targets rewrite a use of `inst` at the definition that the user's source reads in its place.
    // No opcode's descriptor asks for it so far.
    virtual bool UsesSourceDef(const ScInst& /*inst*/, ScCompiler&) const { return false; }
    // `user` reads `inst` through source `srcIndex`; it is null when the hook runs for `inst` itself.
    virtual RewriteResult RewriteHook(ScInst* /*user*/, int /*srcIndex*/, ScInst& /*inst*/, ScCompiler&) const {
        return {};
    }

protected:
    // The source count and the flags of the row.
    void InitShape(ScInst& inst) const;
    const OpRow& Row() const { return row_; }
    void SetFlag(OpFlag flag) { flags_.Set(flag); }

private:
    // GetCategory of a per-channel or derivative row, which the target refines.
    OpCategory RefinedCategory() const;

    IrOp opcode_;
    OpCategory category_;
    int8_t rowSrcs_;
    bool countsOwnSrcs_ = true;
    OpFlagSet flags_;
    const OpRow& row_;
    ScCompiler& owner_;
    // What GetCategory gives, once asked: the compiler's target, which decides it, stays for the descriptor's life.
    mutable std::optional<OpCategory> resolvedCategory_;
};

}  // namespace yub::sc
