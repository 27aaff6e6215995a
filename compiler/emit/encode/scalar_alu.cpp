// The scalar ALU and program control. A constant that fits 16 bits takes the form with an immediate where there is one.

#include "compiler/emit/encode/inst_encoder.h"

namespace yub::sc {
namespace {

using enum McOperandKind;

// Turns scalar ALU and program control instructions into machine words, taking the short form with
// a 16-bit immediate where the constant and the registers allow it. The visitors get operand codes
// from the assembler, pad wait states where a hazard asks for them, and then hand the words to the
// encoder. Results that may land in m0 are recorded in its ring, which the message path here and
// the GDS accesses consult before they read m0. Sequences that pass a carry or a compare result
// through scc must stay unbroken.
bool HasDst(const McInst& inst) {
    return inst.NumDsts() > 0 && inst.GetDst();
}

// The test is signed, since the hardware extends the immediate by its sign: 0xFFFFFFFF is -1 and
// fits, 0xFFFF is 65535 and does not.
bool IsImm16(const McInst& inst, uint32_t i) {
    return inst.SrcIsImm(i) && FitsSimm16(static_cast<int32_t>(inst.SrcImm(i)));
}

// Whether the destination is the register that source `i` reads whole from its first dword.
bool DstIsSrc(const McInst& inst, uint32_t i) {
    return HasDst(inst) && inst.GetSrc(i) && inst.GetDstKind() == inst.SrcKind(i) &&
           inst.GetDst()->number == inst.GetSrcReg(i) && inst.GetSrcByteOffset(i) == 0;
}

// Relies on the order of McKind: the scalar ALU kinds must stand together, from Sop1 to Sopk.
bool IsScalarAluKind(McKind kind) {
    return kind >= McKind::Sop1 && kind <= McKind::Sopk;
}

}  // namespace

void McInstEncoder::VisitSop1(McInst& inst) {
    using enum McOp;
    if (inst.Is(SMovB32) && IsImm16(inst, 0)) {
        e_.EncodeSopk(SMovB32, a_.SDstCode(inst), inst.SrcImm(0));
    } else if (!inst.Is(SCbranchFork)) {
        const uint32_t src0 = a_.SrcOperandCode(inst, 0);
        // A jump or a join has no result, so its destination field is 0, and SDstCode is not asked
        // for a register that does not exist.
        const uint32_t sdst = inst.Is(SCbranchJoin, SSetpcB64) || !HasDst(inst) ? 0 : a_.SDstCode(inst);
        e_.EncodeSop1(inst.Opcode(), sdst, src0);
    }
    if (HasDst(inst)) {
        Rings().m0.Record(inst.GetDst());
    }
}

void McInstEncoder::VisitSop2(McSop2Inst& inst) {
    using enum McOp;
    // The short forms have one register field, which is both read and written. So s4 = s4 + 100
    // can take it, while s4 = s5 + 100 needs the two-source form below.
    if (inst.Is(SAddI32, SMulI32) && DstIsSrc(inst, 0) && IsImm16(inst, 1)) {
        e_.EncodeSopk(inst.Opcode(), a_.SDstCode(inst), inst.SrcImm(1));
    } else {
        if (compiler_.IsFlagOn(Option::ScalarForwardingWorkaround) && inst.SrcKind(1) == ScalarReg) {
            const McInst* prev = inst.PrevNonPhi();
            if (prev && IsScalarAluKind(prev->Kind()) && prev->GetDstKind() == ScalarReg) {
                // Both ranges count dwords and exclude their end. If the previous instruction
                // wrote s4 and s5, and source 1 reads 4 bytes at offset 4 from s4, then 5 < 6 and
                // 4 < 6 hold and one wait state is padded. A read of s6 has no overlap and needs
                // none.
                const uint32_t read = inst.GetSrcReg(1) + inst.GetSrcByteOffset(1) / 4;
                const uint32_t readEnd = read + (inst.GetSrcAccessSize(1) + 3u) / 4;
                const uint32_t written = prev->GetDst()->number;
                const uint32_t writtenEnd = written + prev->GetDst()->Dwords();
                Pad(read < writtenEnd && written < readEnd ? 1 : 0);
            }
        }
        if (inst.Is(SAddU64, SSubU64)) {
            // Two 32-bit halves, the second with the carry of the first.
            const auto code = [&](uint32_t i, uint32_t half) -> uint32_t {
                if (IsScalarKind(inst.SrcKind(i))) {
                    return a_.SrcOperandCode(inst, i, half);
                }
                if (!inst.SrcIsImm(i)) {
                    Fail();
                    return 0;
                }
                // A constant is split to match the halves: 0x500000002 gives 2 to the low addition
                // and 5 to the high one.
                const uint64_t value = inst.SrcImm64(i);
                return e_.Constant(half == 0 ? Low32(value) : High32(value));
            };
            const bool add = inst.Is(SAddU64);
            // The low half must come first and nothing that writes scc may come between the two,
            // because the high half takes its carry or borrow from scc.
            for (uint32_t half : {0u, 1u}) {
                const uint32_t src1 = code(1, half);
                const uint32_t src0 = code(0, half);
                const McOp op = half == 0 ? (add ? SAddU32 : SSubU32) : (add ? SAddcU32 : SSubbU32);
                e_.EncodeSop2(op, a_.SDstCode(inst, 0, half), src0, src1);
            }
        } else {
            const uint32_t src1 = a_.SrcOperandCode(inst, 1);
            const uint32_t src0 = a_.SrcOperandCode(inst, 0);
            e_.EncodeSop2(inst.Opcode(), a_.SDstCode(inst), src0, src1);
        }
    }
    if (HasDst(inst)) {
        Rings().m0.Record(inst.GetDst());
    }
}

// The compare-and-select forms compare, then select source 2 where the compare holds and source 3 elsewhere.
void McInstEncoder::VisitSopc(McSopcInst& inst) {
    using enum McOp;
    const bool select32 = inst.Is(SCmpselI32, SCmpselU32);
    const bool select64 = inst.Is(SCmpselI32B64, SCmpselU32B64);
    const uint32_t src0 = a_.SrcOperandCode(inst, 0);
    if (inst.Is(SSetGprIdxOn)) {
        // The second field holds the index mode itself.
        if (!inst.SrcIsImm(1)) {
            Fail();
        }
        e_.EncodeSopc(SSetGprIdxOn, src0, inst.SrcIsImm(1) ? inst.SrcImm(1) : 0);
        return;
    }
    const uint32_t src1 = a_.SrcOperandCode(inst, 1);
    if (inst.Is(SCmpI32, SCmpU32) || select32 || select64) {
        e_.EncodeSopc(hw_.VopcHwOpcode(inst.Opcode(), inst.cond), src0, src1);
    } else {
        e_.EncodeSopc(inst.Opcode(), src0, src1);
    }
    // The conditional move writes only if the compare set scc. For s3 = a < b ? 7 : s3 it puts 7
    // in s3 when the compare holds and otherwise leaves s3 alone, so source 3 need not be encoded.
    if (select32 && DstIsSrc(inst, 3) && IsImm16(inst, 2)) {
        // The destination holds source 3 already.
        e_.EncodeSopk(SCmovB32, a_.SDstCode(inst), inst.SrcImm(2));
    } else if (select32 || select64) {
        const uint32_t ifTrue = a_.SrcOperandCode(inst, 2);
        const uint32_t ifFalse = a_.SrcOperandCode(inst, 3);
        // The select reads scc, so it has to follow the compare with no other write of scc between
        // them.
        e_.EncodeSop2(select32 ? SCselectB32 : SCselectB64, a_.SDstCode(inst), ifTrue, ifFalse);
    }
    if (select32) {
        Rings().m0.Record(inst.GetDst());
    }
}

// Source 0 names the field of the hardware register.
void McInstEncoder::VisitSopk(McSopkInst& inst) {
    using enum McOp;
    const uint32_t field = inst.SrcImm(0);
    if (inst.Is(SSetregB32, SSetregImm32B32)) {
        Pad(Rings().hwReg.CheckOperand(inst.GetDst()));
    }
    if (inst.Is(SSetregB32)) {
        // A write to a hardware register has no scalar result; the register field of the word
        // carries the source instead.
        e_.EncodeSopk(SSetregB32, a_.SrcOperandCode(inst, 1), field);
    } else if (inst.Is(SSetregImm32B32)) {
        // The literal is handed over before the instruction that uses it, and the register field
        // stays 0.
        e_.Literal(inst.SrcImm(1));
        e_.EncodeSopk(SSetregImm32B32, 0, field);
    } else {
        e_.EncodeSopk(inst.Opcode(), a_.SDstCode(inst), field);
    }
    if (HasDst(inst)) {
        Rings().m0.Record(inst.GetDst());
    }
}

// Branches are encoded once the layout is known; only these two come here.
void McInstEncoder::VisitSopp(McInst& inst) {
    if (inst.Is(McOp::SEndpgm, McOp::SBarrier)) {
        e_.EncodeSopp(inst.Opcode());
    } else {
        Fail();
    }
}

void McInstEncoder::VisitSoppMisc(McSoppMiscInst& inst) {
    using enum McOp;
    if (inst.Is(SSendmsg) && hw_.HasM0ReadHazard()) {
        // The message reads m0 without naming it in its word, so the wait is found from the
        // instruction's source list.
        uint32_t waits = 0;
        for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
            waits = std::max(waits, Rings().m0.CheckSource(inst, i));
        }
        Pad(waits);
    }
    if (inst.Is(STrap) && inst.NumSrcs() > 1) {
        a_.CountCalleeRegisters(inst);
    }
    uint32_t imm16 = 0;
    if (inst.Is(SNop, SSetprio, SSleep, STrap)) {
        if (inst.SrcIsImm(0)) {
            imm16 = inst.SrcImm(0);
        } else {
            // The word is still written, with an immediate of 0, and the error flag makes the
            // compile fail later.
            Fail();
        }
    } else if (inst.Is(SSendmsg)) {
        imm16 = SendMsgImmediate(inst.message, inst.stream);
    } else if (inst.Is(SWaitcnt)) {
        // The sources and the parameters of WaitcntImmediate differ in order: sources 1, 2, 3 are
        // passed as 1, 3, 2.
        constexpr uint32_t kVectorMemorySrc = 0, kLdsAndScalarSrc = 1, kExportSrc = 2;
        imm16 = WaitcntImmediate(static_cast<int32_t>(inst.SrcImm(kVectorMemorySrc)),
                                 static_cast<int32_t>(inst.SrcImm(kExportSrc)),
                                 static_cast<int32_t>(inst.SrcImm(kLdsAndScalarSrc)));
    } else if (!inst.Is(SWakeup)) {
        Fail();
    }
    e_.EncodeSopp(inst.Opcode(), imm16);
}

}  // namespace yub::sc
