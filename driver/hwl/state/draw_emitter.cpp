/*
 * Turns draws and dispatches into packets in the device's primary command buffer, through a table
 * of plain functions that Init fills. Draws and ordinary dispatches validate changed state,
 * reserve room, make the draw engine wait for the constant engine, write the work and then raise
 * the draw engine's counter. Draws also go through UpdateMultiInstance, which keeps a copy of the
 * multi-instance bit and writes its register on a change. The forced dispatches skip validation,
 * hooks and counters and start with a flush and a surface sync. WithDefaultDrawFunctions puts
 * functions that do nothing into empty entries.
 */
#include "driver/hwl/state/draw_emitter.h"

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/state/buffer_bindings.h"
#include "driver/hwl/state/shader_state.h"

namespace yub {
namespace {

using InstanceRule = HwlDrawEmitter::InstanceRule;

// The engine count for which the switch mode decides the multi-instance flag, which the draws write into the word
// of packets::kPrimitiveRestartEnable.
constexpr uint32_t kSwitchingEngineCount = 4;
// The argument sizes of the indirect draws and dispatches.
constexpr uint32_t kDrawArgumentBytes = 16;
// Five 32-bit values, 5 * 4 = 20: one more than a plain draw, because a start index and a base
// vertex replace the start vertex.
constexpr uint32_t kIndexedDrawArgumentBytes = 20;
constexpr uint32_t kDispatchArgumentBytes = 12;
// SET_BASE's shader type: the base of draws' or of dispatches' arguments.
constexpr uint32_t kDrawBase = 0;
constexpr uint32_t kDispatchBase = 1;
// What the driver's own dispatches make visible before they start.
constexpr uint32_t kForcedDispatchCoherency = 0x8400000;

// The room of each function in the constant-engine stream and in the draw stream, and its allocations.
constexpr uint32_t kConstantDwords = 2;
constexpr uint32_t kDrawDwords = 22;
constexpr uint32_t kIndexedDrawDwords = 24;
constexpr uint32_t kDrawAutoDwords = 34;
// This size and the next are four above their forced counterparts, 9 to 5 and 11 to 7, because the
// forced dispatches write no counter packets.
constexpr uint32_t kDispatchDwords = 9;
constexpr uint32_t kIndirectDispatchDwords = 11;
constexpr uint32_t kForcedDwords = 5;
constexpr uint32_t kForcedIndirectDwords = 7;

HwlDrawEmitter& EmitterOf(HwlDevice& device) {
    return *device.DrawEmitter();
}

// Validation, the pre-draw hook and the room of the draw. The device's valid flag stays set once it is initialised,
// so state that changed since the last draw is written too.
void BeginDraw(HwlDevice& device, uint32_t dwords, uint32_t allocations) {
    if (!device.IsStateValid() || device.HasChangedState()) {
        device.ValidateState(false);
    }
    device.EmitDrawRegisterClear();
    device.Primary().ReserveAll(dwords, kConstantDwords, 0, allocations);
}

// The draw packets carry no start instance and no vertex offset, so both values reach the shader
// through registers that it names. A register of 0 means that the shader does not use the value,
// and nothing is written for it.
void WriteDrawUserData(HwlDevice& device, uint32_t vertexValue, uint32_t instanceValue) {
    const HwlShaderState* state = device.ShaderState();
    if (!state) {
        return;
    }
    HwlCmdBuf& buffer = device.Primary();
    if (const uint32_t reg = state->BaseVertexRegister()) {
        buffer.WriteShaderReg(reg, vertexValue);
    }
    if (const uint32_t reg = state->StartInstanceRegister()) {
        buffer.WriteShaderReg(reg, instanceValue);
    }
}

// The draw engine waits for the constant engine's descriptors before the work, and tells it when it is done.
void WaitForConstantEngine(HwlCmdBuf& buffer) {
    buffer.WriteIncrementCeCounter();
    buffer.WriteWaitOnCeCounter();
}

void Draw(HwlDevice& device, uint32_t vertexCount, uint32_t startVertex);
void DrawIndexed(HwlDevice& device, uint32_t indexCount, uint32_t startIndex, int32_t baseVertex);

void DrawInstanced(HwlDevice& device, uint32_t verticesPerInstance, uint32_t instanceCount, uint32_t startVertex,
                   uint32_t startInstance) {
    // Tested before BeginDraw, so an empty draw writes nothing and leaves changed state for the
    // next draw to validate.
    if (verticesPerInstance == 0 || instanceCount == 0) {
        return;
    }
    BeginDraw(device, kDrawDwords, 0);
    HwlCmdBuf& buffer = device.Primary();
    WriteDrawUserData(device, startVertex, startInstance);
    WaitForConstantEngine(buffer);
    // Has to precede the draw packet, which takes its instance count and the multi-instance bit
    // from the state set here.
    EmitterOf(device).UpdateMultiInstance({.count = verticesPerInstance, .instances = instanceCount});
    buffer.WriteDrawAuto(verticesPerInstance);
    buffer.WriteIncrementDeCounter();
}

void DrawIndexedInstanced(HwlDevice& device, uint32_t indicesPerInstance, uint32_t instanceCount, uint32_t startIndex,
                          int32_t baseVertex, uint32_t startInstance) {
    if (indicesPerInstance == 0 || instanceCount == 0) {
        return;
    }
    BeginDraw(device, kIndexedDrawDwords, 0);
    HwlCmdBuf& buffer = device.Primary();
    // The cast keeps the bits of a negative offset: -1 goes out as 0xFFFFFFFF, which still
    // subtracts one in 32-bit addition.
    WriteDrawUserData(device, static_cast<uint32_t>(baseVertex), startInstance);
    WaitForConstantEngine(buffer);
    EmitterOf(device).UpdateMultiInstance({.count = indicesPerInstance, .instances = instanceCount, .indexed = true});
    const HwlInputAssembler* assembler = device.InputAssembler();
    // Beside the drawn range the packet takes the assembler's index count, which is 0 when there
    // is no assembler.
    buffer.WriteDrawIndexOffset(startIndex, indicesPerInstance, assembler ? assembler->IndexCount() : 0);
    buffer.WriteIncrementDeCounter();
}

void Draw(HwlDevice& device, uint32_t vertexCount, uint32_t startVertex) {
    // One instance that starts at instance 0, so a vertex count of 0 ends in the early return
    // there.
    DrawInstanced(device, vertexCount, 1, startVertex, 0);
}

void DrawIndexed(HwlDevice& device, uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) {
    DrawIndexedInstanced(device, indexCount, 1, startIndex, baseVertex, 0);
}

void DrawAuto(HwlDevice& device) {
    BeginDraw(device, kDrawAutoDwords, 2);
    HwlCmdBuf& buffer = device.Primary();
    WaitForConstantEngine(buffer);
    // The CPU does not know how many vertices stream output wrote. The count is therefore 0, and
    // the rule is one that does not look at it.
    EmitterOf(device).UpdateMultiInstance(
        {.count = 0, .instances = 1, .argument = 1, .rule = InstanceRule::FirstModeOnly});
    if (HwlStreamOutTargets* targets = device.StreamOutTargets()) {
        targets->EmitDrawAutoSource();
    }
    buffer.WriteDrawFromStreamOut();
    buffer.WriteIncrementDeCounter();
}

void DrawIndirect(HwlDevice& device, GpuMemoryObject* arguments, uint32_t offset, bool indexed) {
    const uint32_t bytes = indexed ? kIndexedDrawArgumentBytes : kDrawArgumentBytes;
    // The sum is taken in 64 bits, since offset 0xFFFFFFF8 plus 16 would wrap to 8 in 32 bits and
    // pass. In a buffer of 64 bytes the last offset that fits is 48 for a plain draw and 44 for an
    // indexed one.
    if (!arguments || uint64_t{offset} + bytes > arguments->GetSize()) {
        return;
    }
    BeginDraw(device, kDrawDwords, 2);
    HwlCmdBuf& buffer = device.Primary();
    WaitForConstantEngine(buffer);
    // Count and instances stay 0 because the real ones are in GPU memory. The rule and the limit
    // mode stand in for them.
    EmitterOf(device).UpdateMultiInstance(
        {.limitMode = 1, .rule = indexed ? InstanceRule::FirstThreeModes : InstanceRule::FirstModeOnly});
    buffer.WriteSetBase(kDrawBase, arguments);
    const HwlShaderState* state = device.ShaderState();
    // The indirect packets name each register by its distance from the shader register base, and
    // the GPU loads the values from the arguments. That is why WriteDrawUserData is not called
    // here.
    auto offsetOf = [](uint32_t reg) { return reg ? reg - packets::kShaderRegBase : 0; };
    const uint32_t baseVertex = state ? offsetOf(state->BaseVertexRegister()) : 0;
    const uint32_t startInstance = state ? offsetOf(state->StartInstanceRegister()) : 0;
    if (indexed) {
        buffer.WriteDrawIndexIndirect(offset, baseVertex, startInstance);
    } else {
        buffer.WriteDrawIndirect(offset, baseVertex, startInstance);
    }
    buffer.WriteIncrementDeCounter();
}

void DrawInstancedIndirect(HwlDevice& device, GpuMemoryObject* arguments, uint32_t offset) {
    DrawIndirect(device, arguments, offset, false);
}

void DrawIndexedInstancedIndirect(HwlDevice& device, GpuMemoryObject* arguments, uint32_t offset) {
    DrawIndirect(device, arguments, offset, true);
}

// Shared frame of the ordinary dispatches. `write` adds the work packets between the wait and the
// counter increment, and `dwords` must cover them together with the draw stream's counter packets.
uint32_t RunDispatch(HwlDevice& device, uint32_t dwords, uint32_t allocations, auto&& write) {
    if (!device.IsStateValid() || device.HasChangedState()) {
        device.ValidateState(true);
    }
    device.PreDispatchHook();
    HwlCmdBuf& buffer = device.Primary();
    buffer.ReserveAll(dwords, kConstantDwords, 0, allocations);
    WaitForConstantEngine(buffer);
    write(buffer);
    buffer.WriteIncrementDeCounter();
    return device.PostDispatchHook();
}

uint32_t Dispatch(HwlDevice& device, uint32_t x, uint32_t y, uint32_t z) {
    return RunDispatch(device, kDispatchDwords, 0, [&](HwlCmdBuf& buffer) { buffer.WriteDispatch(x, y, z); });
}

uint32_t DispatchIndirect(HwlDevice& device, GpuMemoryObject* arguments, uint32_t offset) {
    if (!arguments || uint64_t{offset} + kDispatchArgumentBytes > arguments->GetSize()) {
        // Nothing has been written at this point; an offset of 100 answers 112.
        return offset + kDispatchArgumentBytes;
    }
    return RunDispatch(device, kIndirectDispatchDwords, 2, [&](HwlCmdBuf& buffer) {
        // The dispatch packet holds just an offset, so the base that it counts from has to be set
        // first.
        buffer.WriteSetBase(kDispatchBase, arguments);
        buffer.WriteDispatchIndirect(offset);
    });
}

void BeginForcedDispatch(HwlCmdBuf& buffer) {
    buffer.WriteEventWrite(packets::EventType::CacheFlush);
    buffer.Reserve(kForcedDwords, 1);
    // Names no allocation and no range, so the sync is not tied to a single resource.
    buffer.WriteSurfaceSync(nullptr, kForcedDispatchCoherency, true, 0, 0);
}

void DispatchForced(HwlDevice& device, uint32_t x, uint32_t y, uint32_t z) {
    HwlCmdBuf& buffer = device.Primary();
    BeginForcedDispatch(buffer);
    buffer.Reserve(kForcedDwords, 0);
    buffer.WriteDispatch(x, y, z);
}

uint32_t DispatchIndirectForced(HwlDevice& device, GpuMemoryObject* arguments, uint32_t offset) {
    if (!arguments || uint64_t{offset} + kDispatchArgumentBytes > arguments->GetSize()) {
        return offset + kDispatchArgumentBytes;
    }
    HwlCmdBuf& buffer = device.Primary();
    BeginForcedDispatch(buffer);
    buffer.Reserve(kForcedIndirectDwords, 2);
    buffer.WriteSetBase(kDispatchBase, arguments);
    buffer.WriteDispatchIndirect(offset);
    return 0;
}

// One function per signature, as the table's entries differ in their parameters. The two indirect
// draws share one, and so do the two indirect dispatches.
void DoNothingDraw(HwlDevice&, uint32_t, uint32_t) {}
void DoNothingDrawIndexed(HwlDevice&, uint32_t, uint32_t, int32_t) {}
void DoNothingDrawInstanced(HwlDevice&, uint32_t, uint32_t, uint32_t, uint32_t) {}
void DoNothingDrawIndexedInstanced(HwlDevice&, uint32_t, uint32_t, uint32_t, int32_t, uint32_t) {}
void DoNothingDrawAuto(HwlDevice&) {}
void DoNothingIndirectDraw(HwlDevice&, GpuMemoryObject*, uint32_t) {}
uint32_t DoNothingDispatch(HwlDevice&, uint32_t, uint32_t, uint32_t) {
    return 0;
}
uint32_t DoNothingIndirect(HwlDevice&, GpuMemoryObject*, uint32_t) {
    return 0;
}
void DoNothingForcedDispatch(HwlDevice&, uint32_t, uint32_t, uint32_t) {}

}  // namespace

uint32_t HwlDrawEmitter::Init() {
    functions_ = {.draw = Draw,
                  .drawIndexed = DrawIndexed,
                  .drawInstanced = DrawInstanced,
                  .drawIndexedInstanced = DrawIndexedInstanced,
                  .drawAuto = DrawAuto,
                  .drawInstancedIndirect = DrawInstancedIndirect,
                  .drawIndexedInstancedIndirect = DrawIndexedInstancedIndirect,
                  .dispatch = Dispatch,
                  .dispatchIndirect = DispatchIndirect,
                  .dispatchForced = DispatchForced,
                  .dispatchIndirectForced = DispatchIndirectForced};
    // The copy starts as set: the first draw that decides against the bit writes the register,
    // while one that decides for it writes nothing.
    instanceFlag_ = 1;
    return 0;
}

void HwlDrawEmitter::UpdateMultiInstance(const InstanceUpdate& update) {
    HwlCmdBuf& buffer = device_.Primary();
    buffer.WriteNumInstances(update.instances);
    const HwlChipSettings& s = device_.ChipSettings();
    // Earlier chips get the instance count alone; the flag and the primitive-group update are left
    // out.
    if (!s.IsGen120OrLater()) {
        return;
    }
    bool set = false;
    if (s.engineCount == kSwitchingEngineCount) {
        const uint32_t mode = s.engineSwitchMode;
        switch (update.rule) {
        case InstanceRule::Direct: {
            const HwlShaderState* state = device_.ShaderState();
            // Widened before multiplying: 70000 vertices in 70000 instances make 4.9 billion, more
            // than 32 bits hold.
            const uint64_t work = uint64_t{update.count} * update.instances;
            // Without shader state there is no limit to compare with, and the draw does not count
            // as small. With a limit of 256, 100 indices in 5 instances (500) are small and in 6
            // instances (600) are not.
            const bool small = state && work <= 2 * uint64_t{state->TrackedLimit()};
            using S = HwlChipSettings;
            set = mode == S::kMultiInstanceEveryDraw || (mode == S::kMultiInstanceIndexedDraws && update.indexed) ||
                  (mode == S::kMultiInstanceSmallIndexedDraws && update.indexed && small);
            break;
        }
        case InstanceRule::FirstModeOnly: set = mode == HwlChipSettings::kMultiInstanceEveryDraw; break;
        // The size of an indirect draw is unknown here, so the mode for small indexed draws takes
        // every indexed indirect draw.
        case InstanceRule::FirstThreeModes: set = mode <= HwlChipSettings::kMultiInstanceSmallIndexedDraws; break;
        }
    }
    // The per-instance count alone is held against the limit; the product decides only mode 2 above.
    if (device_.CheckAgainstLimit(update.count, update.limitMode)) {
        // The limit check can turn the bit on but not off, and it runs for other engine counts
        // too.
        set = true;
    }
    if ((instanceFlag_ & 1) != uint32_t{set}) {
        // Replaces bit 0 and keeps the others, so the word written is the whole copy.
        instanceFlag_ = (instanceFlag_ & ~1u) | uint32_t{set};
        buffer.WriteContextReg(packets::kPrimitiveRestartEnable, instanceFlag_);
    }
    if (HwlShaderState* state = device_.ShaderState()) {
        // Runs even when the register did not change, and after the flag is settled, because the
        // group update is handed the new bit.
        state->UpdateGroupForDraw({.groupArgument = update.argument,
                                   .instanced = uint32_t{update.instances > 1},
                                   .multiInstance = instanceFlag_ & 1});
    }
}

// Works on a copy: the functions passed in stay as they are, and entries that are already set are
// kept.
HwlDrawFunctions WithDefaultDrawFunctions(const HwlDrawFunctions& functions) {
    HwlDrawFunctions out = functions;
    auto fill = [](auto& entry, auto fallback) {
        if (!entry) {
            entry = fallback;
        }
    };
    fill(out.draw, DoNothingDraw);
    fill(out.drawIndexed, DoNothingDrawIndexed);
    fill(out.drawInstanced, DoNothingDrawInstanced);
    fill(out.drawIndexedInstanced, DoNothingDrawIndexedInstanced);
    fill(out.drawAuto, DoNothingDrawAuto);
    fill(out.drawInstancedIndirect, DoNothingIndirectDraw);
    fill(out.drawIndexedInstancedIndirect, DoNothingIndirectDraw);
    fill(out.dispatch, DoNothingDispatch);
    fill(out.dispatchIndirect, DoNothingIndirect);
    fill(out.dispatchForced, DoNothingForcedDispatch);
    fill(out.dispatchIndirectForced, DoNothingIndirect);
    return out;
}

}  // namespace yub
