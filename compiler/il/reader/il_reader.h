#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "compiler/containers/arena_std.h"
#include "compiler/containers/arena_vector.h"
#include "compiler/il/decode/il_decoder.h"
#include "compiler/il/reader/il_constants.h"

namespace yub::sc {

class ScCompiler;

// Hands the translator the instructions of an IL program, with the control flow in the forms that the IR takes:
// - An if on known constants is resolved, and only its live arm appears.
// - A conditional break, continue, call or return becomes an if around the plain instruction.
// - Calls are inlined, if the attempt says so. A return from inside a structure carries its call depth, and its body
//   then ends in an EndFunction with the same depth.
// - The code after a break, continue or return is dropped up to the end of its structure.
// - Each case of a switch has one label and ends in a break; code that cases share is repeated, and the default comes
//   last, without a break.
// - Consecutive hull-shader phases of one kind and instance count become one.
// What is handed out nests properly. A program that is cut short or does not nest aborts the compile.
class IlReader {
public:
    struct Options {
        bool inlineCalls = true;
    };

    // `program` starts with its header. The reader's memory comes from the pass arena.
    IlReader(ScCompiler& compiler, std::span<const uint32_t> program, Options options);
    // With the options of the compiler's target and running attempt.
    IlReader(ScCompiler& compiler, std::span<const uint32_t> program);
    IlReader(const IlReader&) = delete;
    IlReader& operator=(const IlReader&) = delete;

    // Makes the next instruction the current one; false at the end of the program, and from then on.
    bool NextInst();
    IlInst& Inst() { return inst_; }
    // The instructions handed out so far, and one for the end.
    uint32_t InstCount() const { return instCount_; }

    // The opcode that opened the innermost loop, switch or inlined call; IlOp::None when there is none.
    IlOp InnermostConstruct() const { return constructs_.Back().opener; }
    // Control cannot reach the point after the current instruction: drops the rest of the enclosing structure.
    void SkipDeadCode();

    IlConstants& Constants() { return constants_; }

    // Where the current instruction ends, in words from the first instruction.
    uint32_t Position() const { return static_cast<uint32_t>(code_.size() - rest_.size()); }
    // How many words of the program end there.
    uint32_t TokenCount() const { return tokenCountTable_.ValueAt(Position()); }
    // The line of the instruction that ends at `position`: one more than the line assigned last before it.
    uint32_t AssignLine(uint32_t position);

private:
    using Words = std::span<const uint32_t>;

    enum class Skip { Nothing, DeadCode, ToSwitchLabel, ToBodyEnd };
    enum class IfState { Then, Else, AlwaysTrue, AlwaysFalse };

    // A loop, a switch or a body: the main program or an inlined call.
    struct Construct {
        IlOp opener = IlOp::None;
        uint32_t ifsOutside = 0;  // the height of the if stack when it was opened
        uint32_t openIfs = 0;     // those that were handed out

        bool caseOpen = false;
        bool defaultDone = false;
        std::optional<uint32_t> resume;  // the first case that the open one fell into
        std::optional<uint32_t> defaultPosition;

        bool needsEndMark = false;  // the body has returned from inside a structure
        uint32_t returnPosition = 0;
        uint32_t callersPushback = 0;
    };

    // The operations that return a bool handle the current instruction, and say whether it is to be handed out.

    // Reading.
    void DecodeInst();
    void Decode(Words& input);
    void Seek(uint32_t position) { rest_ = code_.subspan(position); }
    void Inject(Words words) { pushback_.PushBack(words); }
    bool HasPushback() const { return pushback_.Size() > pushbackFloor_; }
    bool Dispatch();
    void RecordConstant();
    bool OpenPhase();
    bool ClosePhase();
    void InjectWaitLoop();
    void Require(bool wellFormed) const;

    // Ifs and loops.
    bool InjectIfWrapped(IlOp condition, Words body);
    bool OpenIf();
    std::optional<bool> EvalCondition();
    bool HandleElse();
    bool CloseIf();
    void SkipArm();
    void OpenConstruct();
    void CloseConstruct();
    bool HandleBreak();
    bool HandleContinue();
    void DecodePastDeadCode();

    // Switches.
    Construct& CurrentSwitch();
    bool DirectlyInSwitch() const;
    void InjectBreak();
    bool BreakFromSwitch();
    bool HandleCase();
    bool HandleDefault();
    bool HandleEndSwitch();
    void DecodeToSwitchLabel();

    // Subroutines.
    bool InlinesCalls() const { return options_.inlineCalls && !noInline_; }
    Construct& CurrentBody();
    bool AtTopOfBody() { return &CurrentBody() == &constructs_.Back() && CurrentBody().openIfs == 0; }
    bool WrapConditionalCall(IlOp condition);
    void DecodeToBodyEnd();
    bool HandleCall();
    bool HandleLabel();
    bool HandleReturn();
    bool ReturnFromInline();
    bool HandleEndMain();
    bool HandleEnd();
    void ScanLabels();

    ScCompiler& compiler_;
    Options options_;
    Words code_;
    Words rest_;
    bool ended_ = false;
    IlInst inst_;
    uint32_t instStart_ = 0;
    uint32_t instCount_ = 0;
    IlConstants constants_;

    // Instructions of the reader's own, read from the back before the program goes on. Those below the floor wait
    // for an inlined call to return.
    ArenaVector<Words> pushback_;
    uint32_t pushbackFloor_ = 0;
    std::array<uint32_t, 2> injectedCall_{};
    Skip skip_ = Skip::Nothing;

    ArenaVector<IfState> ifs_;
    ArenaVector<Construct> constructs_;  // never empty: the main program is the first
    std::optional<uint32_t> phaseToken_;

    bool labelsScanned_ = false;
    ArenaUnorderedMap<uint32_t, uint32_t> bodyOfLabel_;
    // The subroutines that stand before the main program, if any do.
    uint32_t funcSectionStart_ = 0;
    std::optional<uint32_t> lastBodyEnd_;
    bool inFuncSection_ = false;
    bool noInline_ = false;
    bool hasRealCalls_ = false;
    uint32_t callDepth_ = 0;
    uint32_t inlineCount_ = 0;

    // By the position at which an instruction ends; 0 where none is known.
    ArenaVector<uint32_t> lineTable_;
    ArenaVector<uint32_t> tokenCountTable_;
};

// The line of a program's first instruction; the two before it are the header's.
inline constexpr uint32_t kIlFirstLine = 3;

}  // namespace yub::sc
