// The process-wide hardening limits.
#include "kpLimits.h"

namespace {
TkpLimits GLimits;
}

const TkpLimits& Limits() {
    return GLimits;
}

TkpLimits& MutableLimits() {
    return GLimits;
}
