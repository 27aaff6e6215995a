#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "compiler/include/hw/fetch_code.h"
#include "driver/core/heap_vector.h"
#include "driver/device/base/element_layout.h"
#include "driver/memory/memory_object.h"
#include "platform/ddi/hresult.h"

namespace yub {

class HwlCmdBuf;
class HwlDevice;
class HwlVertexShader;
struct HwlChipSettings;

// The words of an input layout's element (VertexElement).
namespace input_element {
constexpr uint32_t kInputSlot = 0;  // The vertex buffer, 0 to 63.
constexpr uint32_t kByteOffset = 1;
constexpr uint32_t kFormat = 2;  // An iop::PixelFormat.
constexpr uint32_t kPerInstance = 3;
constexpr uint32_t kStepRate = 4;
constexpr uint32_t kInputRegister = 5;  // Matched against the inputs of the vertex shader.
}  // namespace input_element

// What a fetch program must know of the vertex shader that calls it.
struct HwlFetchShaderInterface {
    static constexpr uint32_t kMaxInputs = 32;
    // The registers that the draw packets write the first vertex and the first instance into.
    static constexpr uint32_t kBaseVertexRegister = 0;
    static constexpr uint32_t kStartInstanceRegister = 1;

    struct Input {
        uint32_t inputRegister = 0;
        uint32_t firstVgpr = 0;
        uint32_t componentCount = 4;
    };

    std::array<Input, kMaxInputs> inputs{};
    uint32_t inputCount = 0;
    // The scalar registers from 0 on that the shader's user data takes, and all that the shader takes.
    uint32_t userDataWords = 0;
    uint32_t scalarRegisters = 0;
    // The register pairs of the vertex-buffer table and of the return address.
    uint32_t vertexBufferTable = 0;
    uint32_t returnAddress = 0;
    uint32_t baseVertex = kBaseVertexRegister;
    uint32_t startInstance = kStartInstanceRegister;
    // How many instance step rates the hardware divides by: two (one when `secondRateWord` is set), or with
    // kSecondDividedRateOnly one, in the second divided register. Any other value divides as the first.
    enum StepRateMode : uint32_t { kTwoDividedRates = 0, kSecondDividedRateOnly = 2 };
    uint32_t stepRateMode = kTwoDividedRates;
    uint32_t secondRateWord = 0;

    std::span<const Input> Inputs() const { return {inputs.data(), inputCount}; }
    // Of a compiled vertex object; nullopt when it has too many inputs or lacks the tables it needs.
    static std::optional<HwlFetchShaderInterface> Of(const HwlVertexShader& shader);
};

// Which registers of one file a program uses. A register is free, or in use; the first of an allocated run knows the
// run's length. The high-water mark is the highest register ever allocated.
class HwlRegisterBitmap {
public:
    bool Init(uint32_t count);

    // The first position, a multiple of `align`, of `count` free registers; nullopt when none fits.
    std::optional<uint32_t> Allocate(uint32_t count, uint32_t align = 1);
    void Free(uint32_t first);
    void MarkUsed(uint32_t reg);
    // The longest run of free registers up to `last` that starts at 0 or at the next multiple of 4 after a run.
    uint32_t LargestFreeRun(uint32_t last) const;

    uint32_t Count() const { return static_cast<uint32_t>(registers_.size()); }
    bool IsUsed(uint32_t reg) const { return reg < Count() && registers_[reg].used; }
    std::optional<uint32_t> HighWater() const { return highWater_; }

private:
    struct Register {
        bool used = false;
        bool first = false;
        uint32_t length = 0;
    };

    HeapVector<Register> registers_;
    std::optional<uint32_t> highWater_;
};

// The settings that shape a fetch program.
struct HwlFetchSettings {
    sc::ScCodeEncoding encoding = sc::ScCodeEncoding::Older;
    // How many vertex buffers' descriptors are loaded at once: one, as many as fit in the free scalar registers, or
    // (any other value) as many as fit below the shader's own registers, and at least one.
    enum DescriptorRule : uint32_t { kOneDescriptor = 1, kFreeScalarRegisters = 2 };
    uint32_t descriptorRule = 0;
    // Elements are read at byte offsets that the program works out, with the buffer's size rounded down to whole
    // elements, rather than by index.
    bool offsetAddressing = true;

    static HwlFetchSettings Of(const HwlChipSettings& settings);
};

// What the code generation leaves besides the words.
struct HwlFetchCodeInfo {
    uint32_t words = 0;
    // The rates that the hardware divides by, for the registers of the first and the second divided index.
    uint32_t stepRate0 = 0;
    uint32_t stepRate1 = 0;
    // The highest vector register that the program reads as hardware input.
    uint32_t maxInputVgpr = 0;
    uint32_t scalarHighWater = 0;
    uint32_t vectorHighWater = 0;
};

// Writes the machine code of a fetch program for the elements of an input layout into `words`. An input that no element
// feeds is not loaded. E_FAIL when the registers or the words run out, or an element cannot be read.
HResult WriteFetchCode(const HwlFetchSettings& settings, std::span<const VertexElement> elements,
                       const HwlFetchShaderInterface& shader, std::span<uint32_t> words, HwlFetchCodeInfo& info);

// The subroutine that loads the inputs of one vertex shader from the buffers of one input layout. The device keeps
// one for each pair.
class HwlFetchProgram {
public:
    // Without a layout nothing is loaded.
    HwlFetchProgram(HwlDevice& device, const ElementLayout* layout, const HwlVertexShader& shader);
    ~HwlFetchProgram();
    HwlFetchProgram(const HwlFetchProgram&) = delete;
    HwlFetchProgram& operator=(const HwlFetchProgram&) = delete;

    // 0, or E_FAIL.
    HResult Build();
    // Writes the code's address into the shader register pair from `reg` (an absolute register number) and the step
    // rates into their context registers.
    void Emit(HwlCmdBuf& buffer, uint32_t reg) const;
    void AddReference(HwlCmdBuf& buffer) const;

    GpuMemoryObject* CodeMemory() const { return codeMemory_.get(); }
    uint32_t CodeSize() const { return codeSize_; }
    const HwlFetchCodeInfo& Info() const { return info_; }
    const HwlVertexShader& Shader() const { return shader_; }

    // The size in bytes of the code memory for this many inputs.
    static uint32_t CodeBytes(sc::ScCodeEncoding encoding, uint32_t inputCount);

private:
    HwlDevice& device_;
    const ElementLayout* layout_;
    const HwlVertexShader& shader_;
    GpuMemoryPtr codeMemory_;
    uint32_t codeSize_ = 0;
    HwlFetchCodeInfo info_;
};

}  // namespace yub
