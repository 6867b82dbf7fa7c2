// The inputs of a merge read ahead of it: while the merge takes one input, the next ones are read on
// threads of their own, so that reading (most of a merge's work) uses every core and overlaps the merging.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TkpCustomPDFDocument;
struct TkpRunTotals;

// What reading one input gave: the document, or the fault that ended its reading, with the warnings the
// reading gave on the way (told when the merge comes to the input, in their order).
struct TkpReadInput {
    std::unique_ptr<TkpCustomPDFDocument> Document;
    std::vector<std::string> Warnings;
    // The input is protected and its reading stopped where a password would be asked for: it is read
    // again by the merge, which can ask.
    bool AskedForPassword = false;
    std::exception_ptr Failure;
};

class TkpInputReader {
public:
    // Reads input Index into Result; what it raises becomes Result.Failure.
    using TkpRead = std::function<void(size_t Index, TkpReadInput& Result)>;

    // Reads the inputs First to End - 1 on Threads threads, at most Ahead of them beyond the one the merge
    // is at. The threads count against the run open on this thread.
    TkpInputReader(size_t First, size_t End, TkpRead Read, size_t Threads, size_t Ahead);
    // Inputs being read are finished, the others not started.
    ~TkpInputReader();
    TkpInputReader(const TkpInputReader&) = delete;
    TkpInputReader& operator=(const TkpInputReader&) = delete;

    // Input Index once read; the merge takes each input once, in order.
    TkpReadInput Take(size_t Index);

    // The threads worth starting for Inputs later inputs on this machine.
    static size_t ThreadsFor(size_t Inputs);

private:
    void Run();
    void ReadInputs();
    void Stop();

    TkpRead FRead;
    TkpRunTotals* FRun;
    size_t FEnd;
    size_t FAhead;
    std::mutex FLock;
    std::condition_variable FChanged;     // an input was read or taken, or the reader stops
    size_t FNext;                         // the next input to start reading
    size_t FTaken;                        // the input the merge waits for or takes next
    std::map<size_t, TkpReadInput> FDone; // read and not taken yet
    bool FStop = false;
    std::exception_ptr FBroken; // a thread that could not go on
    std::vector<std::thread> FThreads;
};
