/*
 * Builds two per-GPU helpers from the chip's identity: a packet builder tied to a register map,
 * and query handlers. Handlers should come from Create, which fills in the backend units; an
 * occlusion handler that is constructed directly reports a size of zero.
 */
#include "driver/pipeline/hwl/gpu_device_objects.h"

#include "driver/pipeline/hwl/adapter/chip_caps.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "support/bits.h"

namespace yub {

// Holds a reference to config, not a copy, so the configuration must outlive the builder.
HwlPacketBuilder::HwlPacketBuilder(const HwlGpuConfig& config, const ChipIdentity& identity)
    : config(config),
      chipValue(identity.packetRevision),
      addressLimit(identity.addressLimit),
      registers(config.gen110 ? packets::kFirstRegisterMap : packets::kSecondRegisterMap),
      gen120OrLater(config.gen120OrLater) {}

UniquePtr<HwlQueryHandler> HwlQueryHandler::Create(HwlGpuDevice& device, Kind kind) {
    if (ToUnderlying(kind) >= kKinds) {
        return nullptr;
    }
    UniquePtr<HwlQueryHandler> handler = New<HwlQueryHandler>(device, kind);
    if (handler && (kind == Kind::Occlusion || kind == Kind::BinaryOcclusion)) {
        const ChipIdentity& identity = device.Identity();
        handler->unitCount_ = identity.backendCount;
        handler->unitMask_ = identity.backendMask;
    }
    return handler;
}

uint32_t HwlQueryHandler::ResultSize() const {
    switch (kind_) {
    case Kind::Occlusion:
    // Sixteen bytes for each counting unit: 8 units take 128 bytes a query.
    case Kind::BinaryOcclusion: return unitCount_ * 16;
    case Kind::Timestamp: return 8;
    case Kind::PipelineStatistics: return 176;
    default: return 32;
    }
}

}  // namespace yub
