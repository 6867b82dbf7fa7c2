// The hardening limits of the engine in one place: how far the reader, the merge and the writer follow
// untrusted data before they refuse it. The defaults are the ones the README documents; fuzz targets and
// tests lower them through MutableLimits().
#pragma once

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
    // Decoded data of one stream.
    int64_t DecodedStreamSize = int64_t(1) << 30;
};

// The limits in force for the whole process.
const TkpLimits& Limits();
// For fuzz targets and tests that lower a limit; not for use while a document is being read.
TkpLimits& MutableLimits();
