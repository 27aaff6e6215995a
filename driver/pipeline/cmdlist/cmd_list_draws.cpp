// Draws and dispatches: the pipeline's and the primitive's state, the workarounds that a draw's counts call for, and
// the draw packets themselves.

#include "driver/pipeline/cmdlist/cmd_list.h"

#include <algorithm>

#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/cmdlist/cmd_list_constants.h"
#include "driver/pipeline/cmdlist/cmd_streams.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl/barrier_helper.h"
#include "driver/pipeline/hwl/compute_pso.h"
#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/hwl/gfx_pso.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/packet_builders.h"
#include "driver/pipeline/hwl/query_packets.h"
#include "driver/pipeline/hwl_device_context.h"
#include "support/bits.h"
#include "support/not_built.h"

namespace yub {
namespace {

using packets::Body;
using packets::Opcode;
using packets::PacketWriter;
using packets::WritePacket;

// The multi-stage and tessellation-configuration registers of the context space, and the index bit that chips with
// flag F2 give each.
constexpr uint32_t kMultiStageRegister = packets::kPrimitiveGroup - packets::kContextRegBase;
constexpr uint32_t kTessellationConfigRegister = packets::kTessellationConfig - packets::kContextRegBase;
constexpr uint32_t kMultiStageIndex = packets::kRegisterIndex(1);
constexpr uint32_t kTessellationConfigIndex = packets::kRegisterIndex(2);
// WritePrimitiveState compares the primitive type's field with this value, since patch draws take
// no part in the group-size rewrite of CheckVertexCount.
constexpr uint32_t kPatchesPrimitive = ToUnderlying(packets::PrimitiveType::Patch);
// The event that the geometry workaround writes before a draw, and the stream-output one after it.
constexpr uint32_t kGeometryWorkaroundEvent = ToUnderlying(packets::EventType::GeometryRingsIdle);
constexpr uint32_t kStreamOutDrawEvent = packets::kEventType(ToUnderlying(packets::EventType::StreamOutDraw));
// Blend optimisation: a read-modify-write of the two codes of each target's colour-information register.
constexpr uint32_t kColorInfoRegister = packets::kColourTarget0.info - packets::kContextRegBase;
// The registers of neighbouring targets lie this far apart, so target 2's colour information is at
// kColorInfoRegister plus twice the stride.
constexpr uint32_t kTargetRegisterStride = packets::kColourTargetStride;
constexpr uint32_t kBlendOptimisationMask =
    packets::kTargetBlendOptimisationFirst.kMask | packets::kTargetBlendOptimisationSecond.kMask;
// Both codes set to 1, which RefreshBlendOptimisation writes in place of the pipeline's own codes
// when the blendRefresh setting is 1.
constexpr uint32_t kBlendOptimisationFixed =
    packets::kTargetBlendOptimisationFirst(1) | packets::kTargetBlendOptimisationSecond(1);
// Also the distance between a target's two codes once they are unpacked: entry i holds the first
// and entry 8 + i the second.
constexpr uint32_t kMaxColorTargets = 8;

// A draw of `vertices` indices that the GPU makes itself.
void WriteAutoDraw(uint32_t* out, uint32_t vertices, bool predicated) {
    // The predicate goes into the packet's header, which is where the draw stream reads it.
    WritePacket(out,
                Body<Opcode::DrawAuto>{.vertices = vertices,
                                       .initiator = packets::kDrawIndexSource(packets::IndexSource::Automatic)},
                {.predicate = predicated});
}

}  // namespace

// Nothing is written to the stream here. The buffer is kept until an indexed draw needs it, so a
// buffer that no indexed draw uses costs no packets.
void HwlCmdList::SetIndexBuffer(const HwlIndexBuffer& buffer) {
    indexBuffer_ = buffer;
    indexBufferWritten_ = false;
}

// The three packets share one reservation, so the index type, address and size are written
// together or not at all. When the room cannot be had, indexBufferWritten_ stays false and the
// next indexed draw tries again.
void HwlCmdList::WriteIndexBuffer() {
    uint32_t* out = Reserve(StreamIndex(HwlStream::Draw), packets::kPacketDwords<Opcode::IndexType> +
                                                              packets::kPacketDwords<Opcode::IndexBase> +
                                                              packets::kPacketDwords<Opcode::IndexBufferSize>);
    if (!out) {
        return;
    }
    // The builder returns the dwords it wrote, which moves `out` on to where the address and size
    // packets go.
    out += hwlpackets::BuildIndexType(builder_, out, indexBuffer_.typeCode);
    PacketWriter(out)
        .Put(Body<Opcode::IndexBase>{.addressLow = Low32(indexBuffer_.address),
                                     .addressHigh = packets::AddressHigh(indexBuffer_.address)})
        .Put(Body<Opcode::IndexBufferSize>{.indices = indexBuffer_.size});
    indexBufferWritten_ = true;
}

// ceCounter_ holds the constant engine's increments that the draw stream has not yet matched;
// SynchroniseDump raises it. After one synchronised dump it is 1, the next draw writes an
// increment and brings it to 0, and a draw after that without a new dump writes nothing.
void HwlCmdList::StepDrawCounter() {
    if (ceCounter_ == 0) {
        return;
    }
    if (uint32_t* out = Reserve(StreamIndex(HwlStream::Draw), packets::kPacketDwords<Opcode::IncrementDeCounter>)) {
        WritePacket(out, Body<Opcode::IncrementDeCounter>{});
        // Lowered only once the packet has its room, so a failed reservation leaves the increment
        // owed to a later draw.
        --ceCounter_;
    }
}

// Besides emitting the pipeline's own packets, this keeps the root values alive across pipelines
// whose vertex and domain programs run on different hardware stages. It moves their user data from
// the old stage's registers to the new one's, so the application need not set them again.
void HwlCmdList::SetPipeline(const HwlGfxPso& pipeline) {
    TakeRingSizes(pipeline.StageInfoWords());
    pipeline.Emit(*this);
    const uint64_t codes = pipeline.BlendOptimisation();
    if (codes != blendOpt_) {
        // Taken before blendOpt_ is overwritten. The exclusive-or leaves a non-zero nibble for
        // each code that differs: 0x21 against 0x31 gives 0x10, so the upper of the two codes
        // counts as changed and the lower does not.
        blendOptChanged_ = blendOpt_ ^ codes;
        blendOpt_ = codes;
        blendOptPending_ = true;
    }
    const uint32_t vertex = pipeline.GetUserDataBase(GfxStage::Vertex);
    // Base 0 stands for no domain stage; MoveUserData then parks the domain values in memory until
    // a pipeline with that stage takes them back.
    const uint32_t domain = pipeline.IsStagePresent(GfxStage::Domain) ? pipeline.GetUserDataBase(GfxStage::Domain) : 0;
    // The domain values leave first when the vertex values take their place.
    if (vertex == dsUserDataBase_) {
        // Moving the vertex values first would overwrite the domain values in the registers that
        // both want, and these would be lost.
        MoveUserData(dsUserDataBase_, domain);
        dsUserDataBase_ = domain;
        MoveUserData(apiVsUserDataBase_, vertex);
        apiVsUserDataBase_ = vertex;
    } else {
        // Here the vertex values do not land on the domain ones, so they move first. That also
        // frees their old registers, which the domain values may take in the next step.
        if (vertex != apiVsUserDataBase_) {
            MoveUserData(apiVsUserDataBase_, vertex);
            apiVsUserDataBase_ = vertex;
        }
        if (domain != dsUserDataBase_) {
            // With base 0 and nothing parked there are no domain values to fetch, and a move would
            // load whatever the parking place holds into the stage's registers. Only the base is
            // noted then.
            if (dsUserDataBase_ != 0 || parked_) {
                MoveUserData(dsUserDataBase_, domain);
            }
            dsUserDataBase_ = domain;
        }
    }
    // Set before the stream-output step below, because WriteStreamOutDescriptors reads the strides
    // and limits through gfxPipeline_. A list has a graphics or a compute pipeline bound, not
    // both: SetComputePipeline clears this pointer in turn.
    gfxPipeline_ = &pipeline;
    computePipeline_ = nullptr;
    // Targets set before a pipeline that writes them, or never set, still need the pipeline's table: without it the
    // program would read its descriptors from address 0.
    if (stream_ == StreamIndex(HwlStream::Draw) && pipeline.StreamOutEnabled()) {
        WriteStreamOutDescriptors(0, kStreamOutTargets);
    }
}

// The draw methods call this before their draw packet, with `force` false, so several pipeline
// changes between two draws cost one refresh. With `force` the targets are written whether or not
// their codes changed.
void HwlCmdList::RefreshBlendOptimisation(bool force) {
    if (!blendOptPending_ && !force) {
        return;
    }
    // Cleared before the settings are looked at, so a device that needs no refresh does not come
    // back here for each draw.
    blendOptPending_ = false;
    const HwlShaderSettings* settings = Device().ShaderSettings();
    if (!settings || settings->blendRefresh == 0 || !gfxPipeline_) {
        return;
    }
    std::array<uint32_t, 16> codes;
    std::array<uint32_t, 16> changed;
    UnpackNibbles64(blendOpt_, codes);
    UnpackNibbles64(blendOptChanged_, changed);
    // Targets beyond the pipeline's count keep their registers as they are, and the cap keeps the
    // index 8 + i inside the 16 unpacked codes.
    const uint32_t targets = std::min(gfxPipeline_->RenderTargetCount(), kMaxColorTargets);
    for (uint32_t i = 0; i < targets; ++i) {
        // A target is left alone when neither of its two codes changed. If just entry 10 differs,
        // target 2 alone is written, because 10 is 8 + 2.
        if (!force && changed[i] == 0 && changed[8 + i] == 0) {
            continue;
        }
        uint32_t* out = Reserve(StreamIndex(HwlStream::Draw), packets::kPacketDwords<Opcode::RegisterReadModifyWrite>);
        if (!out) {
            return;
        }
        // The mask limits the write to the two optimisation codes, so the format and the other
        // fields of the register keep their values without the list having to know them. A
        // blendRefresh of 1 writes the fixed codes; other non-zero values write the pipeline's.
        WritePacket(
            out, Body<Opcode::RegisterReadModifyWrite>{
                     .registerOffset = kColorInfoRegister + kTargetRegisterStride * i,
                     .mask = kBlendOptimisationMask,
                     .value = settings->blendRefresh == 1 ? kBlendOptimisationFixed
                                                          : packets::kTargetBlendOptimisationFirst(codes[i]) |
                                                                packets::kTargetBlendOptimisationSecond(codes[8 + i])});
    }
}

// Works out the words from the pipeline and the topology and hands them to WritePrimitiveState,
// which drops those already in force.
void HwlCmdList::SetPrimitiveState(const HwlGfxPso& pipeline, uint32_t primitiveType, uint32_t controlPoints) {
    const HwlPrimitiveState words =
        PrimitiveStateWords(pipeline, primitiveType, controlPoints, builder_.config.engineCount, false);
    // The starting point that CheckPrimitiveWorkarounds and DrawInternal compare each draw with.
    // Primitive restart asks for the end-of-instance setting whatever the draw's counts are.
    endOfInstance_ = (pipeline.Flags() & HwlGfxPso::kPrimitiveRestart) != 0;
    WritePrimitiveState(words);
}

// Each register is written only when its word differs from the one last written, and is remembered
// only after its packet has room. A word whose reservation failed therefore still differs and is
// tried again by the next call.
void HwlCmdList::WritePrimitiveState(const HwlPrimitiveState& words) {
    const HwlShaderSettings* settings = Device().ShaderSettings();
    const bool check = settings && settings->vertexCountCheck;
    if (words.primitiveType != lastPrimitiveRegs_.primitiveType) {
        if (uint32_t* out = Reserve(StreamIndex(HwlStream::Draw), packets::kRegisterPacketDwords)) {
            const uint32_t reg = builder_.config.primitiveTypeRegister;
            const uint32_t index = builder_.gen120OrLater ? kMultiStageIndex : 0;
            // Chips with the gen110 flag hold the primitive type in the configuration space, the
            // others in the user-configuration space. The packet and the base to subtract differ
            // with it.
            if (builder_.config.gen110) {
                packets::WriteRegister<Opcode::SetConfigReg>(out, (reg - packets::kConfigRegBase) | index,
                                                             words.primitiveType);
            } else {
                packets::WriteRegister<Opcode::SetUConfigReg>(
                    out, packets::kRegisterOffset(reg - packets::kUConfigRegBase) | index, words.primitiveType);
            }
            lastPrimitiveRegs_.primitiveType = words.primitiveType;
        }
    }
    if (words.multiStage != lastPrimitiveRegs_.multiStage) {
        if (check) {
            // This must come before the new word's packet: the check may still rewrite the old
            // word through workaroundWord_, and it sets the totals back to 0 for the draws that
            // follow.
            CheckVertexCount();
        }
        if (uint32_t* out = Reserve(StreamIndex(HwlStream::Draw), packets::kRegisterPacketDwords)) {
            packets::WriteRegister<Opcode::SetContextReg>(
                out, kMultiStageRegister | (builder_.gen120OrLater ? kMultiStageIndex : 0), words.multiStage);
            lastPrimitiveRegs_.multiStage = words.multiStage;
            if (check && packets::kPrimitiveTypeField.Get(words.primitiveType) != kPatchesPrimitive) {
                // Points at the packet's last dword, which is the register's value, inside the
                // command stream itself. CheckVertexCount can thus change the word after later
                // draws are recorded, so the stream's memory must stay writable until then.
                workaroundWord_ = &out[packets::kRegisterPacketDwords - 1];
            }
        }
    }
    if (words.tessellationConfig != lastPrimitiveRegs_.tessellationConfig) {
        if (uint32_t* out = Reserve(StreamIndex(HwlStream::Draw), packets::kRegisterPacketDwords)) {
            packets::WriteRegister<Opcode::SetContextReg>(
                out, kTessellationConfigRegister | (builder_.gen120OrLater ? kTessellationConfigIndex : 0),
                words.tessellationConfig);
            lastPrimitiveRegs_.tessellationConfig = words.tessellationConfig;
        }
    }
}

// Runs of small draws make small primitive groups: the multi-stage word in force for them takes a smaller size.
void HwlCmdList::CheckVertexCount() {
    const HwlShaderSettings* settings = Device().ShaderSettings();
    if (!settings || !settings->vertexCountCheck) {
        return;
    }
    // Widened to 64 bits so that the product of draws and group size in the comparison below
    // cannot overflow.
    const uint64_t groupSize = settings->primitiveGroupSize;
    // This asks whether the draws averaged fewer than three groups' worth of vertices. With a
    // group size of 128 and 10 draws the limit is 3 * 10 * 128 = 3840, so a total of 3000 vertices
    // rewrites the word and 4000 does not.
    if (workaroundWord_ && drawVertexTotal_ < 3 * uint64_t{drawCount_} * groupSize) {
        // The size is shared among the engines, and the field holds it less one: 128 with two
        // engines gives 128 >> 1 = 64, stored as 63. The setting has to be at least the engine
        // count for the result to stay above 0.
        const uint32_t perEngine = settings->primitiveGroupSize >> builder_.config.engineCountLog2;
        *workaroundWord_ = packets::kGroupSizeMinusOne.With(*workaroundWord_, perEngine - 1);
    }
    // The totals start again whether or not the word was rewritten, so one run of draws does not
    // weigh on the next.
    drawVertexTotal_ = drawCount_ = 0;
}

// Runs once the draw's counts are known and before its packet is written. It adds the geometry
// event where the device asks for it, and rewrites the multi-stage word when this draw needs
// another end-of-instance setting than the one in force.
void HwlCmdList::CheckPrimitiveWorkarounds(bool forced, uint32_t count, uint32_t instances) {
    const HwlShaderSettings* settings = Device().ShaderSettings();
    // kUnknown means that no primitive state has been written yet, so there is no word to take the
    // group size from or to adjust.
    if (!gfxPipeline_ || !settings || lastPrimitiveRegs_.multiStage == kUnknown) {
        return;
    }
    const uint32_t multiStage = lastPrimitiveRegs_.multiStage;
    // The event needs a geometry stage and the primitive-id bit in the multi-stage word. Given
    // both, it is written for instanced draws whose count does not exceed the pipeline's
    // PrimitiveKind, or when `forced` is set.
    if (settings->geometryEventBeforeDraws && gfxPipeline_->IsStagePresent(GfxStage::Geometry) &&
        (multiStage & packets::kGroupPrimitiveIdHigh) &&
        (forced || (count <= gfxPipeline_->PrimitiveKind() && instances > 1))) {
        if (uint32_t* out = Reserve(StreamIndex(HwlStream::Draw), packets::kPacketDwords<Opcode::EventWrite>)) {
            hwlpackets::BuildEvent(out, kGeometryWorkaroundEvent);
        }
    }
    // The field holds the group size less one, so a size of 128 reads as 127: a single-instance
    // draw of 127 vertices sets this and one of 128 does not, unless primitive restart or `forced`
    // does.
    const bool endOfInstance = count <= packets::kGroupSizeMinusOne.Get(multiStage) || instances > 1 || forced ||
                               (gfxPipeline_->Flags() & HwlGfxPso::kPrimitiveRestart);
    if (endOfInstance != endOfInstance_ && settings->endOfInstanceRewrite) {
        // The copy differs from the remembered words in the multi-stage word alone, so
        // WritePrimitiveState writes no more than that register and still goes through its
        // vertex-count bookkeeping.
        HwlPrimitiveState words = lastPrimitiveRegs_;
        words.multiStage = AdjustMultiStageWord(words.multiStage, endOfInstance, builder_.config.engineCount);
        endOfInstance_ = endOfInstance;
        WritePrimitiveState(words);
    }
}

// The draw methods call this after their draw packet, so what it writes stands in the stream
// between that draw and whatever comes next.
void HwlCmdList::WriteDrawPrologue(bool indexed, uint32_t indexType) {
    const HwlShaderSettings* settings = Device().ShaderSettings();
    if (!settings) {
        return;
    }
    // An index type of 0 writes nothing; the callers pass 0 for a non-indexed draw when no index
    // buffer is set.
    if (settings->drawPrologueIndexType && !indexed && indexType != 0) {
        if (uint32_t* out = Reserve(StreamIndex(HwlStream::Draw), packets::kPacketDwords<Opcode::IndexType>)) {
            hwlpackets::BuildIndexType(builder_, out, indexType);
        }
    }
    if (settings->streamOutEventBeforeDraws && gfxPipeline_ && gfxPipeline_->StreamOutEnabled()) {
        if (uint32_t* out = Reserve(StreamIndex(HwlStream::Draw), packets::kPacketDwords<Opcode::EventWrite>)) {
            WritePacket(out, Body<Opcode::EventWrite>{.event = kStreamOutDrawEvent});
        }
    }
}

// Sets the first vertex or first instance for the vertex stage, at the user data where its layout
// places it. A layout without a place for the value means that the program does not take it, and
// nothing is written.
void HwlCmdList::WriteFirstValue(uint32_t slot, uint32_t value) {
    const HwlDescriptorLayout* layout = GraphicsLayout(0);
    if (!layout) {
        return;
    }
    const LayoutSlot& record = layout->Slots()[slot];
    if (record.kind == LayoutKind::None || record.userDataOffset == LayoutSlot::kUnplaced) {
        return;
    }
    // The shadow is used here (the last argument is false), so a run of draws with the same first
    // vertex writes the register once.
    WriteUserDataRegister(0, apiVsUserDataBase_ + record.userDataOffset, record.userDataOffset, value, false);
}

// The count stays in force on the GPU from draw to draw, so it is sent only when it changes.
// DrawIndirect and ForgetGeneratedDrawState set the remembered count to kUnknown, because it may
// no longer be the one in force.
void HwlCmdList::WriteInstanceCount(uint32_t instanceCount) {
    if (instanceCount == lastInstanceCount_) {
        return;
    }
    if (uint32_t* out = Reserve(StreamIndex(HwlStream::Draw), packets::kPacketDwords<Opcode::NumInstances>)) {
        WritePacket(out, Body<Opcode::NumInstances>{.instances = instanceCount});
        lastInstanceCount_ = instanceCount;
    }
}

// The state goes out before the draw packet that uses it: blend codes, dumped tables with their
// addresses, first values, instance count and primitive workarounds. StepDrawCounter comes after
// the draw, so the constant engine's increment is matched once the draw is in the stream.
void HwlCmdList::Draw(uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex, uint32_t firstInstance,
                      bool predicated) {
    // These totals feed CheckVertexCount, which judges from them whether the draws under one
    // multi-stage word were small.
    drawVertexTotal_ += vertexCount;
    ++drawCount_;
    RefreshBlendOptimisation(false);
    FlushGraphics();
    WriteFirstValue(HwlDescriptorLayout::kFirstVertexSlot, firstVertex);
    WriteFirstValue(HwlDescriptorLayout::kFirstInstanceSlot, firstInstance);
    WriteInstanceCount(instanceCount);
    CheckPrimitiveWorkarounds(false, vertexCount, instanceCount);
    if (uint32_t* out = Reserve(StreamIndex(HwlStream::Draw), packets::kPacketDwords<Opcode::DrawAuto>)) {
        WriteAutoDraw(out, vertexCount, predicated);
    }
    WriteDrawPrologue(false, indexBuffer_.address ? indexBuffer_.typeCode : 0);
    StepDrawCounter();
}

void HwlCmdList::DrawIndexed(uint32_t indexCount, uint32_t instanceCount, uint32_t firstIndex, int32_t baseVertex,
                             uint32_t firstInstance, bool predicated) {
    drawVertexTotal_ += indexCount;
    ++drawCount_;
    RefreshBlendOptimisation(false);
    FlushGraphics();
    // The base vertex may be negative and travels as its bit pattern, so -1 goes into the register
    // as 0xFFFFFFFF. It uses the same slot as the first vertex of a non-indexed draw.
    WriteFirstValue(HwlDescriptorLayout::kFirstVertexSlot, static_cast<uint32_t>(baseVertex));
    WriteFirstValue(HwlDescriptorLayout::kFirstInstanceSlot, firstInstance);
    // Non-indexed draws do not send the buffer, so the first indexed draw after SetIndexBuffer, or
    // after generated draws, does it here.
    if (!indexBufferWritten_) {
        WriteIndexBuffer();
    }
    CheckPrimitiveWorkarounds(false, indexCount, instanceCount);
    WriteInstanceCount(instanceCount);
    if (uint32_t* out = Reserve(StreamIndex(HwlStream::Draw), packets::kPacketDwords<Opcode::DrawIndex>)) {
        hwlpackets::BuildIndexedDraw(
            out, firstIndex, indexCount,
            indexBuffer_.typeCode == HwlIndexBuffer::kType16 ? hwlpackets::kIndexFormat16 : hwlpackets::kIndexFormat32,
            indexBuffer_.address, indexBuffer_.size, predicated);
    }
    WriteDrawPrologue(true, indexBuffer_.typeCode);
    StepDrawCounter();
}

// A one-instance draw that leaves out much of what Draw does: it adds nothing to the vertex
// totals, flushes no tables, sets no first values and does not step the draw counter. The caller
// must have written whatever tables and user data the bound programs read.
void HwlCmdList::DrawInternal(uint32_t vertexCount, bool predicated) {
    RefreshBlendOptimisation(false);
    WriteInstanceCount(1);
    const HwlShaderSettings* settings = Device().ShaderSettings();
    if (gfxPipeline_ && settings && lastPrimitiveRegs_.multiStage != kUnknown) {
        // The same test as in CheckPrimitiveWorkarounds, without its instance condition, as there
        // is one instance, and without the geometry event.
        const bool endOfInstance = vertexCount <= packets::kGroupSizeMinusOne.Get(lastPrimitiveRegs_.multiStage) ||
                                   (gfxPipeline_->Flags() & HwlGfxPso::kPrimitiveRestart);
        if (endOfInstance != endOfInstance_ && settings->endOfInstanceRewrite) {
            HwlPrimitiveState words = lastPrimitiveRegs_;
            words.multiStage = AdjustMultiStageWord(words.multiStage, endOfInstance, builder_.config.engineCount);
            endOfInstance_ = endOfInstance;
            WritePrimitiveState(words);
        }
    }
    if (uint32_t* out = Reserve(StreamIndex(HwlStream::Draw), packets::kPacketDwords<Opcode::DrawAuto>)) {
        WriteAutoDraw(out, vertexCount, predicated);
    }
    WriteDrawPrologue(false, indexBuffer_.address ? indexBuffer_.typeCode : 0);
}

// The GPU writes the first vertex (or base vertex) and first instance of each record into the vertex stage's user data
// that the layout places them in; those registers no longer hold what the shadow says. Without a place the value
// goes to the stage's last user-data register, which the layout then does not use for them either.
void HwlCmdList::DrawIndirect(uint64_t arguments, uint32_t offset, uint32_t maxCount, uint32_t stride,
                              uint64_t countAddress, bool indexed) {
    // The vertex counts lie in GPU memory, so only the number of draws grows. For CheckVertexCount
    // an indirect draw thus lowers the average of its run.
    ++drawCount_;
    RefreshBlendOptimisation(false);
    FlushGraphics();
    if (indexed && !indexBufferWritten_) {
        WriteIndexBuffer();
    }
    const HwlDescriptorLayout* layout = GraphicsLayout(0);
    auto registerOf = [&](uint32_t slot) {
        uint32_t place = kUserDataRegisters - 1;
        if (layout) {
            const LayoutSlot& record = layout->Slots()[slot];
            if (record.kind != LayoutKind::None && record.userDataOffset != LayoutSlot::kUnplaced) {
                place = record.userDataOffset;
            }
        }
        if (place < kUserDataRegisters) {
            // Forgetting the register makes the next direct draw write its value even if it equals
            // the one in the shadow. Place 5, for example, clears bit 0x20.
            shadowKnown_[0] &= ~(1u << place);
        }
        return apiVsUserDataBase_ + place;
    };
    const uint32_t firstVertex = registerOf(HwlDescriptorLayout::kFirstVertexSlot);
    const uint32_t firstInstance = registerOf(HwlDescriptorLayout::kFirstInstanceSlot);
    // Each record brings its own instance count, so the next direct draw has to send its count
    // again.
    lastInstanceCount_ = kUnknown;
    uint32_t* out = Reserve(StreamIndex(HwlStream::Draw),
                            packets::kPacketDwords<Opcode::SetBase> + hwlpackets::kIndirectDrawMultiDwords);
    if (!out) {
        return;
    }
    // Sets the address that the records' offsets are taken from; `offset` in the draw packet below
    // is relative to it. One reservation covers both packets.
    out += WritePacket(out, Body<Opcode::SetBase>{.baseIndex = packets::kIndirectArgumentsBase,
                                                  .addressLow = Low32(arguments),
                                                  .addressHigh = packets::AddressHigh(arguments)});
    // A zero count address switches the count read off, and maxCount alone then gives the number
    // of draws.
    hwlpackets::BuildIndirectDrawMulti(out, {.offset = offset,
                                             .countAddress = countAddress,
                                             .baseVertexRegister = firstVertex,
                                             .startInstanceRegister = firstInstance,
                                             .drawCount = maxCount,
                                             .stride = stride,
                                             .countEnable = countAddress != 0,
                                             .indexed = indexed});
    WriteDrawPrologue(indexed, indexed ? indexBuffer_.typeCode : (indexBuffer_.address ? indexBuffer_.typeCode : 0));
    StepDrawCounter();
}

// Writes the compute spill table first, then the dispatch, in one of two forms that depend on how
// the stream in use handles predication.
void HwlCmdList::Dispatch(uint32_t x, uint32_t y, uint32_t z, bool predicated) {
    FlushCompute();
    // Only the draw stream reads the predicate bit of a packet; the others skip the work by a conditional execution
    // on the list's own block, which the predication packets set.
    if (predicated && predicationActive_ && stream_ != StreamIndex(HwlStream::Draw)) {
        constexpr uint32_t kDispatchDwords = packets::kPacketDwords<Opcode::Dispatch>;
        uint32_t* out = Reserve(stream_, hwlpackets::CondExecDwords(builder_.config.gen110) + kDispatchDwords);
        if (!out) {
            return;
        }
        // The length given is exactly that of the dispatch packet, so a failed condition skips the
        // dispatch and nothing after it. The single reservation above keeps the two packets next
        // to each other.
        const uint32_t n = hwlpackets::BuildCondExec(builder_, out, Low32(gpuBlock_->gpuAddress),
                                                     High32(gpuBlock_->gpuAddress), kDispatchDwords);
        hwlpackets::BuildDispatch(out + n, x, y, z, true);
        return;
    }
    if (uint32_t* out = Reserve(stream_, packets::kPacketDwords<Opcode::Dispatch>)) {
        hwlpackets::BuildDispatch(out, x, y, z, predicated);
    }
    // The counter that StepDrawCounter advances belongs to the draw stream, so dispatches on other
    // streams leave it alone.
    if (stream_ == StreamIndex(HwlStream::Draw)) {
        StepDrawCounter();
    }
}

// The first half of a pair with ForgetGeneratedDrawState, around draws whose packets the GPU
// makes. The flush may raise the constant engine's counter, and the matching step is left to the
// second half. The whole batch counts as one draw.
void HwlCmdList::PrepareGeneratedDraws() {
    ++drawCount_;
    RefreshBlendOptimisation(false);
    FlushGraphics();
}

// Generated commands may have changed registers behind the list's back. This drops what the list
// believes about them, so that the next draw writes its state again. `stages` has one bit per
// graphics stage: 5 resets stages 0 and 2.
void HwlCmdList::ForgetGeneratedDrawState(uint32_t stages, bool spillTables, bool vertexBufferTable) {
    for (uint32_t stage = 0; stage < kComputeStage; ++stage) {
        if (stages >> stage & 1) {
            ResetShadow(stage);
            if (spillTables) {
                // Marking the table changed makes the next FlushGraphics dump it anew and write
                // its address again, though its contents are the same.
                dirty_ |= 1u << stage;
            }
        }
    }
    if (vertexBufferTable) {
        dirty_ |= VertexBufferTable;
    }
    lastInstanceCount_ = kUnknown;
    indexBufferWritten_ = false;
    StepDrawCounter();
}

// Emits a compute pipeline as SetComputePipeline does, but leaves computePipeline_ and
// gfxPipeline_ as they were. After this call the hardware's program is therefore not the one the
// list has on record, and the caller has to account for that.
void HwlCmdList::EmitPassPipeline(const HwlComputePso& pipeline) {
    const bool callsIndirect = (Flags() & CallsAllowed) != 0;
    // EmitDwords and Emit must get the same flag, because the size from the first is the room that
    // the second fills.
    const uint32_t dwords = pipeline.EmitDwords(callsIndirect);
    if (uint32_t* out = Reserve(stream_, dwords)) {
        pipeline.Emit(stream_, callsIndirect, std::span(out, dwords));
    }
    TakeRingSizes(pipeline.ExtraWords());
}

}  // namespace yub
