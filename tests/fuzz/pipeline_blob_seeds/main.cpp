// Writes the first inputs of the pipeline-blob fuzzer into the folder that its argument names: blobs with the
// sections of a shader and of the hardware layouts of a root signature.

#include <filesystem>
#include <fstream>

#include "driver/pipeline/blob/elf_container.h"
#include "driver/pipeline/blob/pipeline_blob.h"
#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/pipeline_shader.h"
#include "tools/dxbc/assembler.h"

namespace yub {
namespace {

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
    std::vector<std::byte> image(writer.GetImageSize());
    return writer.WriteImage(image) &&
           std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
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
}
