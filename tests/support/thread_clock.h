#pragma once

#include <QtGlobal>

#include <ctime>

namespace vantrel::test {

// The calling thread's own processor time, in ms. A bound on what some work costs holds
// on it however loaded the machine: waiting for a processor does not count.
inline qint64 threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace vantrel::test
