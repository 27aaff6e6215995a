// The vertex fetch program: a subroutine that a vertex shader calls first, which loads every input of the bound input
// layout from its vertex buffer into the vector registers where the shader expects it, and returns. It is written per
// pair of input layout and vertex object: the layout decides the buffers, formats and step rates, the shader where
// each input goes and which registers are still free.

#include "driver/hwl/shader/hwl_fetch_program.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "driver/formats/format_codes.h"
#include "driver/formats/format_library.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/shader/hwl_shader_object.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"

namespace yub {
namespace {

using sc::ScCodeEncoding;
using W = sc::ScFetchCodeWriter;

constexpr uint32_t kVectorRegisters = 256;
// The vector registers that the hardware loads: the vertex id, the two divided instance ids and the instance id.
constexpr uint32_t kVertexIdVgpr = 0;
constexpr uint32_t kInstanceIdVgpr = 3;
// InitMaps reserves registers 0 to 7, so nothing the program allocates can overwrite an id that a
// later instruction still reads.
constexpr uint32_t kHardwareVgprs = 8;
// Register 1 belongs to the first step rate and register 2 to the second; the index into
// stepRates_ is the register less 1.
constexpr std::array<uint32_t, 2> kDividedVgprs = {1, 2};

// The slot is used as a bit number in 64-bit masks and as an index into descriptorOf, so this
// limit cannot grow without widening both.
constexpr uint32_t kVertexBufferSlots = 64;
// An input without a layout element sorts after every vertex buffer.
constexpr uint32_t kUnmatchedSlot = 32;
constexpr uint32_t kMaxStepRecords = 32;
constexpr uint32_t kMaxTypedOffset = 4096;

// Of a buffer descriptor's second word: the stride in bits 16-29, as a field of the scalar bit extract, and the bits
// that stay when it is cleared.
constexpr uint32_t kStrideField = 16 | 14 << 16;
constexpr uint32_t kWithoutStride = 0xC000FFFF;

// How the code memory is listed in a command buffer.
constexpr uint32_t kCodeKind = 48;
constexpr uint32_t kCodeSecondKind = 98;

// The library is built on the first call and then shared by all builders; the language runs the
// initialization once even when several threads arrive together.
const iop::FormatLibrary& Formats() {
    static const iop::FormatLibrary library(iop::AbsentChannelMode::Zero);
    return library;
}

// An instance step rate that one or more elements read by.
struct StepRecord {
    // 0 means that the index does not advance with the instance: all of them read at the start
    // instance.
    uint32_t rate = 0;
    // Holds the finished index, start instance included, once InstanceRegister has made it.
    // Elements of the same rate share it.
    std::optional<uint32_t> vgpr;
    // The register that the hardware leaves the divided id in.
    std::optional<uint32_t> dividedVgpr;
    // Counted up in CollectItems and down in LoadElement; at 0 the index register is given back.
    uint32_t remainingUses = 0;

    bool IsPowerOfTwo() const { return std::has_single_bit(rate); }
};

struct InputElement {
    uint32_t inputSlot = 0;
    uint32_t byteOffset = 0;
    iop::PixelFormat format = iop::PixelFormat::Unknown;
    bool perInstance = false;
    uint32_t stepRate = 0;
    uint32_t inputRegister = 0;

    static InputElement Of(const VertexElement& words) {
        using namespace input_element;
        return {.inputSlot = words[kInputSlot],
                .byteOffset = words[kByteOffset],
                .format = static_cast<iop::PixelFormat>(words[kFormat]),
                .perInstance = words[kPerInstance] == 1,
                .stepRate = words[kStepRate],
                .inputRegister = words[kInputRegister]};
    }
};

// One input to fetch, with the layout element it comes from.
struct FetchItem {
    HwlFetchShaderInterface::Input input;
    std::optional<InputElement> element;
    // Points into the builder's fixed records_ array, so it stays valid when items are sorted or
    // partitioned. Null for an element read per vertex.
    StepRecord* record = nullptr;
};

// How an element's format feeds its input.
struct ElementForm {
    const iop::FormatRecord* record = nullptr;
    uint32_t bytes = 0;
    uint32_t loadComponents = 0;
    // True when channel k of the format feeds component k throughout, so that the load can write
    // the shader's registers directly. Otherwise it goes to temporaries and MoveFromTemporaries
    // reorders them.
    bool inPlace = false;
    bool integer = false;
    sc::HwDataFormat dataFormat{};
    sc::HwNumberFormat numberFormat{};
};

// Gives nothing for a format that a buffer load cannot read: one without a record or buffer format
// code, or with a component count outside 1 to 4. LoadElement turns that into a failure of the
// whole program.
std::optional<ElementForm> FormOf(const InputElement& element, uint32_t destinations) {
    const iop::FormatRecord* record = Formats().GetFormatRecord(element.format);
    const uint32_t dataFormat = record ? iop::BufferFormatCodeOf(element.format) : 0;
    if (!record || dataFormat == 0 || record->componentCount == 0 || record->componentCount > 4) {
        return std::nullopt;
    }
    ElementForm form{.record = record,
                     .bytes = record->bitsPerElement / 8,
                     .integer = record->Has(iop::FormatKind::Integer),
                     .dataFormat = static_cast<sc::HwDataFormat>(dataFormat),
                     .numberFormat = static_cast<sc::HwNumberFormat>(iop::NumberTypeOf(*record))};
    form.inPlace = true;
    for (uint32_t k = 0; k < record->componentCount; ++k) {
        // A map of 2, 1, 0, 3 already fails at k = 0 and sends the element through temporaries.
        form.inPlace &= record->channelMap[k] == static_cast<iop::ChannelSource>(k);
    }
    // In place, a component beyond the input's registers would land in a register of something
    // else, so a four-component format feeding two registers loads two. Through temporaries all
    // four are loaded, as a wanted channel may be the last one.
    form.loadComponents = form.inPlace ? std::min(record->componentCount, destinations) : record->componentCount;
    return form;
}

// The constant that a destination component without a source gets: 0, and for the fourth 1 or 1.0.
uint32_t DefaultSource(uint32_t component, bool integer) {
    return component == 3 ? (integer ? W::kOne : W::kFloatOne) : W::kZero;
}

// The multiplier and shift that turn a division by `divisor` into a multiplication that is exact for every 32-bit
// dividend: q = (h + ((n - h) >> 1)) >> (shift - 1) with h the high word of n times the multiplier.
struct Reciprocal {
    // The low 32 bits of a 33-bit multiplier; the missing top bit is what the n - h term in the
    // formula makes up for.
    uint32_t multiplier = 0;
    uint32_t shift = 0;
};

// The divisor must be at least 2; the one caller passes rates that are neither 0 nor a power of
// two. For 3 the shift is 2, the excess 4 - 3 = 1 and the multiplier 0x55555556. With n = 7, h is
// 2, then 2 + ((7 - 2) >> 1) = 4, and 4 >> 1 = 2.
Reciprocal ReciprocalOf(uint32_t divisor) {
    const uint32_t shift = static_cast<uint32_t>(std::bit_width(divisor - 1));
    // Needs 64 bits because the shift reaches 32 for divisors above 2^31. The excess stays below
    // 2^31, so moving it up by 32 below does not overflow.
    const uint64_t excess = (uint64_t{1} << shift) - divisor;
    return {static_cast<uint32_t>((excess << 32) / divisor + 1), shift};
}

// Writes one program and is then done with: the counts, masks and register maps only build up, so
// Run is for a single call on a fresh object. The settings and the shader interface are held by
// reference and must outlive it.
class FetchCodeBuilder {
public:
    FetchCodeBuilder(const HwlFetchSettings& settings, std::span<const VertexElement> elements,
                     const HwlFetchShaderInterface& shader, std::span<uint32_t> words)
        : settings_(settings), elements_(elements), shader_(shader), w_(settings.encoding, words) {}

    HResult Run(HwlFetchCodeInfo& info);

private:
    bool Newer() const { return settings_.encoding == ScCodeEncoding::Newer; }
    // The size of the scalar register map, which also caps the user data words marked in it and
    // the descriptor run.
    uint32_t ScalarCount() const { return Newer() ? 102 : 104; }

    bool InitMaps();
    bool CollectItems();
    void AssignHardwareRates();
    bool SizeDescriptorRun();
    // The registers that the whole program keeps: the vertex index, and with offset addressing the stride, size and
    // offset; false when they do not fit.
    bool AllocateProgramRegisters();
    void FreeProgramRegisters();
    // The inputs in batches of as many vertex buffers as the descriptor registers hold.
    bool EmitBatches();
    bool EmitBatch(std::span<FetchItem> batch);
    bool LoadElement(const FetchItem& item, std::optional<uint32_t> descriptor, bool slotChanged,
                     std::optional<uint32_t>& temporaries);
    void MoveFromTemporaries(const FetchItem& item, uint32_t temporaries);
    std::optional<uint32_t> InstanceRegister(StepRecord& record);
    void DivideInstanceId(uint32_t vdst, uint32_t divisor, uint32_t scratch);
    // Keeps the highest hardware-loaded register that the code reads, for the caller to learn from
    // maxInputVgpr. The vertex id needs no call, as register 0 is the starting value.
    void ReadsHardwareInput(uint32_t vgpr) { maxInputVgpr_ = std::max(maxInputVgpr_, vgpr); }

    const HwlFetchSettings& settings_;
    std::span<const VertexElement> elements_;
    const HwlFetchShaderInterface& shader_;
    W w_;

    HwlRegisterBitmap sgprs_;
    HwlRegisterBitmap vgprs_;
    std::array<FetchItem, HwlFetchShaderInterface::kMaxInputs> items_{};
    uint32_t itemCount_ = 0;
    std::array<StepRecord, kMaxStepRecords> records_{};
    uint32_t recordCount_ = 0;
    uint64_t bufferMask_ = 0;
    // The rates that the hardware must divide by for registers 1 and 2; 0 where the code does not
    // use that register.
    std::array<uint32_t, 2> stepRates_{};
    uint32_t maxInputVgpr_ = 0;

    uint32_t descriptorBase_ = 0;
    // How many descriptors fit in the run at once, and so how many different buffers one batch may
    // read.
    uint32_t descriptorSlots_ = 0;
    uint32_t vertexIndex_ = 0;
    // With offset addressing: the stride, the buffer's size and the byte offset of the element.
    uint32_t stride_ = 0;
    uint32_t size_ = 0;
    uint32_t offset_ = 0;
    // The element size that the descriptor's size word was last rounded for, and below it the
    // index register that offset_ was last made from. Both count only while the buffer stays the
    // same.
    uint32_t lastBytes_ = 0;
    uint32_t lastIndex_ = 0;
};

bool FetchCodeBuilder::InitMaps() {
    if (!sgprs_.Init(ScalarCount()) || !vgprs_.Init(kVectorRegisters)) {
        return false;
    }
    // These registers hold the shader's input words, such as the buffer table and the return
    // address, which the program reads and the shader may still need afterwards.
    for (uint32_t reg = 0; reg < std::min(shader_.userDataWords, ScalarCount()); ++reg) {
        sgprs_.MarkUsed(reg);
    }
    for (uint32_t reg = 0; reg < kHardwareVgprs; ++reg) {
        vgprs_.MarkUsed(reg);
    }
    // The destinations are reserved up front: a temporary placed in one would be overwritten by,
    // or overwrite, an input that is already loaded.
    for (const HwlFetchShaderInterface::Input& input : shader_.Inputs()) {
        for (uint32_t c = 0; c < input.componentCount; ++c) {
            vgprs_.MarkUsed(input.firstVgpr + c);
        }
    }
    return true;
}

// The inputs with their elements, in the order of their vertex buffers; the step-rate records of the instanced ones.
bool FetchCodeBuilder::CollectItems() {
    for (const HwlFetchShaderInterface::Input& input : shader_.Inputs()) {
        FetchItem& item = items_[itemCount_++];
        item.input = input;
        for (const VertexElement& words : elements_) {
            // The first matching element wins; an input that matches none keeps an empty element.
            if (words[input_element::kInputRegister] == input.inputRegister) {
                item.element = InputElement::Of(words);
                break;
            }
        }
    }
    // Sorting by buffer brings inputs of one buffer together, so that a batch loads its descriptor
    // once and LoadElement can reuse the offset. Slots 2, 0, 2, 1 become 0, 1, 2, 2.
    auto slotOf = [](const FetchItem& item) { return item.element ? item.element->inputSlot : kUnmatchedSlot; };
    // Insertion sort: stable, as the order of inputs that share a buffer is kept.
    for (uint32_t i = 1; i < itemCount_; ++i) {
        const FetchItem moving = items_[i];
        uint32_t j = i;
        for (; j > 0 && slotOf(items_[j - 1]) > slotOf(moving); --j) {
            items_[j] = items_[j - 1];
        }
        items_[j] = moving;
    }
    for (FetchItem& item : std::span(items_.data(), itemCount_)) {
        const std::optional<InputElement>& element = item.element;
        if (!element) {
            continue;
        }
        // Checked before the shift below, which is undefined for a count of 64 or more.
        if (element->inputSlot >= kVertexBufferSlots) {
            return false;
        }
        bufferMask_ |= uint64_t{1} << element->inputSlot;
        if (!element->perInstance) {
            continue;
        }
        const auto end = records_.begin() + recordCount_;
        auto found =
            std::find_if(records_.begin(), end, [&](const StepRecord& r) { return r.rate == element->stepRate; });
        if (found == end) {
            records_[recordCount_++] = {.rate = element->stepRate};
        }
        // After an append, found, which was the old end, points at the new record.
        item.record = &*found;
        ++found->remainingUses;
    }
    return true;
}

// Chooses which step rates the hardware divides, at most two, and leaves the others to shifts or
// multiplications in the code. It must run before code is emitted, as InstanceRegister looks at
// dividedVgpr. With both registers open and rates 2, 4, 3, the first two take registers 1 and 2,
// then 3 displaces 2, which falls back to a shift.
void FetchCodeBuilder::AssignHardwareRates() {
    std::array<std::optional<uint32_t>, 2> slots;
    uint32_t slotCount = 0;
    if (shader_.stepRateMode == HwlFetchShaderInterface::kSecondDividedRateOnly) {
        slots[slotCount++] = kDividedVgprs[1];
    } else {
        slots[slotCount++] = kDividedVgprs[0];
        if (shader_.secondRateWord == 0) {
            slots[slotCount++] = kDividedVgprs[1];
        }
    }
    std::array<StepRecord*, 2> holders{};
    for (StepRecord& record : std::span(records_.data(), recordCount_)) {
        // Rate 0 needs just the start instance and rate 1 the undivided id, so neither takes up a
        // register.
        if (record.rate == 0 || record.rate == 1) {
            continue;
        }
        // A null holder is a register still open. The power-of-two search below runs only when
        // there is none, so its holders can be dereferenced.
        auto taken = std::find(holders.begin(), holders.begin() + slotCount, nullptr);
        if (taken == holders.begin() + slotCount && !record.IsPowerOfTwo()) {
            // A rate that needs a division goes before one that a shift serves.
            taken = std::find_if(holders.begin(), holders.begin() + slotCount,
                                 [](const StepRecord* holder) { return holder->IsPowerOfTwo(); });
            // The displaced record must forget its register, or it would read an id divided by the
            // other rate.
            if (taken != holders.begin() + slotCount) {
                (*taken)->dividedVgpr.reset();
            }
        }
        if (taken == holders.begin() + slotCount) {
            continue;
        }
        *taken = &record;
        record.dividedVgpr = slots[taken - holders.begin()];
    }
    for (uint32_t i = 0; i < slotCount; ++i) {
        if (holders[i]) {
            // Indexed by register, not by position in slots: when only the second register is
            // open, its rate still goes to stepRates_[1].
            stepRates_[*slots[i] - kDividedVgprs[0]] = holders[i]->rate;
        }
    }
}

// Decides how many descriptors are held at once and reserves their registers. Fewer than there are
// buffers is no failure, just more batches: with 12 registers wanted and a largest run of 10, two
// descriptors fit and three buffers take two batches.
bool FetchCodeBuilder::SizeDescriptorRun() {
    const uint32_t wanted = 4 * static_cast<uint32_t>(std::popcount(bufferMask_));
    uint32_t count = 0;
    switch (settings_.descriptorRule) {
    case HwlFetchSettings::kOneDescriptor: count = 4; break;
    case HwlFetchSettings::kFreeScalarRegisters:
        count = std::min(wanted, sgprs_.LargestFreeRun(ScalarCount() - 1));
        break;
    default: {
        // The default rule stays within the registers that the vertex shader already uses. Raising
        // 0 to 1 keeps the subtraction from wrapping around.
        const uint32_t last = std::min(std::max(shader_.scalarRegisters, 1u), ScalarCount()) - 1;
        // At least one descriptor is asked for even if none fits there; Allocate may then place it
        // higher up.
        count = std::max(4u, std::min(wanted, sgprs_.LargestFreeRun(last)));
    }
    }
    descriptorSlots_ = count / 4;
    // No room for a descriptor is fine only when no element reads a buffer.
    if (descriptorSlots_ == 0) {
        return bufferMask_ == 0;
    }
    // LargestFreeRun measures from multiples of four too, so a run that it reported can be found
    // at this alignment.
    const std::optional<uint32_t> base = sgprs_.Allocate(4 * descriptorSlots_, 4);
    descriptorBase_ = base.value_or(0);
    return base.has_value();
}

bool FetchCodeBuilder::AllocateProgramRegisters() {
    const std::optional<uint32_t> vertexIndex = vgprs_.Allocate(1);
    if (!vertexIndex) {
        return false;
    }
    vertexIndex_ = *vertexIndex;
    // The base vertex is added once, ahead of the batches, and the result is kept to the end for
    // the elements read per vertex.
    w_.AddInteger(vertexIndex_, W::Sgpr(shader_.baseVertex), kVertexIdVgpr);
    if (settings_.offsetAddressing) {
        const std::optional<uint32_t> stride = sgprs_.Allocate(1);
        const std::optional<uint32_t> size = sgprs_.Allocate(1);
        const std::optional<uint32_t> offset = vgprs_.Allocate(1);
        if (!stride || !size || !offset) {
            return false;
        }
        stride_ = *stride;
        size_ = *size;
        offset_ = *offset;
    }
    return true;
}

// Freeing does not lower the high water marks, so Run can still report the peak use afterwards.
void FetchCodeBuilder::FreeProgramRegisters() {
    vgprs_.Free(vertexIndex_);
    if (descriptorSlots_ != 0) {
        sgprs_.Free(descriptorBase_);
    }
    if (settings_.offsetAddressing) {
        sgprs_.Free(stride_);
        sgprs_.Free(size_);
        vgprs_.Free(offset_);
    }
}

bool FetchCodeBuilder::EmitBatches() {
    // Inputs without an element read nothing.
    const auto matched = std::stable_partition(items_.begin(), items_.begin() + itemCount_,
                                               [](const FetchItem& item) { return item.element.has_value(); });
    std::span<FetchItem> items(items_.begin(), matched);
    while (!items.empty()) {
        uint32_t slots = 0;
        uint64_t seen = 0;
        size_t end = 0;
        for (; end < items.size(); ++end) {
            const uint64_t bit = uint64_t{1} << items[end].element->inputSlot;
            if ((seen & bit) == 0) {
                // A new buffer that no longer fits ends the batch, while more inputs of a buffer
                // already seen still join. With two descriptors, slots 0, 0, 1, 3 split into 0, 0,
                // 1 and then 3. Matched items imply at least one descriptor, so each round takes
                // an item and the loop ends.
                if (slots == descriptorSlots_) {
                    break;
                }
                seen |= bit;
                ++slots;
            }
        }
        if (!EmitBatch(items.first(end))) {
            return false;
        }
        items = items.subspan(end);
    }
    return true;
}

// The order matters: the maps are filled before anything is allocated, the rates are assigned
// before code is written, and the aligned descriptor run is taken before single registers can
// break up the free space.
HResult FetchCodeBuilder::Run(HwlFetchCodeInfo& info) {
    if (!InitMaps() || !CollectItems()) {
        return kFail;
    }
    AssignHardwareRates();
    if (!SizeDescriptorRun() || !AllocateProgramRegisters() || !EmitBatches()) {
        return kFail;
    }
    // Goes back to the vertex shader through the address in its return registers.
    w_.SwapProgramCounter(shader_.returnAddress);
    FreeProgramRegisters();
    // The writer's calls are not checked one by one; its failure state is asked once, before info
    // is filled in.
    if (w_.Failed()) {
        return kFail;
    }
    info = {.words = w_.Size(),
            .stepRate0 = stepRates_[0],
            .stepRate1 = stepRates_[1],
            .maxInputVgpr = maxInputVgpr_,
            .scalarHighWater = sgprs_.HighWater().value_or(0),
            .vectorHighWater = vgprs_.HighWater().value_or(0)};
    return kOk;
}

// Emits a batch in phases: the descriptors, a wait, the typed loads, a wait, and the moves out of
// temporaries. Gathering the loads between two waits spares a wait for each element.
bool FetchCodeBuilder::EmitBatch(std::span<FetchItem> batch) {
    std::array<uint32_t, kVertexBufferSlots> descriptorOf{};
    uint64_t loaded = 0;
    uint32_t next = descriptorBase_;
    for (const FetchItem& item : batch) {
        const uint32_t slot = item.element->inputSlot;
        if ((loaded >> slot & 1) == 0) {
            loaded |= uint64_t{1} << slot;
            descriptorOf[slot] = next;
            // A descriptor takes four words, in the table as in the registers: slot 3 starts at
            // word 12.
            w_.LoadDescriptor(next, shader_.vertexBufferTable, slot * 4);
            next += 4;
        }
    }
    // The code that follows reads the descriptor registers, so the loads into them must have
    // finished.
    w_.WaitForScalarMemory();

    std::array<std::optional<uint32_t>, HwlFetchShaderInterface::kMaxInputs> temporaries{};
    const FetchItem* previous = nullptr;
    for (size_t i = 0; i < batch.size(); ++i) {
        const FetchItem& item = batch[i];
        // The first item of a batch counts as a change even if the buffer is the same as before,
        // because the batch has loaded its descriptors afresh, with the stride back in them.
        const bool slotChanged = !previous || previous->element->inputSlot != item.element->inputSlot;
        if (!LoadElement(item, descriptorOf[item.element->inputSlot], slotChanged, temporaries[i])) {
            return false;
        }
        previous = &item;
    }
    // The moves read what the typed loads wrote, and the shader reads the inputs loaded in place
    // right after the return.
    w_.WaitForVectorMemory();
    for (size_t i = 0; i < batch.size(); ++i) {
        if (temporaries[i]) {
            MoveFromTemporaries(batch[i], *temporaries[i]);
        }
    }
    return true;
}

// Emits the load of one element, preceded by whatever index, offset or descriptor change it needs.
// Temporaries are handed back to EmitBatch, since their contents can be read only after the wait.
bool FetchCodeBuilder::LoadElement(const FetchItem& item, std::optional<uint32_t> descriptor, bool slotChanged,
                                   std::optional<uint32_t>& temporaries) {
    const InputElement& element = *item.element;
    const std::optional<ElementForm> form = FormOf(element, item.input.componentCount);
    if (!form || !descriptor || element.byteOffset >= kMaxTypedOffset) {
        return false;
    }
    std::optional<uint32_t> index = vertexIndex_;
    // Without a record the element is read per vertex and keeps the common vertex index.
    if (item.record) {
        index = InstanceRegister(*item.record);
        if (!index) {
            return false;
        }
    }
    const uint32_t d = *descriptor;
    if (settings_.offsetAddressing) {
        // The offset is worked out again for each buffer, and for an element of the same buffer that reads by
        // another index: the runtime keeps one step rate to a buffer, but nothing here relies on it.
        if (slotChanged) {
            // The stride must be read out before the next instruction clears it. A second word of
            // 0x00140000 gives a stride of 20, so index 3 becomes byte offset 60.
            w_.BitExtractLiteral(stride_, d + 1, kStrideField);
            w_.AndScalarLiteral(d + 1, d + 1, kWithoutStride);
            w_.MultiplyLow(offset_, W::Vgpr(*index), W::Sgpr(stride_));
            // Keeps the size as loaded, because the descriptor's own word is overwritten with a
            // rounded one below.
            w_.MoveScalar(size_, d + 2);
        } else if (*index != lastIndex_) {
            // The stride register still belongs to this buffer, so only the product is made again.
            w_.MultiplyLow(offset_, W::Vgpr(*index), W::Sgpr(stride_));
        }
        lastIndex_ = *index;
        if (slotChanged || form->bytes != lastBytes_) {
            const uint32_t unit = std::min(form->bytes, 4u);
            // Negating a power of two gives a mask that rounds down: a unit of 4 gives 0xFFFFFFFC
            // and turns 1022 into 1020. Starting from size_ rather than the rounded word lets a
            // later one-byte element see 1022 again.
            w_.AndScalarLiteral(d + 2, size_, 0u - unit);
        }
        lastBytes_ = form->bytes;
    }

    W::TypedLoad load{.vaddr = settings_.offsetAddressing ? offset_ : *index,
                      .descriptor = d,
                      .components = form->loadComponents,
                      .dataFormat = form->dataFormat,
                      .numberFormat = form->numberFormat,
                      .byOffset = settings_.offsetAddressing,
                      .offset = element.byteOffset};
    if (form->inPlace) {
        load.vdata = item.input.firstVgpr;
        w_.LoadTyped(load);
        // Fills what the format lacks: two components into four registers leave 0 in the third and
        // 1 or 1.0 in the fourth. These registers are not written by the load, so no wait is
        // needed first.
        for (uint32_t k = form->loadComponents; k < item.input.componentCount && k < 4; ++k) {
            w_.MoveVector(item.input.firstVgpr + k, DefaultSource(k, form->integer));
        }
    } else {
        temporaries = vgprs_.Allocate(form->loadComponents);
        if (!temporaries) {
            return false;
        }
        load.vdata = *temporaries;
        w_.LoadTyped(load);
    }
    // After the last element of a rate, its register is open to later indices and temporaries.
    // Rates can span batches, so the count belongs to the record and not to the batch.
    if (item.record && --item.record->remainingUses == 0 && item.record->vgpr) {
        vgprs_.Free(*item.record->vgpr);
    }
    return true;
}

void FetchCodeBuilder::MoveFromTemporaries(const FetchItem& item, uint32_t temporaries) {
    // LoadElement got the same form from the same arguments and gave up without one, so the
    // dereference holds.
    const ElementForm form = *FormOf(*item.element, item.input.componentCount);
    for (uint32_t k = 0; k < item.input.componentCount && k < 4; ++k) {
        const auto source = static_cast<uint32_t>(form.record->channelMap[k]);
        // A source outside the loaded components stands for a constant. With temporaries from
        // register 12 and a map of 2, 1, 0, 3, the components come from registers 14, 13, 12 and
        // 15.
        const bool present = source < form.record->componentCount;
        w_.MoveVector(item.input.firstVgpr + k,
                      present ? W::Vgpr(temporaries + source) : DefaultSource(k, form.integer));
    }
    vgprs_.Free(temporaries);
}

// The instance index of a step rate, made where its first element needs it.
std::optional<uint32_t> FetchCodeBuilder::InstanceRegister(StepRecord& record) {
    // The code that made the index came earlier in the same straight run of instructions, so its
    // value can be reused.
    if (record.vgpr) {
        return record.vgpr;
    }
    record.vgpr = vgprs_.Allocate(1);
    if (!record.vgpr) {
        return std::nullopt;
    }
    const uint32_t r = *record.vgpr;
    const uint32_t start = W::Sgpr(shader_.startInstance);
    if (record.rate == 0) {
        w_.MoveVector(r, start);
        return r;
    }
    if (record.dividedVgpr) {
        // Reporting register 3 covers the divided ids in registers 1 and 2 as well.
        ReadsHardwareInput(kInstanceIdVgpr);
        w_.AddInteger(r, start, *record.dividedVgpr);
        return r;
    }
    ReadsHardwareInput(kInstanceIdVgpr);
    if (record.rate == 1) {
        w_.AddInteger(r, start, kInstanceIdVgpr);
        return r;
    }
    if (record.IsPowerOfTwo()) {
        // Rate 8 shifts by 3, so instance id 17 gives 2.
        w_.ShiftRight(r, W::InlineInteger(static_cast<uint32_t>(std::countr_zero(record.rate))), kInstanceIdVgpr);
    } else {
        const std::optional<uint32_t> scratch = vgprs_.Allocate(1);
        if (!scratch) {
            return std::nullopt;
        }
        DivideInstanceId(r, record.rate, *scratch);
        vgprs_.Free(*scratch);
    }
    // The start instance is added after the division and is not divided itself: start 5, rate 2
    // and id 3 give 5 + 1 = 6.
    w_.AddInteger(r, start, r);
    return r;
}

// vdst = instance id / divisor, exact for every id: a float reciprocal gives 0 for 41 / 41.
void FetchCodeBuilder::DivideInstanceId(uint32_t vdst, uint32_t divisor, uint32_t scratch) {
    const Reciprocal reciprocal = ReciprocalOf(divisor);
    w_.MoveVectorLiteral(scratch, reciprocal.multiplier);
    w_.MultiplyHigh(scratch, W::Vgpr(scratch), W::Vgpr(kInstanceIdVgpr));
    w_.SubtractInteger(vdst, W::Vgpr(kInstanceIdVgpr), scratch);
    // Halving the difference before adding the high word back gives half of their sum without a
    // carry out of 32 bits.
    w_.ShiftRight(vdst, W::InlineInteger(1), vdst);
    w_.AddInteger(vdst, W::Vgpr(scratch), vdst);
    // The halving above has already done one bit of the shift.
    if (reciprocal.shift > 1) {
        w_.ShiftRight(vdst, W::InlineInteger(reciprocal.shift - 1), vdst);
    }
}

}  // namespace

bool HwlRegisterBitmap::Init(uint32_t count) {
    highWater_.reset();
    // Going through size 0 drops the marks of an earlier use instead of keeping them.
    return registers_.Resize(0) && registers_.Resize(count);
}

// Takes the lowest free run that starts at a multiple of align; nothing for a zero count or
// alignment, or when no run is long enough.
std::optional<uint32_t> HwlRegisterBitmap::Allocate(uint32_t count, uint32_t align) {
    if (count == 0 || align == 0) {
        return std::nullopt;
    }
    for (uint32_t p = 0; p + count <= Count(); p += align) {
        bool free = true;
        for (uint32_t r = p; r < p + count && free; ++r) {
            free = !registers_[r].used;
        }
        if (!free) {
            continue;
        }
        for (uint32_t r = p; r < p + count; ++r) {
            registers_[r].used = true;
        }
        // The first register remembers the length, so Free needs nothing but the register that was
        // returned.
        registers_[p].first = true;
        registers_[p].length = count;
        // The highest register's index, not a count: four registers from 8 give 11.
        highWater_ = std::max(highWater_.value_or(0), p + count - 1);
        return p;
    }
    return std::nullopt;
}

void HwlRegisterBitmap::Free(uint32_t first) {
    // Registers reserved by MarkUsed, and runs already freed, have no first mark, so freeing them
    // does nothing.
    if (first >= Count() || !registers_[first].first) {
        return;
    }
    const uint32_t end = std::min(first + registers_[first].length, Count());
    registers_[first].first = false;
    registers_[first].length = 0;
    for (uint32_t r = first; r < end; ++r) {
        registers_[r].used = false;
    }
}

// Reserves a register for good and leaves the high water alone, which therefore covers allocated
// registers only. Registers outside the map are ignored.
void HwlRegisterBitmap::MarkUsed(uint32_t reg) {
    if (reg < Count()) {
        registers_[reg].used = true;
    }
}

// The longest free run that starts at a multiple of four, up to and including last. With 0 to 5
// used and last at 15, the answer is 8, from register 8, although 6 and 7 are free too.
uint32_t HwlRegisterBitmap::LargestFreeRun(uint32_t last) const {
    const uint32_t end = std::min(last + 1, Count());
    uint32_t largest = 0;
    for (uint32_t start = 0; start < end;) {
        uint32_t length = 0;
        while (start + length < end && !registers_[start + length].used) {
            ++length;
        }
        largest = std::max(largest, length);
        // The register that ended the run is used, so the search goes on at the next multiple of
        // four after it.
        start = ((start + length) / 4 + 1) * 4;
    }
    return largest;
}

HwlFetchSettings HwlFetchSettings::Of(const HwlChipSettings& settings) {
    return {.encoding = settings.IsGen130() ? ScCodeEncoding::Newer : ScCodeEncoding::Older,
            .descriptorRule = settings.fetchDescriptorRule,
            .offsetAddressing = settings.fetchOffsetAddressing};
}

std::optional<HwlFetchShaderInterface> HwlFetchShaderInterface::Of(const HwlVertexShader& shader) {
    if (!shader.IsCompiled()) {
        return std::nullopt;
    }
    const sc::ScCompileOutput& output = shader.Output();
    HwlFetchShaderInterface interface;
    for (const sc::ScVertexInput& input : output.vertex.inputs.Rows()) {
        if (interface.inputCount == kMaxInputs) {
            return std::nullopt;
        }
        // The count runs from component 0 to the last one used: a last component of 2 gives three
        // registers.
        interface.inputs[interface.inputCount++] = {.inputRegister = input.usageIndex,
                                                    .firstVgpr = input.inputRegister,
                                                    .componentCount = input.lastComponent + 1u};
    }
    interface.userDataWords = shader.CountInputWords();
    interface.scalarRegisters = output.totalScalarRegisters;
    interface.vertexBufferTable = shader.FindUserDataSlot(sc::UserDataKind::VertexBufferTable);
    interface.returnAddress = shader.FindUserDataSlot(sc::UserDataKind::FetchShader);
    // The return address is needed even without inputs, as the program must get back; the buffer
    // table only when there is something to fetch.
    if (interface.returnAddress == HwlShaderObject::kNoUserDataSlot ||
        (interface.inputCount != 0 && interface.vertexBufferTable == HwlShaderObject::kNoUserDataSlot)) {
        return std::nullopt;
    }
    return interface;
}

HResult WriteFetchCode(const HwlFetchSettings& settings, std::span<const VertexElement> elements,
                       const HwlFetchShaderInterface& shader, std::span<uint32_t> words, HwlFetchCodeInfo& info) {
    return FetchCodeBuilder(settings, elements, shader, words).Run(info);
}

uint32_t HwlFetchProgram::CodeBytes(ScCodeEncoding encoding, uint32_t inputCount) {
    // An estimate from the input count alone: four inputs take 92 * 4 + 12 = 380 bytes with the
    // older encoding and 396 with the newer.
    return (encoding == ScCodeEncoding::Newer ? 96 : 92) * inputCount + 12;
}

HwlFetchProgram::HwlFetchProgram(HwlDevice& device, const ElementLayout* layout, const HwlVertexShader& shader)
    : device_(device), layout_(layout), shader_(shader) {}

HwlFetchProgram::~HwlFetchProgram() = default;

HResult HwlFetchProgram::Build() {
    const std::optional<HwlFetchShaderInterface> interface = HwlFetchShaderInterface::Of(shader_);
    if (!interface) {
        return kFail;
    }
    const HwlFetchSettings settings = HwlFetchSettings::Of(device_.ChipSettings());
    // The words are written on the heap first: the size of the code memory follows from the input count, and a long
    // layout's code may outgrow it.
    constexpr uint32_t kWordsPerInput = 64;
    constexpr uint32_t kFixedWords = 16;
    HeapVector<uint32_t> words;
    if (!words.Resize(kWordsPerInput * interface->inputCount + kFixedWords)) {
        return kFail;
    }
    std::span<const VertexElement> elements;
    // Without a layout the element list is empty, so no input finds an element and the program
    // loads nothing.
    if (layout_) {
        elements = {&layout_->Element(0), layout_->Count()};
    }
    if (Failed(WriteFetchCode(settings, elements, *interface, {words.data(), words.size()}, info_))) {
        return kFail;
    }
    const uint32_t codeBytes = 4 * info_.words;
    // The memory has the estimated size unless the code is longer: for that estimate of 380 bytes,
    // 100 words need 400 and get them.
    codeSize_ = std::max(CodeBytes(settings.encoding, interface->inputCount), codeBytes);
    codeMemory_ = CreateShaderCodeAllocation(device_, codeSize_, MemoryPurpose::Shaders);
    if (!codeMemory_) {
        return kFail;
    }
    std::byte* mapped = codeMemory_->Map({});
    if (!mapped) {
        // Dropping the memory keeps a failed build from leaving an allocation that holds no code.
        codeMemory_.reset();
        return kFail;
    }
    std::memcpy(mapped, words.data(), codeBytes);
    codeMemory_->Unmap();
    return kOk;
}

void HwlFetchProgram::AddReference(HwlCmdBuf& buffer) const {
    buffer.AddAllocationRef(nullptr, codeMemory_.get(), 0, 0, kCodeKind, 0, kCodeSecondKind, 0, 0);
}

// Needs a successful Build, as the code memory is used without a check. Space for both register
// runs and the reference is reserved before they are written.
void HwlFetchProgram::Emit(HwlCmdBuf& buffer, uint32_t reg) const {
    const uint64_t address = codeMemory_->GetGpuAddress();
    const uint32_t code[] = {Low32(address), High32(address)};
    const uint32_t rates[] = {info_.stepRate0, info_.stepRate1};
    buffer.Reserve(packets::RegisterRunDwords(std::size(code)) + packets::RegisterRunDwords(std::size(rates)), 1);
    AddReference(buffer);
    buffer.WriteRegs(packets::Opcode::SetShaderReg, packets::kShaderRegBase, reg, code);
    // The rates go out with the code address because the code reads ids that the hardware has
    // divided by exactly these two.
    buffer.WriteRegs(packets::Opcode::SetContextReg, packets::kContextRegBase, packets::kInstanceStepRates, rates);
}

}  // namespace yub
