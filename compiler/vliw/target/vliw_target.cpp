#include "compiler/vliw/target/vliw_target.h"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/il/opcode_table.h"
#include "compiler/include/client.h"
#include "compiler/include/client_hw_info.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/vliw/emit/vliw_assembler.h"
#include "compiler/vliw/groups/clause_tracker.h"
#include "compiler/vliw/groups/group_checker.h"
#include "compiler/vliw/target/memory_waits.h"
#include "support/not_built.h"

namespace yub::sc {
namespace {

constexpr int32_t kFoldRangeLow = -1;
constexpr int32_t kFoldRangeHigh = 2;
// The wave slots of a SIMD that the group limit and the register count divide among the waves.
constexpr int32_t kWaveSlotsChip5 = 1024;
constexpr int32_t kWaveSlotsOther = 768;
constexpr int32_t kGroupLimitBase = 32;
constexpr int32_t kDefaultLookahead = 4;
constexpr int32_t kDefaultFormationLimit = 60;
// The stage modes of a vertex shader whose outputs go into the ring of the geometry stage, and of one that exports
// to the rasteriser and passes the primitive id on.
constexpr uint32_t kVertexFeedsGeometry = 1;
constexpr uint32_t kVertexPassesPrimitiveId = 2;
constexpr uint32_t kDomainStageModeB = 2;
// The stage mode of a pixel shader that reads the primitive id from the output that such a vertex shader adds.
constexpr uint32_t kPixelReadsPassedPrimitiveId = 1;

// The chips after the first of the lineage shift in the scalar slot alone: the flag mask of their shift rows.
constexpr uint32_t kLaterChipShiftFlags = 0x411C;
constexpr IrOp kShifts[] = {IrOp::ShrI32, IrOp::ShrU32, IrOp::Shl};
// The double operations that translate one to one; the others refuse themselves in their action programs.
constexpr IlOp kDirectDoubles[] = {IlOp::FrexpF64, IlOp::AddF64, IlOp::MulF64,  IlOp::CvtF32ToF64,
                                   IlOp::LdexpF64, IlOp::FmaF64, IlOp::CmpNeF64};
constexpr uint32_t kLastChipWithoutDoubleExports = 2;

template <typename T, typename... Args>
T* NewFromClient(ScCompiler& compiler, Args&&... args) {
    const ScClientCallbacks& client = compiler.Client();
    void* memory = client.allocate(client.handle, sizeof(T));
    return memory ? ::new (memory) T(std::forward<Args>(args)...) : nullptr;
}

template <typename T>
void FreeToClient(ScCompiler& compiler, T* object) {
    if (object) {
        const ScClientCallbacks& client = compiler.Client();
        object->~T();
        client.free(client.handle, object);
    }
}

}  // namespace

VliwTarget::VliwTarget(ScCompiler& compiler, bool installTables) : TargetRoot(compiler) {
    flags_.Set({TargetFlag::PacksChannels, TargetFlag::CompactsFetches});
    // As the machine targets, but for the index writes and a smaller file of resource registers.
    limits_ = {.regClassCount = 4,
               .indexWriteMode = 4,
               .maxExports = 9,
               .maxBoolConsts = 32,
               .maxIntConsts = 32,
               .maxFloatConsts = kConstantFileSize,
               .maxRegNumber = 999999,
               .samplerCount = 16,
               .maxUnrolledInsts = 2048,
               .maxLoopIterations = 256,
               .resourceCount = 160,
               .uavCount = 1024,
               .maxFetchDepth = std::numeric_limits<int32_t>::max(),
               .minOutShift = -1,
               .maxOutShift = 2};
    if (installTables) {
        CreateAluGroupChecker();
        InstallOpcodeTable();
        InstallIlOpcodeTable();
    }
}

VliwTarget::~VliwTarget() {
    FreeToClient(compiler_, groupChecker_);
    FreeToClient(compiler_, clauseTracker_);
    FreeToClient(compiler_, privateOpcodeTable_);
    FreeToClient(compiler_, privateIlOpcodeTable_);
}

bool VliwTarget::IsComplete() const {
    return opcodeTable_ && ilOpcodeTable_ && groupChecker_ && clauseTracker_;
}

void VliwTarget::CreateAluGroupChecker() {
    groupChecker_ = NewFromClient<VliwAluGroupChecker>(compiler_, compiler_, *this);
    clauseTracker_ = NewFromClient<VliwClauseTracker>(compiler_, compiler_);
}

const vliw::VliwFieldAccessors& VliwTarget::CreateFieldAccessors() {
    fieldAccessors_ = compiler_.GetIrArena().New<vliw::VliwFieldAccessors>(MicrocodeGeneration());
    return *fieldAccessors_;
}

void VliwTarget::InstallOpcodeTable() {
    FreeToClient(compiler_, privateOpcodeTable_);
    privateOpcodeTable_ = NewFromClient<VliwOpcodeTable>(compiler_, VliwOpcodeTable::FirstLineage());
    opcodeTable_ = privateOpcodeTable_;
}

void VliwTarget::InstallIlOpcodeTable() {
    const bool made = ilOpcodeTable_ != nullptr;
    FreeToClient(compiler_, privateIlOpcodeTable_);
    privateIlOpcodeTable_ = NewFromClient<IlOpcodeTable>(compiler_, IlOpcodeTable::Vliw());
    ilOpcodeTable_ = privateIlOpcodeTable_;
    // While the target is being made, creation gives it back instead.
    if (!ilOpcodeTable_ && made) {
        compiler_.OutOfMemory();
    }
}

// Every chip after the first takes the shift rows of the scalar slot alone, whatever the lineage's table gives; under
// the client's option that refuses the doubles a chip cannot export, chips 1 and 2 refuse every double operation, so
// that the one-to-one ones stop the compile as an IL opcode the chip does not have. The private IL table starts each
// compile as the lineage's, so that a refusal lasts no longer than the compile that asked for it.
void VliwTarget::BeforeIlTranslation() {
    const uint32_t chip = ChipValue();
    if (chip != 1) {
        for (const IrOp shift : kShifts) {
            privateOpcodeTable_->At(shift).flags = FlagSet<VliwRowFlag>::FromBits(kLaterChipShiftFlags);
        }
    }
    *privateIlOpcodeTable_ = IlOpcodeTable::Vliw();
    if (compiler_.IsFlagOn(Option::RejectDoubleMemoryExport) && chip <= kLastChipWithoutDoubleExports) {
        for (const IlOp op : kDirectDoubles) {
            privateIlOpcodeTable_->At(op).translation = IlClass::Rejected;
        }
    }
}

void VliwTargetGen5::InstallIlOpcodeTable() {
    UseBuiltInIlTable(IlOpcodeTable::Vliw());
}

uint32_t VliwTarget::ChipValue() const {
    return compiler_.Generation();
}

Swizzle VliwTarget::FetchSwizzleFor(bool legacy) const {
    const bool chip4 = ChipValue() == 4;
    if (chip4 && legacy) {
        return Swizzle(2, 0, 1, 3);
    }
    if (!chip4 && !legacy) {
        return Swizzle(1, 2, 0, 3);
    }
    return kIdentitySwizzle;
}

bool VliwTarget::RecordsWrittenChannels() const {
    return ChipValue() > 2;
}

// The trial places the members again, which moves them between a channel's slot and the scalar slot. Where it fails
// the group stays as it was, so every member goes back to the slot it had.
bool VliwTarget::CanIssueAsOneGroup(ScInst& first) const {
    VliwAluGroupChecker& checker = GroupChecker();
    checker.ResetGroup();
    const auto members = [&first](auto visit) {
        for (ScInst* member = &first; member;
             member = member->HasFlag(InstFlag::ChainedToNext) ? member->next : nullptr) {
            if (!visit(*member)) {
                return false;
            }
        }
        return true;
    };
    std::vector<bool> inScalarSlot;
    members([&](ScInst& member) {
        inScalarSlot.push_back(member.HasFlag(InstFlag::ScalarSlot));
        return true;
    });
    const bool fits = members([&](ScInst& member) {
        if (!checker.CanAdd(member)) {
            return false;
        }
        checker.Add(member);
        return true;
    });
    if (!fits) {
        size_t i = 0;
        members([&](ScInst& member) {
            member.SetFlag(InstFlag::ScalarSlot, inScalarSlot[i++]);
            return true;
        });
    }
    return fits;
}

const ScVliwShaderInterface& VliwTarget::Record() const {
    return compiler_.ClientHwInfo().vliw;
}

bool VliwTarget::VertexFeedsGeometry() const {
    return compiler_.Stage() == ShaderStage::Vertex && Record().stageMode == kVertexFeedsGeometry;
}

bool VliwTarget::PassesPrimitiveId() const {
    return compiler_.Stage() == ShaderStage::Vertex && Record().stageMode == kVertexPassesPrimitiveId;
}

bool VliwTarget::ReadsPassedPrimitiveId() const {
    return compiler_.Stage() == ShaderStage::Pixel && Record().stageMode == kPixelReadsPassedPrimitiveId;
}

bool VliwTarget::IsStage5ModeB() const {
    return compiler_.Stage() == ShaderStage::Domain && Record().stageMode == kDomainStageModeB;
}

int32_t VliwTarget::GetUserRegA(uint32_t& outKind) const {
    outKind = kClientRegisterKind;
    return UserReg(0);
}

bool VliwTarget::SupportsOpcode(IrOp opcode) const {
    return OpcodeRow(opcode).hwOpcode.has_value() || VliwHwOperationOf(opcode).fetch.has_value();
}

DriverTable VliwTarget::ResourceInfoTable() const {
    return {static_cast<int32_t>(compiler_.ClientHwInfo().internalBuffers.resourceInfo), kRasterizerInfoEntry};
}

int32_t VliwTarget::SamplerInfoTable() const {
    return static_cast<int32_t>(compiler_.ClientHwInfo().internalBuffers.samplerInfo);
}

int32_t VliwTarget::InternalConstBuffer() const {
    return static_cast<int32_t>(compiler_.ClientHwInfo().internalBuffers.internalConstants);
}

int32_t VliwTarget::ExtraResourceNumber() const {
    return compiler_.ClientHwInfo().internalBuffers.sinCosTable;
}

int32_t VliwTarget::SamplePositionBuffer() const {
    return static_cast<int32_t>(compiler_.ClientHwInfo().internalBuffers.samplePositions);
}

int32_t VliwTarget::TessParamBuffer() const {
    return static_cast<int32_t>(compiler_.ClientHwInfo().internalBuffers.tessellation);
}

int32_t VliwTarget::WaveSize() const {
    return static_cast<int32_t>(compiler_.ClientHwInfo().waveSize);
}

int32_t VliwTarget::GroupLookahead() const {
    const uint32_t depth = Record().groupLookahead;
    return depth ? static_cast<int32_t>(depth) : kDefaultLookahead;
}

int32_t VliwTarget::SecondFormationLimit() const {
    const uint32_t limit = Record().formationLimit;
    return limit ? static_cast<int32_t>(limit) : kDefaultFormationLimit;
}

void VliwTarget::BeginShader() {
    // Every count that the wave size divides would be wrong, or a division by zero, for another one.
    switch (WaveSize()) {
    case 16:
        depthUnit_ = 8;
        waveFactor_ = 2;
        break;
    case 32:
        depthUnit_ = 8;
        waveFactor_ = 1;
        break;
    case 64:
        depthUnit_ = 4;
        waveFactor_ = 1;
        break;
    default: compiler_.Abort(ScStatus::WaveSizeMismatch);
    }
    pendingBits_ = 0;
    sysValueSwizzleUsed_ = false;
    maxInterfaceIndex_ = -1;
    systemValuesRead_ = 0;
    markedInst_ = nullptr;
    fetch4Resources_.reset();
    stageFacts_ = {};
    exportFacts_ = {};
    specialInputs_ = {};
    programCounts_ = {};
    indexedInsts_.fill(nullptr);
    TargetRoot::BeginShader();
}

int32_t VliwTarget::RegisterInstByIndex(ScInst& inst) {
    const int32_t index = inst.Payload().io.declaredNumber;
    if (index < 0 || static_cast<size_t>(index) >= indexedInsts_.size()) {
        compiler_.Abort(ScStatus::InvalidProgram);
    }
    indexedInsts_[static_cast<size_t>(index)] = &inst;
    return index;
}

void VliwTarget::PrepareBlocks(ScCfg& cfg) {
    if (IsGen5B()) {
        NumberColorExportsInOrder(indexedInsts_, cfg);
    }
}

bool VliwTarget::PopFlagBit() {
    const bool clear = (pendingBits_ & 1) == 0;
    pendingBits_ >>= 1;
    return clear;
}

int32_t VliwTarget::GetVliwLimit() const {
    const int32_t slots = ChipValue() == 5 ? kWaveSlotsChip5 : kWaveSlotsOther;
    return kGroupLimitBase + slots / WaveSize() / 2;
}

int32_t VliwTarget::RegisterBudget() const {
    const uint32_t budget = Record().registerBudget;
    return budget ? static_cast<int32_t>(budget) : kMaxRegisterCount;
}

int32_t VliwTarget::RegisterCount() const {
    const int32_t cap = kMaxRegisterCount - ClauseTempCount() - kForwardingRegCount;
    const int32_t waveSize = WaveSize();
    int32_t threads = 0;
    bool usesBarriers = false;
    int32_t localSize = 0;
    int32_t otherLocalUses = 0;
    if (compiler_.HasCfg()) {
        const ScCfg& cfg = compiler_.GetCfg();
        threads = cfg.threadGroup.groupSize;
        usesBarriers = cfg.barrierBlockCount > 0;
        localSize = cfg.threadGroup.localSizePerThread;
        otherLocalUses = cfg.localUseCount;
    }
    const int32_t waves = waveSize > 0 ? (threads - 1 + waveSize) / waveSize : 0;
    int32_t available = RegisterBudget();
    if (usesBarriers && waves >= 2) {
        // Waves of a group that wait for each other at a barrier must all fit beside the scratch they need.
        const int32_t slots = ChipValue() == 5 ? kWaveSlotsChip5 : kWaveSlotsOther;
        int32_t kept = slots / waveSize / waves;
        // The declared size is the shader's: its product with the group's threads may pass 32 bits.
        const int64_t need = int64_t{localSize} * waves * waveSize;
        const int32_t limit = GetScratchLimit();
        // Memory that is not laid out by thread may take all there is: one group is counted.
        if (need > limit || otherLocalUses > 0) {
            kept = 1;
        } else if (need > 0 && limit / need <= kept) {
            kept = static_cast<int32_t>(limit / need);
        }
        available -= kept;
    }
    if (waves > 0) {
        available /= waves;
    }
    return std::max(std::min(cap, available), 0);
}

uint32_t VliwTarget::ScratchElementLimit() const {
    const vliw::VliwGeneration generation = MicrocodeGeneration();
    const uint32_t width = std::min(vliw::VliwFieldRowOf(vliw::VliwField::ExpArraySize).Width(generation),
                                    vliw::VliwFieldRowOf(vliw::VliwField::MrdArraySize).Width(generation));
    return 1u << width;
}

int32_t VliwTarget::GetRegisterCount() const {
    const int32_t count = RegisterCount();
    if (count == 0) {
        compiler_.Abort(ScStatus::OutOfRegisters);
    }
    return count;
}

int32_t VliwTarget::AllocConstantRegister(OperandKind kind, uint32_t literalType, int32_t fallback, bool mayFail) {
    if (kind == OperandKind::Literal && literalType != ToUnderlying(LiteralType::Untyped)) {
        return fallback;
    }
    return TargetRoot::AllocConstantRegister(kind, literalType, fallback, mayFail);
}

std::array<int32_t, 4> VliwTarget::GetRegClassCounts() const {
    return {RegisterCount(), 0, ClauseTempCount(), kForwardingRegCount};
}

std::array<int32_t, 4> VliwTarget::GetRegClassFirstRegs() const {
    const int32_t count = RegisterCount();
    return {0, -1, count, count + ClauseTempCount()};
}

Swizzle VliwTarget::ComputedThreadIdSwizzle(OperandKind kind) const {
    switch (kind) {
    case OperandKind::FlatAbsoluteThreadId: return Swizzle::Broadcast(kChannelY);
    case OperandKind::FlatGroupId: return Swizzle::Broadcast(kChannelW);
    default: return Swizzle::Broadcast(kChannelX);
    }
}

Swizzle VliwTarget::GetSysValueSwizzleA() {
    sysValueSwizzleUsed_ = true;
    switch (compiler_.Stage()) {
    case ShaderStage::Hull: return Swizzle::Broadcast(kChannelX);
    case ShaderStage::Domain: return Swizzle::Broadcast(kChannelW);
    default: return Swizzle::Broadcast(kChannelZ);
    }
}

std::array<uint8_t, 4> VliwTarget::GetChannelOrder(bool flag) const {
    // The VLIW chips belong to the first generation of the chip numbering, where the order turns when asked not to.
    if (!flag) {
        return {1, 2, 0, 3};
    }
    return {0, 1, 2, 3};
}

bool VliwTarget::IsOrdinaryOutputSemantic(uint32_t code) {
    return code != 4 && (code < 19 || code > 21);
}

void VliwTarget::RecordSpecialOutput(const ScInst& inst, int32_t reg) {
    VliwSpecialInputs& special = specialInputs_;
    for (int c : inst.writeMask.Written()) {
        const Semantic semantic = inst.Payload().io.tags[c].semantic;
        switch (semantic) {
        case Semantic::Position:
        case Semantic::WindowPosition: {
            special.positionReg = reg;
            const FlagSet<InterpFlag> interpolation = inst.Payload().io.interpolation;
            if (interpolation.Has(InterpFlag::Sample)) {
                special.positionAtSample = true;
            } else {
                special.positionAtCentroid = !interpolation.Has(InterpFlag::Center);
            }
            special.positionReadsZ = special.positionReadsZ || inst.writeMask.Writes(kChannelZ);
            break;
        }
        case Semantic::Fog: special.fogReg = reg; break;
        case Semantic::Face:
        case Semantic::IsFrontFace:
            special.faceReg = reg;
            special.faceChannel = static_cast<uint32_t>(c);
            break;
        case Semantic::SampleIndex: special.sampleIndexReg = reg; break;
        case Semantic::PrimitiveCoord:
        case Semantic::PrimitiveType: special.primitiveCoordReg = reg; break;
        case Semantic::VertexAddress: special.pixelAddressReg = reg; break;
        default: break;
        }
        if (IsOrdinaryOutputSemantic(ToUnderlying(semantic))) {
            special.maxOrdinaryReg = std::max(special.maxOrdinaryReg, reg);
        }
    }
}

bool VliwTarget::IsValueInFoldRange(int32_t value, IrOp opcode) const {
    const VliwOpcodeRow& row = OpcodeRow(opcode);
    if (row.flags.HasAny({VliwRowFlag::ThreeSourceWord, VliwRowFlag::Integer, VliwRowFlag::FloatToNonFloat}) ||
        opcode == IrOp::FrexpF64) {
        return false;
    }
    return value >= kFoldRangeLow && value <= kFoldRangeHigh;
}

bool VliwTarget::CanFoldSrcOperand(const ScInst& inst, int src, const ScInst& other, bool feedsOutput, bool keep) {
    // The index of an indexed access is read where it is.
    if (src == 2 && inst.HasOpFlag(OpFlag::IndexedStore, OpFlag::IndexedLoad)) {
        return true;
    }
    // Fetches and memory writes read registers only.
    const bool readsRegister = IsRegisterKind(other.DstKind());
    if (inst.HasOpFlag(OpFlag::Fetch, OpFlag::UavWrite)) {
        return readsRegister;
    }
    if (!inst.HasOpFlag(OpFlag::Export, OpFlag::GeometryOutput)) {
        return true;
    }
    return !feedsOutput && !keep && readsRegister;
}

bool VliwTarget::IsPlainOpcode(IrOp opcode) const {
    return !OpcodeRow(opcode).flags.HasAny({VliwRowFlag::Integer, VliwRowFlag::FloatToNonFloat}) &&
           opcode != IrOp::FrexpF64;
}

std::optional<CompareOpcode> VliwTarget::SelectIndexedLoadOpcode(uint32_t relation, bool integer) {
    struct Choice {
        IrOp integer, real;
        bool swapSources;
    };
    constexpr Choice kChoices[] = {
        {IrOp::CmpEqI32, IrOp::SetEqF32, false}, {IrOp::CmpNeI32, IrOp::SetNeF32, false},
        {IrOp::CmpGtI32, IrOp::SetGtF32, true},  {IrOp::CmpGeI32, IrOp::SetGeF32, true},
        {IrOp::CmpGtI32, IrOp::SetGtF32, false}, {IrOp::CmpGeI32, IrOp::SetGeF32, false},
    };
    if (relation >= std::size(kChoices)) {
        return std::nullopt;
    }
    const Choice& choice = kChoices[relation];
    return CompareOpcode{integer ? choice.integer : choice.real, choice.swapSources};
}

void VliwTarget::DeclareInterfaceVar(const InterfaceDecl& decl) {
    const bool pixel = compiler_.Stage() == ShaderStage::Pixel;
    const std::span<InterfaceDecl> decls = pixel ? std::span<InterfaceDecl>(pixelInputs_) : outputs_;
    uint32_t& count = pixel ? pixelInputCount_ : outputCount_;
    if (count == decls.size()) {
        compiler_.Abort(ScStatus::TooManyInputs);
    }
    InterfaceDecl& record = decls[count++];
    record = decl;
    for (int c = 0; c < 4; ++c) {
        record.channelMap[c] = (decl.mask >> c & 1) ? static_cast<uint8_t>(c) : InterfaceDecl::kNoChannel;
    }
    if (!pixel) {
        maxInterfaceIndex_ = std::max(maxInterfaceIndex_, static_cast<int32_t>(decl.slot));
    }
}

void VliwTarget::DeclareStreamOutput(uint32_t stream, const InterfaceDecl& decl) {
    if (stream == ExportedStream()) {
        DeclareInterfaceVar(decl);
    }
}

// The steps that later parts of the VLIW back end take.

ScCodeGenerator* VliwTarget::CreateCodeGenerator() {
    return compiler_.GetPassArena().New<VliwAssembler>(compiler_, *this);
}

bool VliwTarget::ClientFlagBit3() const {
    return compiler_.ClientHwInfo().flags.Has(ShaderFlag::StreamOut);
}

uint32_t VliwTarget::GetRecordEntryCount() const {
    return static_cast<uint32_t>(compiler_.ClientHwInfo().streamOut.Entries().size());
}

namespace {

// Entry i of the client's stream-out list, or an entry of zeroes past the last.
ScStreamOutEntry ClientStreamOutEntry(const ScCompiler& compiler, uint32_t i) {
    const std::span<const ScStreamOutEntry> entries = compiler.ClientHwInfo().streamOut.Entries();
    return i < entries.size() ? entries[i] : ScStreamOutEntry{};
}

}  // namespace

uint32_t VliwTarget::GetRecordEntryWord0(uint32_t i) const {
    return ClientStreamOutEntry(compiler_, i).outputRegister;
}

uint32_t VliwTarget::GetRecordEntryWord1(uint32_t i) const {
    return ClientStreamOutEntry(compiler_, i).dwordOffset;
}

uint32_t VliwTarget::GetRecordEntryWord2(uint32_t i) const {
    return ClientStreamOutEntry(compiler_, i).buffer;
}

uint32_t VliwTarget::GetRecordEntryWord3(uint32_t i) const {
    return ClientStreamOutEntry(compiler_, i).componentMask;
}

uint32_t VliwTarget::GetRecordEntryWord4(uint32_t i) const {
    return ClientStreamOutEntry(compiler_, i).stream;
}

bool VliwTarget::HasRecordEntry(uint32_t outputId) const {
    for (uint32_t i = 0; i < GetRecordEntryCount(); ++i) {
        if (GetRecordEntryWord0(i) == outputId) {
            return true;
        }
    }
    return false;
}

uint32_t VliwTarget::GetRecordSlotWord(uint32_t buffer) const {
    const std::array<uint32_t, kStreamOutBufferCount>& strides = compiler_.ClientHwInfo().streamOut.strides;
    return buffer < strides.size() ? strides[buffer] : 0;
}

uint32_t VliwTarget::RingItemRegisters() const {
    uint32_t registers = 0;
    for (const InterfaceDecl& decl : OutputDecls()) {
        registers = std::max(registers, decl.reg + 1);
    }
    return registers;
}

void VliwTarget::AddInputDecl(uint32_t kind, uint32_t index, uint32_t reg, uint32_t componentMask) {
    if (exportFacts_.inputDeclCount >= VliwExportFacts::kMaxDecls) {
        compiler_.Abort(ScStatus::TooManyInputs);
    }
    exportFacts_.inputDecls[exportFacts_.inputDeclCount++] = {reg, kind, index, componentMask, 0};
}

void VliwTarget::AddOutputDecl(uint32_t reg, uint32_t kind, uint32_t index, uint32_t componentMask, uint32_t second) {
    if (exportFacts_.declCount >= VliwExportFacts::kMaxDecls) {
        compiler_.Abort(ScStatus::Unsupported);
    }
    exportFacts_.decls[exportFacts_.declCount++] = {reg, kind, index, componentMask, second};
}

void VliwTarget::RecordOutputDecl(uint32_t reg, uint32_t kind, std::array<uint8_t, 4> selects,
                                  std::array<uint8_t, 4> selectsB, uint32_t componentMask) {
    if (exportFacts_.declCount >= VliwExportFacts::kMaxDecls) {
        compiler_.Abort(ScStatus::Unsupported);
    }
    exportFacts_.decls[exportFacts_.declCount++] = {reg, kind, 0, componentMask, 0, selects, selectsB};
}

// The registers that the hardware fills are those of the machine targets: the vertex id in r0.x and the instance id
// in r0.w (r1.w in a geometry shader), the primitive id where GetSysValueSwizzleA puts it, the ids of a hull and
// a domain shader in r0.
RegChannel VliwTarget::LocateSystemValue(SystemValue value) {
    systemValuesRead_ |= 1u << ToUnderlying(value);
    const ShaderStage stage = compiler_.Stage();
    switch (value) {
    case SystemValue::PrimitiveId: return {0, GetSysValueSwizzleA()[0]};
    case SystemValue::VertexId: usesVertexId_ = true; return {0, kChannelX};
    case SystemValue::InstanceId: return {stage == ShaderStage::Geometry ? 1 : 0, GetSysValueSwizzleB()[0]};
    case SystemValue::OutputControlPointId: return {0, kChannelZ};
    case SystemValue::PatchIndex:
        return stage == ShaderStage::Hull ? RegChannel{0, kChannelY} : RegChannel{0, kChannelZ};
    case SystemValue::DomainLocation:
    case SystemValue::RelativeVertexIndex: break;
    }
    return {0, kChannelY};
}

// A compute thread gets its flat ids in r0: the id in its group in x, the id in the dispatch in y and the id of its
// group in w. The ids by dimension are computed from them.
int32_t VliwTarget::ThreadIdRegister(OperandKind) const {
    return 0;
}

Swizzle VliwTarget::ThreadIdSwizzle(OperandKind kind) const {
    return ComputedThreadIdSwizzle(kind);
}

// An IF on these chips branches when its compare is false, so the compare tests the opposite of the relation: equal
// for not equal and the reverse, and less than (a swapped greater or equal) for greater or equal. The float compares
// give 1.0 or 0.0, the integer ones all ones or 0.
CompareOpcode VliwTarget::SelectCompareOpcode(IlRelation relation, bool integer) const {
    switch (relation) {
    case IlRelation::NotEqual: return {integer ? IrOp::CmpEqI32 : IrOp::SetEqF32, false};
    case IlRelation::Equal: return {integer ? IrOp::CmpNeI32 : IrOp::SetNeF32, false};
    case IlRelation::GreaterEqual: return {integer ? IrOp::CmpGtI32 : IrOp::SetGtF32, true};
    case IlRelation::Greater: return {integer ? IrOp::CmpGeI32 : IrOp::SetGeF32, true};
    case IlRelation::LessEqual: return {integer ? IrOp::CmpGtI32 : IrOp::SetGtF32, false};
    case IlRelation::Less: return {integer ? IrOp::CmpGeI32 : IrOp::SetGeF32, false};
    }
    compiler_.Abort(ScStatus::InvalidProgram);
}

// Every instruction but an indexed load may write fewer channels, or other ones. An indexed load may on the second
// lineage; on the first, the chips that narrow scratch reads let one do so where its index is a channel that a
// literal holds, and the earlier chips keep its channels where they are.
bool VliwTarget::AllowsMaskChange(const ScInst& inst) const {
    if (!inst.Is(IrOp::LoadIndexed) || IsVliwGen5()) {
        return true;
    }
    if (!HasFlag(TargetFlag::ScratchMasks)) {
        return false;
    }
    const ScInst* index = inst.GetOperandDef(2);
    const int channel = SwizzleReplicatedChannel(inst.GetSrcSwizzle(2));
    return index && channel >= 0 && index->IsLiteralChannel(channel);
}

uint32_t VliwTarget::ChannelsReadByStore(const ScInst& inst) const {
    if (inst.Is(IrOp::UavStore, IrOp::UavStoreScalar)) {
        return SwizzleUsedComponents(inst.GetSrcSwizzle(1)).Bits();
    }
    return ChannelFlags::FirstN(IsUavCompareExchangeOp(inst.Opcode()) ? 2 : 1).Bits();
}

// An ALU slot reads registers, constants and literals, negated or not and with their absolute values. Fetches and
// memory writes read registers only, and exports read registers as they are.
bool VliwTarget::IsLegalSrc(const ScInst& inst, uint32_t src, const ScInst& def, bool abs, bool negate) const {
    if (src == 2 && inst.HasOpFlag(OpFlag::IndexedStore, OpFlag::IndexedLoad, OpFlag::UavLoad)) {
        return true;
    }
    const bool readsRegister = IsRegisterKind(def.DstKind());
    if (inst.HasOpFlag(OpFlag::Fetch, OpFlag::UavWrite)) {
        return readsRegister && !abs && !negate;
    }
    if (inst.HasOpFlag(OpFlag::Export, OpFlag::GeometryOutput)) {
        return readsRegister && !abs && !negate;
    }
    return true;
}

// An ALU slot reads any channel of its source. A memory write reads its address and data in the order of their
// channels, and the index of an indexed access is one channel.
bool VliwTarget::IsLegalSrcSwizzle(const ScInst& inst, uint32_t src, const Swizzle& swizzle) const {
    const bool isLiteral = inst.SrcKind(static_cast<int>(src)) == OperandKind::Literal;
    // A phi that reads its source in place keeps doing so: phi elimination makes the read a copy into the phi's
    // register, and coalescing takes that copy out only when it reads each channel from itself. Where the simplifier
    // would read channels that hold one value through one component, the read in place gives the same values.
    if (inst.IsPhi() && src >= 1 && static_cast<int>(src) <= inst.NumSrcs() &&
        SwizzleIsXyz(inst.GetSrcSwizzle(static_cast<int>(src))) && !SwizzleIsXyz(swizzle)) {
        return false;
    }
    // A ring write stores the channels of its register where they are.
    if (src == 1 && inst.HasOpFlag(OpFlag::GeometryOutput)) {
        for (const int c : inst.writeMask.Written()) {
            if (swizzle[c] != c) {
                return false;
            }
        }
        return true;
    }
    switch (inst.Opcode()) {
    // The ring write takes the first channel of its index register.
    case IrOp::StoreGeometryOutput: return src != 2 || inst.srcCount < 2 || swizzle == Swizzle("xxxx");
    case IrOp::StoreIndexed:
        return src == 1 ? swizzle == kIdentitySwizzle : src != 2 || isLiteral || swizzle[0] == kChannelX;
    case IrOp::LoadIndexed: return src != 2 || (isLiteral ? SwizzleIsReplicate(swizzle) : swizzle == Swizzle("xxxx"));
    default:
        return !inst.HasOpFlag(OpFlag::UavWrite) ||
               std::ranges::all_of(inst.OwnSrcIndices(), [&](int i) { return inst.SrcSwizzleIsXyz(i); });
    }
}

VliwTargetGen5::VliwTargetGen5(ScCompiler& compiler) : VliwTarget(compiler, false) {
    UseBuiltInTable(VliwOpcodeTable::Gen5Lineage());
    InstallIlOpcodeTable();
    CreateAluGroupChecker();
}

VliwTarget& VliwTargetOf(const ScInst& inst) {
    return static_cast<VliwTarget&>(inst.compiler->Target());
}

const VliwOpcodeRow& VliwRowOf(const ScInst& inst) {
    return VliwTargetOf(inst).OpcodeRow(inst.Opcode());
}

void VliwTarget::AfterMiddlePasses(ScCfg& cfg) {
    if (!IsGen5A()) {
        return;
    }
    MarkVliwMemoryWaits(cfg);
    if (cfg.compiler.IsFlagOn(Option::UavSyncWorkaround)) {
        MarkOutputReads(cfg);
    }
}

}  // namespace yub::sc
