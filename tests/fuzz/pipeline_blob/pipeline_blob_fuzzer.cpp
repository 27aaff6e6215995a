// Whatever the bytes, reading them as a pipeline-state blob either refuses them or yields sections and records that
// agree with what they say of themselves, and nothing is read outside the input or left allocated.

#include <cstdlib>

#include "driver/hwl/packets/command_packets.h"
#include "driver/pipeline/blob/elf_container.h"
#include "driver/pipeline/blob/pipeline_blob.h"
#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/hwl/gfx_pso.h"
#include "driver/pipeline/hwl/gfx_shader_states.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/pipeline_shader.h"
#include "platform/heap_control.h"

namespace yub {
namespace {

// GPU memory in host memory, counted so that what a refused load allocated is seen to go again.
struct HostMemory {
    // The lambdas capture nothing and reach the counter through the context pointer, which is this
    // object, so it must stay in place and outlive the device that holds the callbacks.
    HwlClientCallbacks Callbacks() {
        return {.alloc = [](void* context, const HwlAllocRequest& request) -> HwlAllocation* {
                    auto* allocation = new HwlAllocation{};
                    // The GPU address is the host pointer itself, which lets map hand it straight
                    // back and free turn it into the array to delete.
                    allocation->gpuAddress = reinterpret_cast<uintptr_t>(new std::byte[request.size]{});
                    ++static_cast<HostMemory*>(context)->live;
                    return allocation;
                },
                .free =
                    [](void* context, HwlAllocation* allocation) {
                        delete[] reinterpret_cast<std::byte*>(allocation->gpuAddress);
                        delete allocation;
                        --static_cast<HostMemory*>(context)->live;
                    },
                .map = [](void*, HwlAllocation* allocation) -> void* {
                    return reinterpret_cast<void*>(allocation->gpuAddress);
                },
                .unmap = [](void*, HwlAllocation*) {},
                .context = this};
    }
    int live = 0;
};

// A loaded graphics pipeline has an image of whole register packets whose code addresses lie in its shader memory.
bool LoadsGraphicsSoundly(const ElfContainer& reader) {
    HostMemory memory;
    bool sound = true;
    {
        // The inner scope destroys the pipeline and then the device before the live count is read
        // below, so whatever they still hold by then counts as a leak.
        HwlGpuDevice device;
        device.SetCallbacks(memory.Callbacks());
        const std::array<const HwlDescriptorLayout*, kGfxStageCount> layouts{};
        UniquePtr<HwlGfxPso> pso = HwlGfxPso::CreateFromBlob(device, reader, layouts);
        // A null pipeline is a refused blob, which is sound as long as nothing it allocated stays
        // live.
        if (pso) {
            const HwlGfxShaderStates& states = *pso->GetShaderStates();
            const std::span<const uint32_t> image = pso->Image();
            size_t at = 0;
            // Each step adds the length that the packet's header gives, so a last packet that
            // claims too much overshoots: lengths 3 and 3 in an image of 5 words end at 6, which
            // fails the equality below.
            while (at < image.size()) {
                at += packets::PacketDwords(image[at]);
            }
            const uint64_t vertex = states.MemoryAddress() + states.OffsetOf(HwlGfxShaderStates::Slot::Vertex);
            // The register word holds the low 32 bits of the address shifted right by 8, so
            // 0x12345600 is expected as 0x123456.
            sound = at == image.size() && states.Memory() &&
                    image[pso->RebaseIndex() + 2] == static_cast<uint32_t>(vertex >> 8);
        }
    }
    return sound && memory.live == 0;
}

bool ReadsSoundly(std::span<const std::byte> image) {
    ElfContainer reader(ElfContainer::Form::Reader);
    if (!reader.AllocBuckets() || reader.Parse(image) != HwlStatus::Ok) {
        return true;
    }
    if (!LoadsGraphicsSoundly(reader)) {
        return false;
    }
    for (uint32_t stage = 0; stage < kPipelineStageCount; ++stage) {
        ShaderDesc desc;
        // Widening the first count makes the whole sum 64-bit: 0xFFFFFFFF plus 2 stays 0x100000001
        // and cannot wrap to match a small signature list.
        if (Succeeded(PipelineBlob::LoadShaderDesc(desc, reader, stage)) &&
            desc.signatures.size() != uint64_t{desc.inputCount} + desc.outputCount + desc.patchConstantCount) {
            return false;
        }
        IlHolder il;
        // The result is ignored, since this load is run only for its reads and for what it
        // allocates.
        PipelineBlob::LoadHwlIl(il, reader, stage);
        for (auto generation : {HwlDescriptorLayout::Generation::A, HwlDescriptorLayout::Generation::B}) {
            HwlDescriptorLayout layout(generation, nullptr);
            // The equality is true for the wrong cases: a geometry stage without extra elements,
            // or another stage that has some.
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
    // The count is taken again only after ReadsSoundly has returned and its locals are gone.
    const size_t blocks = yub::platform::TakeHeapCensus().liveBlocks;
    if (!yub::ReadsSoundly(std::as_bytes(std::span(data, size))) ||
        yub::platform::TakeHeapCensus().liveBlocks != blocks) {
        std::abort();
    }
    return 0;
}
