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
thread_local TkpRunTotals* GRun = nullptr;
} // namespace

TkpRunScope::TkpRunScope() : FOwns(GRun == nullptr) {
    if (FOwns)
        GRun = &FTotals;
}

TkpRunScope::~TkpRunScope() {
    if (FOwns)
        GRun = nullptr;
}

TkpRunTotals* CurrentRun() {
    return GRun;
}

void ChargePageTreeVisits(int64_t N) {
    if (!GRun)
        return;
    GRun->PageTreeVisits += N;
    if (GRun->PageTreeVisits > GLimits.RunPageTreeVisits)
        throw ELimitExceeded(
            FormatMessage(SRunPageTreeVisits, static_cast<long long>(GLimits.RunPageTreeVisits)));
}

void ChargeRepeatedPage() {
    if (GRun && ++GRun->RepeatedPages > GLimits.RunRepeatedPages)
        throw ELimitExceeded(
            FormatMessage(SRunRepeatedPages, static_cast<long long>(GLimits.RunRepeatedPages)));
}

int64_t DecodedBytesAllowed(int64_t Limit) {
    if (!GRun)
        return Limit;
    return std::min(Limit, std::max<int64_t>(GLimits.RunDecodedBytes - GRun->DecodedBytes, 0));
}

void ChargeDecodedBytes(int64_t N) {
    if (!GRun)
        return;
    GRun->DecodedBytes += N;
    if (GRun->DecodedBytes > GLimits.RunDecodedBytes)
        throw ELimitExceeded(
            FormatMessage(SRunDecodedBytes, static_cast<long long>(GLimits.RunDecodedBytes)));
}

const TkpLimits& Limits() {
    return GLimits;
}

TkpLimits& MutableLimits() {
    return GLimits;
}
