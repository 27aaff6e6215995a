/*
 * Gives the five HwlQueryHandler operations bodies that pass NOT_BUILT a phrase naming the
 * operation; no packet is written, and the parameters stay unnamed because no body reads them.
 */
#include "driver/pipeline/hwl/query_handler.h"

#include "support/not_built.h"

namespace yub {

uint32_t HwlQueryHandler::ElementSize() const {
    return NOT_BUILT("the result sizes of query handlers");
}

void HwlQueryHandler::Begin(HwlCmdList&, uint64_t) {
    NOT_BUILT("beginning queries");
}

void HwlQueryHandler::End(HwlCmdList&, uint64_t) {
    NOT_BUILT("ending queries");
}

bool HwlQueryHandler::ResolveNeedsShader(uint32_t) const {
    return NOT_BUILT("deciding how query results are resolved");
}

void HwlQueryHandler::Resolve(HwlCmdList&, uint64_t, uint32_t, uint64_t, HwlInternalOps&) {
    NOT_BUILT("resolving query results");
}

}  // namespace yub
