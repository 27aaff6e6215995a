/*
 * Turns a VLIW program image into text in one pass over its control-flow words.
 * DisassembleVliwProgram builds a Printer for the call, whose Run loop hands each 64-bit
 * control-flow word to CfWord; that prints a line and, where the word names a clause it knows,
 * goes straight into AluClause or FetchClause, so a clause's lines follow the word that starts it.
 * Every line is appended to one output string, so call order is text order. Field positions come
 * from accessors made for the given generation, while names come from the instruction tables; a
 * word without a table row prints as UNKNOWN and decoding goes on.
 */
#include "sim/vliw/disassembler.h"

#include <cstdio>
#include <sstream>

#include "compiler/vliw/isa/cf_ops.h"
#include "compiler/vliw/isa/fetch_ops.h"
#include "compiler/vliw/isa/microcode_words.h"
#include "compiler/vliw/isa/select_codes.h"

namespace yub::sim::vliw {
namespace {

using namespace yub::vliw;

// Indexed by a channel number, so 0 to 3 give x to w; an index of 4 would give the string's
// terminator.
constexpr char kChannels[] = "xyzw";

// A small stand-in for std::format: "{}" and the specs "{:04}", "{:08X}", "{:X}" and "{:#x}".
void FormatOne(std::ostringstream& out, const std::string& spec, const auto& value) {
    // Integers go through snprintf with one widened type, so a single set of format strings serves
    // every width. Other types, such as strings, are streamed as they are and their spec is
    // ignored.
    if constexpr (std::is_integral_v<std::decay_t<decltype(value)>>) {
        char text[40];
        const unsigned long long v = static_cast<unsigned long long>(value);
        if (spec == ":04") {
            std::snprintf(text, sizeof text, "%04llu", v);
        } else if (spec == ":08X") {
            std::snprintf(text, sizeof text, "%08llX", v);
        } else if (spec == ":X") {
            std::snprintf(text, sizeof text, "%llX", v);
        } else if (spec == ":#x") {
            // A char is an integral type too, so without this branch a channel letter such as 'x'
            // would print as 120.
            std::snprintf(text, sizeof text, "%#llx", v);
        } else if constexpr (std::is_same_v<std::decay_t<decltype(value)>, char>) {
            out << value;
            return;
        } else {
            std::snprintf(text, sizeof text, "%llu", v);
        }
        out << text;
    } else {
        out << value;
    }
}

// Each argument fills the next placeholder, and its text goes to a separate stream, so braces
// inside a value are never read as placeholders. The pattern needs at least one placeholder for
// each argument. The comma fold calls next from left to right, which matters because the calls
// share the position `at`.
template <typename... Args>
std::string Fmt(const char* pattern, const Args&... args) {
    std::ostringstream out;
    const std::string text = pattern;
    size_t at = 0;
    const auto next = [&](const auto& value) {
        const size_t open = text.find('{', at);
        const size_t close = text.find('}', open);
        out << text.substr(at, open - at);
        // The spec is what stands between the braces, colon included: "{:08X}" gives ":08X", and
        // the value 255 then prints as 000000FF.
        FormatOne(out, text.substr(open + 1, close - open - 1), value);
        at = close + 1;
    };
    (next(args), ...);
    out << text.substr(at);
    return out.str();
}

// Selects 0 to 3 copy a channel, 4 and 5 give constants, and 7 masks the component. A select of 6
// has no meaning here and prints as a question mark.
std::string SelectText(uint32_t select) {
    switch (select) {
    case 0:
    case 1:
    case 2:
    case 3: return std::string(1, kChannels[select]);
    case 4: return "0";
    case 5: return "1";
    case 7: return "_";
    default: return "?";
    }
}

// Names an ALU operand by the range its select falls in, then adds the channel, the bars of an
// absolute value and the minus sign, in that order. Register 5, channel 1, with both modifiers
// gives "-|R5.y|".
std::string SourceText(uint32_t sel, uint32_t chan, bool rel, bool neg, bool abs) {
    std::string text;
    if (sel < VliwSelect::kRegisterCount) {
        text = Fmt("R{}{}", sel, rel ? "[AR]" : "");
    } else if (sel >= VliwSelect::kConstantFile) {
        // Selects in the constant file and the two constant-cache banks print as an index from the
        // start of their range, so kKcacheBank0 + 3 on channel 0 gives KC0[3].x.
        text = Fmt("C{}", sel - VliwSelect::kConstantFile);
    } else if (sel >= VliwSelect::kKcacheBank1 && sel < VliwSelect::kKcacheBank1 + VliwSelect::kKcacheBankSize) {
        text = Fmt("KC1[{}]", sel - VliwSelect::kKcacheBank1);
    } else if (sel >= VliwSelect::kKcacheBank0 && sel < VliwSelect::kKcacheBank1) {
        text = Fmt("KC0[{}]", sel - VliwSelect::kKcacheBank0);
    } else {
        switch (sel) {
        // Zero returns at once: it takes no channel and no bars, only a sign.
        case VliwSelect::kZero: return neg ? "-0" : "0";
        case VliwSelect::kOne: text = "1.0"; break;
        case VliwSelect::kIntOne: text = "1"; break;
        case VliwSelect::kIntMinusOne: text = "-1"; break;
        case VliwSelect::kHalf: text = "0.5"; break;
        // A literal's channel picks one of the dwords that follow the group, so it is part of the
        // name: channel 2 gives L2.
        case VliwSelect::kLiteral: text = Fmt("L{}", chan); break;
        case VliwSelect::kPreviousVector: text = "PV"; break;
        case VliwSelect::kPreviousScalar: text = "PS"; break;
        default: text = Fmt("S{}", sel); break;
        }
        // Of the special selects, only the previous vector has a channel to show. The others
        // return here without a suffix; a negated L2 prints as "-L2".
        if (sel != VliwSelect::kPreviousVector) {
            return std::string(neg ? "-" : "") + (abs ? "|" + text + "|" : text);
        }
    }
    text += std::string(".") + kChannels[chan];
    return std::string(neg ? "-" : "") + (abs ? "|" + text + "|" : text);
}

// Serves one image: Run appends to out_, which is never cleared, so a second Run on the same
// object would repeat the text.
class Printer {
public:
    Printer(std::span<const uint32_t> image, VliwGeneration generation) : image_(image), acc_(generation) {}

    std::string Run() {
        // A control-flow word is two dwords, so a lone dword at the end is not printed: five
        // dwords hold words 0 and 1. An image without an end-of-program word stops at its last
        // whole word.
        for (uint64_t index = 0; index * 2 + 2 <= image_.size(); ++index) {
            const uint32_t* word = image_.data() + index * 2;
            CfWord(static_cast<uint32_t>(index), word);
            // Tested after printing, so the ending word and its clause are in the text. Words of
            // encoding class 2 and up start ALU clauses and are not asked for an end bit, so they
            // never stop the loop.
            if (acc_.CfEncodingClass(word) < 2 && acc_.CfEndOfProgram(word)) {
                break;
            }
        }
        return out_;
    }

private:
    void Line(const std::string& text) { out_ += text + "\n"; }

    // The encoding class decides how the word's fields are read: 2 and up is an ALU clause, 1 an
    // export or buffer word, and 0 plain control flow. The class must be known before any other
    // field is taken, since each kind has its own layout.
    void CfWord(uint32_t index, const uint32_t* word) {
        // The index counts 64-bit words, the same unit as a clause's ADDR.
        const std::string head = Fmt("{:04} {:08X} {:08X}  ", index, word[0], word[1]);
        const std::string tail =
            std::string(acc_.CfEncodingClass(word) < 2 && acc_.CfEndOfProgram(word) ? " END_OF_PROGRAM" : "") +
            (acc_.CfBarrier(word) ? " BARRIER" : "");
        const uint32_t encoding = acc_.CfEncodingClass(word);
        if (encoding >= 2) {
            const auto row = FindVliwClauseRow(acc_.ClauseOpcode(word));
            std::string windows;
            // A word can map two constant-cache windows; one whose mode is 0 is left out.
            for (uint32_t s = 0; s < 2; ++s) {
                if (acc_.KcacheMode(word, s) != 0) {
                    windows += Fmt(" KC{}[buffer {} line {} mode {}]", s, acc_.KcacheBank(word, s),
                                   acc_.KcacheAddr(word, s), acc_.KcacheMode(word, s));
                }
            }
            // The count field holds one less than the number of words, so a field of 0 prints as
            // COUNT(1).
            Line(head + Fmt("{} ADDR({}) COUNT({}){}{}", row ? row->mnemonic : "UNKNOWN_ALU_CLAUSE",
                            acc_.ClauseAddr(word), acc_.ClauseCount(word) + 1, windows, tail));
            // An Extended word, or one with no row, gets its own line only; its address and count
            // are not followed.
            if (row && row->op != VliwClauseOp::Extended) {
                AluClause(acc_.ClauseAddr(word), acc_.ClauseCount(word) + 1);
            }
            return;
        }
        if (encoding == 1) {
            const auto row = FindVliwCfRow(acc_.ExpOpcode(word));
            if (row && row->op == VliwCfOp::BufferWrite) {
                const uint32_t code = acc_.ExpBufferOp(word);
                // The operation field carries the returning flag along with the operation's code.
                // The flag is masked out of the printed number and shown as RETURN, and only then
                // are the return register and channel printed.
                const bool returns = (code & yub::vliw::kBufferOpReturns) != 0;
                Line(head +
                     Fmt("{} VIEW({}) OP({}{}) R{}[R{}.{}] MASK({:X}) ACK({}{}){}{}", row->mnemonic,
                         acc_.ExpBufferId(word), code & ~yub::vliw::kBufferOpReturns, returns ? " RETURN" : "",
                         acc_.ExpBufferDataGpr(word), acc_.ExpBufferAddrGpr(word), "xyzw"[acc_.ExpBufferAddrChan(word)],
                         acc_.ExpCompMask(word), acc_.ExpBufferAckMode(word), acc_.ExpBufferAck(word) ? " REQUEST" : "",
                         returns ? Fmt(" OLD(R{}.{})", acc_.ExpBufferRetGpr(word), "xyzw"[acc_.ExpBufferRetChan(word)])
                                 : std::string(),
                         tail));
                return;
            }
            const uint32_t type = acc_.ExpType(word);
            // Burst and array size are stored less one, as clause counts are.
            Line(head + Fmt("{} TYPE({}) BASE({}) R{} {}{}{}{} BURST({}) SIZE({}) MASK({:X}){}",
                            row ? row->mnemonic : "UNKNOWN_EXPORT", type, acc_.ExpArrayBase(word), acc_.ExpRwGpr(word),
                            SelectText(acc_.ExpSelX(word)), SelectText(acc_.ExpSelY(word)),
                            SelectText(acc_.ExpSelZ(word)), SelectText(acc_.ExpSelW(word)),
                            acc_.ExpBurstCount(word) + 1, acc_.ExpArraySize(word) + 1, acc_.ExpCompMask(word), tail));
            return;
        }
        const auto row = FindVliwCfRow(acc_.CfOpcode(word));
        Line(head + Fmt("{} ADDR({}) POP({}) CONST({}) COND({}) COUNT({}){}", row ? row->mnemonic : "UNKNOWN_CF",
                        acc_.CfAddr(word), acc_.CfPopCount(word), acc_.CfConst(word), acc_.CfCond(word),
                        acc_.CfCount(word) + 1, tail));
        // Only rows marked as fetch clauses have words to print below; for other control flow,
        // ADDR is shown and not followed.
        if (row && row->fetchClause) {
            FetchClause(row->op, acc_.CfAddr(word), acc_.CfCount(word) + 1);
        }
    }

    // Prints the instructions of a clause, with each group's literals after it. The address is in
    // 64-bit words, so address 3 starts at dword 6. The literal words are part of the clause's
    // count, and the loop must tell them from instructions itself, as nothing in the words marks
    // them.
    void AluClause(uint64_t address, uint32_t count) {
        const uint64_t first = address * 2;
        uint32_t literals = 0;
        uint32_t literalWords = 0;
        for (uint32_t i = 0; i < count; ++i) {
            // Checked for each word, so a clause cut off by the end of the image still prints what
            // lies inside it. The sums are 64-bit, so a large address cannot wrap round into the
            // image.
            if (first + i * 2 + 2 > image_.size()) {
                Line("      (the clause runs off the image)");
                return;
            }
            const uint32_t* word = image_.data() + first + i * 2;
            // Set when the previous group ended. Decoding these words as instructions would print
            // nonsense and put every later group out of step.
            if (literalWords > 0) {
                Line(Fmt("      {:08X} {:08X}    LITERAL {:#x} {:#x}", word[0], word[1], word[0], word[1]));
                --literalWords;
                continue;
            }
            // Words with three sources keep their opcode in another field, and the table is
            // searched under the matching form.
            const bool three = acc_.AluEncodingClass(word) != 0;
            const uint32_t opcode = three ? acc_.AluOpcode3(word) : acc_.AluOpcode(word);
            uint32_t modifier = 0;
            const auto row =
                FindVliwAluRow(three ? VliwAluForm::ThreeSource : VliwAluForm::TwoSource, opcode, &modifier);
            // A two-source word has its own output-modifier field. For a three-source word, the
            // value the table lookup left in `modifier` stands.
            if (!three) {
                modifier = acc_.OutputModifier(word);
            }
            std::string text = row ? row->mnemonic : Fmt("UNKNOWN_ALU({})", opcode);
            // An instruction with no row is printed with two sources, and literals among those
            // still count for the group.
            const uint32_t sources = row ? row->srcCount : 2;
            // The modifier indexes this table, and the mask keeps it within the four entries: 1
            // gives "*2" and 3 gives "/2".
            const char* modifiers[] = {"", "*2", "*4", "/2"};
            text += modifiers[modifier & 3];
            if (acc_.Clamp(word)) {
                text += "_SAT";
            }
            // An LDS access shows its operation and pair offset in the place where others show a
            // destination.
            const bool lds = row && row->computes == yub::vliw::VliwAluFunction::LdsAccess;
            text += lds ? Fmt(" OP({}) PAIR({})", acc_.LdsOp(word), acc_.LdsPairOffset(word))
                    : acc_.WriteMask(word) || three
                        ? Fmt(" R{}{}.{}", acc_.DstGpr(word), acc_.DstRel(word) ? "[AR]" : "",
                              kChannels[acc_.DstChan(word)])
                        : Fmt(" ____.{}", kChannels[acc_.DstChan(word)]);
            // All three texts are built for every word, but the loop below prints only as many as
            // the instruction takes, so what a two-source word yields for a third source is
            // dropped. Absolute-value bits are read from two-source words only.
            const std::array<std::string, 3> src = {
                SourceText(acc_.Src0Sel(word), acc_.Src0Chan(word), acc_.Src0Rel(word), acc_.Src0Neg(word),
                           !three && acc_.Src0Abs(word)),
                SourceText(acc_.Src1Sel(word), acc_.Src1Chan(word), acc_.Src1Rel(word), acc_.Src1Neg(word),
                           !three && acc_.Src1Abs(word)),
                SourceText(acc_.Src2Sel(word), acc_.Src2Chan(word), acc_.Src2Rel(word), acc_.Src2Neg(word), false)};
            for (uint32_t k = 0; k < sources; ++k) {
                text += ", " + src[k];
                const uint32_t sel = k == 0 ? acc_.Src0Sel(word) : k == 1 ? acc_.Src1Sel(word) : acc_.Src2Sel(word);
                const uint32_t chan = k == 0 ? acc_.Src0Chan(word) : k == 1 ? acc_.Src1Chan(word) : acc_.Src2Chan(word);
                if (sel == VliwSelect::kLiteral) {
                    // Keeps the highest literal channel used so far in the group, plus one;
                    // several operands may share a literal without adding to it.
                    literals = std::max(literals, chan + 1);
                }
            }
            if (acc_.PredSel(word)) {
                text += Fmt(" PRED_SEL({})", acc_.PredSel(word));
            }
            if (acc_.UpdatePred(word) && !three) {
                text += " UPDATE_PRED";
            }
            if (acc_.UpdateExecMask(word) && !three) {
                text += " UPDATE_EXEC_MASK";
            }
            text += Fmt(" BS({})", acc_.BankSwizzle(word));
            const bool last = acc_.Last(word) != 0;
            // The star marks the last instruction of a group.
            Line(Fmt("      {:08X} {:08X}  {} {}", word[0], word[1], last ? '*' : ' ', text));
            if (last) {
                // Literals come in pairs, one 64-bit word for two dwords, so the count is rounded
                // up: a group whose highest literal is z has 3 dwords and takes (3 + 1) / 2 = 2
                // words. The count then starts again for the next group.
                literalWords = (literals + 1) / 2;
                literals = 0;
            }
        }
    }

    // Prints the words of a fetch clause, each four dwords long, though the address still counts
    // 64-bit words: address 10 starts at dword 20, and the second fetch word at dword 24. The
    // clause type and then the word's own fields choose the layout, so the order of the tests
    // below matters.
    void FetchClause(VliwCfOp op, uint64_t address, uint32_t count) {
        const uint64_t first = address * 2;
        for (uint32_t i = 0; i < count; ++i) {
            if (first + i * 4 + 4 > image_.size()) {
                Line("      (the clause runs off the image)");
                return;
            }
            const uint32_t* word = image_.data() + first + i * 4;
            const std::string head = Fmt("      {:08X} {:08X} {:08X} {:08X}  ", word[0], word[1], word[2], word[3]);
            // As the GPU tells them apart: texture clauses run vertex fetches (and, on the second generation,
            // memory reads) too, with a fetch type that no texture word has.
            const bool vertexWord = op == VliwCfOp::VtxClause || acc_.VtxFetchType(word) != 0;
            // Tested first, so that the fetch type read above plays no part for these clauses.
            if (op == VliwCfOp::ImageClause || op == VliwCfOp::IndexedTexClause) {
                // A counter step names its counter in the source's y, or by its resource id; a factor store
                // takes its address from x and its value from y.
                const auto row = FindVliwFetchRow(VliwFetchKind::Image, acc_.ImgOpcode(word));
                const bool store = row && row->op == VliwFetchOp::StoreTessFactor;
                std::string text = row ? row->mnemonic : Fmt("UNKNOWN_IMAGE({})", acc_.ImgOpcode(word));
                // A store returns nothing, so it has no destination to print.
                if (!store) {
                    text += acc_.ImgDstChan(word) <= 3
                                ? Fmt(" R{}.{},", acc_.ImgDstGpr(word), kChannels[acc_.ImgDstChan(word)])
                                : std::string(" ____,");
                }
                const auto read = [](uint32_t select) {
                    // Selects above 3 name no register channel and print as an underscore,
                    // constants included.
                    return select <= 3 ? std::string(1, kChannels[select]) : std::string("_");
                };
                text += Fmt(" R{}.{}{}{}", acc_.ImgSrcGpr(word), read(acc_.ImgSrcSelX(word)),
                            read(acc_.ImgSrcSelY(word)), read(acc_.ImgSrcSelZ(word)));
                if (!store) {
                    text += Fmt(" COUNTER({})", acc_.ImgResourceId(word));
                }
                if (!store && !acc_.ImgLaneSteps(word)) {
                    text += " PER_WAVE";
                }
                Line(head + text);
            } else if (op == VliwCfOp::VtxClause && acc_.MrdInst(word) == 2 && acc_.MrdOp(word) >= 4) {
                // Indexed by the operation less 4. Writes are the even operations and reads the
                // odd ones, so 4 is LDS_WRITE and 7 is GLOBAL_READ.
                static constexpr const char* kAccess[] = {"LDS_WRITE", "LDS_READ", "GLOBAL_WRITE", "GLOBAL_READ"};
                const bool write = acc_.MemReadOp(word) % 2 == 0;
                // An LDS write goes to the thread's own storage: its size and the offset into it.
                const std::string address =
                    acc_.MemReadOp(word) == 4
                        ? Fmt("THREAD({}) OFFSET({})", acc_.MemWriteW1Bits16(word), acc_.MemWriteW1Bits0(word))
                        : Fmt("ADDRESS(R{}.{})", write ? acc_.MemWriteW1Bits16(word) : acc_.MemReadSrcGpr(word),
                              kChannels[write ? 0 : acc_.MemReadSrcSelX(word) & 3]);
                // A write has a full select for each component, so constants can appear in DATA. A
                // read has only an enable bit for each channel, shown as the channel's own letter
                // or an underscore.
                Line(
                    head +
                    Fmt("{} R{} {} DATA({}{}{}{})", kAccess[acc_.MemReadOp(word) - 4],
                        write ? acc_.MemWriteSrcGpr(word) : acc_.MemReadDstGpr(word), address,
                        write ? SelectText(acc_.MemWriteSelX(word)) : std::string(acc_.MemReadWriteX(word) ? "x" : "_"),
                        write ? SelectText(acc_.MemWriteSelY(word)) : std::string(acc_.MemReadWriteY(word) ? "y" : "_"),
                        write ? SelectText(acc_.MemWriteSelZ(word)) : std::string(acc_.MemReadWriteZ(word) ? "z" : "_"),
                        write ? SelectText(acc_.MemWriteSelW(word))
                              : std::string(acc_.MemReadWriteW(word) ? "w" : "_")));
            } else if (vertexWord && acc_.MrdInst(word) == 2) {
                // Reached from vertex clauses for the operations below 4, and from texture clauses
                // for any memory-read word.
                Line(head + Fmt("MEM_READ R{}.{}{}{}{}, R{}.{} BASE({}) SIZE({}) BURST({})", acc_.MrdDstGpr(word),
                                SelectText(acc_.MrdDstSelX(word)), SelectText(acc_.MrdDstSelY(word)),
                                SelectText(acc_.MrdDstSelZ(word)), SelectText(acc_.MrdDstSelW(word)),
                                acc_.MrdSrcGpr(word), kChannels[acc_.MrdSrcSelX(word)], acc_.MrdArrayBase(word),
                                acc_.MrdArraySize(word) + 1, acc_.MrdBurstCount(word) + 1));
            } else if (vertexWord) {
                // What remains with a vertex layout is a plain fetch: one source channel holds the
                // index, and the destination selects may mask components or set constants.
                const auto row = FindVliwFetchRow(VliwFetchKind::Vertex, acc_.VtxFetchOpcode(word));
                Line(head + Fmt("{} R{}.{}{}{}{}, R{}.{} BUFFER({}) FORMAT({}) OFFSET({})",
                                row ? row->mnemonic : "UNKNOWN_VTX", acc_.VtxDstGpr(word),
                                SelectText(acc_.VtxDstSelX(word)), SelectText(acc_.VtxDstSelY(word)),
                                SelectText(acc_.VtxDstSelZ(word)), SelectText(acc_.VtxDstSelW(word)),
                                acc_.VtxSrcGpr(word), kChannels[acc_.VtxSrcSelX(word)], acc_.VtxBufferId(word),
                                acc_.VtxDataFormat(word), acc_.VtxOffset(word)));
            } else {
                // Texture coordinates have four selects of their own, which may be constants, so
                // they are printed with SelectText as the destination's are.
                const auto row = FindVliwFetchRow(VliwFetchKind::Texture, acc_.TexOpcode(word));
                Line(head + Fmt("{} R{}.{}{}{}{}, R{}.{}{}{}{} RESOURCE({}) SAMPLER({})",
                                row ? row->mnemonic : "UNKNOWN_TEX", acc_.TexDstGpr(word),
                                SelectText(acc_.TexDstSelX(word)), SelectText(acc_.TexDstSelY(word)),
                                SelectText(acc_.TexDstSelZ(word)), SelectText(acc_.TexDstSelW(word)),
                                acc_.TexSrcGpr(word), SelectText(acc_.TexSrcSelX(word)),
                                SelectText(acc_.TexSrcSelY(word)), SelectText(acc_.TexSrcSelZ(word)),
                                SelectText(acc_.TexSrcSelW(word)), acc_.TexResourceId(word), acc_.TexSamplerId(word)));
            }
        }
    }

    // A view only: the caller's dwords must stay alive and unchanged while Run works.
    std::span<const uint32_t> image_;
    VliwFieldAccessors acc_;
    std::string out_;
};

}  // namespace

std::string DisassembleVliwProgram(std::span<const uint32_t> image, VliwGeneration generation) {
    // The Printer is a temporary, and the text is returned by value, so nothing returned refers to
    // the image.
    return Printer(image, generation).Run();
}

}  // namespace yub::sim::vliw
