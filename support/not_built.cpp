#include "support/not_built.h"

#include <cstdio>
#include <utility>

namespace yub {
namespace {

// In the thread's static block: the driver is a library that its host loads and unloads again, and a variable that
// such a library keeps in a block of its own is left behind in every thread that touched it when the library goes.
#if defined(__GNUC__) && !defined(_WIN32)
[[gnu::tls_model("initial-exec")]]
#endif
thread_local NotBuiltHandler threadHandler;
#if defined(__GNUC__) && !defined(_WIN32)
[[gnu::tls_model("initial-exec")]]
#endif
thread_local const char* lastWhat = nullptr;

}  // namespace

NotBuiltHandler SetNotBuiltHandler(NotBuiltHandler handler) {
    return std::exchange(threadHandler, handler);
}

const char* LastNotBuilt() {
    return lastWhat;
}

NotBuiltResult ReportNotBuilt(const char* what) {
    std::fprintf(stderr, "yub: not built: %s\n", what);
    lastWhat = what;
    if (threadHandler.fail) {
        threadHandler.fail(threadHandler.context);
    }
    return {};
}

}  // namespace yub
