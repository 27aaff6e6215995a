/*
 * Gives HwlQueryWriter's operations, pure virtual in the class, out-of-line bodies that hand
 * NOT_BUILT a phrase naming the operation; a derived class must still override all five before it
 * can be instantiated.
 */
#include "driver/pipeline/hwl/query_writer.h"

#include "support/not_built.h"

namespace yub {

uint32_t HwlQueryWriter::ElementSize() const {
    return NOT_BUILT("the result sizes of query handlers");
}

void HwlQueryWriter::Begin(HwlListRecorder&, uint64_t) {
    NOT_BUILT("beginning queries");
}

void HwlQueryWriter::End(HwlListRecorder&, uint64_t) {
    NOT_BUILT("ending queries");
}

bool HwlQueryWriter::ResolveNeedsShader(uint32_t) const {
    return NOT_BUILT("deciding how query results are resolved");
}

void HwlQueryWriter::Resolve(HwlListRecorder&, uint64_t, uint32_t, uint64_t, HwlInternalOps&) {
    NOT_BUILT("resolving query results");
}

}  // namespace yub
