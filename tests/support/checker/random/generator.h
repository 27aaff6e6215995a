#pragma once

// The random programs of shadercheck. They are meant to look like the shaders that applications compile, so that
// every optimisation meets what it was written for: mostly small programs and a few large ones, blocks of several
// instructions, literals that are often the same in every lane, expressions computed twice, counted loops, the
// adjacent pairs that peephole patterns rewrite, and every opcode that the translator takes.
//
// Nothing that the program computes may depend on a value that Direct3D leaves open where that value decides control
// flow or an address. So the registers fall into banks: r0 to r3 hold integers that are exact on every
// implementation and alone decide branches, loop counts and addresses; r4 to r7 hold floats and anything else whose
// bits Direct3D leaves some freedom in (approximations, atomics that race, values of undefined order), and decide
// nothing. r18 and r19 hold doubles, two to a register.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace yub::test::random {

using Text = std::string;
using Choices = std::initializer_list<const char*>;

enum class Bank { Integer = 0, Float = 4 };

constexpr uint32_t kBankSize = 4;
constexpr uint32_t kScratch = 8;        // Indices, in any component, and the halves of adjacent pairs.
constexpr uint32_t kThread = 9;         // .x numbers the invocation; .yzw are scratch.
constexpr uint32_t kFirstCounter = 10;  // One for each depth of loops, and as many again in the subroutine.
constexpr uint32_t kMaxDepth = 4;
constexpr uint32_t kDoubles = 18;      // r18 and r19.
constexpr uint32_t kCoordinates = 20;  // Texture coordinates and offsets.
constexpr uint32_t kTemps = 21;

enum class Stage { Compute, Vertex, Pixel, Geometry, Hull, Domain };

// A program of a shader set: its stage and model, and whether the tessellator makes its input primitives. A stage
// after the vertex shader reads the integers of the stage before from its fifth output register (each stage writes the
// integers to o4 to o7 and the floats to o0 to o3) and the floats from its second, so that what decides its branches
// and addresses stays exact across the interface; a hull shader writes every edge factor. The stage before a pixel
// shader writes a position that lies in the target or near it and is exact, so that the coverage of its triangles is
// certain, and the pixel shader reads the position, the integers and the floats of that stage.
struct SetStage {
    Stage stage = Stage::Vertex;
    uint32_t major = 5;
    bool afterTessellation = false;
    bool beforePixels = false;
    // Of a geometry stage before pixels: it draws line strips, each run ending in a line from its point to one a few
    // pixels off, in place of points.
    bool drawsLines = false;
    // Of a hull stage: how the tessellator divides its patches, as the partitioning's declaration names it.
    const char* partitioning = "integer";
};

class Generator {
public:
    explicit Generator(uint32_t seed) : random_(seed), seed_(seed) {}
    Generator(uint32_t seed, const SetStage& set) : random_(seed), seed_(seed), set_(set) {}

    Text Generate();

private:
    // A phase of a hull program: what it reads, and where its registers go when it ends.
    struct Phase {
        Text declarations;
        Text threadSource;          // Numbers the control point or the instance.
        std::vector<Text> results;  // The lines that write the outputs.
    };

    // stages.cpp: the shape of each stage, its inputs and its results.
    void ChooseStage();
    Text GenerateHull();
    void HullPhase(const Text& opening, const Phase& phase, uint32_t budget, bool readsOutputPoints);
    void Prologue();
    void ComputePrologue();
    void PixelPrologue();
    void GeometryPrologue();
    void InitialiseBanks();
    // `farEnd`: of a geometry stage that draws lines, the position is the far end of the run's last line.
    void WriteResults(bool farEnd = false);
    void Finish();
    void Body(uint32_t statements);
    uint32_t ProgramSize();
    Text Declarations() const;

    // control.cpp: blocks, branches, loops, switches, subroutines.
    void Statement();
    void TopLevelStatement();
    void Block();
    void Nested(char construct, const Text& first = "", const Text& last = "");
    void Conditional(const Text& opcode, const Text& label = "");
    void If();
    void IfElseAssigningOneRegister();
    void Loop();
    void Switch();
    void Jump();
    char InnermostLoop() const;

    // operations.cpp: arithmetic, and the shapes that optimisations look for.
    void IntegerOperation(Bank bank = Bank::Integer);
    void FloatOperation();
    void FloatOperationOfKind(uint32_t kind);
    void Conversion();
    void DoubleOperation();
    void Identity();
    void FoldableChain();
    void RepeatedExpression();
    void AdjacentPair();
    void SpecialFloats();
    void StraightLine(uint32_t length);
    void Operation(Choices opcodes, Bank bank, int sources, bool modifiers);

    // memory.cpp: buffers, textures, views, atomics and shared memory.
    void MemoryAccess();
    void TextureAccess();
    void SampleTexture();
    void LoadTexture();
    void QueryResource();
    void ViewAccess();
    void Atomic();
    void ExchangeThroughSharedMemory();
    void SharedAtomics();
    void StageSpecific();
    void Index(uint32_t mask, char component);
    Text Coordinates(uint32_t count);
    Text Multisampled();
    Text Uses(const Text& resource);

    // Draws. The order in which a call's arguments are evaluated is the compiler's choice, so each draw is a
    // statement or an element of a braced list.
    uint32_t Below(uint32_t limit) { return random_() % limit; }
    bool OneIn(uint32_t count) { return Below(count) == 0; }
    Text Pick(Choices choices) { return choices.begin()[Below(choices.size())]; }
    bool IsCompute() const { return stage_ == Stage::Compute; }
    bool IsPixel() const { return stage_ == Stage::Pixel; }
    bool HasModel5() const { return major_ == 5; }
    // The input register that holds the integers of the stage before: o4 of a stage of a set, a seeded one otherwise.
    Text IntegerInput() const { return set_ && set_->stage != Stage::Vertex ? "4" : "0"; }
    // The integers that take in those of the stage before: in a set those that go on to the next stage in o4, so
    // that the vertex shader's reach the last.
    Text InputSum() const { return set_ ? "r0.xyzw" : "r2.xyzw"; }
    // The patch constant whose floats a domain program reads: o4 of a set's hull program, a seeded one otherwise.
    Text FloatConstant() const { return set_ ? "4" : "0"; }
    // The pixel shader's inputs: the integers, and the position, which a set's stage before it writes to o0.
    Text PixelIntegers() const { return set_ ? "v4" : "v0"; }
    Text PixelPosition() const { return set_ ? "v0" : "v3"; }

    static Text Join(std::initializer_list<Text> pieces);
    static Text Number(int64_t value) { return std::to_string(value); }
    static Text Temp(uint32_t reg, const Text& suffix = "") { return "r" + Number(reg) + suffix; }
    void Line(const Text& opcode, std::initializer_list<Text> operands = {});

    Text Register(Bank bank) { return Temp(static_cast<uint32_t>(bank) + Below(kBankSize)); }
    Text Component() { return Pick({"x", "y", "z", "w"}); }
    Text Swizzle();
    Text Mask();
    Text Destination(Bank bank) { return Register(bank) + Mask(); }
    Text Scalar() { return Join({Register(Bank::Integer), ".", Component()}); }
    Text Constant(Bank bank);
    Text Literal(Bank bank);
    Text Plain(Bank bank);
    Text Source(Bank bank);

    std::mt19937 random_;
    uint32_t seed_;
    std::optional<SetStage> set_;
    Text text_;
    Stage stage_ = Stage::Compute;
    uint32_t major_ = 5;
    size_t declarationsAt_ = 0;  // Where the declarations of what the program uses go.
    std::vector<Text> used_;     // The resources, views and samplers that the program uses, in order.
    std::vector<char> open_;     // The enclosing constructs, by initial; 'u' is a loop that counts at its end.
    int budget_ = 0;
    uint32_t threads_ = 1;      // In a compute program's group.
    uint32_t sampledTurn_ = 0;  // How many times the program has sampled.
    bool hasSubroutine_ = false;
    bool inSubroutine_ = false;
    bool mayHaveReturned_ = false;
    bool hasDoubles_ = false;
    bool usesStreams_ = false;
    bool countsDown_ = false;      // The counter of u2 is consumed rather than allocated: a program does not do both.
    bool floatOperation_ = false;  // While Operation writes float arithmetic.
    std::vector<Text> results_;    // Of the hull phase being written.
    std::vector<Text> pixelOutputs_;  // The lines that write a pixel program's outputs besides colour.
};

}  // namespace yub::test::random
