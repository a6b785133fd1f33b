// The priority of a mixing thread (an audio device's own thread, which mixes each buffer
// and waits for the device to want the next).
//
// A raised nice value alone does not keep such a thread on time: on a busy machine the
// scheduler still holds it up for a tenth of a second and more. So where the user may
// (root, or an RLIMIT_RTPRIO), the thread takes the lowest real-time priority, below any
// sound server's, and no child it might start inherits it: it only ever mixes one buffer
// and waits. Else the nice value sound servers take, where the user may (a raised
// RLIMIT_NICE). Otherwise it stays as it is: the buffers are sized for that. A thread
// already given a real-time priority (by a desktop's real-time broker) keeps it.
#pragma once
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::posix {

inline void raiseMixingThreadPriority() {
    const pid_t self = pid_t(syscall(SYS_gettid));
    if (sched_getscheduler(self) != SCHED_OTHER) return;
    sched_param lowest{};
    lowest.sched_priority = sched_get_priority_min(SCHED_RR);
    if (sched_setscheduler(self, SCHED_RR | SCHED_RESET_ON_FORK, &lowest) == 0) return;
    setpriority(PRIO_PROCESS, id_t(self), -11);
}

}  // namespace platform::posix
