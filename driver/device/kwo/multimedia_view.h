#pragma once

#include <array>
#include <cstdint>

#include "driver/device/formats/format_table.h"
#include "driver/device/resources/view.h"

namespace yub {

class ResourceObject;

// Which subresources of a resource a multimedia view shows.
struct MultimediaViewRequest {
    // Only a resource of the device base can be viewed.
    ResourceObject* resource = nullptr;
    uint32_t firstMip = 0;
    uint32_t firstSlice = 0;
    uint32_t sliceCount = 1;
};

// A view that the multimedia library reads or writes, of one of the library's object kinds 4 to 6. The library keeps
// an object of its own for the view, in memory that the view owns; the device's multimedia interface hands the
// library that object wherever the caller names the view.
class MultimediaView final : public View {
public:
    static constexpr uint32_t kFirstKind = 4;
    static constexpr uint32_t kLastKind = 6;

    MultimediaView(DeviceBase& device, uint32_t kind) : View(device), kind_(kind) {}

    // Releases the library's object, then the view.
    void Destroy() override;
    // Video formats are cleared with their values taken in the range of their components.
    void Clear(const ViewClearValues& values, const ClearRect* rects, uint32_t count) override;

    HResult Init(const MultimediaViewRequest& request, uint32_t flags);

    uint32_t Kind() const { return kind_; }
    // First mip, 1, first slice and slice count, as the library is told them.
    const std::array<uint32_t, 4>& MultimediaWords() const { return words_; }

protected:
    HResult BuildHardwareView() override { return kOk; }
    uint32_t SelectPlane() override { return 0; }
    bool IsHardwareView() const override { return false; }

private:
    uint32_t kind_;
    std::array<uint32_t, 4> words_{};
};

// Null on failure, with the reason in `result`.
MultimediaView* CreateMultimediaView(DeviceBase& device, uint32_t kind, const MultimediaViewRequest& request,
                                     uint32_t flags, HResult& result);

// The clear values of a video format, as normalised floats: values given as floats are first taken as codes of the
// components' widths. Other formats keep their values.
ViewClearValues AdjustVideoClearValues(const FormatRecord& format, const ViewClearValues& values);

}  // namespace yub
