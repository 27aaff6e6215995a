#pragma once

#include <cstdint>

#include "driver/hwl/query/perf_buffer_ring.h"

namespace yub {

class HwlCmdBuf;
class HwlPerfExperiment;

// The trace of one shader engine: the engine's trace unit writes records of the work it sees into a ring of
// buffers while the experiment runs, and the client maps the finished buffers to read them.
class HwlPerfTrace : public HwlPerfBufferRing {
public:
    static constexpr uint32_t kDefaultBufferBytes = 0x100000;
    static constexpr uint32_t kBufferGranule = 4096;
    // The register image before SetMode changes it, known by value alone. The mode word traces unit 0 of array 0
    // with the fields of kinds 6 and 8 full and that of kind 7 at 1; the mask word has both its fields full; the
    // option word of the ring has every bit set.
    static constexpr uint32_t kModeWordDefault = 0xFFFF1F00;
    static constexpr uint32_t kMaskWordDefault = 0xFFFFFF;
    static constexpr uint32_t kOptionWordDefault = 0xFFFFFFFF;
    static constexpr uint32_t kControlWordDefault = 0x2049249;

    HwlPerfTrace(HwlPerfExperiment& experiment, uint32_t engine);

    // The fields of the mode, mask, option and control words.
    uint32_t SetMode(uint32_t kind, uint32_t value);
    // Makes the control memory and the buffers.
    uint32_t Prepare() { return PrepareBuffers(); }
    // Points the unit at the next free buffer and starts it; false when no buffer is free.
    bool Start(HwlCmdBuf& buffer);
    void Stop(HwlCmdBuf& buffer);
    // Copies what the unit wrote of the current buffer into its control record.
    void Finish(HwlCmdBuf& buffer, bool movingOn);
    // Finishes the current buffer and points the unit at the next free one; false when none is free.
    bool NextBuffer(HwlCmdBuf& buffer);

    uint32_t Engine() const { return engine_; }
    uint32_t ModeWord() const { return modeWord_; }
    uint32_t MaskWord() const { return maskWord_; }
    uint32_t ControlWord() const { return controlWord_; }
    // Of the budgets: the dwords of a start and of a stop with its finish.
    static uint32_t StartDwords();
    static uint32_t EndDwords();

private:
    void WriteRegister(HwlCmdBuf& buffer, uint32_t reg, uint32_t value) const;
    void SelectEngine(HwlCmdBuf& buffer) const;
    void SelectAll(HwlCmdBuf& buffer) const;

    uint32_t engine_;
    // The register image, with the option word of the ring.
    uint32_t modeWord_ = kModeWordDefault;
    uint32_t maskWord_ = kMaskWordDefault;
    uint32_t controlWord_ = kControlWordDefault;
};

}  // namespace yub
