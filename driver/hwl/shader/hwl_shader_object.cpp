#include "driver/hwl/shader/hwl_shader_object.h"

#include <algorithm>
#include <cstring>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/shader/hwl_compile_context.h"
#include "driver/hwl/shader/hwl_pipeline_stage.h"
#include "driver/hwl/state/buffer_bindings.h"
#include "driver/hwl/state/shader_state.h"
#include "support/align.h"

namespace yub {
namespace {

// Each instance of a stage's internal table takes four words.
constexpr uint32_t kInterfaceInstanceBytes = 16;
// The access of a code reference: read by the shader engines.
constexpr uint32_t kCodeAccess = 256;
// Where in the register packet that follows the reference its value lies.
constexpr uint32_t kRegisterValueDword = 2;

// Each bit of the result stands for a pair of slots, and is set when either is used.
uint64_t PairMask(const auto& slots) {
    uint64_t mask = 0;
    for (uint32_t pair = 0; pair < 64; ++pair) {
        if (slots.Test(2 * pair) || slots.Test(2 * pair + 1)) {
            mask |= uint64_t{1} << pair;
        }
    }
    return mask;
}

}  // namespace

uint32_t ComputeRsrc1(const HwlRsrc1Inputs& in) {
    using namespace rsrc1;
    return kVectorGranules(sc::resource_word::VgprGranulesLessOne(in.vectorRegisters)) |
           kScalarGranules(sc::resource_word::SgprGranulesLessOne(in.scalarRegisters)) | kFloatMode(in.floatMode) |
           kAlwaysSet(true) | kIeee(in.ieee);
}

HwlShaderObject::HwlShaderObject(HwlDevice& device, HwlPipelineStage& stage, sc::HwStage stageKind,
                                 uint32_t userDataBase)
    : device_(device),
      stage_(stage),
      constantTableSlot_(device.ChipSettings().immediateConstantSlot),
      stageKind_(stageKind),
      userDataBase_(userDataBase) {}

// Owners withdraw or wait for a queued compile before the object goes (DestroyShaderObject): by the time this runs,
// the parts of a derived class that the compile writes are gone. What is left of the job is still withdrawn here, so
// that no worker takes a job whose object is gone.
HwlShaderObject::~HwlShaderObject() {
    CancelJob();
    FreeOutputBlocks();
    // The slot is emptied only while it still holds this object's table: a later object may have bound its own.
    HwlConstantBuffers* buffers = device_.ConstantBuffers();
    if (constantTable_ && buffers) {
        const uint32_t stage = ToUnderlying(stage_.Stage());
        const uint32_t slot = constantTableSlot_;
        if (buffers->At(stage, slot).allocation == constantTable_.get()) {
            buffers->SetBuffer(stage, slot, nullptr);
        }
    }
}

void DestroyShaderObject(HwlShaderObject* object) {
    if (object) {
        object->CancelJob();
        Delete(object);
    }
}

void HwlShaderObject::FreeOutputBlocks() {
    for (sc::ScBufferDescriptor* block : {&codeBlock_, &constantBlock_, &copyCodeBlock_}) {
        DrvHeapFree(block->data);
        *block = {};
    }
    // The compiler's debug output is the object's too.
    if (output_) {
        sc::ScProgram* programs[] = {output_.get(), &output_->geometry.copyShader};
        for (sc::ScProgram* program : programs) {
            for (sc::ScNamedBlob* blob : {&program->debugBlob, &program->scratchBlob}) {
                DrvHeapFree(blob->buffer.data);
                blob->buffer = {};
            }
        }
    }
}

// An object made from another one (a secondary device's, or a linked stage's) runs the same code: it takes the other
// object's compile results, at once, and compiles nothing (a secondary device has no compilers). It keeps copies of
// what it takes, and code memory of its own, so that neither object depends on the other living on.
bool HwlShaderObject::Create(const HwlCompileRequest& request, HwlShaderObject* source, bool async) {
    if (source && !source->IsCompiled()) {
        source->FinishJob();
        if (!source->IsCompiled()) {
            return false;
        }
    }
    WorkerPool* workers = async && !source ? device_.CompileContext()->Workers() : nullptr;
    UniquePtr<HwlCompileRequest> copy = New<HwlCompileRequest>();
    if (!copy) {
        return false;
    }
    CopyCompileRequest(*copy, request);
    if (source) {
        return TakeCompiled(*source, *copy);
    }
    if (!workers) {
        return Compile(*copy);
    }
    job_ = New<HwlShaderCompileJob>();
    if (!job_) {
        return false;
    }
    job_->object = this;
    job_->request = std::move(copy);
    if (!workers->Enqueue(job_.get())) {
        job_.reset();
        return false;
    }
    return true;
}

bool HwlShaderObject::RunJob(HwlShaderCompileJob& job) {
    const bool compiled = job.request && Compile(*job.request);
    job.request.reset();
    return compiled;
}

void HwlShaderObject::FinishJob() {
    if (!job_ || jobDone_.load(std::memory_order_acquire)) {
        return;
    }
    if (WorkerPool* workers = device_.CompileContext()->Workers()) {
        workers->WaitForJob(job_.get());
    }
    jobDone_.store(true, std::memory_order_release);
}

void HwlShaderObject::CancelJob() {
    if (!job_ || jobDone_.load(std::memory_order_acquire)) {
        return;
    }
    if (WorkerPool* workers = device_.CompileContext()->Workers()) {
        workers->CancelOrWait(job_.get());
    }
    jobDone_.store(true, std::memory_order_release);
}

bool HwlShaderObject::Compile(HwlCompileRequest& request) {
    if (!PrepareCompile(request)) {
        return false;
    }
    FreeOutputBlocks();
    output_ = New<sc::ScCompileOutput>();
    if (!output_) {
        return false;
    }
    output_->codeDescriptor = &codeBlock_;
    output_->constantDataDescriptor = &constantBlock_;
    output_->geometry.copyShader.codeDescriptor = &copyCodeBlock_;
    request.input.il = request.code.il;
    if (!device_.CompileContext()->Compile(&request.input, output_.get())) {
        return false;
    }
    return StoreCompiled(request);
}

namespace {

// A copy of a block of compile output on the private heap; false when there is no memory for it.
bool CopyBlock(const sc::ScBufferDescriptor& from, sc::ScBufferDescriptor& to) {
    to = {};
    if (!from.data || from.size == 0) {
        return true;
    }
    to.data = DrvHeapAlloc(from.size);
    if (!to.data) {
        return false;
    }
    std::memcpy(to.data, from.data, from.size);
    to.size = from.size;
    return true;
}

// Where `pointer` stands in the block `from`, in the block `to`; null when it lies outside `from`.
void* Rebase(const void* pointer, const sc::ScBufferDescriptor& from, const sc::ScBufferDescriptor& to) {
    const auto* at = static_cast<const std::byte*>(pointer);
    const auto* base = static_cast<const std::byte*>(from.data);
    if (!at || !base || at < base || at >= base + from.size) {
        return nullptr;
    }
    return static_cast<std::byte*>(to.data) + (at - base);
}

// The entries of `entries` that lie in `from`, in the same places of `to`; empty when they lie elsewhere.
std::span<const sc::UserDataEntry> Rebase(std::span<const sc::UserDataEntry> entries,
                                          std::span<const sc::UserDataEntry> from, std::span<sc::UserDataEntry> to) {
    if (entries.empty() || entries.data() < from.data() ||
        entries.data() + entries.size() > from.data() + from.size()) {
        return {};
    }
    return std::span<const sc::UserDataEntry>(to).subspan(entries.data() - from.data(), entries.size());
}

}  // namespace

bool HwlShaderObject::TakeCompiled(const HwlShaderObject& source, HwlCompileRequest& request) {
    if (!source.output_ || !PrepareCompile(request)) {
        return false;
    }
    FreeOutputBlocks();
    output_ = New<sc::ScCompileOutput>(*source.output_);
    if (!output_) {
        return false;
    }
    // The copy's debug output is its own before anything can fail, so that it never frees the source's.
    const sc::ScProgram* fromPrograms[] = {source.output_.get(), &source.output_->geometry.copyShader};
    sc::ScProgram* programs[] = {output_.get(), &output_->geometry.copyShader};
    for (sc::ScProgram* program : programs) {
        program->debugBlob.buffer = {};
        program->scratchBlob.buffer = {};
    }
    for (size_t k = 0; k < std::size(programs); ++k) {
        if (!CopyBlock(fromPrograms[k]->debugBlob.buffer, programs[k]->debugBlob.buffer) ||
            !CopyBlock(fromPrograms[k]->scratchBlob.buffer, programs[k]->scratchBlob.buffer)) {
            return false;
        }
    }
    if (!CopyBlock(source.codeBlock_, codeBlock_) || !CopyBlock(source.constantBlock_, constantBlock_) ||
        !CopyBlock(source.copyCodeBlock_, copyCodeBlock_)) {
        return false;
    }
    std::copy_n(source.userData_.begin(), std::min(source.userData_.size(), userData_.size()), userData_.begin());
    std::copy_n(source.copyUserData_.begin(), std::min(source.copyUserData_.size(), copyUserData_.size()),
                copyUserData_.begin());

    // Everything the source's record points at belongs to the source: point at the copies instead.
    sc::ScCompileOutput& out = *output_;
    const sc::ScCompileOutput& from = *source.output_;
    sc::ScProgram& copyShader = out.geometry.copyShader;
    const sc::ScProgram& fromCopyShader = from.geometry.copyShader;
    out.codeDescriptor = &codeBlock_;
    out.constantDataDescriptor = &constantBlock_;
    copyShader.codeDescriptor = &copyCodeBlock_;
    out.code = Rebase(from.code, source.codeBlock_, codeBlock_);
    out.constantData = Rebase(from.constantData, source.constantBlock_, constantBlock_);
    copyShader.code = Rebase(fromCopyShader.code, source.copyCodeBlock_, copyCodeBlock_);
    copyShader.constantData = nullptr;
    const std::span<const sc::UserDataEntry> fromUserData(source.userData_.data(), source.userData_.size());
    const std::span<const sc::UserDataEntry> fromCopyUserData(source.copyUserData_.data(), source.copyUserData_.size());
    const std::span<sc::UserDataEntry> userData(userData_.data(), userData_.size());
    const std::span<sc::UserDataEntry> copyUserData(copyUserData_.data(), copyUserData_.size());
    out.userData = Rebase(from.userData, fromUserData, userData);
    out.registerReport.userData = Rebase(from.registerReport.userData, fromUserData, userData);
    copyShader.userData = Rebase(fromCopyShader.userData, fromCopyUserData, copyUserData);
    copyShader.registerReport.userData = Rebase(fromCopyShader.registerReport.userData, fromCopyUserData, copyUserData);
    // The objects take no tables of their own, nor constants that the client would work out.
    out.tableEntries = {};
    copyShader.tableEntries = {};
    out.derivedConstants = {};
    out.derivedConstantCount = 0;
    return StoreCompiled(request);
}

bool HwlShaderObject::StoreCompiled(HwlCompileRequest& request) {
    if (!StoreCode(codeBlock_, code_)) {
        return false;
    }
    constantTable_.reset();
    if (constantBlock_.data && constantBlock_.size != 0) {
        // Constant buffers are read in whole rows of 16 bytes.
        HeapVector<std::byte> table;
        if (!table.Resize(AlignUp(size_t{constantBlock_.size}, 16))) {
            return false;
        }
        std::memcpy(table.data(), constantBlock_.data, constantBlock_.size);
        constantTable_ = CreateCodeAllocation({table.data(), table.size()});
        if (!constantTable_) {
            return false;
        }
    }
    const bool finished = FinishCompile(request);
    compiled_.store(finished, std::memory_order_release);
    return finished;
}

bool HwlShaderObject::StoreCode(const sc::ScBufferDescriptor& block, GpuMemoryPtr& code) const {
    if (!block.data || block.size == 0) {
        return false;
    }
    code = CreateCodeAllocation({static_cast<const std::byte*>(block.data), block.size});
    return code != nullptr;
}

GpuMemoryPtr HwlShaderObject::CreateCodeAllocation(std::span<const std::byte> code) const {
    GpuMemoryPtr memory = CreateShaderCodeAllocation(device_, code.size(), MemoryPurpose::Unspecified);
    if (!memory) {
        return nullptr;
    }
    std::byte* mapped = memory->Map({});
    if (!mapped) {
        return nullptr;
    }
    std::memcpy(mapped, code.data(), code.size());
    memory->Unmap();
    return memory;
}

bool HwlShaderObject::PrepareCompile(HwlCompileRequest& request) {
    if (!userData_.Resize(kUserDataEntries) || !copyUserData_.Resize(kUserDataEntries)) {
        return false;
    }
    request.hwInfo.userData = {userData_.data(), userData_.size()};
    request.hwInfo.copyShaderUserData = {copyUserData_.data(), copyUserData_.size()};
    request.hwInfo.stage = stageKind_;
    const HwlChipSettings& settings = device_.ChipSettings();
    request.hwInfo.internalBuffers.immediateConstants = constantTableSlot_;
    // The driver's own buffers, in the slots where the shader state binds them: the stage record holds the
    // tessellation parameters (strides and area bases of the patches), the stage image the sample count and first
    // sample-position row of each resource.
    request.hwInfo.internalBuffers.tessellation = settings.stageRecordSlot;
    request.hwInfo.internalBuffers.samplePositions = settings.samplePositionSlot;
    request.hwInfo.internalBuffers.resourceInfo = settings.stageImageSlot;
    // A stage with interfaces finds their instances and then their function-table selectors in the internal table
    // that the shader state fills before each draw.
    if (stage_.Flags().Has(StageFlag::InternalTable)) {
        const uint32_t slots = HwlShaderState::StageTableSlots(stage_);
        request.hwInfo.internalBuffers.interfaces = settings.tableConstantSlot;
        request.hwInfo.internalBuffers.instanceDataOffset = 0;
        request.hwInfo.internalBuffers.functionTableOffset = slots * kInterfaceInstanceBytes;
    }
    return true;
}

bool HwlShaderObject::FinishCompile(HwlCompileRequest& request) {
    request.hwInfo.userData = {};
    request.hwInfo.copyShaderUserData = {};
    resourceSlotMask_ = PairMask(output_->usage.resources);
    uavSlotMask_ = PairMask(output_->usedUavs);
    needsLargeScratch_ = output_->scratchWords >= device_.ChipSettings().domainOutputThreshold;
    return true;
}

void HwlShaderObject::EmitConstantTable() const {
    HwlConstantBuffers* buffers = device_.ConstantBuffers();
    if (!buffers) {
        return;
    }
    const DdiStage stage = stage_.Stage();
    const uint32_t slot = constantTableSlot_;
    if (!constantTable_) {
        UnbindConstantTable();
        return;
    }
    const HwlConstantBuffers::Binding binding = {.allocation = constantTable_.get(),
                                                 .address = constantTable_->GetGpuAddress(),
                                                 .size = constantTable_->GetSize()};
    buffers->SetBuffer(ToUnderlying(stage), slot, &binding);
    buffers->WriteBuffer(ToUnderlying(stage), slot);
    if (HwlShaderState* state = device_.ShaderState()) {
        state->MarkSlot(stage, SlotClass::ConstantBuffers, slot);
    }
}

void HwlShaderObject::UnbindConstantTable() const {
    if (HwlConstantBuffers* buffers = device_.ConstantBuffers()) {
        buffers->SetBuffer(ToUnderlying(stage_.Stage()), constantTableSlot_, nullptr);
    }
}

uint32_t HwlShaderObject::FindUserDataSlot(sc::UserDataKind kind) const {
    if (!output_) {
        return kNoUserDataSlot;
    }
    for (const sc::UserDataEntry& entry : output_->userData) {
        if (entry.kind == kind) {
            return entry.offset;
        }
    }
    return kNoUserDataSlot;
}

void HwlShaderObject::AddCodeRef(HwlCmdBuf& buffer, GpuMemoryObject* code, uint32_t kind) const {
    buffer.AddAllocationRef(nullptr, code, 0, 0, kind, kRegisterValueDword, ToUnderlying(ddi::PatchKind::None), 0,
                            kCodeAccess);
}

void HwlShaderObject::WriteCodeAddress(HwlCmdBuf& buffer, uint32_t lowRegister, GpuMemoryObject* code) const {
    WriteCodeAddressLow(buffer, lowRegister, code);
    WriteCodeAddressHigh(buffer, lowRegister, code);
}

void HwlShaderObject::WriteCodeAddressLow(HwlCmdBuf& buffer, uint32_t lowRegister, GpuMemoryObject* code) const {
    const uint64_t address = code ? code->GetGpuAddress() : 0;
    buffer.WriteShaderReg(lowRegister, packets::ProgramAddressLow(address));
}

void HwlShaderObject::WriteCodeAddressHigh(HwlCmdBuf& buffer, uint32_t lowRegister, GpuMemoryObject* code) const {
    if (device_.ChipSettings().highAddressRegisters) {
        const uint64_t address = code ? code->GetGpuAddress() : 0;
        buffer.WriteShaderReg(lowRegister + 1, packets::ProgramAddressHigh(address));
    }
}

}  // namespace yub
