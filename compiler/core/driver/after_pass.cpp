#include <cstdio>

#include "compiler/core/compiler.h"
#include "compiler/core/pass_observer.h"
#include "compiler/ir/debug/print_ir.h"
#include "compiler/ir/debug/verify_ir.h"

namespace yub::sc {
namespace {

// A function of its own, so that its strings are gone before the compile is abandoned.
bool PassLeftSoundIr(const char* pass, const ScCfg& cfg) {
    const std::string faults = VerifyIr(cfg);
    if (!faults.empty()) {
        std::fprintf(stderr, "After %s:\n%s\n%s", pass, faults.c_str(), PrintIr(cfg).c_str());
    }
    return faults.empty();
}

}  // namespace

void ScCompiler::AfterPass(const char* pass, CodeForm form) {
    if (YUB_ASSERTIONS && form == CodeForm::Ir && HasCfg() && !PassLeftSoundIr(pass, GetCfg())) {
        Abort(ScStatus::VerificationFailed);
    }
    if (observer_ && observer_->AfterPass(*this, pass, form) == ScPassObserver::Verdict::Stop) {
        Abort(ScStatus::StoppedByObserver);
    }
}

}  // namespace yub::sc
