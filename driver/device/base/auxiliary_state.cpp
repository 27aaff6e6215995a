#include <algorithm>

#include "driver/device/base/device_base.h"
#include "driver/device/resources/device_resource.h"
#include "driver/memory/memory_object.h"

namespace yub {

uint32_t DeviceBase::QueryAuxiliaryState(uint32_t* record) {
    auxiliary_.queried = true;
    if (record) {
        std::fill_n(record, AuxiliaryState::kQueryRecordWords, 0u);
    }
    return AnswerAuxiliaryQuery(record);
}

uint32_t DeviceBase::SetAuxiliaryWord(uint32_t word) {
    auxiliary_.word = word;
    return AuxiliaryChanged();
}

uint32_t DeviceBase::SetFirstAuxiliaryFloat(float value) {
    auxiliary_.firstFloat = value;
    return AuxiliaryChanged();
}

uint32_t DeviceBase::SetSecondAuxiliaryFloat(float value) {
    auxiliary_.secondFloat = value;
    return AuxiliaryChanged();
}

uint32_t DeviceBase::SetAuxiliaryBlock(const uint32_t* words) {
    if (words) {
        std::copy_n(words, AuxiliaryState::kBlockWords, auxiliary_.block.begin());
    }
    return AuxiliaryChanged();
}

uint32_t DeviceBase::SetSecondAuxiliaryWord(uint32_t word) {
    auxiliary_.secondWord = word;
    return AuxiliaryChanged();
}

uint32_t DeviceBase::SetDisplayModeSwitch(uint32_t value) {
    displayModeSwitch_ = value;
    return 0;
}

// A surface without memory reports 0.
uint32_t DeviceBase::ReadPrimaryMemoryWord(uint32_t* out) {
    if (!out) {
        return 0;
    }
    const DeviceResource* surface =
        primarySurfaces_[kPlanarNonPrimary] ? primarySurfaces_[kPlanarNonPrimary] : primarySurfaces_[kPlanarPrimary];
    const Subresource* first = surface ? surface->GetSubresource(0) : nullptr;
    const GpuMemoryObject* memory = first ? first->Allocation() : nullptr;
    *out = memory ? memory->ReportedWord() : 0;
    return 0;
}

void DeviceBase::SetAuxiliaryTriple(uint32_t first, uint32_t second, uint32_t third) {
    auxiliary_.triple = {first, second, third};
    AuxiliaryTripleChanged();
}

}  // namespace yub
