/*
 * Keeps a GPU buffer of custom border colours and tells the hardware where it lies. AddColor makes
 * the buffer on the first colour, which also works out the register values and raises the dirty
 * flag; later colours only fill the next entry. EmitIfDirty puts cache flushes ahead of the first
 * register writes, while EmitState writes the registers regardless of the flag. Without a buffer,
 * neither writes a packet.
 */
#include "driver/hwl/state/border_palette.h"

#include <cstring>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/registers.h"
#include "driver/memory/memory_manager.h"

namespace yub {
namespace {

constexpr uint32_t kPaletteAlignment = 256;
constexpr auto kPalettePurpose = static_cast<MemoryPurpose>(5);
// The allocation kind of the palette: the GPU only reads it.
constexpr uint32_t kPaletteUsage = 48;
constexpr uint32_t kEmitDwords = 12;

}  // namespace

BorderPalette::BorderPalette(HwlDevice& device, const Args& args)
    : device_(device), capacity_(args.size), lock_(args.locking) {}

bool BorderPalette::CreateBuffer() {
    const HwlChipSettings& s = device_.ChipSettings();
    // At the default capacity this is 4096 * 16 = 65536 bytes.
    GpuCreateDesc desc = {.size = uint64_t{capacity_} * kEntryBytes,
                          .alignment = kPaletteAlignment,
                          .options = {MemoryOption::CpuAccess, MemoryOption::NoSubAllocation},
                          .purpose = kPalettePurpose,
                          .segments = UnpackNibbleList(s.descriptorDomains)};
    buffer_ = CreateObjectByType(device_.MemoryManager(), desc);
    if (!buffer_) {
        return false;
    }
    const uint64_t address = buffer_->GetGpuAddress();
    // The palette's registers take its address as a program's address registers do.
    addrLo_ = addrLoCopy_ = packets::ProgramAddressLow(address);
    // Without high registers both high halves stay 0, and EmitState tests the same setting before
    // it writes them.
    if (s.highAddressRegisters) {
        addrHi_ = addrHiCopy_ = packets::ProgramAddressHigh(address);
    }
    // Only creation raises the flag: the address stays the same afterwards, so added colours need
    // no new register writes.
    dirty_ = true;
    return true;
}

uint32_t BorderPalette::AddColor(const std::array<float, 4>& color) {
    // Held from creation to the count's increment, so that two threads neither make two buffers
    // nor get the same index.
    LockGuard guard(lock_);
    if (!buffer_ && !CreateBuffer()) {
        return kNoEntry;
    }
    if (used_ >= capacity_) {
        return kNoEntry;
    }
    std::byte* mapped = buffer_->Map(MapFlags{MapFlag::NoOverwrite});
    if (!mapped) {
        return kNoEntry;
    }
    // Entry 3 starts at byte 48. Entries already handed out are not touched, which is what the
    // NoOverwrite mapping promises.
    std::memcpy(mapped + uint64_t{used_} * kEntryBytes, color.data(), kEntryBytes);
    buffer_->Unmap();
    // The count rises only after the copy, so a failed mapping uses up no entry.
    return used_++;
}

void BorderPalette::EmitIfDirty() {
    if (!dirty_) {
        return;
    }
    dirty_ = false;
    HwlCmdBuf& buffer = device_.Primary();
    buffer.Reserve(kEmitDwords, 1);
    buffer.WriteEventWrite(packets::EventType::DepthFlush);
    buffer.WriteEventWrite(packets::EventType::ColorFlush);
    buffer.WriteEventWrite(packets::EventType::CacheFlush);
    EmitState();
}

// The room for all of it is made first, so that the palette's listing lands in the chunk whose registers name it.
void BorderPalette::EmitState() {
    if (!buffer_) {
        return;
    }
    HwlCmdBuf& buffer = device_.Primary();
    buffer.Reserve(kEmitDwords, 1);
    buffer.AddAllocationRef(nullptr, buffer_.get(), 0, 0, kPaletteUsage, 0, ToUnderlying(ddi::PatchKind::None), 0, 0);
    buffer.WriteContextReg(packets::kBorderPalette, addrLo_);
    buffer.WriteConfigReg(device_.Registers().paletteBase, addrLoCopy_);
    if (device_.ChipSettings().highAddressRegisters) {
        buffer.WriteContextReg(packets::kBorderPalette + 1, addrHi_);
        buffer.WriteConfigReg(packets::kSecondRegisterMap.paletteBase + 1, addrHiCopy_);
    }
}

}  // namespace yub
