// A phi whose sources all read one value, itself aside, stands for that value: its readers read the value instead and
// the phi goes. A phi that loses a reader that way may become redundant in turn, so the readers that are phis go back
// on the worklist. Needs user lists; without them nothing changes.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/passes/optgroup/optimization_group.h"

namespace yub::sc {
namespace {

// The readers of a removed phi read its value in place, so every way in must read it in place too: two ways that
// read one instruction through different swizzles bring different values, and so does a loop's way back that reads
// the phi itself through a swizzle.
bool ReadsEachWayInPlace(const ScInst& phi) {
    const Swizzle inPlace = IdentitySwizzleForMask(phi.writeMask);
    for (const OperandRecord& src : phi.Srcs()) {
        if (src.def && SwizzleApplyMask(src.swizzle, phi.writeMask.Written()) != inPlace) {
            return false;
        }
    }
    return true;
}

class PhiRemoval {
public:
    explicit PhiRemoval(ScCfg& cfg)
        : cfg_(cfg), worklist_(cfg.compiler.GetPassArena()), waiting_(cfg.compiler.GetPassArena()) {}

    int32_t Run() {
        for (ScBlock* block : cfg_.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                if (inst->IsPhi()) {
                    Push(inst);
                }
            }
        }
        const int32_t limit = cfg_.compiler.Limits().phiRemovals;
        int32_t removed = 0;
        while (!worklist_.Empty() && cfg_.redundantPhisRemoved < limit) {
            ScInst* phi = worklist_.PopBack();
            waiting_.Remove(phi->id);
            ScInst* value = phi->IsLinked() && ReadsEachWayInPlace(*phi) ? phi->UniqueSrcDef() : nullptr;
            if (!value) {
                continue;
            }
            while (!phi->users.Empty()) {
                Rewire(*phi->users[0], *phi, *value);
            }
            phi->Unlink(true, true);
            ++removed;
            ++cfg_.redundantPhisRemoved;
        }
        return removed;
    }

private:
    void Push(ScInst* phi) {
        worklist_.PushBack(phi);
        waiting_.Insert(phi->id);
    }

    void Rewire(ScInst& user, ScInst& phi, ScInst& value) {
        const int own = user.IsPhi() ? user.srcCount : user.NumUntiedSrcs();
        bool rewired = false;
        for (int i = 1; i <= own; ++i) {
            if (user.GetOperandDef(i) == &phi) {
                user.ReplaceOperandDef(i, &value, true);
                rewired = true;
            }
        }
        if (!user.IsPhi() && user.GetTiedDef() == &phi) {
            user.SetTiedDef(&value, true);
            rewired = true;
        }
        if (!rewired) {
            // A stale entry: dropping it keeps the loop finite.
            phi.users.Remove(&user);
            phi.DropUse();
        }
        if (user.IsPhi() && &user != &phi && user.IsLinked() && !waiting_.Contains(user.id)) {
            Push(&user);
        }
    }

    ScCfg& cfg_;
    ArenaVector<ScInst*> worklist_;
    ArenaHashSet<uint32_t> waiting_;
};

}  // namespace

int32_t RemoveRedundantPhis(ScCfg& cfg) {
    if (!cfg.KeepsUseLists()) {
        return 0;
    }
    return PhiRemoval(cfg).Run();
}

}  // namespace yub::sc
