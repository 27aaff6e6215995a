#include <cstdio>
#include <new>
#include <string>

#include "compiler/core/compiler.h"
#include "compiler/core/pass_observer.h"
#include "compiler/ir/debug/print_ir.h"
#include "compiler/ir/debug/verify_ir.h"
#include "compiler/mc/debug/print_mc.h"
#include "compiler/mc/debug/verify_mc.h"

namespace yub::sc {
namespace {

// Tells a developer what is wrong after a pass. The text lives on the heap: it is made only once the code has been
// found unsound, and no arena memory is taken while any of it lives, so no jump can leave it behind. Without heap
// memory the report is short.
void ReportUnsoundCode(const char* pass, const ScCompiler& compiler, CodeForm form) {
    const bool isIr = form == CodeForm::Ir;
    try {
        const std::string faults = isIr ? VerifyIr(compiler.GetCfg()) : VerifyMc(compiler.GetMcFunc());
        const std::string code = isIr ? PrintIr(compiler.GetCfg()) : PrintMc(compiler.GetMcFunc());
        std::fprintf(stderr, "After %s:\n%s\n%s", pass, faults.c_str(), code.c_str());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "After %s: the code is unsound\n", pass);
    }
}

bool PassLeftSoundCode(const char* pass, ScCompiler& compiler, CodeForm form) {
    const bool isIr = form == CodeForm::Ir;
    if (isIr ? !compiler.HasCfg() : !compiler.backEnd.function) {
        return true;
    }
    bool sound;
    {
        Arena scratch(compiler);
        sound = isIr ? IsSoundIr(compiler.GetCfg(), scratch) : IsSoundMc(compiler.GetMcFunc(), scratch);
    }
    if (!sound) {
        ReportUnsoundCode(pass, compiler, form);
    }
    return sound;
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
