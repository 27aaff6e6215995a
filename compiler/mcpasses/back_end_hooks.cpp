#include "compiler/mcpasses/back_end_hooks.h"

#include "compiler/core/compiler.h"
#include "compiler/lower/layout/reg_layout.h"

namespace yub::sc {
namespace {

// Generations 14 and 15, which can compile a vertex shader as a function that returns its position.
class BackEndHooksGen14 final : public BackEndHooks {
public:
    using BackEndHooks::BackEndHooks;

    uint32_t ExtraReturnDwordsA() const override { return Returns() ? 4 : 0; }
    uint32_t ExtraReturnDwordsB() const override { return Returns() ? 2 : 0; }

private:
    bool Returns() const { return compiler_.GetLayout().TracksRegisterUsage(); }
};

}  // namespace

BackEndHooks* BackEndHooks::Create(ScCompiler& compiler) {
    Arena& arena = compiler.GetFunctionArena();
    if (compiler.Generation() == 14 || compiler.Generation() == 15) {
        return arena.New<BackEndHooksGen14>(compiler);
    }
    return arena.New<BackEndHooks>(compiler);
}

}  // namespace yub::sc
