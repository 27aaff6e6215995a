#include "support/not_built.h"

#include <cstdio>
#include <utility>

namespace yub {
namespace {

thread_local NotBuiltHandler threadHandler;

}  // namespace

NotBuiltHandler SetNotBuiltHandler(NotBuiltHandler handler) {
    return std::exchange(threadHandler, handler);
}

NotBuiltResult ReportNotBuilt(const char* what) {
    std::fprintf(stderr, "yub: not built: %s\n", what);
    if (threadHandler.fail) {
        threadHandler.fail(threadHandler.context);
    }
    return {};
}

}  // namespace yub
