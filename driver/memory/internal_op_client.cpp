#include "driver/memory/internal_op_client.h"

#include "support/not_built.h"

namespace yub {

HResult InternalOpClient::Init() {
    return NOT_BUILT("the client of the internal operations");
}

HResult InternalOpClient::Attach(uint32_t, const Attachment&) {
    return NOT_BUILT("attaching a command buffer to the internal operations");
}

void InternalOpClient::ReleaseSubsink(uint32_t) {
    NOT_BUILT("releasing an attachment of the internal operations");
}

HResult InternalOpClient::Reattach() {
    return NOT_BUILT("attaching the internal operations again");
}

void InternalOpClient::Flush() {
    NOT_BUILT("flushing the internal operations");
}

}  // namespace yub
