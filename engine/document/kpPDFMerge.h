// The messages of merging documents; the merge itself is done by TkpCustomPDFDocument (kpPDFMerge.cpp).
#pragma once

extern const char* const SMergingFile;     // "Merging File: %s"
extern const char* const SAppendingPages;  // "Appending Pages..."
extern const char* const SDocumentsMerged; // "%d documents merged successfully"
