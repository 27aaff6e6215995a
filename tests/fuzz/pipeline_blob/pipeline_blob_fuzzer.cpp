// Whatever the bytes, reading them as a pipeline-state blob either refuses them or yields sections and records that
// agree with what they say of themselves, and nothing is read outside the input or left allocated.

#include <cstdlib>

#include "driver/pipeline/blob/elf_container.h"
#include "driver/pipeline/blob/pipeline_blob.h"
#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/pipeline_shader.h"
#include "platform/posix/heap_control.h"

namespace yub {
namespace {

bool ReadsSoundly(std::span<const std::byte> image) {
    ElfContainer reader(ElfContainer::Form::Reader);
    if (!reader.AllocBuckets() || reader.Parse(image) != HwlStatus::Ok) {
        return true;
    }
    for (uint32_t stage = 0; stage < kPipelineStageCount; ++stage) {
        ShaderDesc desc;
        if (Succeeded(PipelineBlob::LoadShaderDesc(desc, reader, stage)) &&
            desc.signatures.size() != uint64_t{desc.inputCount} + desc.outputCount + desc.patchConstantCount) {
            return false;
        }
        IlHolder il;
        PipelineBlob::LoadHwlIl(il, reader, stage);
        for (auto generation : {HwlDescriptorLayout::Generation::A, HwlDescriptorLayout::Generation::B}) {
            HwlDescriptorLayout layout(generation, nullptr);
            if (layout.Load(reader, stage) == HwlStatus::Ok &&
                layout.GsExtraElements().empty() == (stage == HwlDescriptorLayout::kGeometryStage)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace
}  // namespace yub

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t blocks = yub::platform::TakeHeapCensus().liveBlocks;
    if (!yub::ReadsSoundly(std::as_bytes(std::span(data, size))) ||
        yub::platform::TakeHeapCensus().liveBlocks != blocks) {
        std::abort();
    }
    return 0;
}
