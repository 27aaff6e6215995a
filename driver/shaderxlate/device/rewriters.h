#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "driver/shaderxlate/device/program_record.h"

// Rewriters of translated IL for pipeline state that only the IL can honour. Each copies a program and changes it
// at the patch points of one kind; the patch points of the copy point into the copy.
namespace yub {

enum class RewriteKind : uint32_t {
    ExitAlpha = 1,      // scales the alpha of every output by the pixel's coverage of a line
    UnpackOutputs = 2,  // outputs of a mask hold four 8-bit channels packed in x
    ExitDiscard = 3,    // discards pixels whose first output passes the tests of a mask
    Coverage = 4,       // the coverage input becomes 1 when any sample is covered
    CoverageThenAlpha = 5,
    SampleSplit = 6,  // sampling instructions on the samplers of a mask sample one component at a time
};

class DxbcRewriter {
public:
    DxbcRewriter() = default;
    DxbcRewriter(const DxbcRewriter&) = delete;
    DxbcRewriter& operator=(const DxbcRewriter&) = delete;
    virtual ~DxbcRewriter() = default;

    void Run(const IlProgramRecord& source, const void* argument);
    // Copies the source up to the point and moves the point into the output.
    void CopyTo(uint32_t point);
    uint32_t DeclareLiteral(uint32_t x, uint32_t y, uint32_t z, uint32_t w);

    const DwordArray& Output() const { return output_; }
    const DxbcProgramInfo& Info() const { return info_; }

protected:
    virtual void HandlePatchPoint(uint32_t point) { CopyTo(point); }
    // The point now lies after what was inserted.
    void MovePointToEnd(uint32_t point) { info_.SetPatchPointOffset(point, output_.Count() * 4); }
    void Append(uint32_t word) { output_.Append(word); }
    void AppendWords(std::initializer_list<uint32_t> words) {
        for (uint32_t word : words) {
            output_.Append(word);
        }
    }
    std::span<const uint32_t> SourceWords(uint32_t byteOffset, uint32_t byteCount) const;

    std::span<const uint32_t> source_;
    uint32_t consumed_ = 0;  // bytes of the source already copied
    DxbcProgramInfo info_;
    DwordArray output_;
    const void* argument_ = nullptr;
};

class DxbcExitAlphaRewriter final : public DxbcRewriter {
    void HandlePatchPoint(uint32_t point) override;
};

class DxbcUnpackOutputsRewriter final : public DxbcRewriter {
    void HandlePatchPoint(uint32_t point) override;
};

class DxbcExitDiscardRewriter final : public DxbcRewriter {
    void HandlePatchPoint(uint32_t point) override;
};

class DxbcCoverageRewriter final : public DxbcRewriter {
    void HandlePatchPoint(uint32_t point) override;
};

class DxbcSampleSplitRewriter final : public DxbcRewriter {
    void HandlePatchPoint(uint32_t point) override;
};

}  // namespace yub
