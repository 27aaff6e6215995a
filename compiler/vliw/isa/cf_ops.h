#pragma once

// The control-flow opcodes of the VLIW microcode (our own dialect, like its ALU opcodes) and what each does: the
// compiler's emitters and the simulated VLIW GPU both read them from here.
//
// A control-flow word's opcode fills word 1 bits 23-29; its top two bits are the encoding class: 0 plain words
// (opcodes 0-31), 1 export words (32-63), 2 and 3 ALU-clause words, whose 4-bit clause opcode (bits 26-29) is 8 or
// more. Control flow works on a wave's active mask and a stack of masks: a push saves the mask, an else turns the
// lanes that were active at the push and have not run the first arm on, a pop restores saved masks.

#include <cstdint>
#include <optional>
#include <span>

namespace yub::vliw {

enum class VliwCfOp : uint8_t {
    Nop = 0,               // Does nothing; also the filler between words.
    TexClause = 1,         // Runs a fetch clause of texture-fetch (or memory-read) words.
    VtxClause = 2,         // Runs a fetch clause of vertex-fetch words.
    IndexedTexClause = 3,  // Runs a fetch clause of one image-fetch word, for one element of an indexed store.
    LoopStart = 4,         // Starts a loop on loop constant `const`: count, initial index and step.
    LoopEnd = 5,           // Ends the loop that starts at `addr` - 1; jumps back there while lanes and trips remain.
    LoopStartDefault = 6,  // A loop on loop constant `const` that ends by break only.
    RepStart = 7,          // A loop repeated the constant's count times, without an index.
    LoopContinue = 8,      // Active lanes go on to the next trip of the innermost loop.
    LoopBreak = 9,         // Active lanes leave the innermost loop.
    Jump = 10,             // Goes to `addr` under the condition, popping `pop count` entries when it does.
    Push = 11,             // Saves the active mask; with no lane active, pops `pop count` and goes to `addr`.
    ImageClause = 12,      // Runs a fetch clause of image-fetch words: counters and tessellation factors.
    Else = 13,             // Swaps to the lanes of the other arm; goes to `addr` when none is active.
    Pop = 14,              // Restores the mask saved `pop count` pushes back; goes to `addr` when no lane was active.
    Call = 18,             // Calls the subroutine at `addr`.
    MarkedCall = 19,       // A call of the target's designated instruction; the simulated GPU runs it as a no-op.
    Return = 20,           // Returns from a subroutine.
    // A geometry shader's vertices, on the stream `count` names: emit sends on the vertex that the lane's ring holds
    // now, as the next vertex of its strip; the second does that and ends the strip; cut ends it.
    EmitVertex = 21,
    EmitCutVertex = 22,
    CutVertex = 23,
    WaitAck = 26,  // Waits until earlier memory writes are acknowledged.
    // Export words.
    StreamOut0 = 32,  // Stream-out writes to buffers 0 to 3.
    StreamOut1 = 33,
    StreamOut2 = 34,
    StreamOut3 = 35,
    ScratchWrite = 36,  // A memory export of scratch memory.
    MemoryExport = 37,  // Reads and writes of the memory areas through export words.
    RingWrite = 38,     // Writes the output ring.
    Export = 39,        // Exports positions, parameters or pixels.
    ExportDone = 40,    // The last export of its kind.
    GlobalWrite = 41,   // A memory export of global memory.
    BufferWrite = 42,   // A write or atomic operation on an unordered-access view (`VliwBufferOp`).
    // A read of scratch memory through an export word, into the channels of the component mask of `rw gpr`: the
    // first generation has no memory-read words.
    ScratchRead = 43,
};

// The operation of a buffer-write word (buffer form of word 0, bits 5-10). Bit 5 (`kBufferOpReturns`) asks for the
// value that the dword held before, which lands in the word's return register and channel. An operation reads channel x
// of the data register as its operand; a compare-exchange stores x where the dword equals y.
enum class VliwBufferOp : uint8_t {
    Write = 0,       // The channels of the component mask, at consecutive dwords from the address.
    TypedWrite = 1,  // The same, through a view that has a format (of 32-bit channels here).
    Exchange = 2,
    WritePair = 3,  // LDS words only: x at the address and y the word's pair offset in dwords after it.
    CompareExchange = 4,
    ReadPair = 5,  // LDS words only, and only returning: the dwords at both addresses, as x and y of one queue entry.
    Add = 7,
    Sub = 8,
    SubRev = 9,
    MinI32 = 10,
    MinU32 = 11,
    MaxI32 = 12,
    MaxU32 = 13,
    And = 14,
    Or = 15,
    Xor = 16,
    Inc = 18,  // To 0 once the dword reaches the operand, else up by one.
    Dec = 19,  // To the operand when the dword is 0 or above it, else down by one.
};
inline constexpr uint32_t kBufferOpReturns = 32;

// The opcodes of ALU-clause words (word 1 bits 26-29).
enum class VliwClauseOp : uint8_t {
    Alu = 8,
    AluPushBefore = 9,  // Pushes the active mask before the clause runs.
    AluPopAfter = 10,   // Pops once after the clause.
    AluPop2After = 11,  // Pops twice after it.
    Extended = 12,      // Carries constant windows 2 and 3 of the clause word after it.
    AluContinue = 13,   // Continues the innermost loop with the lanes the clause leaves active.
    AluBreak = 14,      // Breaks the innermost loop with them.
    AluElseAfter = 15,  // Runs an else after the clause.
};

// The condition of a control-flow word (word 1 bits 8-9).
enum class VliwCfCond : uint8_t {
    Active = 0,     // Jumps, calls and returns go when no lane of the wave is active.
    Always = 1,     // They always go.
    BoolClear = 2,  // They go when boolean constant `const` is clear.
    BoolSet = 3,    // They go when it is set.
};

// The type of an export word (word 0 bits 13-14) of opcodes Export and ExportDone.
enum class VliwExportType : uint8_t { Pixel = 0, Position = 1, Parameter = 2 };
// The type of a memory export: a write of the array element at `array base` (bit 0 clear) or at that plus the index
// register's x (bit 0 set), with bit 1 asking for the write's acknowledgement.
enum class VliwMemExportType : uint8_t { Write = 0, WriteIndexed = 1, WriteAck = 2, WriteIndexedAck = 3 };
// The type of a scratch read: the element at `array base`, or at that plus the index register's x (bit 0 set).
enum class VliwMemReadExportType : uint8_t { Read = 2, ReadIndexed = 3 };

// Array bases of position exports.
inline constexpr uint32_t kExportPosition = 60;
inline constexpr uint32_t kExportMiscVector = 61;  // Point size, render-target and viewport index.
inline constexpr uint32_t kExportClipDistances = 62;
inline constexpr uint32_t kExportPositionLimit = 64;

// Component selects of export, fetch and memory words.
enum class VliwCompSelect : uint8_t { X = 0, Y = 1, Z = 2, W = 3, Zero = 4, One = 5, Masked = 7 };

enum class VliwCfClass : uint8_t { Plain, Export };

struct VliwCfOpRow {
    VliwCfOp op;
    const char* mnemonic;
    VliwCfClass cls = VliwCfClass::Plain;
    // Names a clause of fetch words at `addr`, of `count` + 1 words.
    bool fetchClause = false;

    constexpr uint32_t Number() const { return static_cast<uint32_t>(op); }
};

struct VliwClauseOpRow {
    VliwClauseOp op;
    const char* mnemonic;
    constexpr uint32_t Number() const { return static_cast<uint32_t>(op); }
};

std::span<const VliwCfOpRow> VliwCfRows();
// Nothing for an opcode no row has.
std::optional<VliwCfOpRow> FindVliwCfRow(uint32_t opcode);
std::optional<VliwClauseOpRow> FindVliwClauseRow(uint32_t opcode);

// The largest pop count of one word.
inline constexpr uint32_t kMaxPopCount = 7;

}  // namespace yub::vliw
