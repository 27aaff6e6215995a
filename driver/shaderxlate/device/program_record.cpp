/*
 * Builds the record of a translated program: Create runs the translator with the record as its
 * output and then copies the finished IL, while CreateFromIl copies IL that exists already. The
 * record owns its IL block and, through its program information, the patch points, stored as runs
 * of six words. Patch points name places by byte offset, so they hold only for the IL they were
 * gathered with. On failure both functions return null and the UniquePtr frees the unfinished
 * record.
 */
#include "driver/shaderxlate/device/program_record.h"

#include <algorithm>
#include <cstring>

#include "compiler/include/il/program_header.h"
#include "driver/shaderxlate/device/device_translator.h"

namespace yub {

namespace {

// Flags that describe one translation; the others outlive a reset.
constexpr uint32_t kTranslationFlags = 0x1FF | 1u << 10 | 1u << 11;

}  // namespace

void DxbcProgramInfo::Reset() {
    resourceComponentUsage.fill(0);
    resourceCount = constantBufferCount = shadowedOutputs = nextLiteral = 0;
    subroutinesBegun = interfaceSlots = dynamicallyIndexedResources = 0;
    patchPointCount_ = 0;
    lostPatchPoint_ = false;
    nextTemp = kFirstTranslatorTemp;
    patchPoints_.Clear();
    // Bits 0 to 8, 10 and 11 are cleared. SinCos, bit 9, is among those that stay.
    flags &= ~kTranslationFlags;
}

void DxbcProgramInfo::CopyFrom(const DxbcProgramInfo& other) {
    resourceComponentUsage = other.resourceComponentUsage;
    patchPoints_.Clear();
    patchPointCount_ = 0;
    // `other` must be a different object, because this one's points are already gone. Going
    // through AddPatchPoint lets a failed growth show in Lost().
    for (uint32_t i = 0; i < other.patchPointCount_; ++i) {
        const PatchPoint point = other.GetPatchPoint(i);
        AddPatchPoint(point.kind, point.byteOffset, point.size, point.value, point.sampler, point.destinationOffset);
    }
    nextLiteral = other.nextLiteral;
    nextTemp = other.nextTemp;
    subroutinesBegun = other.subroutinesBegun;
    shadowedOutputs = other.shadowedOutputs;
    resourceCount = other.resourceCount;
    constantBufferCount = other.constantBufferCount;
    flags = other.flags;
}

void DxbcProgramInfo::AddPatchPoint(PatchKind kind, uint32_t byteOffset, uint32_t size, uint32_t value,
                                    uint32_t sampler, uint32_t destinationOffset) {
    const uint32_t words[PatchPoint::kWords] = {ToUnderlying(kind), byteOffset, size, value, sampler,
                                                destinationOffset};
    // Room is made for a whole point first, so no partial point is stored. The initial 32 words
    // hold five points; the sixth finds 2 words free and grows the array to 64. After a release
    // the array restarts with room for four.
    if (patchPoints_.Capacity() - patchPoints_.Count() < PatchPoint::kWords &&
        !patchPoints_.GrowBy(std::max(patchPoints_.Capacity(), 4 * PatchPoint::kWords))) {
        lostPatchPoint_ = true;
        return;
    }
    patchPoints_.AppendBytes(words, sizeof(words));
    ++patchPointCount_;
}

PatchPoint DxbcProgramInfo::GetPatchPoint(uint32_t index) const {
    // The index is not checked and must be below PatchPointCount(). Point 2 starts at word 12.
    const uint32_t* w = patchPoints_.Data() + index * PatchPoint::kWords;
    return {static_cast<PatchKind>(w[0]), w[1], w[2], w[3], w[4], w[5]};
}

void DxbcProgramInfo::SetStreamUsed(uint32_t stream) {
    // Stream 2 sets bit 6; the mask keeps the shift within bits 4 to 7.
    flags |= ToUnderlying(ProgramFlag::StreamUsed) << (stream & 3);
}

IlProgramRecord::~IlProgramRecord() {
    FreeBuffers(this);
}

void IlProgramRecord::FreeBuffers(IlProgramRecord* record) {
    DrvHeapFree(record->ilWords_);
    record->ilWords_ = nullptr;
    record->ilSize_ = 0;
    record->info_.FreePatchPoints();
}

bool IlProgramRecord::SetIlWords(const uint32_t* words, uint32_t byteSize) {
    // The copy is made before the old block is freed, so a failure leaves the record as it was.
    auto* copy = byteSize == 0 || !words ? nullptr : static_cast<uint32_t*>(DrvHeapAlloc(byteSize));
    if (!copy) {
        return false;
    }
    std::memcpy(copy, words, byteSize);
    DrvHeapFree(ilWords_);
    ilWords_ = copy;
    ilSize_ = byteSize;
    return true;
}

UniquePtr<IlProgramRecord> IlProgramRecord::Create(DeviceDxbcTranslator* translator,
                                                   std::span<const uint32_t> program) {
    if (!translator || program.empty()) {
        return nullptr;
    }
    UniquePtr<IlProgramRecord> record = New<IlProgramRecord>();
    if (!record) {
        return nullptr;
    }
    // Without these the translation goes on, without the debug outputs.
    if (translator->Options().debugInfo) {
        record->CreateLineWriter();
        record->CreateNameMap();
    }
    if (!translator->Translate(program, *record)) {
        return nullptr;
    }
    if (translator->Options().debugInfo) {
        record->debugArrayNumber_ = translator->DebugArrayNumber();
        record->threadGroupIdSlot_ = translator->ThreadGroupIdSlot();
    }
    const std::span<const uint32_t> il = translator->Il();
    if (!record->SetIlWords(il.data(), static_cast<uint32_t>(il.size_bytes()))) {
        return nullptr;
    }
    // The list has a first word here, since SetIlWords refuses an empty one.
    record->ilLanguage_ = sc::kIlLanguageField.Get(il.front());
    return record;
}

UniquePtr<IlProgramRecord> IlProgramRecord::CreateFromIl(const uint32_t* words, uint32_t byteSize) {
    if (!words || byteSize < sizeof(uint32_t)) {
        return nullptr;
    }
    UniquePtr<IlProgramRecord> record = New<IlProgramRecord>();
    if (!record || !record->SetIlWords(words, byteSize)) {
        return nullptr;
    }
    record->ilLanguage_ = sc::kIlLanguageField.Get(words[0]);
    return record;
}

}  // namespace yub
