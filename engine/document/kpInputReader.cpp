#include "kpInputReader.h"

#include "kpCstPDFDoc.h"
#include "kpLimits.h"

#include <algorithm>

namespace {

// More threads than this read faster only on machines with fast storage and many cores, and each holds an
// input in memory while the merge is elsewhere.
constexpr size_t MaxReadingThreads = 4;

} // namespace

TkpInputReader::TkpInputReader(size_t First, size_t End, TkpRead Read, size_t Threads, size_t Ahead)
    : FRead(std::move(Read)), FRun(CurrentRun()), FEnd(End), FAhead(std::max<size_t>(Ahead, 1)), FNext(First),
      FTaken(First) {
    try {
        for (size_t i = 0; i < std::max<size_t>(Threads, 1); ++i)
            FThreads.emplace_back([this] { Run(); });
    } catch (...) {
        // No more threads to be had: those started stop again.
        Stop();
        throw;
    }
}

TkpInputReader::~TkpInputReader() {
    Stop();
}

void TkpInputReader::Stop() {
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
    }
    FChanged.notify_all();
    for (std::thread& thread : FThreads)
        thread.join();
    FThreads.clear();
}

size_t TkpInputReader::ThreadsFor(size_t Inputs) {
    const size_t cores = std::max<size_t>(std::thread::hardware_concurrency(), 1);
    return std::min({cores, Inputs, MaxReadingThreads});
}

TkpReadInput TkpInputReader::Take(size_t Index) {
    std::unique_lock<std::mutex> lock(FLock);
    FTaken = Index;
    FChanged.notify_all();
    FChanged.wait(lock, [&] { return FDone.count(Index) != 0 || FBroken; });
    if (FDone.count(Index) == 0)
        std::rethrow_exception(FBroken);
    TkpReadInput result = std::move(FDone[Index]);
    FDone.erase(Index);
    // The next ones may be started now.
    FTaken = Index + 1;
    lock.unlock();
    FChanged.notify_all();
    return result;
}

void TkpInputReader::Run() {
    try {
        ReadInputs();
    } catch (...) {
        // Only the reader's own bookkeeping can fail here (out of memory): the merge gets the fault when it
        // comes to an input no thread will read.
        const std::lock_guard<std::mutex> lock(FLock);
        FBroken = std::current_exception();
        FChanged.notify_all();
    }
}

void TkpInputReader::ReadInputs() {
    const TkpRunScope run(FRun);
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FChanged.wait(lock, [&] { return FStop || FNext >= FEnd || FNext < FTaken + FAhead; });
        if (FStop || FNext >= FEnd)
            return;
        const size_t index = FNext++;
        lock.unlock();
        TkpReadInput result;
        try {
            FRead(index, result);
        } catch (...) {
            result.Failure = std::current_exception();
        }
        lock.lock();
        FDone[index] = std::move(result);
        FChanged.notify_all();
    }
}
