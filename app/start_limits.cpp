#include "start_limits.h"

#include "failure.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>

namespace app {
namespace {

struct Limits {
    std::optional<std::uint64_t> addressSpace;  // none where unlimited
    int freeDescriptors;                        // counted up to kDescriptorsToStart only
};

bool enoughToStart(const Limits& limits)
{
    return limits.freeDescriptors >= kDescriptorsToStart
        && (!limits.addressSpace || *limits.addressSpace >= kAddressSpaceToStart);
}

// The soft limits, which are those that hold.
Limits currentLimits()
{
    Limits limits{std::nullopt, 0};
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
        limits.addressSpace = std::uint64_t(space.rlim_cur);
    rlimit files{};
    const rlim_t below = getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : RLIM_INFINITY;
    // The lowest free number is the next one opened, so those below the limit are what is left.
    for (rlim_t fd = 0; fd < below && limits.freeDescriptors < kDescriptorsToStart; ++fd)
        if (::fcntl(int(fd), F_GETFD) == -1 && errno == EBADF)
            ++limits.freeDescriptors;
    return limits;
}

}  // namespace

// Workaround(Qt 6.4.2, libxcb 1.15, fontconfig 2.14.1): with no descriptor free for the window's shared image libxcb waits for it for ever, and under a low address space limit the toolkit waits for a thread it could not create or fontconfig dies of an allocation it does not check; so a start under such limits is refused.
// Around: QXcbBackingStore's shared memory segment (xcb_shm_create_segment), QThread::start, FcConfigSubstituteWithPat
// Stale: tests/e2e/test_limits.sh "plain Qt at eight descriptors is left frozen", "plain Qt with 90 MB of address space is left hung" fail when it is no longer needed; the rows "9|fails" of the descriptor limits and "90|fails" of the address space limits when it stops working
StartLimits::StartLimits()
{
    if (enoughToStart(currentLimits()))
        return;
    failStart();
}

}  // namespace app
