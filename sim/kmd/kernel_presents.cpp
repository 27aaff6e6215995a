/*
 * Turns presents into stored snapshots of memory. Present and PresentList take the lock and pass
 * their sources to KeepPresented, which adds frames to presents_ until TakePresents collects them.
 * SetDisplayMode separately records which allocation is displayed.
 */
#include <algorithm>

#include "sim/kmd/kernel_driver.h"

// What the display sees: the presents, with the contents of the memory each showed, and the displayed primary.
namespace yub::sim {

// The caller must hold mutex_. Zero for the destination or the context means that none was given,
// while the source has to exist.
HResult KernelDriver::KeepPresented(ddi::AllocationHandle source, ddi::AllocationHandle destination,
                                    ddi::ContextHandle context, void* presentContext) {
    const Allocation* shown = FindAllocation(source);
    if (!shown || (destination != 0 && !FindAllocation(destination))) {
        Note("present of an allocation that does not exist");
        return kInvalidArg;
    }
    if (context != 0 && !contexts_.contains(context)) {
        Note("present on a context that does not exist");
        return kInvalidArg;
    }
    // The display shows what the work submitted before the present has written.
    Pump();
    PresentedFrame frame = {
        .source = source, .destination = destination, .context = context, .presentContext = presentContext};
    // The bytes are copied now, so later writes to the allocation, or its release, do not change
    // the frame.
    frame.contents.resize(shown->bytes);
    memory_.ReadBytes(shown->address, frame.contents.data(), frame.contents.size());
    presents_.push_back(std::move(frame));
    return kOk;
}

HResult KernelDriver::Present(const ddi::PresentArgs& args) {
    std::scoped_lock lock(mutex_);
    return KeepPresented(args.source, args.destination, args.context, args.presentContext);
}

HResult KernelDriver::PresentList(const ddi::PresentListArgs& args) {
    std::scoped_lock lock(mutex_);
    if (args.count == 0 || !args.items) {
        return kInvalidArg;
    }
    // Frames kept before a failure stay: if the second of three items is unknown, the first is
    // recorded and the third is not tried.
    for (const ddi::PresentListArgs::Item& item : std::span(args.items, args.count)) {
        if (const HResult result = KeepPresented(item.source, 0, args.context, args.presentContext); result != kOk) {
            return result;
        }
    }
    return kOk;
}

HResult KernelDriver::SetDisplayMode(ddi::SetDisplayModeArgs& args) {
    std::scoped_lock lock(mutex_);
    if (!FindAllocation(args.primary)) {
        Note("display mode on an allocation that does not exist");
        return kInvalidArg;
    }
    displayed_ = args.primary;
    return kOk;
}

std::vector<KernelDriver::PresentedFrame> KernelDriver::TakePresents() {
    std::scoped_lock lock(mutex_);
    // The exchange leaves the list empty, so a frame is handed out once.
    return std::exchange(presents_, {});
}

ddi::AllocationHandle KernelDriver::DisplayedAllocation() const {
    std::scoped_lock lock(mutex_);
    return displayed_;
}

}  // namespace yub::sim
