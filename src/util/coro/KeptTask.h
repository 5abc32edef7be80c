#pragma once

#include <qcoro/qcorotask.h>

namespace tarnbolt {

// The one way this program awaits another coroutine: the values of its
// arguments are named, the task is named, and the awaiting coroutine keeps
// the task in that local and awaits it in place.
//
//     const QString folder = given.isEmpty() ? QStringLiteral("~/Desktop") : given;
//     QCoro::Task<ImageScanner::Scan> scanning = scanner.scanDirectory(folder);
//     const ImageScanner::Scan scan = co_await kept(scanning);
//
// Why: GCC 12 destroys temporaries of an awaited expression twice when the
// awaiting coroutine resumes. An argument built in the awaited call (a
// QString out of `a.isEmpty() ? b : a`) then gives back its share of the
// string once too often, and the string is freed while the called coroutine
// still holds it: the heap is damaged and the program ends a moment later
// (every picture step did so). `co_await std::move(task)` likewise makes
// QCoro 0.8 move the task into a temporary of the awaited expression. With
// `kept` there is no temporary that needs destroying: the awaited expression
// is a plain awaiter holding only the coroutine's handle, and the named task
// is destroyed once, at the end of its scope.
//
// tests/lint/coroutine-rules.pl refuses `co_await std::move(...)` and a
// conditional inside an awaited expression.
template <typename T>
auto kept(QCoro::Task<T> &task)
{
    return task.operator co_await();
}

// A task must be named to be kept.
template <typename T>
void kept(QCoro::Task<T> &&task) = delete;

} // namespace tarnbolt
