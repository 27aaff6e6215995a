#pragma once

#include <string_view>

namespace yub::sc {

class ScCompiler;

// Which of the compiler's programs a pass has worked on: its ScCfg or its McFunc.
enum class CodeForm { Ir, Machine };

// Looks at the program after every pass of a compile, for tools and tests.
class ScPassObserver {
public:
    enum class Verdict { Continue, Stop };

    // Stop ends the compile with ScStatus::StoppedByObserver.
    virtual Verdict AfterPass(ScCompiler& compiler, std::string_view pass, CodeForm form) = 0;

protected:
    ~ScPassObserver() = default;
};

}  // namespace yub::sc
