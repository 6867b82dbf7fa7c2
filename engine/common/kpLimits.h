// The hardening limits of the engine in one place: how far the reader, the merge and the writer follow
// untrusted data before they refuse it. The defaults are the ones the README documents; fuzz targets and
// tests lower them through MutableLimits().
#pragma once

#include <atomic>
#include <cstdint>

struct TkpLimits {
    // Arrays, dictionaries and indirect objects nested inside one another (parsing, reference collection,
    // deep resolving).
    int ObjectNesting = 256;
    // Objects nested inside one another when they are copied or written.
    int CopyNesting = 500;
    // References that lead to references; a longer chain is a loop in a damaged file.
    int ReferenceChain = 64;
    // Stream /Length values that lead through further stream dictionaries.
    int LengthChain = 8;
    // Cross-reference sections along a /Prev chain.
    int XRefSections = 1000;
    // Object numbers: at most max(ObjectNumberFloor, file size), never above LargestObjectNumber (the
    // documented limit of PDF readers), so that no number read from a file makes a table grow unbounded.
    int32_t ObjectNumberFloor = 1 << 20;
    int32_t LargestObjectNumber = 8388607;
    // Page tree levels, and node visits of one tree (a tree whose nodes share kids names far more pages
    // than the file holds).
    int PageTreeDepth = 256;
    int64_t PageTreeVisits = 4'000'000;
    // Outline items nested inside one another.
    int OutlineDepth = 500;
    // Name-tree levels (as deep as arrays and dictionaries may nest: 70 levels are valid) and field-tree
    // levels.
    int NameTreeDepth = 256;
    int FieldDepth = 64;
    // Damaged syntax passed over in a second reading of a file that could not be read as it stands: per
    // indirect object, and for the whole file.
    int SyntaxRepairsPerObject = 8;
    int SyntaxRepairsPerFile = 1000;
    // Decoded data of one stream.
    int64_t DecodedStreamSize = int64_t(1) << 30;
    // Budgets of a whole run (a load, or a merge with all its inputs), so that many inputs, or one input
    // read many times, cannot add up to what no single one may take: page-tree node visits, and bytes of
    // decoded stream data.
    int64_t RunPageTreeVisits = 4'000'000;
    int64_t RunDecodedBytes = int64_t(8) << 30;
    // Pages a page tree lists again (each becomes a copy of its own, about 2 KB of memory): a valid tree
    // lists every page once, and a tree whose nodes share their kids can list one page millions of times.
    int64_t RunRepeatedPages = 100'000;
};

// What a run has used of its budgets; the threads that read a merge's inputs side by side count together.
struct TkpRunTotals {
    std::atomic<int64_t> PageTreeVisits{0};
    std::atomic<int64_t> RepeatedPages{0};
    std::atomic<int64_t> DecodedBytes{0};
};

// Opens a run on this thread for as long as it lives, unless one is open already (a merge that loads its
// inputs is one run).
class TkpRunScope {
public:
    TkpRunScope();
    // Takes part in Run, opened on another thread, for as long as it lives (nothing when Run is nil): an
    // input read on a thread of its own counts against the merge it is read for.
    explicit TkpRunScope(TkpRunTotals* Run);
    ~TkpRunScope();
    TkpRunScope(const TkpRunScope&) = delete;
    TkpRunScope& operator=(const TkpRunScope&) = delete;

private:
    TkpRunTotals FTotals;
    TkpRunTotals* FPrevious; // what was open on this thread before
    bool FOwns;
};

// The totals of the run open on this thread, or nil: outside a run only the limits of one stream or one
// tree hold.
TkpRunTotals* CurrentRun();
// Counts N more page-tree node visits against the run; raises "Page tree too large" past its budget.
void ChargePageTreeVisits(int64_t N);
// Counts one more page listed again; raises "Page tree too large" past the run's budget.
void ChargeRepeatedPage();
// The most the run's budget still allows a stream to decode to (Limit when no run is open or the budget
// allows more).
int64_t DecodedBytesAllowed(int64_t Limit);
// Counts N decoded bytes against the run; raises past its budget.
void ChargeDecodedBytes(int64_t N);

// The limits in force for the whole process.
const TkpLimits& Limits();
// For fuzz targets and tests that lower a limit; not for use while a document is being read.
TkpLimits& MutableLimits();
