/*
 * Resets and gathers the facts about one shader, and answers the questions that the later steps
 * ask of a machine-instruction target. BeginShader clears `shader`, the stream tables and the
 * literal registers, so it has to run before the Note, Mark and Alloc methods add to them. Most
 * other answers are worked out on demand from the client's hardware info, read through Client().
 * The stream queries join two sources: the registers come from the client's stream-output entries,
 * the marks for use from MarkStreamUsed.
 */
#include "compiler/mc/target/mc_target.h"

#include <algorithm>
#include <limits>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"

namespace yub::sc {
namespace {

constexpr int32_t kFirstLiteralReg = 2;
// Exclusive: literals get registers 2 to 127.
constexpr int32_t kLiteralRegLimit = 128;

// Without a descriptor layout, the resource information shares its buffer with other things.
constexpr int32_t kSharedResourceInfoOffset = 0x80;

// Any wave size other than 16 and 32 takes the last row.
std::array<int32_t, 8> WaveCounts(int32_t waveSize) {
    switch (waveSize) {
    case 16: return {8, 1, 8, 8, 2, 2, 2, 0};
    case 32: return {8, 1, 8, 8, 1, 2, 2, 0};
    default: return {4, 1, 4, 4, 1, 2, 2, 0};
    }
}

}  // namespace

// A register from 64 up raises maxReg but stays out of the mask, because a shift by 64 or more is
// undefined. Adding 3 and then 70 leaves maxReg at 70 and regMask at 0x8.
void OutputStream::AddReg(uint32_t reg) {
    maxReg = std::max(maxReg, static_cast<int32_t>(reg));
    regMask |= reg < 64 ? uint64_t{1} << reg : 0;
}

McTarget::McTarget(ScCompiler& compiler) : TargetRoot(compiler) {
    // An inherited member cannot be set in the initialiser list, so the limits are assigned here.
    // The largest int32_t as maxFetchDepth amounts to no limit.
    limits_ = {.regClassCount = 4,
               .indexWriteMode = 1,
               .maxExports = 9,
               .maxBoolConsts = 32,
               .maxIntConsts = 32,
               .maxFloatConsts = kConstantFileSize,
               .maxRegNumber = 999999,
               .samplerCount = 16,
               .maxUnrolledInsts = 2048,
               .maxLoopIterations = 256,
               .resourceCount = 178,
               .uavCount = 1024,
               .maxFetchDepth = std::numeric_limits<int32_t>::max(),
               .minOutShift = -1,
               .maxOutShift = 2};
}

const ScClientHwInfo& McTarget::Client() const {
    return compiler_.ClientHwInfo();
}

void McTarget::BeginShader() {
    TargetRoot::BeginShader();
    flags_.Set(TargetFlag::MachineShader);

    // This also drops the streams' spans, so the loop below must bind each one to its table again.
    // CollectClientBindings must come later still, or the registers it notes would be lost.
    shader = {};
    for (uint32_t stream = 0; stream < kStreamCount; ++stream) {
        streamDecls_[stream] = {};
        shader.streams[stream].decls = streamDecls_[stream];
    }
    shader.evalInsts.Init(compiler_.GetIrArena());
    shader.words.Init(compiler_.GetIrArena());
    shader.waveCounts = WaveCounts(WaveSize());
    CollectClientBindings();
    // Without stream output and outside mask mode, selectedStreams keeps the 0 from the reset,
    // which means stream 0.
    if (IsStreamOutEnabled()) {
        shader.selectedStreams = HasStreamSelect() ? static_cast<int32_t>(StreamSelect()) : -1;
    } else if (IsStreamMaskMode()) {
        shader.selectedStreams = static_cast<int32_t>(StreamSelect());
    }

    // The same free registers for every shader, so the pool is made once.
    static constexpr ConstantPool kFreshLiteralRegs = [] {
        ConstantPool pool;
        for (int32_t reg = kFirstLiteralReg; reg < kLiteralRegLimit; ++reg) {
            pool.free.Set(static_cast<uint32_t>(reg));
        }
        return pool;
    }();
    // The copy frees whatever registers the previous shader took.
    literalRegs_ = kFreshLiteralRegs;
}

// Returns the inverse of the bit it takes: with pendingBits at 0b10 the first call gives true and
// the second false. Zeros are shifted in from the top, so an exhausted queue goes on giving true.
bool McTarget::PopFlagBit() {
    const bool clear = (shader.pendingBits & 1) == 0;
    shader.pendingBits >>= 1;
    return clear;
}

void McTarget::CollectClientBindings() {
    // Cleared here as well as in BeginShader, so that a repeated call does not add to old
    // registers. When stream output is off the streams stay like this, with no registers.
    for (OutputStream& stream : shader.streams) {
        stream.maxReg = -1;
        stream.regMask = 0;
    }
    if (!IsStreamOutEnabled()) {
        return;
    }
    for (const ScStreamOutEntry& entry : Client().streamOut.Entries()) {
        bool isGap = entry.outputRegister == ~0u;
        // A stream number beyond the array is skipped, as it would index past the end.
        if (!isGap && entry.stream < kStreamCount) {
            shader.streams[entry.stream].AddReg(entry.outputRegister);
        }
    }
}

// Looks through the entries of all streams, and does so even when stream output is off.
bool McTarget::HasStreamOutRegister(uint32_t reg) const {
    return std::ranges::any_of(Client().streamOut.Entries(),
                               [&](const ScStreamOutEntry& entry) { return entry.outputRegister == reg; });
}

// Both have to match, since one API stage can run as different hardware stages: a vertex shader
// feeds a geometry shader as Export, but a hull shader as Local.
bool McTarget::RunsAs(ShaderStage stage, HwStage hwStage) const {
    return compiler_.Stage() == stage && Client().stage == hwStage;
}

bool McTarget::PassesPrimitiveId(ShaderStage stage) const {
    return compiler_.Stage() == stage && Client().flags.Has(ShaderFlag::PrimitiveId);
}

TessOffchipMode McTarget::OffchipMode() const {
    // Tested first, so Dynamic wins when the client sets both flags.
    if (Client().flags.Has(ShaderFlag::DynamicOffChipTessellation)) {
        return TessOffchipMode::Dynamic;
    }
    return Client().flags.Has(ShaderFlag::OffChipTessellation) ? TessOffchipMode::Always : TessOffchipMode::OnChip;
}

// The member pointer says which of the client's buffer numbers applies when there is no descriptor
// layout. With one, the client's number is ignored and the reserved number is used.
int32_t McTarget::DriverBuffer(int32_t reserved, uint32_t ScInternalBuffers::*clients) const {
    return UsesDescriptorLayout() ? reserved : static_cast<int32_t>(Client().internalBuffers.*clients);
}

DriverTable McTarget::ResourceInfoTable() const {
    return {DriverBuffer(kResourceInfoBuffer, &ScInternalBuffers::resourceInfo),
            UsesDescriptorLayout() ? 0 : kSharedResourceInfoOffset};
}

int32_t McTarget::SamplePositionBuffer() const {
    return DriverBuffer(kSamplePositionBuffer, &ScInternalBuffers::samplePositions);
}

int32_t McTarget::DispatchConstantBuffer() const {
    return DriverBuffer(kDispatchConstantBuffer, &ScInternalBuffers::dispatchInfo);
}

int32_t McTarget::TessParamBuffer() const {
    return DriverBuffer(kTessParamBuffer, &ScInternalBuffers::tessellation);
}

int32_t McTarget::ImmediateConstBuffer() const {
    return DriverBuffer(kImmediateConstBuffer, &ScInternalBuffers::immediateConstants);
}

RegChannel McTarget::LocateTessParam(TessParam param) const {
    return DriverTessParamLocation(param);
}

// More than a lookup: asking for the primitive id or the vertex id also records that the shader
// uses it. Call it only when the value is really going to be read.
RegChannel McTarget::LocateSystemValue(SystemValue value) {
    ShaderStage stage = compiler_.Stage();
    switch (value) {
    case SystemValue::PrimitiveId:
        shader.usesPrimitiveId = true;
        if (stage == ShaderStage::Hull) {
            return {0, kChannelX};
        }
        return stage == ShaderStage::Domain ? RegChannel{0, kChannelW} : RegChannel{0, kChannelZ};
    case SystemValue::VertexId: usesVertexId_ = true; return {0, kChannelX};
    case SystemValue::InstanceId: return {stage == ShaderStage::Geometry ? 1 : 0, kChannelW};
    case SystemValue::OutputControlPointId: return {0, kChannelZ};
    case SystemValue::PatchIndex:
        return stage == ShaderStage::Hull ? RegChannel{0, kChannelY} : RegChannel{0, kChannelZ};
    // These two share the final return, register 0 channel y.
    case SystemValue::DomainLocation:
    case SystemValue::RelativeVertexIndex: break;
    }
    return {0, kChannelY};
}

int32_t McTarget::ThreadIdRegister(OperandKind kind) const {
    return kind == OperandKind::ThreadIdInGroup || kind == OperandKind::FlatThreadIdInGroup ? 0 : 1;
}

// Integer, boolean and untyped literals draw on one pool, so no two kinds get the same number. Any
// other kind gets `fallback` back and takes nothing from the pool.
int32_t McTarget::AllocConstantRegister(OperandKind kind, uint32_t literalType, int32_t fallback, bool mayFail) {
    bool needsRegister = kind == OperandKind::IntLiteral || kind == OperandKind::BoolLiteral ||
                         (kind == OperandKind::Literal && literalType == ToUnderlying(LiteralType::Untyped));
    return needsRegister ? TakeRegister(literalRegs_, mayFail) : fallback;
}

void McTarget::NoteColorExport(ScInst& inst) {
    auto target = static_cast<uint32_t>(inst.Payload().io.declaredNumber);
    // As an unsigned number a negative target becomes huge, so one comparison covers both ends of
    // the array. A second export to the same target replaces the first.
    if (target >= shader.colorExports.size()) {
        compiler_.Abort(ScStatus::InvalidProgram);
    }
    shader.colorExports[target] = &inst;
}

void McTarget::MarkStreamUsed(uint32_t stream) {
    if (stream < kStreamCount) {
        shader.streams[stream].used = true;
    }
}

bool McTarget::HasStreams() const {
    return compiler_.GetCfg().HasFlag(CfgFlag::MultipleStreams);
}

// With only stream 2 in use the result is 2; with streams 0 and 2 it is -1. The search at the end
// cannot miss, because the count has just been found to be 1.
int32_t McTarget::SingleUsedStream() const {
    if (!HasStreams()) {
        return 0;
    }
    if (std::ranges::count(shader.streams, true, &OutputStream::used) != 1) {
        return -1;
    }
    return static_cast<int32_t>(std::ranges::find(shader.streams, true, &OutputStream::used) - shader.streams.begin());
}

// The span looks into the target's own table, which the next BeginShader clears, so it must not be
// kept from one shader to the next. `stream` has to be below kStreamCount.
std::span<const InterfaceDecl> McTarget::StreamDecls(uint32_t stream) const {
    return std::span(shader.streams[stream].decls).first(shader.streams[stream].declCount);
}

// Registers count from 0, so a maxReg of 5 gives 6, and the -1 of a stream without registers gives
// 0.
int32_t McTarget::StreamRegCount(uint32_t stream) const {
    return HasStreams() ? shader.streams[stream].maxReg + 1 : OutputRegCount();
}

}  // namespace yub::sc
