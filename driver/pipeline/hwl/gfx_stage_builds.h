#pragma once

// The compiled stages of a graphics pipeline before their code goes into shader memory: one object per stage, which
// compiles the stage and writes the register packets that start its waves. The pixel stage's object is HwlPsRecord.

#include <array>
#include <cstdint>
#include <span>

#include "compiler/include/compile_output.h"
#include "compiler/include/shader_stage.h"
#include "driver/core/heap.h"
#include "driver/core/hwl_status.h"
#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/hwl/compile_job.h"

namespace yub {

class HwlDescriptorLayout;
class HwlGpuDevice;
struct HwlGpuConfig;
struct HwlShaderSettings;
struct IlHolder;
struct StreamOutTable;

// What a stage is compiled from, and for which hardware stage.
struct HwlStageSetup {
    const IlHolder* il = nullptr;
    const HwlDescriptorLayout* layout = nullptr;
    // Written into the stage's compile when the stage may write stream output.
    const StreamOutTable* streamOut = nullptr;
    sc::HwStage hwStage = sc::HwStage::Vertex;
    // The stage after it reads the primitive id.
    bool primitiveIdFlag = false;
    // Of the hull and domain stages: a geometry stage follows the domain stage.
    bool geometryFollows = false;
};

// The first program resource word of a compiled program, of compute as of the graphics stages; the vertex kinds add
// the count of input components.
uint32_t ProgramResourceWord(const sc::ScProgram& program, const HwlShaderSettings* settings);

// The registers of a hardware stage.
const packets::StageRegisters& RegistersOf(sc::HwStage stage);
// Writes the program-address packets of a stage: 3 dwords, or 6 on chips that take bits 40 to 47 as well.
uint32_t WriteStageProgramAddress(const HwlGpuConfig& config, uint32_t* out, sc::HwStage stage, uint64_t address);
// The packets that WriteStageProgramAddress wrote, for code that moved from one base to another. Their dwords.
uint32_t RebaseStageProgramAddress(const HwlGpuConfig& config, uint32_t* packets, uint64_t oldBase, uint64_t newBase);
bool HasHighAddressPackets(const HwlGpuConfig& config);

// What every stage object keeps of its compile.
class HwlStageBuild {
public:
    explicit HwlStageBuild(HwlGpuDevice& device) : device_(device) {}
    virtual ~HwlStageBuild();
    HwlStageBuild(const HwlStageBuild&) = delete;
    HwlStageBuild& operator=(const HwlStageBuild&) = delete;

    bool Empty() const { return job_ == nullptr; }
    std::span<const std::byte> Code() const;
    std::span<const std::byte> ConstantData() const;
    // Of the compiled program; zero for an empty object.
    uint32_t VectorRegisters() const;
    uint32_t ScalarRegisters() const;
    uint32_t ScratchWords() const;
    bool UsesPrimitiveId() const;
    // The output record; null for an empty object.
    const sc::ScCompileOutput* Output() const;
    // Frees the code and data buffers and the output record.
    virtual void Release();
    sc::HwStage HwStage() const { return hwStage_; }

protected:
    // Compiles the stage. An empty setup leaves the object empty; a stage that did not translate or compile fails.
    HwlStatus CompileStage(const HwlStageSetup& setup, uint32_t tessellationMode, bool tessellationStage);
    // Compiles the job that CompileStage prepared; a failed compile leaves the object empty, as does an empty one.
    HwlStatus CompileJob();
    // The device's tessellation mode, 0 without shader settings.
    uint32_t TessellationMode() const;
    // The program's first resource word (its register counts and float mode); 0 without a job.
    uint32_t ResourceWord() const;

    HwlGpuDevice& device_;
    sc::HwStage hwStage_ = sc::HwStage::Vertex;
    UniquePtr<HwlCompileJob> job_;
};

// A vertex shader: on the vertex stage before the rasteriser, on the export stage before a geometry shader, or on
// the local stage before a hull shader.
class HwlVsBuild : public HwlStageBuild {
public:
    using HwlStageBuild::HwlStageBuild;
    HwlStatus Build(const HwlStageSetup& setup);
    // {program word 1, program word 2, local program word 2, limit word, output configuration, clip control,
    // position format, stream-output configuration}. `ldsUnits` is the local data of the hull shader's groups.
    std::array<uint32_t, 8> RegisterWords(uint32_t ldsUnits) const;
    uint32_t* EmitPackets(uint32_t ldsUnits, uint32_t* out) const;
    const sc::ScVertexOutput* VertexOutput() const;
    // The stream-output configuration word's enabled streams, of a stage before the rasteriser.
    bool WritesStreamOut() const;
    // Of the ring to the geometry stage; 0 on the vertex stage.
    uint32_t RingItemSize() const;
};

// A domain shader: on the vertex stage, or on the export stage before a geometry shader.
class HwlDsBuild : public HwlVsBuild {
public:
    using HwlVsBuild::HwlVsBuild;
    HwlStatus Build(const HwlStageSetup& setup);
    // {program word 1, program word 2, limit word, output configuration, clip control, position format,
    // stream-output configuration}.
    std::array<uint32_t, 7> RegisterWords() const;
    uint32_t* EmitPackets(uint32_t* out) const;
};

class HwlHsBuild : public HwlStageBuild {
public:
    using HwlStageBuild::HwlStageBuild;
    HwlStatus Build(const HwlStageSetup& setup);
    std::array<uint32_t, 2> RegisterWords() const;
    const sc::ScHullOutput* HullOutput() const;
};

// A geometry shader and the copy shader that the compiler makes for it, which runs on the vertex stage.
class HwlGsBuild : public HwlStageBuild {
public:
    explicit HwlGsBuild(HwlGpuDevice& device);
    ~HwlGsBuild() override;
    HwlStatus Build(const HwlStageSetup& setup);
    // Frees the copy shader's code too.
    void Release() override;
    std::array<uint32_t, 16> RegisterWords() const;
    // Sixteen single-register packets, 48 dwords.
    uint32_t* EmitPackets(uint32_t* out) const;
    std::span<const std::byte> CopyCode() const;
    const sc::ScGeometryOutput* GeometryOutput() const;
    bool WritesStreamOut() const;
    // The geometry shader's outputs, which the copy shader writes for the pixel shader.
    std::span<const sc::ScOutputSlot> Outputs() const;

private:
    // The same word of the copy program.
    uint32_t CopyResourceWord() const;
};

// The GS mode word for a number of output vertices.
uint32_t GeometryModeWord(uint32_t maxOutputVertices);
// The geometry stage's program addresses: the shader's and the copy shader's. 6 or 12 dwords.
uint32_t EmitGsProgramAddress(const HwlGpuConfig& config, uint32_t* out, uint64_t gsAddress, uint64_t copyAddress);

}  // namespace yub
