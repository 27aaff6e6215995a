// Whether two sources read one value. A source may read a partial write whose tied chain reaches the other source's
// definition: in the channels that no write of the chain touches, both read the same.

#include "compiler/ir/cfg.h"
#include "compiler/simplify/expand/expand.h"

namespace yub::sc {
namespace {

// Whether the channels that `user` reads through `index` come unchanged from `target` along the tied chain of the
// source's definition.
bool ReadsThroughTiedChain(const ScInst& user, int index, const ScInst* target) {
    const ChannelFlags read = user.GetSrcChannelsUsed(index, user.writeMask.Written());
    for (const ScInst* write = user.GetOperandDef(index); write; write = write->GetTiedDef()) {
        if (write == target) {
            return true;
        }
        if (!write->HasTiedSrc() || write->writeMask.Written().Meets(read)) {
            return false;
        }
    }
    return false;
}

void Redirect(ScInst& user, int index, ScInst* def, ScCfg& cfg) {
    ScInst* old = user.GetOperandDef(index);
    if (cfg.KeepsUseLists()) {
        user.ReplaceOperandDef(index, def, true);
    } else {
        old->DropUse();
        def->AddUse();
        user.SetOperandDef(index, def);
    }
    user.Src(index).kind = def->DstKind();
    user.Src(index).number = def->DstNumber();
    user.Src(index).value = def->GetDst();
    old->RemoveIfUnused();
}

}  // namespace

bool ScExpand::SrcOperandsMatch(ScInst& a, int aIndex, ScInst& b, int bIndex, ScCfg& cfg, bool apply) {
    ScInst* x = a.GetOperandDef(aIndex);
    ScInst* y = b.GetOperandDef(bIndex);
    if (!x || !y) {
        return false;
    }
    const OperandRecord& first = a.Src(aIndex);
    const OperandRecord& second = b.Src(bIndex);
    if (first.negate != second.negate || first.abs != second.abs || first.swizzle != second.swizzle ||
        x->Saturates() != y->Saturates() || x->outShift != y->outShift) {
        return false;
    }
    if (x == y) {
        return true;
    }
    if (x->HasTiedSrc() && ReadsThroughTiedChain(a, aIndex, y)) {
        if (apply) {
            Redirect(a, aIndex, y, cfg);
        }
        return true;
    }
    if (y->HasTiedSrc() && y->GetTiedDef() == x && ReadsThroughTiedChain(b, bIndex, x)) {
        if (apply) {
            Redirect(b, bIndex, x, cfg);
        }
        return true;
    }
    return false;
}

bool ScExpand::MadProductsMatch(ScInst& a, ScInst& b, ScCfg& cfg, bool& direct) {
    const bool straight = SrcOperandsMatch(a, 1, b, 1, cfg, false) && SrcOperandsMatch(a, 2, b, 2, cfg, false);
    const bool crossed = SrcOperandsMatch(a, 1, b, 2, cfg, false) && SrcOperandsMatch(a, 2, b, 1, cfg, false);
    if (!straight && !crossed) {
        return false;
    }
    direct = straight;
    SrcOperandsMatch(a, 1, b, direct ? 1 : 2, cfg, true);
    SrcOperandsMatch(a, 2, b, direct ? 2 : 1, cfg, true);
    return true;
}

}  // namespace yub::sc
