#include <cstdio>

#include "compiler/core/compiler.h"
#include "compiler/core/pass_observer.h"
#include "compiler/ir/debug/print_ir.h"
#include "compiler/ir/debug/verify_ir.h"
#include "compiler/mc/debug/print_mc.h"
#include "compiler/mc/debug/verify_mc.h"

namespace yub::sc {
namespace {

// A function of its own, so that its strings are gone before the compile is abandoned.
bool PassLeftSoundCode(const char* pass, const ScCompiler& compiler, CodeForm form) {
    const bool isIr = form == CodeForm::Ir;
    if (isIr ? !compiler.HasCfg() : !compiler.backEnd.function) {
        return true;
    }
    const std::string faults = isIr ? VerifyIr(compiler.GetCfg()) : VerifyMc(compiler.GetMcFunc());
    if (!faults.empty()) {
        const std::string code = isIr ? PrintIr(compiler.GetCfg()) : PrintMc(compiler.GetMcFunc());
        std::fprintf(stderr, "After %s:\n%s\n%s", pass, faults.c_str(), code.c_str());
    }
    return faults.empty();
}

}  // namespace

void ScCompiler::AfterPass(const char* pass, CodeForm form) {
    if (YUB_ASSERTIONS && !PassLeftSoundCode(pass, *this, form)) {
        Abort(ScStatus::VerificationFailed);
    }
    if (observer_ && observer_->AfterPass(*this, pass, form) == ScPassObserver::Verdict::Stop) {
        Abort(ScStatus::StoppedByObserver);
    }
}

}  // namespace yub::sc
