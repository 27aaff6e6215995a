// Neighbouring phi copies are chained when every channel that the first writes comes before every channel that the
// second writes; nothing else is chained and no chain is broken.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/ir/inst.h"
#include "tests/compiler/ir/value_fixture.h"

namespace yub::sc {
namespace {

struct Copy {
    WriteMask mask;
    bool phiCopy = true;
    bool linked = true;
    bool chained = false;  // Before the pass.
};

struct ChainCase {
    const char* name;
    std::vector<Copy> copies;
    std::string chainedAfter;  // One letter per copy: c chained to the next, - not.
};

TEST(ChainPhiCopies, ChainsNeighboursWhoseChannelsFollowInOrder) {
    const ChainCase cases[] = {
        {"x then y", {{"x"}, {"y"}}, "c-"},
        {"y then x", {{"y"}, {"x"}}, "--"},
        {"overlapping spans", {{"xy"}, {"y"}}, "--"},
        {"spans that interleave", {{"xz"}, {"y"}}, "--"},
        {"xy then zw", {{"xy"}, {"zw"}}, "c-"},
        {"a run of three", {{"x"}, {"y"}, {"zw"}}, "cc-"},
        {"followed by another instruction", {{"x"}, {"y", false}}, "--"},
        {"after another instruction", {{"x", false}, {"y"}}, "--"},
        {"an unlinked copy is never chained", {{"x", true, false}, {"y"}}, "--"},
        {"the follower's link is not looked at", {{"x"}, {"y", true, false}}, "c-"},
        {"a chain stays", {{"y", true, true, true}, {"x"}}, "c-"},
    };
    for (const ChainCase& c : cases) {
        ValueProgram p;
        std::vector<ScInst*> insts;
        for (const Copy& copy : c.copies) {
            ScInst* inst = p.Move({OperandKind::Temp, static_cast<int32_t>(insts.size()) + 2}, copy.mask);
            if (copy.phiCopy) {
                inst->SetFlag(InstFlag::PhiCopy);
            }
            if (copy.chained) {
                inst->SetFlag(InstFlag::ChainedToNext);
            }
            insts.push_back(inst);
        }
        // Cleared only now: the block's list still holds the instruction, as after a removal that kept it in place.
        for (size_t i = 0; i < insts.size(); ++i) {
            if (!c.copies[i].linked) {
                insts[i]->ClearFlag(InstFlag::Linked);
            }
        }
        p.cfg.ChainPhiCopies();
        std::string chained;
        for (const ScInst* inst : insts) {
            chained += inst->HasFlag(InstFlag::ChainedToNext) ? 'c' : '-';
        }
        EXPECT_EQ(chained, c.chainedAfter) << c.name;
    }
}

}  // namespace
}  // namespace yub::sc
