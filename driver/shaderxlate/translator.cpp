// A translation has two passes. The first decodes every instruction, groups them into sections and lets the
// declarations record themselves; the second writes the IL of the sections in their order.

#include "driver/shaderxlate/translator.h"

#include "compiler/include/il/program_header.h"
#include "driver/shaderxlate/instruction.h"

namespace yub {

using dxbc::Opcode;
using dxbc::OperandType;
using Kind = DxbcSection::Kind;

namespace {

constexpr uint32_t kHeaderTokens = 2;  // version and length

struct StageInfo {
    sc::ShaderStage stage;
    BindingFlag visibility;
};

// The program type indexes the table directly, so the rows must keep the order of
// dxbc::ProgramType's values. A value past the last row gives null: the IL header then names no
// stage, and no binding range is found.
const StageInfo* StageOf(dxbc::ProgramType type) {
    static constexpr StageInfo kStages[] = {
        {sc::ShaderStage::Pixel, BindingFlag::VisibleToPixel},
        {sc::ShaderStage::Vertex, BindingFlag::VisibleToVertex},
        {sc::ShaderStage::Geometry, BindingFlag::VisibleToGeometry},
        {sc::ShaderStage::Hull, BindingFlag::VisibleToHull},
        {sc::ShaderStage::Domain, BindingFlag::VisibleToDomain},
        {sc::ShaderStage::Compute, BindingFlag::VisibleToCompute},
    };
    return ToUnderlying(type) < std::size(kStages) ? &kStages[ToUnderlying(type)] : nullptr;
}

// The kind of the section that an instruction would start.
Kind SectionKindOf(Opcode opcode) {
    switch (opcode) {
    case Opcode::HsControlPointPhase: return Kind::ControlPointPhase;
    case Opcode::HsForkPhase: return Kind::ForkPhase;
    case Opcode::HsJoinPhase: return Kind::JoinPhase;
    case Opcode::Label: return Kind::Subroutines;
    case Opcode::CustomData:
    case Opcode::HsDecls: return Kind::Declarations;
    default: return dxbc::IsDeclaration(opcode) ? Kind::Declarations : Kind::Main;
    }
}

bool IsPhase(Kind kind) {
    return kind == Kind::ControlPointPhase || kind == Kind::ForkPhase || kind == Kind::JoinPhase;
}

// A phase opens a section even after one of its own kind, so two fork phases in a row stay apart.
// Otherwise a new section starts only on leaving the declarations or on reaching a label from
// another kind. A declaration inside a phase therefore stays in that phase, and the code after a
// label stays with the subroutines.
bool StartsSection(Kind current, Kind next) {
    return IsPhase(next) || (next != current && (current == Kind::Declarations || next == Kind::Subroutines));
}

const BindingSubTable& SubTableOf(const BindingTable& table, OperandType type) {
    switch (type) {
    case OperandType::Sampler: return table.samplers;
    case OperandType::ConstantBuffer: return table.constantBuffers;
    case OperandType::Uav: return table.uavs;
    default: return table.resources;
    }
}

}  // namespace

TranslateStatus TranslateDxbcToIl(std::span<const uint32_t> code, const TranslationOptions& options,
                                  IlProgram& program) {
    if (code.empty()) {
        return TranslateStatus::NoProgram;
    }
    // With this flag BufferNumber in the vertex fetcher reads the binding table without a null
    // test, and relies on this refusal.
    if (options.flags.Has(TranslationFlag::RangeBinding) && !options.bindingTable) {
        return TranslateStatus::NoBindingTable;
    }
    const UniquePtr<DxbcTranslator> translator = New<DxbcTranslator>(options);
    if (!translator) {
        return TranslateStatus::OutOfMemory;
    }
    const TranslateStatus status = translator->Parse(code);
    return status == TranslateStatus::Ok ? translator->Translate(program) : status;
}

DxbcTranslator::DxbcTranslator(const TranslationOptions& options) : options_(options) {}

DxbcTranslator::~DxbcTranslator() = default;

TranslateStatus DxbcTranslator::Parse(std::span<const uint32_t> code) {
    DxbcTokenReader header(code);
    const uint32_t version = header.Read();
    const uint32_t length = header.Read();
    // The length counts the two header tokens too, so 2 means an empty program. Tokens past the
    // length are ignored: 100 tokens with a length of 90 leave 88 to parse.
    if (length < kHeaderTokens || length > code.size()) {
        return TranslateStatus::Malformed;
    }
    programType_ = dxbc::version_token::kProgramType.Get(version);
    versionMajor_ = dxbc::version_token::kMajor.Get(version);
    versionMinor_ = dxbc::version_token::kMinor.Get(version);
    if (IsShaderModel51() && !UsesRangeBinding()) {
        return TranslateStatus::NeedsRangeBinding;
    }
    if (IsProgramType(dxbc::ProgramType::Vertex) && !HasFlag(TranslationFlag::NoVertexFetch) &&
        options_.vertexFetch != VertexFetchForm::None) {
        fetcher_.emplace(*this);
    }

    // A failed step may leave the tokens as they were, so the test of Failed() is what ends the
    // loop then.
    for (auto tokens = code.first(length).subspan(kHeaderTokens); !tokens.empty() && !Failed();) {
        ParseInstruction(tokens);
    }
    if (!Failed()) {
        CollectDeclarations();
    }
    return status_;
}

// Takes one instruction off the front of `tokens`.
void DxbcTranslator::ParseInstruction(std::span<const uint32_t>& tokens) {
    const Opcode opcode = dxbc::opcode_token::kOpcode.Get(tokens.front());
    DxbcInstructionFactory* const factory = DxbcOpcodeInfoOf(opcode).factory;
    if (!factory) {
        return Fail(TranslateStatus::Unsupported);
    }
    UniquePtr<DxbcInstruction> instruction = factory(*this, opcode);
    if (!instruction) {
        return Fail(TranslateStatus::OutOfMemory);
    }
    // The instruction works out its length from all the remaining tokens, so the result is checked
    // before first() and subspan(), which must not pass the end. A length of 0 would keep Parse on
    // the same token forever.
    const uint32_t length = instruction->GetLength(tokens);
    if (length == 0 || length > tokens.size()) {
        return Fail(TranslateStatus::Malformed);
    }
    instruction->Decode(tokens.first(length));
    tokens = tokens.subspan(length);
    if (!EnterSectionFor(opcode) || !sections_.Back().instructions.PushBack(std::move(instruction))) {
        Fail(TranslateStatus::OutOfMemory);
    }
}

// Makes the last section the one that the instruction belongs to. False when there is no memory.
bool DxbcTranslator::EnterSectionFor(Opcode opcode) {
    const Kind kind = SectionKindOf(opcode);
    if (!sections_.empty() && !StartsSection(sections_.Back().kind, kind)) {
        return true;
    }
    // The exchange runs only for a subroutine section and gives false only once, so a single
    // EndOfMain goes in, ahead of the first label. Declarations, main code and two labels become
    // Declarations, Main, EndOfMain, Subroutines.
    const bool endsMain = kind == Kind::Subroutines && !std::exchange(hasSubroutines_, true);
    return (!endsMain || sections_.PushBack({Kind::EndOfMain})) && sections_.PushBack({kind});
}

void DxbcTranslator::CollectDeclarations() {
    for (DxbcSection& section : sections_) {
        // Fork and join phases are visited too, because StartsSection leaves their declarations
        // inside them. Collect gets the section itself, whose phaseInstanceCount TranslateSection
        // later passes on.
        if (section.kind == Kind::Declarations || section.kind == Kind::ForkPhase || section.kind == Kind::JoinPhase) {
            for (const UniquePtr<DxbcInstruction>& instruction : section.instructions) {
                instruction->Collect(section);
            }
        }
    }
}

TranslateStatus DxbcTranslator::Translate(IlProgram& program) {
    const StageInfo* stage = StageOf(programType_);
    out_.Append(sc::IlProgramHeader(versionMajor_, stage ? std::optional(stage->stage) : std::nullopt));
    for (DxbcSection& section : sections_) {
        TranslateSection(section);
    }
    Emit(IlInstruction(IlOp::End));
    // A failure to grow the output is not checked while tokens are written; it comes to light
    // here. The caller's program is assigned only when the whole translation has succeeded.
    if (out_.Failed()) {
        Fail(TranslateStatus::OutOfMemory);
    }
    if (!Failed()) {
        program = {out_.TakeWords(), usage_};
    }
    return status_;
}

void DxbcTranslator::TranslateSection(DxbcSection& section) {
    phaseInstanceCount_ = section.phaseInstanceCount;
    // Each branch runs at most once, since a Declarations section can only come first, and Main
    // only first or straight after it. The loads must precede the shader's code, which reads the
    // temporaries that they fill.
    if (fetcher_ && section.kind == Kind::Declarations) {
        fetcher_->EmitDeclarations();
    } else if (fetcher_ && section.kind == Kind::Main) {
        fetcher_->EmitFetch();
    }
    for (const UniquePtr<DxbcInstruction>& instruction : section.instructions) {
        if (Failed()) {
            return;
        }
        if (HasFlag(TranslationFlag::Comments)) {
            EmitComment(*instruction);
        }
        instruction->Translate();
    }
    // Each phase has a section to itself and so gets its own EndPhase. An EndOfMain section holds
    // no instructions; it exists only to put EndMain before the subroutines.
    if (IsPhase(section.kind)) {
        Emit(IlInstruction(IlOp::EndPhase));
    } else if (section.kind == Kind::EndOfMain) {
        Emit(IlInstruction(IlOp::EndMain));
    }
}

void DxbcTranslator::EmitComment(const DxbcInstruction& instruction) {
    DxbcText text;
    instruction.Print(text << "// ");
    if (text.Failed()) {
        return Fail(TranslateStatus::OutOfMemory);
    }
    std::string_view line = text.View();
    line.remove_suffix(1);
    Emit(IlCommentInstruction(line));
}

// The declaration is written at once, so it precedes the instruction that uses the returned
// operand. Equal values are not shared: each call takes a new number.
IlSrcOperand DxbcTranslator::DeclareLiteral(const std::array<uint32_t, 4>& values) {
    const uint32_t number = NewLiteral();
    Emit(IlLiteralDeclaration(number, values));
    return IlSrcOperand::Literal(number);
}

// Null has two meanings: a type without a table, which is no failure here, and an index of 128 or
// more, which fails the translation. A register in range that was never declared still gives its
// entry, with default values.
RegisterDeclaration* DxbcTranslator::FindDeclaration(const DxbcOperand& operand) {
    DeclarationTable* table = nullptr;
    switch (operand.type) {
    case OperandType::Sampler: table = &samplers_; break;
    case OperandType::Resource: table = &resources_; break;
    case OperandType::ConstantBuffer: table = &constantBuffers_; break;
    case OperandType::Uav: table = &uavs_; break;
    default: return nullptr;
    }
    if (operand.ImmediateIndex(0) >= table->size()) {
        Fail(TranslateStatus::Unsupported);
        return nullptr;
    }
    return &(*table)[operand.ImmediateIndex(0)];
}

void DxbcTranslator::Declare(const DxbcOperand& operand, const RegisterDeclaration& declaration) {
    if (RegisterDeclaration* entry = FindDeclaration(operand)) {
        *entry = declaration;
    } else {
        // For an index out of range FindDeclaration has already recorded Unsupported, which
        // sticks, so Malformed is reported only for an operand of another type.
        Fail(TranslateStatus::Malformed);
    }
}

const RegisterDeclaration& DxbcTranslator::DeclarationOf(const DxbcOperand& operand) {
    static constexpr RegisterDeclaration kUndeclared;
    const RegisterDeclaration* entry = FindDeclaration(operand);
    return entry ? *entry : kUndeclared;
}

const BindingEntry* DxbcTranslator::FindBindingEntry(OperandType type, uint32_t reg, uint32_t space) const {
    const StageInfo* stage = StageOf(programType_);
    if (!options_.bindingTable || !stage) {
        return nullptr;
    }
    const BindingSubTable& table = SubTableOf(*options_.bindingTable, type);
    // The cap keeps the loop inside the array when the count is larger than the capacity. Both
    // ends of a range belong to it, so registers 4 to 7 match 7 but not 8; where ranges overlap,
    // the earlier entry wins.
    for (const BindingEntry& entry : std::span(table.entries).first(std::min(table.count, table.kCapacity))) {
        if (entry.flags.Has(stage->visibility) && entry.space == space && entry.firstRegister <= reg &&
            reg <= entry.lastRegister) {
            return &entry;
        }
    }
    return nullptr;
}

// The answer rests on the binding stored by Declare, so a sampler that is undeclared or has no
// range is not static.
bool DxbcTranslator::IsStaticSampler(const DxbcOperand& operand) {
    const BindingEntry* entry = operand.Is(OperandType::Sampler) ? BindingEntryOf(operand) : nullptr;
    return entry && entry->flags.Has(BindingFlag::KeepsNumber);
}

}  // namespace yub
