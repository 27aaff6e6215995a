#include <cstdio>

#include "compiler/core/compiler.h"
#include "compiler/core/pass_observer.h"

namespace yub::sc {

void ScCompiler::AfterPass(const char* pass, CodeForm form) {
    if (observer_ && observer_->AfterPass(*this, pass, form) == ScPassObserver::Verdict::Stop) {
        Abort(ScStatus::StoppedByObserver);
    }
}

}  // namespace yub::sc
