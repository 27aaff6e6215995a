/*
 * Turns the shaders of a graphics pipeline into compiled programs and writes the register packets
 * that start them. CompileStage readies a job for one hardware stage, a compiler pool then
 * compiles it, and job_ holds the result from then on. Register words, code spans and sizes are
 * read from that job, so they come out empty or zero when the stage is absent, failed to compile
 * or was released. Vertex and domain stages share their word layout, and the geometry stage also
 * owns the code of a copy shader that runs on the hardware vertex stage. Free functions at both
 * ends write and move program addresses.
 */
#include "driver/pipeline/hwl/gfx_stage_builds.h"

#include "compiler/include/compile_output.h"
#include "compiler/include/hw/program_words.h"
#include "driver/pipeline/hwl/compile_job.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/register_writer.h"
#include "driver/pipeline/il_holder.h"
#include "driver/pipeline/pipeline_shader.h"
#include "driver/pipeline/states/fixed_function.h"
#include "support/bits.h"

namespace yub {
namespace {

using namespace sc::resource_word;

constexpr uint32_t kScalarCountWithReserve = 94;
constexpr uint32_t kLimitWordValue = 0xFFFF;
constexpr BitField<24, 2> kInputComponents{};
// The local stage's second program word carries the local data of the hull shader's groups.
constexpr BitField<7, 9> kLocalLdsUnits{};
// The stream-output configuration word enables one stream per bit.
constexpr uint32_t kStreamEnables = 0xF;

// These are values of the tessellationMode setting. CompileStage compares for equality, so mode 1
// sets one flag, mode 2 the other, and mode 0 leaves both clear.
constexpr uint32_t kTessellationOffChip = 1;
constexpr uint32_t kTessellationDynamic = 2;

// The hull, geometry and pixel hardware stages settle the shader kind by themselves. Local, export
// and vertex can run either a vertex or a domain shader, so there the caller's flag decides.
sc::ShaderStage CompiledStage(sc::HwStage hwStage, bool tessellationStage) {
    switch (hwStage) {
    case sc::HwStage::Hull: return sc::ShaderStage::Hull;
    case sc::HwStage::Geometry: return sc::ShaderStage::Geometry;
    case sc::HwStage::Pixel: return sc::ShaderStage::Pixel;
    default: return tessellationStage ? sc::ShaderStage::Domain : sc::ShaderStage::Vertex;
    }
}

// The stream output of a stage, in the form that the compile takes.
struct SoDeclarationCopy {
    // `valid` stays false both for a null table and when the reservation fails; CompileStage tells
    // the two apart by looking at the table pointer. The space is reserved up front, which is why
    // the results of PushBack are ignored.
    explicit SoDeclarationCopy(const StreamOutTable* table) {
        if (!table || !entries.Reserve(table->entries.size())) {
            return;
        }
        for (const StreamOutTable::Entry& entry : table->entries) {
            (void)entries.PushBack({.stream = entry.stream,
                                    .outputSlot = entry.outputSlot,
                                    .dwordCount = entry.componentCount,
                                    .registerIndex = entry.registerIndex,
                                    .mask = entry.mask});
        }
        // Set after the loop, so that the declaration takes the filled entry list.
        declaration = {.entries = entries, .rasterizedStream = table->rasterizedStream, .strides = table->strides};
        valid = true;
    }

    HeapVector<SoDeclaration::Entry> entries;
    SoDeclaration declaration;
    bool valid = false;
};

// Context and shader registers need different packets. The register number picks between them:
// from kContextRegBase upwards it is a context register.
uint32_t* Single(RegisterWriter& w, uint32_t reg, uint32_t value) {
    if (reg >= packets::kContextRegBase) {
        w.Context(reg, {value});
    } else {
        w.Shader(reg, {value});
    }
    return w.Position();
}

}  // namespace

// Serves stage programs and the geometry copy program alike. The register fields hold granules
// less one, not plain counts. With the reserve setting on, the scalar count is 94 whatever the
// program itself uses.
uint32_t ProgramResourceWord(const sc::ScProgram& program, const HwlShaderSettings* settings) {
    const uint32_t vectors = program.totalVectorRegisters;
    const uint32_t scalars =
        settings && settings->reserveScalarRegisters ? kScalarCountWithReserve : program.totalScalarRegisters;
    return kVgprGranulesLessOne(VgprGranulesLessOne(vectors)) | kSgprGranulesLessOne(SgprGranulesLessOne(scalars)) |
           kFloatMode(program.floatMode) | kClampNanToZero(true) | kIeeeMode(program.ieeeMode);
}

const packets::StageRegisters& RegistersOf(sc::HwStage stage) {
    switch (stage) {
    case sc::HwStage::Local: return packets::kLocalStage;
    case sc::HwStage::Hull: return packets::kHullStage;
    case sc::HwStage::Export: return packets::kExportStage;
    case sc::HwStage::Geometry: return packets::kGeometryStage;
    case sc::HwStage::Pixel: return packets::kPixelStage;
    default: return packets::kVertexStage;
    }
}

// Both conditions must hold. The writing and the rebasing of addresses ask this same question, so
// that they agree on how many packets there are.
bool HasHighAddressPackets(const HwlGpuConfig& config) {
    return config.gen120OrLater && config.highAddressPackets;
}

// Writes the low word, then the high word to the next register where the GPU takes one. Returns
// the dwords written, which is also how far RebaseStageProgramAddress steps over the same packets.
uint32_t WriteStageProgramAddress(const HwlGpuConfig& config, uint32_t* out, sc::HwStage stage, uint64_t address) {
    const uint32_t reg = RegistersOf(stage).programAddress;
    RegisterWriter w(out);
    w.Shader(reg, {packets::ProgramAddressLow(address)});
    if (HasHighAddressPackets(config)) {
        w.Shader(reg + 1, {packets::ProgramAddressHigh(address)});
    }
    return static_cast<uint32_t>(w.Position() - out);
}

// Patches packets in place, and expects them exactly as WriteStageProgramAddress lays them out:
// the low word's packet, directly followed by the high word's packet if there is one. `config`
// must give the same answer as when they were written.
uint32_t RebaseStageProgramAddress(const HwlGpuConfig& config, uint32_t* words, uint64_t oldBase, uint64_t newBase) {
    // Each word of the address is the value of a one-register packet.
    constexpr uint32_t kValue = packets::kRegisterPacketDwords - 1;
    const bool high = HasHighAddressPackets(config);
    uint32_t& low = words[kValue];
    uint32_t* highWord = high ? &words[packets::kRegisterPacketDwords + kValue] : nullptr;
    // The program keeps its offset from the base: with the old base 0x10000 and the new one
    // 0x8000, a program at 0x10400 moves to 0x8400. Unsigned arithmetic wraps, so a new base below
    // the old one works too.
    const uint64_t moved = packets::ProgramAddress(low, highWord ? *highWord : 0) - oldBase + newBase;
    low = packets::ProgramAddressLow(moved);
    if (highWord) {
        *highWord = packets::ProgramAddressHigh(moved);
    }
    return (high ? 2 : 1) * packets::kRegisterPacketDwords;
}

HwlStageBuild::~HwlStageBuild() = default;

// Drops the job with everything read from it. Spans and pointers handed out earlier by the
// accessors must not be used afterwards.
void HwlStageBuild::Release() {
    job_.reset();
}

std::span<const std::byte> HwlStageBuild::Code() const {
    return job_ ? job_->Code() : std::span<const std::byte>{};
}

std::span<const std::byte> HwlStageBuild::ConstantData() const {
    return job_ ? job_->ConstantData() : std::span<const std::byte>{};
}

const sc::ScCompileOutput* HwlStageBuild::Output() const {
    return job_ ? &job_->output : nullptr;
}

uint32_t HwlStageBuild::VectorRegisters() const {
    return job_ ? job_->output.totalVectorRegisters : 0;
}

uint32_t HwlStageBuild::ScalarRegisters() const {
    return job_ ? job_->output.totalScalarRegisters : 0;
}

uint32_t HwlStageBuild::ScratchWords() const {
    return job_ ? job_->output.scratchWords : 0;
}

bool HwlStageBuild::UsesPrimitiveId() const {
    return job_ && job_->output.usesPrimitiveId;
}

uint32_t HwlStageBuild::ResourceWord() const {
    return job_ ? ProgramResourceWord(job_->output, device_.ShaderSettings()) : 0;
}

// Readies the job without compiling it; CompileJob or HwlGsBuild::Build does that next. A stage
// without IL returns Ok and gets no job, which is how the later steps recognise an absent stage.
HwlStatus HwlStageBuild::CompileStage(const HwlStageSetup& setup, uint32_t tessellationMode, bool tessellationStage) {
    hwStage_ = setup.hwStage;
    if (!setup.il) {
        return HwlStatus::Ok;
    }
    // IL that is there but did not succeed is an error, unlike IL that is absent.
    if (!setup.il->succeeded) {
        return HwlStatus::CompileFailed;
    }
    UniquePtr<HwlCompileJob> job = New<HwlCompileJob>();
    if (!job) {
        return HwlStatus::OutOfMemory;
    }
    ShaderCompilerPool& pool = device_.CompilerPool();
    YUB_RETURN_STATUS(pool.PrepareCompile({.il = setup.il, .layout = setup.layout}, *job));
    // The null-wave workaround keeps the tessellator from culling a patch and has the domain stage drop its points
    // at the rasteriser; a geometry stage would take their primitives, undefined words and all, and stream them out.
    // So where one follows, the tessellator culls, in the hull and the domain compile alike.
    if (setup.geometryFollows) {
        job->input.options.Set(sc::SCOption_PERIN_SPI_NULL_WAVE_WORKAROUND_BUG335260, false);
    }
    sc::ScClientHwInfo& hw = job->hwInfo;
    hw.stage = setup.hwStage;
    job->output.stage = CompiledStage(setup.hwStage, tessellationStage);
    hw.flags.Set(sc::ShaderFlag::PrimitiveId, setup.primitiveIdFlag);
    // Hull and domain shaders must agree on where the tessellation data goes, so both take their
    // flags from the same mode. At most one of the two flags ends up set.
    if (tessellationStage || setup.hwStage == sc::HwStage::Hull) {
        hw.flags.Clear(sc::ShaderFlag::FetchBefore16BitInterpolation);
        hw.flags.Set(sc::ShaderFlag::DynamicOffChipTessellation, tessellationMode == kTessellationDynamic);
        hw.flags.Set(sc::ShaderFlag::OffChipTessellation, tessellationMode == kTessellationOffChip);
    }
    // Stream output is taken up by the hardware vertex and geometry stages alone. A domain shader
    // placed on the vertex stage counts as well, while one on the export stage gets no
    // declaration.
    const bool streamOut = setup.hwStage == sc::HwStage::Vertex || setup.hwStage == sc::HwStage::Geometry;
    SoDeclarationCopy declaration(streamOut ? setup.streamOut : nullptr);
    // An invalid copy of an existing table means that its memory could not be had. Going on would
    // compile the shader as if it had no stream output.
    if (streamOut && setup.streamOut && !declaration.valid) {
        return HwlStatus::OutOfMemory;
    }
    WriteSoDeclaration(declaration.valid ? &declaration.declaration : nullptr, hw);
    // The member is set last, so a failure in any step above leaves it as it was.
    job_ = std::move(job);
    return HwlStatus::Ok;
}

// Does nothing for an absent stage. A failed compile drops the job, so the accessors do not show
// half-made output.
HwlStatus HwlStageBuild::CompileJob() {
    if (!job_) {
        return HwlStatus::Ok;
    }
    const HwlStatus compiled = device_.CompilerPool().CompileShader(*job_);
    if (compiled != HwlStatus::Ok) {
        job_.reset();
    }
    return compiled;
}

uint32_t HwlStageBuild::TessellationMode() const {
    const HwlShaderSettings* settings = device_.ShaderSettings();
    return settings ? settings->tessellationMode : 0;
}

// Vertex kinds

HwlStatus HwlVsBuild::Build(const HwlStageSetup& setup) {
    YUB_RETURN_STATUS(CompileStage(setup, TessellationMode(), false));
    return CompileJob();
}

HwlStatus HwlDsBuild::Build(const HwlStageSetup& setup) {
    // The `true` marks a tessellation stage: it makes CompileStage choose the domain shader kind
    // and set the tessellation flags.
    YUB_RETURN_STATUS(CompileStage(setup, TessellationMode(), true));
    return CompileJob();
}

const sc::ScVertexOutput* HwlVsBuild::VertexOutput() const {
    return job_ ? &job_->output.vertex : nullptr;
}

// Each of the low four bits stands for a stream, so a word ending in 0x4 means that stream 2 is
// written. Bits above them do not count.
bool HwlVsBuild::WritesStreamOut() const {
    return job_ && (job_->output.vertex.streamOutConfigWord & kStreamEnables) != 0;
}

// On the hardware vertex stage the answer is zero, since no later shader stage reads the output
// through a ring.
uint32_t HwlVsBuild::RingItemSize() const {
    return job_ && hwStage_ != sc::HwStage::Vertex ? job_->output.vertex.ringItemSize : 0;
}

// Words 1 and 2 are two forms of the same program word, without and with the local data size.
// EmitPackets writes one of them, and HwlDsBuild leaves out the second, so a change of order here
// must be followed in both.
std::array<uint32_t, 8> HwlVsBuild::RegisterWords(uint32_t ldsUnits) const {
    if (!job_) {
        return {};
    }
    const sc::ScCompileOutput& o = job_->output;
    const uint32_t word1 = ResourceWord() | kInputComponents(o.vertex.inputComponentCount);
    return {word1,
            o.programWord,
            kLocalLdsUnits.With(o.programWord, ldsUnits),
            kLimitWordValue,
            o.vertex.outputConfigWord,
            o.vertex.clipControlWord,
            o.vertex.positionFormatWord,
            o.vertex.streamOutConfigWord};
}

uint32_t* HwlVsBuild::EmitPackets(uint32_t ldsUnits, uint32_t* out) const {
    const std::array<uint32_t, 8> words = RegisterWords(ldsUnits);
    const packets::StageRegisters& regs = RegistersOf(hwStage_);
    const bool local = hwStage_ == sc::HwStage::Local;
    RegisterWriter w(out);
    w.Shader(regs.programWords, {words[0]});
    w.Shader(regs.programWords + 1, {local ? words[2] : words[1]});
    if (device_.Config().gen120OrLater) {
        w.Shader(regs.limitWord, {words[3]});
    }
    // These context registers belong to the stage that feeds the rasteriser. When this shader runs
    // as local or export they are left alone; with a geometry stage, HwlGsBuild::EmitPackets
    // writes them from its copy shader.
    if (hwStage_ == sc::HwStage::Vertex) {
        w.Context(packets::kVertexOutputConfig, {words[4]});
        w.Context(packets::kClipControl, {words[5]});
        w.Context(packets::kVertexPositionFormat, {words[6]});
        w.Context(packets::kStreamOutConfig, {words[7]});
    }
    return w.Position();
}

// Leaves out word 2, the local stage's form, so the zero passed as its size goes nowhere. All
// later words move down by one: the limit word is number 3 there and number 2 here.
std::array<uint32_t, 7> HwlDsBuild::RegisterWords() const {
    const std::array<uint32_t, 8> words = HwlVsBuild::RegisterWords(0);
    return {words[0], words[1], words[3], words[4], words[5], words[6], words[7]};
}

uint32_t* HwlDsBuild::EmitPackets(uint32_t* out) const {
    const std::array<uint32_t, 7> words = RegisterWords();
    const packets::StageRegisters& regs = RegistersOf(hwStage_);
    RegisterWriter w(out);
    // Both program words go out in one Shader call, where HwlVsBuild::EmitPackets makes two.
    w.Shader(regs.programWords, {words[0], words[1]});
    if (device_.Config().gen120OrLater) {
        w.Shader(regs.limitWord, {words[2]});
    }
    if (hwStage_ == sc::HwStage::Vertex) {
        w.Context(packets::kVertexOutputConfig, {words[3]});
        w.Context(packets::kClipControl, {words[4]});
        w.Context(packets::kVertexPositionFormat, {words[5]});
        w.Context(packets::kStreamOutConfig, {words[6]});
    }
    return w.Position();
}

// Hull

HwlStatus HwlHsBuild::Build(const HwlStageSetup& setup) {
    // Works on a copy so that the hardware stage is hull whatever the caller's setup says.
    HwlStageSetup hull = setup;
    hull.hwStage = sc::HwStage::Hull;
    YUB_RETURN_STATUS(CompileStage(hull, TessellationMode(), true));
    return CompileJob();
}

std::array<uint32_t, 2> HwlHsBuild::RegisterWords() const {
    return {ResourceWord(), job_ ? job_->output.programWord : 0};
}

const sc::ScHullOutput* HwlHsBuild::HullOutput() const {
    return job_ ? &job_->output.hull : nullptr;
}

// Geometry

HwlGsBuild::HwlGsBuild(HwlGpuDevice& device) : HwlStageBuild(device) {}

// The copy shader's code has to be freed while the job that points to it still exists; the base
// destructor would drop the job alone.
HwlGsBuild::~HwlGsBuild() {
    HwlGsBuild::Release();
}

void HwlGsBuild::Release() {
    if (job_) {
        DrvHeapFree(job_->output.geometry.copyShader.code);
        // Cleared at once, so that nothing can free the same block again.
        job_->output.geometry.copyShader.code = nullptr;
    }
    HwlStageBuild::Release();
}

HwlStatus HwlGsBuild::Build(const HwlStageSetup& setup) {
    HwlStageSetup geometry = setup;
    geometry.hwStage = sc::HwStage::Geometry;
    YUB_RETURN_STATUS(CompileStage(geometry, 0, false));
    if (!job_) {
        return HwlStatus::Ok;
    }
    // The copy shader's code lands in the copy program's own descriptor, which the job does not free.
    sc::ScBufferDescriptor copyCode;
    // The descriptor lives on this function's stack, so the job may point to it during the compile
    // only. The pointer is cleared again below, before the function can return.
    job_->output.geometry.copyShader.codeDescriptor = &copyCode;
    const HwlStatus compiled = device_.CompilerPool().CompileShader(*job_);
    job_->output.geometry.copyShader.codeDescriptor = nullptr;
    job_->output.geometry.copyShader.code = copyCode.data;
    job_->output.geometry.copyShader.codeSize = copyCode.size;
    // The compiler may have delivered copy code even though the compile failed. It is freed here
    // by hand, because resetting the job does not go through Release.
    if (compiled != HwlStatus::Ok) {
        DrvHeapFree(copyCode.data);
        job_.reset();
    }
    return compiled;
}

std::span<const std::byte> HwlGsBuild::CopyCode() const {
    if (!job_) {
        return {};
    }
    const sc::ScCopyShader& copy = job_->output.geometry.copyShader;
    return {static_cast<const std::byte*>(copy.code), copy.codeSize};
}

const sc::ScGeometryOutput* HwlGsBuild::GeometryOutput() const {
    return job_ ? &job_->output.geometry : nullptr;
}

// Looks at the compiled word. The word from RegisterWords would not do, as that one has all four
// stream bits set.
bool HwlGsBuild::WritesStreamOut() const {
    return job_ && (job_->output.geometry.copyShader.vertex.streamOutConfigWord & kStreamEnables) != 0;
}

std::span<const sc::ScOutputSlot> HwlGsBuild::Outputs() const {
    return job_ ? job_->output.geometry.outputs.Rows() : std::span<const sc::ScOutputSlot>{};
}

uint32_t HwlGsBuild::CopyResourceWord() const {
    return job_ ? ProgramResourceWord(job_->output.geometry.copyShader, device_.ShaderSettings()) : 0;
}

// A smaller vertex limit gives a higher code: 128 gives 3, 129 and 256 give 2, 512 gives 1, and
// 513 or more gives 0.
uint32_t GeometryModeWord(uint32_t maxOutputVertices) {
    const uint32_t code = maxOutputVertices <= 128   ? 3
                          : maxOutputVertices <= 256 ? 2
                          : maxOutputVertices <= 512 ? 1
                                                     : 0;
    return packets::kGeometryOutputVerticesCode.With(packets::kGeometryModePlain, code);
}

// The order must match kRegisters in EmitPackets entry by entry. Resource and program words
// alternate between the geometry program and its copy program. Without a job all words are zero.
std::array<uint32_t, 16> HwlGsBuild::RegisterWords() const {
    if (!job_) {
        return {};
    }
    const sc::ScGeometryOutput& g = job_->output.geometry;
    const sc::ScVertexOutput& copy = g.copyShader.vertex;
    return {g.maxOutputVertices,      g.outputPrimitiveWord,
            g.instanceCountWord,      GeometryModeWord(g.maxOutputVertices),
            g.streamItemSizes[0],     g.streamItemSizes[1],
            g.streamItemSizes[2],     g.streamItemSizes[3],
            copy.outputConfigWord,    copy.clipControlWord,
            copy.positionFormatWord,  copy.streamOutConfigWord | kStreamEnables,
            ResourceWord(),           CopyResourceWord(),
            job_->output.programWord, g.copyShader.programWord};
}

uint32_t* HwlGsBuild::EmitPackets(uint32_t* out) const {
    const std::array<uint32_t, 16> words = RegisterWords();
    static constexpr uint32_t kRegisters[16] = {packets::kGeometryMaxVertices,
                                                packets::kGeometryOutputPrimitive,
                                                packets::kGeometryInstances,
                                                packets::kGeometryMode,
                                                packets::kGeometryStreamItemSizes,
                                                packets::kGeometryStreamItemSizes + 1,
                                                packets::kGeometryStreamItemSizes + 2,
                                                packets::kGeometryStreamItemSizes + 3,
                                                packets::kVertexOutputConfig,
                                                packets::kClipControl,
                                                packets::kVertexPositionFormat,
                                                packets::kStreamOutConfig,
                                                packets::kGeometryStage.programWords,
                                                packets::kVertexStage.programWords,
                                                packets::kGeometryStage.programWords + 1,
                                                packets::kVertexStage.programWords + 1};
    RegisterWriter w(out);
    // Every register gets its own write, and Single sorts out context from shader registers, so
    // the table may mix the two kinds.
    for (uint32_t i = 0; i < words.size(); ++i) {
        Single(w, kRegisters[i], words[i]);
    }
    return w.Position();
}

// Both low words come first, then both high words. With high addresses, a stage's two packets are
// therefore not adjacent, and RebaseStageProgramAddress, which expects them to be, does not fit
// this layout.
uint32_t EmitGsProgramAddress(const HwlGpuConfig& config, uint32_t* out, uint64_t gsAddress, uint64_t copyAddress) {
    RegisterWriter w(out);
    w.Shader(packets::kGeometryStage.programAddress, {packets::ProgramAddressLow(gsAddress)});
    w.Shader(packets::kVertexStage.programAddress, {packets::ProgramAddressLow(copyAddress)});
    if (HasHighAddressPackets(config)) {
        w.Shader(packets::kGeometryStage.programAddress + 1, {packets::ProgramAddressHigh(gsAddress)});
        w.Shader(packets::kVertexStage.programAddress + 1, {packets::ProgramAddressHigh(copyAddress)});
    }
    return static_cast<uint32_t>(w.Position() - out);
}

}  // namespace yub
