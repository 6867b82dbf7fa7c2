// The process-wide hardening limits.
#include "kpLimits.h"

#include "kpClasses.h"

#include <algorithm>

const char* const SRunPageTreeVisits =
    "Page tree too large: the inputs together need more than %lld page-tree node visits";
const char* const SRunRepeatedPages =
    "Page tree too large: the inputs list pages that are listed already more than %lld times";
const char* const SRunDecodedBytes =
    "Decoded stream data of the inputs together exceeds the limit (%lld bytes)";

namespace {
TkpLimits GLimits;
// Each thread sees only its own open run; threads share totals only through the constructor that
// takes a run.
thread_local TkpRunTotals* GRun = nullptr;
} // namespace

// When a run is open already, this scope joins it and leaves it open on destruction.
TkpRunScope::TkpRunScope() : FPrevious(GRun), FOwns(GRun == nullptr) {
    if (FOwns)
        GRun = &FTotals;
}

// Sets GRun even to nil, and always restores the previous run on destruction.
TkpRunScope::TkpRunScope(TkpRunTotals* Run) : FPrevious(GRun), FOwns(true) {
    GRun = Run;
}

TkpRunScope::~TkpRunScope() {
    if (FOwns)
        GRun = FPrevious;
}

TkpRunTotals* CurrentRun() {
    return GRun;
}

void ChargePageTreeVisits(int64_t N) {
    if (!GRun)
        return;
    // fetch_add returns the earlier total, so adding N gives the new one; the count stays raised
    // after a throw. Example: 3,999,990 + 20 exceeds 4,000,000.
    if (GRun->PageTreeVisits.fetch_add(N, std::memory_order_relaxed) + N > GLimits.RunPageTreeVisits)
        throw ELimitExceeded(
            FormatMessage(SRunPageTreeVisits, static_cast<long long>(GLimits.RunPageTreeVisits)));
}

void ChargeRepeatedPage() {
    if (GRun && GRun->RepeatedPages.fetch_add(1, std::memory_order_relaxed) + 1 > GLimits.RunRepeatedPages)
        throw ELimitExceeded(
            FormatMessage(SRunRepeatedPages, static_cast<long long>(GLimits.RunRepeatedPages)));
}

int64_t DecodedBytesAllowed(int64_t Limit) {
    if (!GRun)
        return Limit;
    // Remaining budget, never negative, e.g. with 7.5 GiB of 8 GiB used, a 1 GiB limit shrinks to
    // 0.5 GiB.
    return std::min(Limit, std::max<int64_t>(GLimits.RunDecodedBytes - GRun->DecodedBytes.load(), 0));
}

void ChargeDecodedBytes(int64_t N) {
    if (!GRun)
        return;
    if (GRun->DecodedBytes.fetch_add(N, std::memory_order_relaxed) + N > GLimits.RunDecodedBytes)
        throw ELimitExceeded(
            FormatMessage(SRunDecodedBytes, static_cast<long long>(GLimits.RunDecodedBytes)));
}

const TkpLimits& Limits() {
    return GLimits;
}

TkpLimits& MutableLimits() {
    return GLimits;
}
