// The messages of merging documents; the merge itself is done by TkpCustomPDFDocument (kpPDFMerge.cpp).
#pragma once

extern const char* const SAppendingPages; // "Appending Pages..."
