#pragma once

#include <array>
#include <cstdint>

#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/pipeline/il_holder.h"
#include "driver/pipeline/object_id.h"
#include "driver/shaderxlate/input_layout.h"
#include "platform/ddi/hresult.h"
#include "platform/ddi/pipeline.h"

namespace yub {

class DescriptorLayout;
class HwlDeviceContext;
struct HwlDeviceSettings;

enum class PipelineStage : uint32_t { Vertex = 0, Pixel = 1, Geometry = 2, Domain = 3, Hull = 4, Compute = 5 };

inline constexpr uint32_t kPipelineStageCount = 6;

// What the runtime gave for one shader, in copies that the stage record owns. An empty array stands for none.
struct ShaderDesc {
    HeapVector<uint32_t> code;
    PipelineStage stage = PipelineStage::Vertex;
    // The root signature that the shader was created with; not owned.
    const DescriptorLayout* layout = nullptr;
    // Input, output and patch-constant entries, one after the other.
    HeapVector<ddi::SignatureEntry> signatures;
    uint32_t inputCount = 0;
    uint32_t outputCount = 0;
    uint32_t patchConstantCount = 0;
    HeapVector<ddi::StreamOutputEntry> streamOutput;
    // In bytes.
    HeapVector<uint32_t> strides;
    uint32_t rasterizedStream = 0;

    uint32_t CodeBytes() const { return static_cast<uint32_t>(code.size() * sizeof(uint32_t)); }
};

// The stream output of a geometry shader, in the form the hardware layer reads.
struct StreamOutTable {
    static constexpr uint32_t kGap = 0xFFFFFFFF;
    // Of an entry's register mask: the register's four components; higher bits are not components.
    static constexpr uint32_t kRegisterComponents = 0xF;

    struct Entry {
        uint32_t stream = 0;
        uint32_t outputSlot = 0;
        uint32_t componentCount = 0;
        uint32_t registerIndex = 0;
        uint32_t mask = 0;
    };

    HeapVector<Entry> entries;
    uint32_t rasterizedStream = 0;
    // In dwords.
    std::array<uint32_t, 4> strides{};
};

// The copies of the runtime's arrays that go into a shader description. Null arguments give nothing.
[[nodiscard]] HResult CopyShaderDescArrays(const uint32_t* code, const ddi::StageSignatures* signatures,
                                           const ddi::StreamOutputShaderDesc* streamOutput,
                                           const ddi::TessellationSignatures* tessellation, ShaderDesc& desc);

// A shader as the device keeps it between its creation and the pipelines made from it. Every stage but the vertex
// shader is translated at once; a vertex shader needs the element layout of its pipeline.
class PipelineShader {
public:
    // Null on failure, with `result` saying why: E_OUTOFMEMORY, or E_FAIL for a shader that does not translate.
    static UniquePtr<PipelineShader> Create(HwlDeviceContext* context, const HwlDeviceSettings& settings,
                                            ShaderDesc&& desc, HResult* result);

    PipelineShader(HwlDeviceContext* context, ShaderDesc&& desc) : context_(context), desc_(std::move(desc)) {}

    // Translates the shader into the holder, with the element layout for a vertex shader. The translator's status.
    static TranslateStatus TranslateDxbc(const ShaderDesc& desc, const HwlDeviceSettings& settings, IlHolder& holder,
                                         InputLayout elementLayout = {});

    HwlDeviceContext* Context() const { return context_; }
    uint32_t Id() const { return id_; }
    const ShaderDesc& Desc() const { return desc_; }
    ShaderDesc& Desc() { return desc_; }
    PipelineStage Stage() const { return desc_.stage; }
    // Null for a vertex shader and for a shader without code.
    const IlHolder* Il() const { return il_.get(); }
    void SetIl(UniquePtr<IlHolder> il) { il_ = std::move(il); }
    const StreamOutTable* StreamOut() const { return streamOut_.get(); }

private:
    HResult BuildIl(const HwlDeviceSettings& settings);
    HResult BuildStreamOutTable();

    HwlDeviceContext* context_;
    uint32_t id_ = NextObjectId();
    ShaderDesc desc_;
    UniquePtr<IlHolder> il_;
    UniquePtr<StreamOutTable> streamOut_;
};

}  // namespace yub
