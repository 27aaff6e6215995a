// Writes the first inputs of the pipeline-blob fuzzer into the folder that its argument names: blobs with the
// sections of a shader and of the hardware layouts of a root signature, and one with the sections of a graphics
// pipeline.

#include <filesystem>
#include <fstream>

#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/blob/elf_container.h"
#include "driver/pipeline/blob/pipeline_blob.h"
#include "driver/pipeline/blob/section_bytes.h"
#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/hwl/register_writer.h"
#include "driver/pipeline/pipeline_shader.h"
#include "tools/dxbc/assembler.h"

namespace yub {
namespace {

bool WriteImage(ElfContainer& writer, const std::filesystem::path& path) {
    std::vector<std::byte> image(writer.GetImageSize());
    return writer.WriteImage(image) &&
           std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
}

bool WriteSeed(const std::filesystem::path& path, uint32_t stage) {
    ElfContainer writer(ElfContainer::Form::Writer);
    ShaderDesc desc;
    desc.stage = static_cast<PipelineStage>(stage);
    const std::vector<uint32_t> code = dxbc::Assemble("cs_5_0; dcl_uav_raw u0; store_raw u0.x, l(0), l(42); ret");
    if (!desc.code.Append(code) || !desc.signatures.Resize(3)) {
        return false;
    }
    desc.inputCount = 2;
    desc.outputCount = 1;
    IlHolder il;
    il.succeeded = true;
    const uint32_t tokens[] = {1, 2, 3, 4};
    const LayoutParam ranges[] = {{.kind = LayoutKind::Srv, .slot = 0, .count = 4, .sizeDwords = 8, .extra = 3}};
    std::vector<LayoutParam> params(8, {.kind = LayoutKind::Cbv, .count = 1, .sizeDwords = 2, .extra = 4});
    params[0] = {.kind = LayoutKind::DescriptorTable, .ranges = ranges, .count = 1, .sizeDwords = 2};
    UniquePtr<HwlDescriptorLayout> layout =
        HwlDescriptorLayout::Create(HwlDescriptorLayout::Generation::B, nullptr, {.params = params, .stage = stage});
    if (!il.program.words.Append(tokens) || !layout || Failed(PipelineBlob::SaveShaderDesc(desc, writer, stage)) ||
        Failed(PipelineBlob::SaveHwlIl(il, writer, stage)) || layout->Save(writer, stage) != HwlStatus::Ok) {
        return false;
    }
    return WriteImage(writer, path);
}

// The sections of GPU 0's graphics pipeline of a vertex and a pixel shader, as a device of no particular chip saves
// them: 256 bytes of code for each stage, its internal table after it, and an image that ends with the address packets
// of both, at address 0.
bool WriteGraphicsSeed(const std::filesystem::path& path) {
    constexpr uint32_t kCodeBytes = 256;
    constexpr uint32_t kTableBytes = 112;
    constexpr uint32_t kPixelOffset = 512;  // The vertex segment, rounded up to 256.
    constexpr uint32_t kMemoryBytes = kPixelOffset + kCodeBytes + kTableBytes;
    constexpr uint32_t kStages = 1u << 5 | 1u << 9;  // Vertex and pixel shader present.
    std::vector<uint32_t> image(64);
    RegisterWriter w(image.data());
    w.Context(packets::kColourChannelMask, {0xF});
    const auto rebaseIndex = static_cast<uint32_t>(w.Position() - image.data());
    w.Shader(packets::kVertexStage.programAddress, {0});
    w.Shader(packets::kPixelStage.programAddress, {0});
    for (const uint32_t table : {packets::kVertexStage.userData + 2, packets::kPixelStage.userData + 2}) {
        w.Shader(table, {0});
        w.Shader(table + 1, {0});
    }
    image.resize(w.Position() - image.data());

    SectionBuilder data;
    data.U32(static_cast<uint32_t>(image.size())).Zeros(20).Zeros(8).U32(3).Zeros(44).Zeros(32).Zeros(8).Zeros(72);
    data.U32(kStages).Zeros(48).U32(rebaseIndex).Zeros(8).U32(1).Zeros(4);
    SectionBuilder imageBytes;
    imageBytes.U32s(image);
    SectionBuilder states;
    states.Zeros(16).U32(kMemoryBytes).U32(0).U32(kPixelOffset).Zeros(12).Zeros(16);
    for (uint32_t segment = 0; segment < 5; ++segment) {
        const bool present = segment < 2;  // Vertex, then pixel.
        states.U32(present ? kCodeBytes : 0).U32(0).U8(0).U8(present ? 1 : 0).Zeros(2);
    }
    states.Zeros(12).U32(kStages);
    const std::vector<std::byte> memory(kMemoryBytes);
    ElfContainer writer(ElfContainer::Form::Writer);
    return data.Ok() && imageBytes.Ok() && states.Ok() &&
           writer.AddSection(".hwlVoGfxPSODataGpu0", data.Data()) == HwlStatus::Ok &&
           writer.AddSection(".hwlVoGfxPSOCmdImgGpu0", imageBytes.Data()) == HwlStatus::Ok &&
           writer.AddSection(".hwlVoGfxPSOShaderStatesDataGpu0", states.Data()) == HwlStatus::Ok &&
           writer.AddSection(".hwlVoGfxPSOShaderMemGpu0", memory) == HwlStatus::Ok && WriteImage(writer, path);
}

}  // namespace
}  // namespace yub

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (uint32_t stage = 0; stage < yub::kPipelineStageCount; ++stage) {
        if (!yub::WriteSeed(folder / ("blob" + std::to_string(stage)), stage)) {
            return 1;
        }
    }
    return yub::WriteGraphicsSeed(folder / "graphics") ? 0 : 1;
}
