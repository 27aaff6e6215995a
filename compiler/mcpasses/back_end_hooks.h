#pragma once

#include <cstdint>

namespace yub::sc {

class McInst;
class ScCompiler;

// The steps and answers of the back end that only some generations have. The defaults do nothing.
class BackEndHooks {
public:
    // Those of the compiler's generation, in the function arena.
    static BackEndHooks* Create(ScCompiler& compiler);
    explicit BackEndHooks(ScCompiler& compiler) : compiler_(compiler) {}

    // For a dispatch-draw shader: makes the program a function that returns its position in registers. Returns whether
    // an export is no longer needed.
    virtual bool PrepareFunction() { return false; }

    // Whether the stage's register layout is brought up to date before the code is expanded, and doing so.
    virtual bool WantsLayoutUpdate() const { return false; }
    virtual void UpdateLayout() {}
    // The two steps that complete the layout once the execution mask is lowered, in this order.
    virtual void FinishLayout() {}
    virtual void FinishLayoutLate() {}

    // The vector and the scalar registers that the code which a dispatch-draw shader returns to keeps for itself. The
    // shader's vertex inputs lie above the first.
    virtual uint32_t ExtraReturnDwordsA() const { return 0; }
    virtual uint32_t ExtraReturnDwordsB() const { return 0; }

    // Two words that a generation may keep for the back end; both are clear unless someone sets them. Word A names
    // the instruction of the entry block after which the fetch routine is called.
    McInst* GetWordA() const { return wordA_; }
    McInst* SetWordA(McInst* inst) { return wordA_ = inst; }
    uint32_t GetWordB() const { return wordB_; }
    uint32_t SetWordB(uint32_t value) { return wordB_ = value; }

protected:
    ScCompiler& compiler_;

private:
    McInst* wordA_ = nullptr;
    uint32_t wordB_ = 0;
};

}  // namespace yub::sc
