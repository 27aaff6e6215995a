#pragma once

#include "compiler/mc/inst/kind_class.h"

namespace yub::sc {

using McSop1Inst = McKindInst<McKind::Sop1>;
using McSop2Inst = McKindInst<McKind::Sop2>;
using McSopkInst = McKindInst<McKind::Sopk>;
using McScalarPcInst = McKindInst<McKind::ScalarPc>;
using McSoppInst = McKindInst<McKind::Sopp>;
// Sources: the block to go to, and the value that is tested.
using McScalarBranchInst = McKindInst<McKind::ScalarBranch>;

// A scalar compare. The selecting forms have two more sources: the result when it holds, and when it does not.
class McSopcInst : public McKindInst<McKind::Sopc> {
public:
    using McKindInst::McKindInst;

    McCond cond = McCond::Never;
};

// Messages, waits and the like. A wait's sources are the counts for vector memory, for LDS and scalar memory, and
// for exports.
class McSoppMiscInst : public McKindInst<McKind::SoppMisc> {
public:
    using McKindInst::McKindInst;

    McMessage message = McMessage::None;
    uint32_t stream = 0;
};

}  // namespace yub::sc
