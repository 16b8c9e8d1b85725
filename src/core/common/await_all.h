#pragma once

#include <QCoroTask>

#include <vector>

namespace vantrel {

// Fan-out, then wait for all: start(item) is called for every item first, so every
// request goes out at once in list order (each task runs to its first suspension as it is
// made); then each task is awaited in that order.
template <typename Range, typename Start>
auto startEach(const Range &items, Start start)
{
    using TaskType = decltype(start(*std::begin(items)));
    std::vector<TaskType> tasks;
    for (const auto &item : items)
        tasks.push_back(start(item));
    return tasks;
}

// Awaits every task in order; answers the result of the last one, or `none` without tasks.
template <typename T>
QCoro::Task<T> awaitAll(std::vector<QCoro::Task<T>> tasks, T none)
{
    T last = none;
    for (auto &t : tasks)
        last = co_await t;
    co_return last;
}

inline QCoro::Task<void> awaitAll(std::vector<QCoro::Task<void>> tasks)
{
    for (auto &t : tasks)
        co_await t;
}

} // namespace vantrel
