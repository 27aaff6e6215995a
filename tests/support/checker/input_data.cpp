/*
 * Draws random constant buffers, resources, samplers and registers for a shader, choosing each
 * word's form from how the program reads it. The constructor scans the instructions and fills
 * uses_ with a use for each place it can tell; UseAt later looks a word up there, and Word draws
 * an integer, a float or half a double to suit. MakeBindings and Register both draw from the one
 * generator, so the same seed gives the same data only if the calls come in the same order.
 */
#include "tests/support/checker/input_data.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "tests/support/checker/check.h"
#include "tests/support/reference/alu.h"

namespace yub::test {
namespace {

using dxbc::Opcode;
using dxbc::OperandType;
using dxbc::ResourceDimension;
using enum dxbc::Opcode;

// Stands for a word whose position is computed; the component is added.
constexpr uint32_t kAnyRow = 1u << 30;
// In elements, not words: a structured buffer of stride 16 gets 512 * 4 = 2048 words.
constexpr uint32_t kBufferElements = 512;
// Far more than the largest resource that a program can declare and be given.
constexpr size_t kMostResourceWords = size_t{1} << 22;
// Caps how many registers of one declared range are filled, which keeps an unbounded range finite.
constexpr uint32_t kRegistersOfARange = 8;

// Bounds of shifts, of 16 bits and of the signed range, with small and large negatives: 0xFFFFFFF9
// is -7 when signed.
constexpr uint32_t kIntegerEdges[] = {0, 1, 31, 32, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF9, 0x12345678};
// Bit patterns of floats: both zeros, both infinities, a NaN, a denormal, 2^127, 1, -1, 2^31 and
// about a third.
constexpr uint32_t kFloatEdges[] = {0,          0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000, 0x00000100,
                                    0x7F000000, 0x3F800000, 0xBF800000, 0x4F000000, 0x3EAAAAAB};

// The ranges rest on the order of the enumerators in Opcode, so an opcode inserted between two of
// the bounds counts as sampling.
bool IsSampling(Opcode opcode) {
    return (opcode >= Sample && opcode <= SampleB) || opcode == Lod || opcode == Gather4 ||
           (opcode >= Gather4C && opcode <= Gather4PoC) ||
           (opcode >= Gather4Feedback && opcode <= Gather4PoCFeedback) ||
           (opcode >= SampleLFeedback && opcode <= SampleCClampFeedback);
}

bool NamesMemory(const dxbc::Operand& operand) {
    return operand.type == OperandType::Resource || operand.type == OperandType::Uav ||
           operand.type == OperandType::SharedMemory;
}

// A control point's input is filed with plain inputs. NoteOperand and UseAt both go through here,
// so a use noted under either type is found under the other.
OperandType FileOf(OperandType type) {
    return type == OperandType::InputControlPoint ? OperandType::Input : type;
}

// Picks small fixed extents, so that a texture stays far below the limit on words. Depth also
// counts faces and array layers: a cube array has 6 * 2 = 12, a 2D array 2, a 3D texture 4. The
// test against Texture1DArray relies on the array dimensions coming last among the textures.
void ShapeTexture(reference::Resource& texture, const dxbc::ResourceDeclaration& declaration, bool withMips) {
    using enum ResourceDimension;
    ResourceDimension dimension = declaration.dimension;
    bool isCube = dimension == TextureCube || dimension == TextureCubeArray;
    bool isMultisampled = dimension == Texture2DMs || dimension == Texture2DMsArray;
    texture.width = isCube ? 8 : 16;
    texture.height = dimension == Texture1D || dimension == Texture1DArray ? 1 : 8;
    texture.depth = dimension == Texture3D ? 4 : (isCube ? 6 : 1) * (dimension >= Texture1DArray ? 2 : 1);
    texture.mips = withMips && !isMultisampled ? 3 : 1;
    if (isMultisampled) {
        // A declared count of zero gives 4 samples; another count is rounded up to a power of two,
        // so 3 becomes 4.
        uint32_t declared = dxbc::opcode_token::kSampleCount.Get(declaration.instruction->token);
        texture.samples = declared ? std::bit_ceil(declared) : 4;
    }
}

// Both bounds are exclusive, and the test relies on the texture dimensions lying between Buffer
// and RawBuffer in the enumeration.
bool IsTexture(ResourceDimension dimension) {
    return dimension > ResourceDimension::Buffer && dimension < ResourceDimension::RawBuffer;
}

// Keeps the first `channels` channels of each texel of a texture of four; the words of the others are still drawn, so
// that what the rest of the inputs get does not depend on it.
void KeepChannels(reference::Resource& texture, uint32_t channels) {
    std::vector<reference::Value> kept;
    kept.reserve(texture.words.size() / 4 * channels);
    for (size_t at = 0; at + 4 <= texture.words.size(); at += 4) {
        // With two channels, texels abcd efgh become ab ef; with four, the words are copied
        // unchanged.
        kept.insert(kept.end(), texture.words.begin() + static_cast<ptrdiff_t>(at),
                    texture.words.begin() + static_cast<ptrdiff_t>(at + channels));
    }
    texture.words = std::move(kept);
    texture.channels = channels;
}

}  // namespace

// Keeps a reference to the program, which must outlive this object. Declarations are skipped
// because their operands name registers without reading them.
InputData::InputData(const dxbc::Program& program, uint32_t seed, bool withEdgeValues)
    : program_(program), seed_(seed), random_(seed), withEdgeValues_(withEdgeValues) {
    for (size_t position = 0; position < program.instructions.size(); ++position) {
        if (!IsDeclaration(program.instructions[position].Op())) {
            NoteUses(position);
        }
    }
}

// Notes two kinds of reads: registers that are operands, and words that a structured or raw load
// fetches from memory. The second kind is typed by what later happens to the loaded result.
void InputData::NoteUses(size_t position) {
    const dxbc::Instruction& instruction = program_.instructions[position];
    const auto& operands = instruction.operands;
    for (size_t i = 0; i < operands.size(); ++i) {
        NoteOperand(operands[i], [&](unsigned lane) { return UseOfSource(position, i, lane, 0); });
    }
    if (instruction.Op() != LdStructured && instruction.Op() != LdRaw) {
        return;
    }
    const dxbc::Operand& memory = operands.back();
    const dxbc::Operand& offset = operands[operands.size() - 2];
    // A literal byte offset of 8 into a structure is word 2. A computed offset, and the address of
    // a raw load, give no fixed word, so the use is filed under kAnyRow plus the component.
    uint32_t first = instruction.Op() == LdStructured && !offset.immediate.empty() ? offset.immediate[0] / 4 : kAnyRow;
    for (unsigned lane = 0; lane < 4; ++lane) {
        // The memory operand's swizzle tells which word lands in a lane: with offset 16 and
        // swizzle y in lane x, the use of result x is noted for word 4 + 1 = 5. Since emplace
        // leaves an existing entry alone, the first use found wins.
        if (Use use = UseOfResult(position, lane, 0); use != Use::Unknown && operands[0].Writes(lane)) {
            uses_.emplace(
                Place{memory.type, memory.indices[0].offset, first + dxbc::SwizzleComponent(memory.swizzle, lane)},
                use);
        }
    }
}

void InputData::NoteOperand(const dxbc::Operand& operand, const std::function<Use(unsigned)>& useOf) {
    for (const dxbc::Index& index : operand.indices) {
        // A register that serves as an index is itself an input to type, whatever the outer
        // operand is, so this comes before the early return below.
        if (index.relative) {
            NoteOperand(*index.relative, [](unsigned) { return Use::Integer; });
        }
    }
    // Literals have no indices, temporaries are not inputs, and the contents of memory are typed
    // by NoteUses.
    if (operand.indices.empty() || NamesMemory(operand) || operand.type == OperandType::Temp) {
        return;
    }
    const dxbc::Index& row = operand.indices.back();
    // Only a constant buffer has an id ahead of its row. Other files are noted under 0, the id
    // that Register passes to UseAt.
    uint32_t id = operand.type == OperandType::ConstantBuffer ? operand.indices[0].offset : 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
        if (Use use = useOf(lane); use != Use::Unknown) {
            // Words count across rows of four: row 3, component y is word 13. With a relative row
            // the constant part of the index is dropped and only the component is kept.
            uint32_t word = (row.relative ? kAnyRow : 4 * row.offset) + dxbc::SwizzleComponent(operand.swizzle, lane);
            uses_.emplace(Place{FileOf(operand.type), id, word}, use);
        }
    }
}

// Tells how one lane of one operand is read. The order of the tests matters: sampling opcodes also
// name memory, so they must be caught before the test that calls the operands of memory
// instructions integers.
InputData::Use InputData::UseOfSource(size_t position, size_t operand, unsigned lane, int depth) const {
    const dxbc::Instruction& instruction = program_.instructions[position];
    Opcode opcode = instruction.Op();
    size_t destinations = dxbc::InfoOf(opcode).destinations;
    bool isStore = opcode == StoreRaw || opcode == StoreStructured || opcode == StoreUavTyped;
    // A destination is not read, and the last operand of a store is the value stored, whose type
    // the store does not reveal.
    if (operand < destinations || (isStore && operand + 1 == instruction.operands.size())) {
        return Use::Unknown;
    }
    if (IsSampling(opcode)) {
        return Use::Float;
    }
    // What is left here are conditions of control flow, and addresses and offsets into memory.
    if (destinations == 0 || std::ranges::any_of(instruction.operands, NamesMemory)) {
        return Use::Integer;
    }
    bool isSelect = opcode == MovC || opcode == SwapC;
    if (isSelect && operand == destinations) {
        return Use::Integer;
    }
    // A move says nothing of the type, so the question passes to whoever reads the result. The
    // depth grows here, which is what ends a chain of moves.
    if (opcode == Mov || isSelect) {
        return instruction.operands[0].Writes(lane) ? UseOfResult(position, lane, depth + 1) : Use::Unknown;
    }
    switch (reference::SourceTypeOf(opcode, operand - destinations)) {
    case reference::SourceType::Float: return Use::Float;
    case reference::SourceType::Integer: return Use::Integer;
    default: return Use::Double;
    }
}

// Looks a short way ahead for the first instruction that reads what `position` wrote.
InputData::Use InputData::UseOfResult(size_t position, unsigned component, int depth) const {
    const dxbc::Operand& result = program_.instructions[position].operands[0];
    // A lane of an operand reads the wanted component only after its swizzle: with swizzle wzyx,
    // lane 0 reads component 3.
    auto reads = [&](const dxbc::Operand& operand, unsigned lane) {
        return operand.type == OperandType::Temp && operand.indices[0].offset == result.indices[0].offset &&
               dxbc::SwizzleComponent(operand.swizzle, lane) == component;
    };
    // An end of 0 skips the loop, for a result outside the temporaries or at depth 3. Otherwise
    // the 39 instructions that follow are searched in program order. The two limits keep the
    // mutual recursion with UseOfSource short.
    size_t end =
        result.type == OperandType::Temp && depth < 3 ? std::min(position + 40, program_.instructions.size()) : 0;
    for (size_t next = position + 1; next < end; ++next) {
        const auto& operands = program_.instructions[next].operands;
        for (size_t i = 0; i < operands.size(); ++i) {
            // An index register is read through one component, so lane 0 of its swizzle is enough.
            if (std::ranges::any_of(operands[i].indices,
                                    [&](const auto& index) { return index.relative && reads(*index.relative, 0); })) {
                return Use::Integer;
            }
            for (unsigned lane = 0; lane < 4; ++lane) {
                // A read that settles nothing, such as a move whose own result leads nowhere, does
                // not stop the search; later readers still get their turn.
                if (Use use = reads(operands[i], lane) ? UseOfSource(next, i, lane, depth) : Use::Unknown;
                    use != Use::Unknown) {
                    return use;
                }
            }
        }
    }
    return Use::Unknown;
}

// Goes from the most exact note to the least: for word 13 it tries 13 itself, then component y of
// a computed row, then kAnyRow alone.
InputData::Use InputData::UseAt(OperandType file, uint32_t reg, uint32_t word) const {
    for (uint32_t candidate : {word, kAnyRow + word % 4, kAnyRow}) {
        if (auto found = uses_.find({FileOf(file), reg, candidate}); found != uses_.end()) {
            return found->second;
        }
    }
    return Use::Unknown;
}

// With edge values on, about one word in three is an edge. Other integers lie in 0 to 7.
uint32_t InputData::Word(Use use, bool isHighWord) {
    bool isEdge = withEdgeValues_ && Below(3) == 0;
    if (use == Use::Integer) {
        return isEdge ? kIntegerEdges[Below(std::size(kIntegerEdges))] : Below(8);
    }
    // Never on a texel's boundary, and exact in most sums and products.
    float ordinary = (2 * static_cast<int>(Below(160)) - 95) / 64.0f;
    // The ordinary value is an odd number of 64ths, from -95/64 to 223/64, so it is never zero.
    uint32_t bits = isEdge ? kFloatEdges[Below(std::size(kFloatEdges))] : std::bit_cast<uint32_t>(ordinary);
    if (use == Use::Double) {
        // A double is drawn as two separate words. The high one is the top half of a widened
        // float, so 1.0f gives 0x3FF00000; the low one is zero or one fixed pattern.
        return isHighWord ? High32(std::bit_cast<uint64_t>(double{std::bit_cast<float>(bits)})) : Below(2) * 0x40001000;
    }
    return bits;
}

reference::Vec4 InputData::Register(OperandType file, uint32_t reg) {
    reference::Vec4 value;
    for (uint32_t component = 0; component < 4; ++component) {
        // Odd components are the high halves of doubles, which lie in xy and zw.
        value[component] = Word(UseAt(file, 0, 4 * reg + component), component % 2);
    }
    return value;
}

// Settles the number of words first, then draws them one by one, each with the use noted for its
// place or implied by the format.
reference::Resource InputData::MakeResource(const dxbc::ResourceDeclaration& declaration) {
    reference::Resource resource{.dimension = declaration.dimension, .stride = declaration.stride, .counter = 100u};
    resource.isInteger =
        declaration.returnType == dxbc::ReturnType::Sint || declaration.returnType == dxbc::ReturnType::Uint;
    // Atomic operations need a format of one channel.
    resource.channels = declaration.type == OperandType::Uav && resource.isInteger ? 1 : 4;
    size_t words = kBufferElements * (declaration.stride ? declaration.stride / 4 : resource.channels);
    if (declaration.type == OperandType::ConstantBuffer) {
        // The declared size is divided into words of four bytes, and even an empty buffer gets one
        // full row.
        words = std::max(declaration.size / 4, 4u);
    } else if (IsTexture(declaration.dimension)) {
        // Only a texture that is read as a resource, with edge values on, gets more than one mip.
        ShapeTexture(resource, declaration, declaration.type == OperandType::Resource && withEdgeValues_);
        words = resource.MipStart(resource.mips);
    }
    // Checked before any word is drawn, since the declaration sets the stride and the sample
    // count. Throwing ends the check with the verdict Compiled.
    if (words > kMostResourceWords) {
        throw CheckResult{Verdict::Compiled, "it declares a resource too large to give it"};
    }
    for (uint32_t word = 0; word < words; ++word) {
        // Without a return type the use comes from uses_. Elements of a structure repeat, so with
        // stride 16 word 6 is looked up as word 2. A typed format decides for all its words at
        // once.
        Use use =
            declaration.returnType == dxbc::ReturnType::None
                ? UseAt(declaration.type, declaration.id, declaration.stride ? word % (declaration.stride / 4) : word)
            : resource.isInteger ? Use::Integer
                                 : Use::Float;
        resource.words.push_back(Word(use, word % 2));
    }
    return resource;
}

// The channels of the format that a texture of slot `reg` is given: four, one (R), two (RG) or three (RGB), by turns
// over the slots and the seeds, so that the reads of each see the channels that the format lacks. At seed 1, the
// checker's own, t0 has four, t1 one, t2 two and t3 three; without three (multisampled, and cubes where not asked
// for), four in their place.
uint32_t InputData::ChannelsOfSlot(uint32_t reg, bool withThreeChannels) const {
    // The index wraps after five slots: at seed 1, t4 takes entry 0 and has one channel, and t5
    // has four again.
    static constexpr uint32_t kChannels[] = {1, 4, 1, 2, 3};
    const uint32_t channels = kChannels[(reg + seed_) % std::size(kChannels)];
    return channels == 3 && !withThreeChannels ? 4 : channels;
}

// The registers must be filled before the interfaces, because the instances at the end pick among
// the registers bound by then.
reference::Bindings InputData::MakeBindings() {
    reference::Bindings bindings;
    for (const dxbc::ResourceDeclaration& declaration : DeclaredResources(program_)) {
        // The cap is applied before the 1 is added, because the full range 0 to 0xFFFFFFFF would
        // wrap to a count of 0. That range gives 7 + 1 = 8, and a single register 0 + 1 = 1.
        uint32_t count = std::min(declaration.lastRegister - declaration.firstRegister, kRegistersOfARange - 1) + 1;
        for (uint32_t i = 0; i < count; ++i) {
            reference::Slot slot{declaration.firstRegister + i, declaration.space};
            switch (declaration.type) {
            case OperandType::ConstantBuffer: bindings.constantBuffers[slot] = MakeResource(declaration); break;
            case OperandType::Resource:
                bindings.resources[slot] = MakeResource(declaration);
                if (IsTexture(declaration.dimension)) {
                    // Elements of three dwords lie in no tiled layout, and a multisampled texture needs one.
                    const ResourceDimension dimension = declaration.dimension;
                    const bool multisampled =
                        dimension == ResourceDimension::Texture2DMs || dimension == ResourceDimension::Texture2DMsArray;
                    KeepChannels(bindings.resources[slot], ChannelsOfSlot(slot.reg, !multisampled));
                }
                break;
            case OperandType::Uav: bindings.uavs[slot] = MakeResource(declaration); break;
            case OperandType::Sampler:
                // Draws among the first two enumerators of each kind; the braces fix the order of
                // the two draws.
                bindings.samplers[slot] = {static_cast<reference::Sampler::Address>(Below(2)),
                                           static_cast<reference::Sampler::Compare>(Below(2))};
                break;
            default: break;
            }
        }
    }
    // Each element of an interface calls through one of the tables that the interface lists.
    for (const dxbc::Instruction& instruction : program_.instructions) {
        if (instruction.Op() != dxbc::Opcode::DclInterface) {
            continue;
        }
        const std::vector<uint32_t>& words = instruction.words;  // number, call sites, length and tables, tables
        const uint32_t length = words.at(2) >> 16;
        const uint32_t tables = words.at(2) & 0xFFFF;
        // Below takes a remainder, so its limit must not be zero.
        if (tables == 0) {
            continue;
        }
        std::vector<uint32_t>& bound = bindings.interfaceTables;
        // Interfaces may come in any order, so the table grows to the furthest element and never
        // shrinks. Elements that no interface covers stay 0.
        bound.resize(std::max<size_t>(bound.size(), words.at(0) + length));
        for (uint32_t element = 0; element < length; ++element) {
            bound[words.at(0) + element] = words.at(3 + Below(tables));
        }
    }
    // Each slot's instance names one of the declared registers of each kind, or register 0 where there is none.
    const auto anyOf = [&](const auto& slots) {
        // Returning early also keeps a zero limit from Below.
        if (slots.empty()) {
            return 0u;
        }
        auto slot = slots.begin();
        std::advance(slot, Below(static_cast<uint32_t>(slots.size())));
        return slot->first.reg;
    };
    // Appends four words a slot: constant buffer, a zero, resource, sampler.
    for (size_t slot = 0; slot < bindings.interfaceTables.size(); ++slot) {
        bindings.interfaceInstances.insert(
            bindings.interfaceInstances.end(),
            {anyOf(bindings.constantBuffers), 0u, anyOf(bindings.resources), anyOf(bindings.samplers)});
    }
    return bindings;
}

// Normal numbers and positive zero pass unchanged; anything else becomes 0.5.
reference::Vec4 Interpolable(reference::Vec4 value) {
    for (reference::Value& component : value) {
        const float f = std::bit_cast<float>(component.bits);
        if (!std::isnormal(f) && !(f == 0 && !std::signbit(f))) {
            component = reference::Value::Float(0.5f);
        }
    }
    return value;
}

// The sign is dropped, so -1.5 becomes 1.5. Zero, denormals, infinities and NaNs are not normal
// and become 0.25.
reference::Value ShadedDistance(reference::Value value) {
    const float f = std::abs(std::bit_cast<float>(value.bits));
    return reference::Value::Float(std::isnormal(f) ? f : 0.25f);
}

}  // namespace yub::test
