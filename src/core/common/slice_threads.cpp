#include "core/common/slice_threads.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace vantrel {

QThreadPool &sliceThreads()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool; // lives as long as the process: slices may still end at exit
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

} // namespace vantrel
