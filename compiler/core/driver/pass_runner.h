#pragma once

#include "compiler/core/compiler.h"
#include "compiler/core/pass_observer.h"

namespace yub::sc {

// Runs the passes over one form of the program, each under the name by which an observer knows it.
class PassRunner {
public:
    PassRunner(ScCompiler& compiler, CodeForm form) : compiler_(compiler), form_(form) {}

    // Releases the pass arena afterwards.
    template <typename Pass>
    void Run(const char* name, Pass pass) const {
        RunKeepingArena(name, pass);
        compiler_.GetPassArena().ReleaseAll();
    }

    // For a pass whose temporaries a later one may use.
    template <typename Pass>
    void RunKeepingArena(const char* name, Pass pass) const {
        pass();
        compiler_.AfterPass(name, form_);
    }

    template <typename Pass>
    void RunIf(Option option, const char* name, Pass pass) const {
        if (compiler_.IsFlagOn(option)) {
            Run(name, pass);
        }
    }

    template <typename Pass>
    void RunKeepingArenaIf(Option option, const char* name, Pass pass) const {
        if (compiler_.IsFlagOn(option)) {
            RunKeepingArena(name, pass);
        }
    }

private:
    ScCompiler& compiler_;
    CodeForm form_;
};

}  // namespace yub::sc
