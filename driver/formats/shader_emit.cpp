// The colour-output variants of the pixel programs and the writing of every built-in program into an
// operation's command stream.

#include <algorithm>
#include <cstring>
#include <vector>

#include "compiler/include/hw/program_words.h"
#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/shader_library.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "support/bits.h"

namespace yub::iop {
namespace {

using packets::Opcode;

constexpr uint32_t kDataToMemory = 1;
constexpr uint32_t kDataEngine = 0;
constexpr uint32_t kFormatRegister = packets::kPixelColourExportFormat;
// Set for every operation when the host patches pixel programs from the CPU side.
constexpr uint32_t kCpuSidePatch = 1 << 18;
constexpr uint32_t kShaderCacheAction = 0x20802000;
constexpr uint32_t kShaderCacheActionFiller = 0x20842000;

// The codes with which the host patches the two halves of a program's address, by stage.
namespace code_ref {
constexpr uint32_t kVertexLow = 0x23;
constexpr uint32_t kVertexHigh = 0xA4;
constexpr uint32_t kPixelLow = 0x24;
constexpr uint32_t kPixelHigh = 0xA3;
constexpr uint32_t kComputeLow = 0x7E;
constexpr uint32_t kComputeHigh = 0xA5;
// The single fix-up of the pixel variant's address in its register: its type, the word it adds and its index.
constexpr uint32_t kPixelVariantType = 1;
constexpr uint32_t kPixelVariantExtra = 7;
constexpr uint32_t kPixelVariantIndex = 2;
}  // namespace code_ref

constexpr uint32_t kVertexUserData = packets::kVertexStage.userData;
constexpr uint32_t kPixelUserData = packets::kPixelStage.userData;
constexpr uint32_t kComputeUserData = packets::kComputeUserData;
// The output configuration and position format of every rectangle program, whatever its table holds.
constexpr uint32_t kRectOutputConfig = 2;
constexpr uint32_t kRectPositionFormat = 4;

constexpr uint32_t kVertexStage = 1;
constexpr uint32_t kPixelStage = 3;
constexpr uint32_t kComputeStage = 0;

// One shader-register packet of consecutive values from `reg`.
void WriteShRegs(InternalOpState& state, uint32_t reg, std::span<const uint32_t> values, bool compute) {
    // A register packet needs at least one value: a descriptor of no registers writes nothing.
    if (values.empty()) {
        return;
    }
    state.WriteRegisters(Opcode::SetShaderReg, reg - packets::kShaderRegBase, values, compute);
}

// Tells the host that the stream reads the program's code, with the two halves of its address >> 8.
void AddCodeRef(InternalOpState& state, uint32_t allocation, uint64_t address, uint32_t lowType, uint32_t highType) {
    const uint64_t shifted = address >> 8;
    state.device->AddAddressFixups(state.stream, {.allocation = allocation,
                                                  .lowValue = Low32(shifted),
                                                  .lowType = lowType,
                                                  .extra = 0,
                                                  .lowIndex = 2,
                                                  .highValue = High32(shifted),
                                                  .highType = highType,
                                                  .highIndex = 3,
                                                  .flags = 0});
}

enum UserDataKind : uint32_t {
    kResource = 0,
    kSampler = 1,
    kConstantBuffer = 2,
    kComputeOutput = 4,
    kConstantRow = 5,
    kResourceTable = 10,
    kSamplerTable = 12,
    kComputeOutputTable = 16,
    kZeros = 17,
};

bool StageTakes(uint32_t stage, uint32_t kind) {
    switch (kind) {
    case kConstantBuffer:
    case kConstantRow:
    case kZeros: return true;
    case kResource:
    case kSampler:
    case kResourceTable:
    case kSamplerTable: return stage != kVertexStage;
    case kComputeOutput:
    case kComputeOutputTable: return stage == kComputeStage;
    default: return false;
    }
}

// The register of a stage's second resource word, which says how many user-data registers its waves load.
uint32_t ProgramWordRegister(uint32_t stage) {
    // The resource word is the register after the program word.
    const uint32_t programWord = stage == kVertexStage  ? packets::kVertexStage.programWords
                                 : stage == kPixelStage ? packets::kPixelStage.programWords
                                                        : packets::kComputeProgramWords;
    return programWord + 1;
}

}  // namespace

// A wave loads as many user-data registers as its program word says, whether its descriptors fill them or not; the
// ones they leave out get zeros, so that no wave starts from what an earlier operation or the application left.
void InternalShaderEntry::ZeroUnfilledUserData(InternalOpState& state, uint32_t stage, uint32_t base) const {
    uint32_t loaded = 0;
    for (uint32_t i = 0; i < countA; ++i) {
        if (listA[i].reg == ProgramWordRegister(stage)) {
            loaded = sc::program_word::kUserSgprs.Get(listA[i].value);
        }
    }
    uint32_t filled = 0;
    for (uint32_t i = 0; i < countC; ++i) {
        const UserDataDesc& desc = listC[i];
        if (StageTakes(stage, desc.kind) && desc.slot < 32) {
            const uint32_t end = std::min(desc.slot + desc.count, 32u);
            filled |= static_cast<uint32_t>(((uint64_t{1} << end) - 1) & ~((uint64_t{1} << desc.slot) - 1));
        }
    }
    constexpr std::array<uint32_t, 32> kZeroWords{};
    for (uint32_t first = 0; first < loaded;) {
        if (filled & (1u << first)) {
            ++first;
            continue;
        }
        uint32_t end = first;
        while (end < loaded && !(filled & (1u << end))) {
            ++end;
        }
        WriteShRegs(state, base + first, {kZeroWords.data(), end - first}, stage == kComputeStage);
        first = end;
    }
}

namespace {

// The whole sampler table rides in the stream at 16-byte alignment; the register takes its offset.
void EmbedSamplerTable(InternalOpState& state, const ShaderRows& samplers, uint32_t reg, bool compute) {
    const uint32_t dwords = samplers.count * 4;
    const uint32_t offset = state.EmbedData(dwords, 4);
    if (offset == 0) {
        return;
    }
    if (dwords != 0) {
        uint32_t* payload = state.TakeData(dwords);
        if (!payload) {
            return;
        }
        std::memcpy(payload, samplers.rows, dwords * 4);
    }
    state.WriteShRegOffset(reg, offset, 0, compute);
}

// The sources of a stage's user data: its constant rows and samplers, and the bindings that write views and
// buffers.
struct UserDataSources {
    ShaderRows constants;
    ShaderRows samplers;
    ShaderBindingWriter* bindings = nullptr;
};

// One user-data input into register `reg`; the kinds that come from the bindings write nothing without them.
void WriteUserDataInput(InternalOpState& state, const UserDataDesc& desc, uint32_t reg, uint32_t stage,
                        const UserDataSources& sources) {
    const bool compute = stage == kComputeStage;
    ShaderBindingWriter* bindings = sources.bindings;
    switch (desc.kind) {
    case kResource:
        if (bindings) {
            bindings->WriteResource(state, stage, reg, desc.count, desc.c);
        }
        break;
    case kSampler:
        // A sampler row has four dwords; a row that the table lacks has no source.
        if (desc.c < sources.samplers.count && desc.count <= 4) {
            WriteShRegs(state, reg, {sources.samplers.rows[desc.c].data(), desc.count}, compute);
        }
        break;
    case kConstantBuffer:
        if (bindings) {
            bindings->WriteConstantBuffer(state, stage, reg);
        }
        break;
    case kComputeOutput:
        if (bindings) {
            bindings->WriteComputeOutput(state, desc, reg, desc.count, desc.c);
        }
        break;
    case kConstantRow:
        if (desc.a < sources.constants.count && desc.b < 4) {
            const uint32_t n = std::min(desc.count, 4 - desc.b);
            WriteShRegs(state, reg, {sources.constants.rows[desc.a].data() + desc.b, n}, compute);
        }
        break;
    case kResourceTable:
        if (bindings) {
            bindings->WriteResourceTable(state, stage, reg, desc, desc.c);
        }
        break;
    case kSamplerTable: EmbedSamplerTable(state, sources.samplers, reg, compute); break;
    case kComputeOutputTable:
        if (bindings) {
            bindings->WriteComputeOutputTable(state, desc, reg, desc.c);
        }
        break;
    case kZeros: {
        constexpr uint32_t kZeroWords[2] = {0, 0};
        if (desc.count <= 2) {
            WriteShRegs(state, reg, {kZeroWords, desc.count}, compute);
        }
        break;
    }
    default: break;
    }
}

}  // namespace

// The user-data inputs of the program, in the order of its descriptors.
void InternalShaderEntry::WriteUserData(InternalOpState& state, const ShaderEmitInputs& inputs, uint32_t stage) const {
    const bool compute = stage == kComputeStage;
    const uint32_t base = stage == kVertexStage  ? kVertexUserData
                          : stage == kPixelStage ? kPixelUserData
                                                 : kComputeUserData;
    ZeroUnfilledUserData(state, stage, base);
    const UserDataSources sources = {.constants = stage == kVertexStage  ? inputs.vsConstants
                                                  : stage == kPixelStage ? inputs.psConstants
                                                                         : inputs.csConstants,
                                     .samplers = compute ? inputs.csSamplers : inputs.psSamplers,
                                     .bindings = inputs.bindings};
    for (uint32_t i = 0; i < countC; ++i) {
        const UserDataDesc& desc = listC[i];
        if (StageTakes(stage, desc.kind)) {
            WriteUserDataInput(state, desc, base + desc.slot, stage, sources);
        }
    }
}

// Vertex and compute programs.
OpStatus InternalShader::EmitVertexShader(InternalOpState& state, const ShaderEmitInputs& inputs) const {
    if (!CanEmit()) {
        return OpStatus::NotSupported;
    }
    InternalOpDevice& device = *state.device;
    if (device.HasChipFlag(chip_flag::kWideMicroField)) {
        state.WriteShReg(packets::kVertexStage.limitWord, packets::kStageLimitWordValue, false);
    }
    AddCodeRef(state, allocation, address, code_ref::kVertexLow, code_ref::kVertexHigh);
    const uint64_t program = address >> 8;
    const uint32_t words[2] = {Low32(program), High32(program)};
    WriteShRegs(state, packets::kVertexStage.programAddress, words, false);
    for (uint32_t i = 0; i < countA; ++i) {
        WriteShRegs(state, listA[i].reg, {&listA[i].value, 1}, false);
    }
    for (uint32_t i = 0; i < countB; ++i) {
        // The output configuration is the same for every rectangle program whatever the table holds.
        uint32_t value = listB[i].value;
        if (listB[i].reg == packets::kVertexOutputConfig) {
            value = kRectOutputConfig;
        } else if (listB[i].reg == packets::kVertexPositionFormat) {
            value = kRectPositionFormat;
        }
        state.WriteContextReg(listB[i].reg, value);
    }
    WriteUserData(state, inputs, kVertexStage);
    return OpStatus::Done;
}

const UserDataDesc* InternalShader::RectDataDesc() const {
    const UserDataDesc* found = nullptr;
    for (uint32_t i = 0; i < countC; ++i) {
        if (listC[i].kind == kResource && listC[i].c == 0) {
            found = &listC[i];
        }
    }
    return found;
}

OpStatus InternalShader::EmitComputeShader(InternalOpState& state, const ShaderEmitInputs& inputs) const {
    if (!CanEmit()) {
        return OpStatus::NotSupported;
    }
    InternalOpDevice& device = *state.device;
    AddCodeRef(state, allocation, address, code_ref::kComputeLow, code_ref::kComputeHigh);
    const uint64_t program = address >> 8;
    const uint32_t words[2] = {Low32(program), High32(program)};
    WriteShRegs(state, packets::kComputeProgramAddress, words, true);
    const uint32_t skipped = device.HasChipFlag(chip_flag::kWideMicroField) ? packets::kComputeSkippedRegisterWide
                                                                            : packets::kComputeWaveLimit;
    for (uint32_t i = 0; i < countA; ++i) {
        if (listA[i].reg != skipped) {
            state.WriteShReg(listA[i].reg, listA[i].value, true);
        }
    }
    WriteUserData(state, inputs, kComputeStage);
    return OpStatus::Done;
}

void InternalShader::GetThreadGroupSize(uint32_t* x, uint32_t* y, uint32_t* z) const {
    if (!x || !y || !z) {
        return;
    }
    *x = *y = *z = 0;
    for (uint32_t i = 0; i < countA; ++i) {
        const uint32_t reg = listA[i].reg;
        if (reg == packets::kComputeThreadGroupSize) {
            *x = listA[i].value;
        } else if (reg == packets::kComputeThreadGroupSize + 1) {
            *y = listA[i].value;
        } else if (reg == packets::kComputeThreadGroupSize + 2) {
            *z = listA[i].value;
        }
    }
}

// Pixel programs: sizes, placement and the colour-output variant of the operation.

uint32_t InternalPixelShader::FormatSlotOffset() const {
    const uint32_t end = codeSize + TableBytes();
    return end % 256 == 252 ? end + 4 : end;
}

uint32_t InternalPixelShader::GetCodeSize() const {
    // A program without code takes no room.
    if (codeSize == 0) {
        return 0;
    }
    if (IsPrebuilt()) {
        return kFormatCodes * CopyStride();
    }
    // Without colour targets the two control words live in the rounding of the code, when it leaves room.
    if (targetCount == 0 && ((codeSize + 255) & ~255u) - codeSize >= 8) {
        return codeSize;
    }
    return FormatSlotOffset() + 8;
}

uint32_t InternalPixelShader::GetAllocSize() const {
    return (GetCodeSize() + 255) & ~255u;
}

const ShaderRegPair* InternalPixelShader::FindListB(uint32_t reg) const {
    for (uint32_t i = 0; i < countB; ++i) {
        if (listB[i].reg == reg) {
            return &listB[i];
        }
    }
    return nullptr;
}

bool InternalPixelShader::IsFormatWordValid(uint32_t word) const {
    if (IsPrebuilt()) {
        return word < kFormatCodes;
    }
    for (uint32_t t = 0; t < targetCount; ++t) {
        if (((word >> (4 * t)) & 15) >= kFormatCodes) {
            return false;
        }
    }
    return true;
}

void InternalPixelShader::PlaceMapped(uint32_t handle, uint64_t gpuAddress, void* cpu) {
    allocation = handle;
    address = gpuAddress;
    if (!cpu || !code) {
        placed = 1;
        return;
    }
    auto* base = static_cast<uint8_t*>(cpu);
    const uint32_t rowBytes = patchLength * 4;
    if (IsPrebuilt()) {
        const uint32_t stride = GetCodeSize() / kFormatCodes;
        for (uint32_t k = 0; k < kFormatCodes; ++k) {
            std::memcpy(base + k * stride, code, codeSize);
            std::memcpy(base + k * stride + patchOffsets[0] * 4, patchTable + k * patchLength, rowBytes);
        }
    } else {
        std::memcpy(base, code, codeSize);
        if (targetCount > 0) {
            std::memcpy(base + codeSize, patchTable, TableBytes());
            if (const ShaderRegPair* format = FindListB(kFormatRegister)) {
                std::memcpy(base + FormatSlotOffset(), &format->value, 4);
            }
        }
        // The emitter's conditional patch reads the change flag, so it starts cleared.
        std::memset(base + ChangeFlagOffset(), 0, 4);
    }
    placed = 1;
}

void InternalPixelShader::PlaceViaCommands(InternalOpState& state, uint32_t handle, uint64_t gpuAddress) {
    allocation = handle;
    address = gpuAddress;
    const uint32_t codeDwords = codeSize / 4;
    if (IsPrebuilt()) {
        (void)state.device->CheckRoom(state.stream, (codeDwords + patchLength + 8) * kFormatCodes, 40);
    } else {
        (void)state.device->CheckRoom(state.stream, codeDwords + targetCount * patchLength * 10 + 13, 6);
    }
    if (codeDwords == 0) {
        placed = 1;
        return;
    }
    state.WriteData(allocation, {code, codeDwords}, kDataToMemory, kDataEngine, address);
    if (IsPrebuilt()) {
        const uint32_t stride = GetCodeSize() / kFormatCodes;
        for (uint32_t k = 1; k < kFormatCodes; ++k) {
            state.WriteData(allocation, {code, codeDwords}, kDataToMemory, kDataEngine, address + k * stride);
        }
        for (uint32_t k = 0; k < kFormatCodes; ++k) {
            state.WriteData(allocation, {patchTable + k * patchLength, patchLength}, kDataToMemory, kDataEngine,
                            address + k * stride + patchOffsets[0] * 4);
        }
    } else {
        if (targetCount > 0) {
            state.WriteData(allocation, {patchTable, TableBytes() / 4}, kDataToMemory, kDataEngine, address + codeSize);
            if (const ShaderRegPair* format = FindListB(kFormatRegister)) {
                state.WriteData(allocation, {&format->value, 1}, kDataToMemory, kDataEngine,
                                address + FormatSlotOffset());
            }
        }
        const uint32_t zero = 0;
        state.WriteData(allocation, {&zero, 1}, kDataToMemory, kDataEngine, address + ChangeFlagOffset());
    }
    placed = 1;
}

// Points the hardware at the variant for the operation's colour formats and answers its code address.
uint64_t InternalPixelShader::SelectVariant(InternalOpState& state, uint32_t word) const {
    if (IsPrebuilt()) {
        return address + static_cast<uint64_t>(GetCodeSize() / kFormatCodes) * word;
    }
    InternalOpDevice& device = *state.device;
    const uint64_t formatSlot = address + FormatSlotOffset();
    const uint64_t changeFlag = address + ChangeFlagOffset();
    const uint32_t action =
        device.HasChipFlag(chip_flag::kPacketFiller) ? kShaderCacheActionFiller : kShaderCacheAction;
    const uint32_t rowBytes = patchLength * 4;
    if (device.HasOption(kCpuSidePatch)) {
        state.WriteData(allocation, {&word, 1}, kDataToMemory, kDataEngine, formatSlot);
        state.WriteCacheSync(allocation, action, address >> 8, GetAllocSize() >> 8);
        for (uint32_t t = 0; t < targetCount; ++t) {
            const uint32_t k = (word >> (4 * t)) & 15;
            state.WriteData(allocation, {patchTable + (t * kFormatCodes + k) * patchLength, patchLength}, kDataToMemory,
                            kDataEngine, address + patchOffsets[t] * 4);
        }
    } else {
        state.WriteCondWrite(allocation, word, formatSlot, changeFlag);
        state.WriteData(allocation, {&word, 1}, kDataToMemory, kDataEngine, formatSlot);
        state.WritePfpSyncMe();
        // The skipped packets are counted as this writer produces them: the cache synchronisation, one copy per
        // target, and the write of one dword that clears the flag.
        const uint32_t skipped = state.CacheSyncDwords() + targetCount * state.DmaDataDwords() +
                                 packets::kPacketDwords<packets::Opcode::WriteData> + 1;
        state.WriteCondExec(allocation, skipped, changeFlag);
        state.WriteCacheSync(allocation, action, address >> 8, GetAllocSize() >> 8);
        for (uint32_t t = 0; t < targetCount; ++t) {
            const uint32_t k = (word >> (4 * t)) & 15;
            DmaDataArgs copy;
            copy.dstAllocation = allocation;
            copy.srcAllocation = allocation;
            copy.byteCount = rowBytes;
            copy.srcAddress = address + codeSize + t * rowBytes * kFormatCodes + k * rowBytes;
            copy.dstAddress = address + patchOffsets[t] * 4;
            state.WriteDmaData(copy);
        }
        const uint32_t zero = 0;
        state.WriteData(allocation, {&zero, 1}, kDataToMemory, kDataEngine, changeFlag);
    }
    device.AddFixup(state.stream, {allocation, Low32(address >> 8), code_ref::kPixelVariantType,
                                   code_ref::kPixelVariantExtra, code_ref::kPixelVariantIndex, 0});
    state.WriteContextReg(packets::kPixelProgramVariantAddress, Low32(address >> 8));
    return address;
}

OpStatus InternalPixelShader::EmitPixelShader(InternalOpState& state, const ShaderEmitInputs& emit,
                                              const InternalShader& vertex) const {
    if (!CanEmit()) {
        return OpStatus::NotSupported;
    }
    InternalOpDevice& device = *state.device;
    // A code outside the ten a table holds would address memory past the copies or a target's rows: it is
    // clamped to the last one.
    uint32_t word = emit.colourFormatWord;
    if (!IsFormatWordValid(word)) {
        if (IsPrebuilt()) {
            word = std::min(word, kFormatCodes - 1);
        } else {
            uint32_t clamped = word;
            for (uint32_t t = 0; t < targetCount; ++t) {
                const uint32_t k = std::min((word >> (4 * t)) & 15, kFormatCodes - 1);
                clamped = (clamped & ~(15u << (4 * t))) | k << (4 * t);
            }
            word = clamped;
        }
    }
    const uint64_t codeAddress = SelectVariant(state, word);
    AddCodeRef(state, allocation, codeAddress, code_ref::kPixelLow, code_ref::kPixelHigh);
    const uint64_t program = codeAddress >> 8;
    if (device.HasChipFlag(chip_flag::kWideMicroField)) {
        const uint32_t words[3] = {packets::kStageLimitWordValue, Low32(program), High32(program)};
        WriteShRegs(state, packets::kPixelStage.limitWord, words, false);
    } else {
        const uint32_t words[2] = {Low32(program), High32(program)};
        WriteShRegs(state, packets::kPixelStage.programAddress, words, false);
    }
    for (uint32_t i = 0; i < countA; ++i) {
        WriteShRegs(state, listA[i].reg, {&listA[i].value, 1}, false);
    }
    for (uint32_t i = 0; i < countB; ++i) {
        const uint32_t reg = listB[i].reg;
        state.WriteContextReg(reg, reg == kFormatRegister ? emit.colourFormatWord : listB[i].value);
        if (reg == packets::kPixelInputAddress) {
            state.WriteContextReg(packets::kPixelInputEnable, listB[i].value);
        }
    }
    WriteUserData(state, emit, kPixelStage);
    for (uint32_t i = 0; i < inputCount; ++i) {
        const PsInputDesc& in = inputs[i];
        for (uint32_t j = 0; j < vertex.outputCount; ++j) {
            const VsOutputDesc& out = vertex.outputs[j];
            if (out.semantic == in.semantic && out.index == in.index) {
                if (out.slot != packets::kNoParameter) {
                    state.WriteContextReg(packets::kPixelInputControl + in.slot,
                                          packets::kInputParameter(out.slot) | packets::kInputFlat((in.flat & 1) != 0));
                }
                break;
            }
        }
    }
    return OpStatus::Done;
}

}  // namespace yub::iop
