#include <bit>

#include "driver/shaderxlate/dxbc/register_names.h"
#include "tools/dxbc/parse.h"

namespace yub::dxbc {
namespace {

using namespace opcode_token;

class DeclarationParser {
public:
    DeclarationParser(Scanner& scanner, bool hasRanges, Instruction& instruction)
        : scanner_(scanner), hasRanges_(hasRanges), instruction_(instruction), words_(instruction.words) {}

    void Parse() {
        using enum Opcode;
        switch (instruction_.Op()) {
        case CustomData: return ImmediateConstantBuffer();
        case DclGlobalFlags: return GlobalFlags();
        case DclConstantBuffer: return ConstantBuffer();
        case DclSampler: return Sampler();
        case DclResource:
        case DclUavTyped: return TypedResource();
        case DclResourceRaw:
        case DclUavRaw: return UntypedResource(0);
        case DclResourceStructured:
        case DclUavStructured: return UntypedResource(1);
        case DclIndexRange:
        case DclTgsmRaw: Register(); return Numbers(1);
        case DclTgsmStructured: Register(); return Numbers(2);
        case DclInputPs: InterpolationMode(); [[fallthrough]];
        case DclInput:
        case DclOutput:
        case DclStream: Register(); return;
        case DclInputPsSgv:
        case DclInputPsSiv: InterpolationMode(); [[fallthrough]];
        case DclInputSgv:
        case DclInputSiv:
        case DclOutputSgv:
        case DclOutputSiv: return SystemValueRegister();
        case DclIndexableTemp: return IndexableTemp();
        case DclThreadGroup: return Numbers(3);
        case DclInputPrimitive: return InputPrimitive();
        case DclOutputTopology:
            return Control(kTopology, {"", "pointlist", "linelist", "linestrip", "trianglelist", "trianglestrip"});
        case DclInputControlPointCount:
        case DclOutputControlPointCount: return kControlPointCount.Set(instruction_.token, scanner_.Unsigned());
        case DclTessDomain: return Control(kTessDomain, {"", "domain_isoline", "domain_tri", "domain_quad"});
        case DclTessPartitioning:
            scanner_.Expect("partitioning_");
            return Control(kTessPartitioning, {"", "integer", "pow2", "fractional_odd", "fractional_even"});
        case DclTessOutputPrimitive:
            scanner_.Expect("output_");
            return Control(kTessOutputPrimitive, {"", "point", "line", "triangle_cw", "triangle_ccw"});
        case DclHsMaxTessFactor: return MaxTessFactor();
        case DclFunctionBody: return words_.push_back(Numbered("fb"));
        case DclFunctionTable: return FunctionTable();
        case DclInterface: return Interface();
        default: return Numbers(1);
        }
    }

private:
    template <unsigned First, unsigned Count, typename T>
    void Control(BitField<First, Count, T> field, Scanner::Words names) {
        field.Set(instruction_.token, static_cast<T>(scanner_.OneOf(names)));
    }

    void Numbers(int count) {
        for (int i = 0; i < count; ++i) {
            scanner_.Accept(",");
            words_.push_back(scanner_.Unsigned());
        }
    }

    uint32_t Numbered(std::string_view prefix) {
        scanner_.Expect(prefix);
        return scanner_.Unsigned();
    }

    uint32_t Bracketed() {
        uint32_t value = Numbered("[");
        scanner_.Expect("]");
        return value;
    }

    template <typename ParseItem>
    void BracedList(ParseItem parseItem) {
        scanner_.Expect("{");
        for (scanner_.SkipLineBreaks(); !scanner_.Accept("}"); scanner_.SkipLineBreaks()) {
            parseItem();
            scanner_.Accept(",");
        }
    }

    Operand& Register() { return instruction_.operands.emplace_back(ParseOperand(scanner_, OperandRole::Declared)); }

    Operand& BindingRegister() {
        Operand& operand = Register();
        if (hasRanges_ && operand.indices.size() < 3) {
            scanner_.Fail("expected a register range");
        }
        if (hasRanges_ || operand.type == OperandType::ConstantBuffer) {
            operand.components = ComponentCount::Four;
            operand.selection = SelectionMode::Swizzle;
        }
        return operand;
    }

    void Space() {
        if (hasRanges_) {
            words_.push_back(scanner_.Accept(",") ? Numbered("space=") : 0);
        }
    }

    void ImmediateConstantBuffer() {
        kCustomDataClass.Set(instruction_.token, CustomDataClass::ImmediateConstantBuffer);
        BracedList([&] {
            BracedList([&] { words_.push_back(scanner_.Literal()); });
            if (words_.size() % 4 != 0) {
                scanner_.Fail("a row has four components");
            }
        });
    }

    void GlobalFlags() {
        do {
            if (scanner_.Accept("allResourcesBound")) {
                instruction_.token |= kAllResourcesBound(true);
                continue;
            }
            instruction_.token |= kGlobalFlags(
                1 << scanner_.OneOf({"refactoringAllowed", "enableDoublePrecisionFloatOps", "forceEarlyDepthStencil",
                                     "enableRawAndStructuredBuffers", "skipOptimization", "enableMinimumPrecision",
                                     "enable11_1DoubleExtensions", "enable11_1ShaderExtensions"}));
        } while (scanner_.Accept("|"));
    }

    void ConstantBuffer() {
        std::vector<Index>& indices = BindingRegister().indices;
        if (hasRanges_) {
            words_.push_back(indices.back().offset);
            indices.pop_back();
        }
        if (scanner_.Accept(",")) {
            Control(kDynamicallyIndexed, {"immediateIndexed", "dynamicIndexed"});
        }
        Space();
    }

    void Sampler() {
        BindingRegister();
        if (scanner_.Accept(",")) {
            Control(kSamplerMode, {"mode_default", "mode_comparison", "mode_mono"});
        }
        Space();
    }

    void UavSuffixes() {
        constexpr uint32_t kFlags[] = {kGloballyCoherent(true), kRasterizerOrdered(true), kHasCounter(true)};
        while (auto suffix = scanner_.AcceptOneOf({"_glc", "_rov", "_opc"})) {
            instruction_.token |= kFlags[*suffix];
        }
    }

    void TypedResource() {
        scanner_.Expect("_");
        ResourceDimension dimension = ParseDimension(scanner_);
        kResourceDimension.Set(instruction_.token, dimension);
        if (dimension == ResourceDimension::Texture2DMs || dimension == ResourceDimension::Texture2DMsArray) {
            kSampleCount.Set(instruction_.token, Numbered("("));
            scanner_.Expect(")");
        }
        UavSuffixes();
        words_.push_back(ParseReturnTypes(scanner_));
        BindingRegister();
        Space();
    }

    void UntypedResource(int numbers) {
        UavSuffixes();
        BindingRegister();
        Numbers(numbers);
        Space();
    }

    void InterpolationMode() {
        kInterpolation.Set(
            instruction_.token,
            static_cast<Interpolation>(
                scanner_
                    .AcceptOneOf({"", "constant", "linear", "linear centroid", "linear noperspective",
                                  "linear noperspective centroid", "linear sample", "linear noperspective sample"})
                    .value_or(ToUnderlying(Interpolation::Constant))));
    }

    void SystemValueRegister() {
        Register();
        scanner_.Expect(",");
        words_.push_back(scanner_.OneOf(kSystemValueNames));
    }

    void IndexableTemp() {
        words_ = {Numbered("x"), Bracketed()};
        Numbers(1);
    }

    void InputPrimitive() {
        if (scanner_.Accept("patch")) {
            auto patch = static_cast<Primitive>(ToUnderlying(Primitive::Patch1) + scanner_.Unsigned() - 1);
            kPrimitive.Set(instruction_.token, patch);
        } else {
            Control(kPrimitive, {"", "point", "line", "triangle", "", "", "lineadj", "triangleadj"});
        }
    }

    void MaxTessFactor() {
        scanner_.Expect("l(");
        words_.push_back(std::bit_cast<uint32_t>(static_cast<float>(scanner_.Real())));
        scanner_.Expect(")");
    }

    // Appends the members of "= {fb0, fb1}" and returns their number.
    uint32_t Members(std::string_view prefix) {
        size_t before = words_.size();
        scanner_.Expect("=");
        BracedList([&] { words_.push_back(Numbered(prefix)); });
        return words_.size() - before;
    }

    void FunctionTable() {
        words_ = {Numbered("ft"), 0};
        uint32_t bodies = Members("fb");
        words_[1] = bodies;
    }

    void Interface() {
        kDynamicallyIndexed.Set(instruction_.token, scanner_.AcceptSuffix("_dynamicindexed"));
        uint32_t id = Numbered("fp");
        uint32_t arrayLength = Bracketed();
        words_ = {id, Bracketed(), 0};
        uint32_t tables = Members("ft");
        words_[2] = arrayLength << 16 | tables;
    }

    Scanner& scanner_;
    bool hasRanges_;
    Instruction& instruction_;
    std::vector<uint32_t>& words_;
};

}  // namespace

void ParseDeclaration(Scanner& scanner, bool hasRanges, Instruction& instruction) {
    DeclarationParser(scanner, hasRanges, instruction).Parse();
}

}  // namespace yub::dxbc
