#pragma once

namespace yub::sc {

class ScInst;

// The part of a code generator that emits single instructions, one operation for each family of opcodes.
// ScOpInfo::Accept picks the operation.
class ScOpVisitor {
public:
    virtual void EmitAlu(ScInst& inst) = 0;
    virtual void EmitMove(ScInst& inst) = 0;
    virtual void EmitExclusiveAlu(ScInst& inst) = 0;
    virtual void EmitKill(ScInst& inst) = 0;
    virtual void EmitUnaryKill(ScInst& inst) = 0;

    // Image accesses and derivatives.
    virtual void EmitFetch(ScInst& inst) = 0;
    // The BufferLoad family, stage inputs, immediate constants and BufferInfo.
    virtual void EmitFormatLoad(ScInst& inst) = 0;
    virtual void EmitConstantLoad(ScInst& inst) = 0;
    // LoadIndexed; a target without its extended form gets EmitConstantLoad.
    virtual void EmitIndexedLoad(ScInst& inst) = 0;
    virtual void EmitIndexedWrite(ScInst& inst) = 0;
    virtual void EmitUavLoad(ScInst& inst) = 0;
    virtual void EmitUavWrite(ScInst& inst) = 0;
    virtual void EmitScalarUavStore(ScInst& inst) = 0;
    // The global data share and StoreTessFactor. The local share goes to EmitAlu.
    virtual void EmitGds(ScInst& inst) = 0;
    virtual void EmitLocalRead(ScInst& inst) = 0;
    virtual void EmitLocalWrite(ScInst& inst) = 0;

    virtual void EmitExport(ScInst& inst) = 0;
    virtual void EmitGeometryOutput(ScInst& inst) = 0;
    virtual void EmitFenceOrTimer(ScInst& inst) = 0;
    virtual void EmitGlobalWaveSync(ScInst& inst) = 0;
    virtual void EmitSpecialPair(ScInst& inst) = 0;
    virtual void EmitTableJump(ScInst& inst) = 0;
    virtual void EmitSubrReturn(ScInst& inst) = 0;

protected:
    ~ScOpVisitor() = default;
};

}  // namespace yub::sc
