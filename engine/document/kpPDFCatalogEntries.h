// The catalog entries a document keeps besides its pages, bookmarks, form and viewer settings, and what a
// merge does with each: kept from the first input, joined from every input, or left out (see
// docs/document.md for the list and the reasons).
#pragma once

#include "kpPDFNameTrees.h"
#include "kpPDFObjects.h"
#include "kpPDFPageLabels.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The state of joining the inputs' structure trees.
struct TkpStructureJoin {
    bool Joined = false;                  // a further input's tree was joined
    TkpPDFIndirectObject* Root = nullptr; // the merged root, held by the store
    TkpNumberTreeEntries ParentTree;      // every input's entries, under their new keys
    TkpNameTreeEntries IDTree;
    int64_t NextKey = 0; // the first parent tree key not used yet
};

class TkpCatalogEntries {
public:
    // Entries kept as read, with their objects loaded, and joined as further inputs come: /Lang,
    // /MarkInfo, /StructTreeRoot, /OCProperties, and every entry the merge has no rule for (kept from the
    // first input).
    TkpPDFDictObject Kept;
    // The labels of pages that have one (read from /PageLabels or brought by a merge), and whether any
    // input had labels, so that the output gets a /PageLabels tree.
    TkpPageLabels PageLabels;
    bool HasPageLabels = false;
    // While no input had labels: the pages appended, each with its number in its own input, which is the
    // label it gets should a later input bring labels (a pair costs far less than a label).
    std::vector<std::pair<const TkpPDFIndirectObject*, int32_t>> PlainPageNumbers;
    // The attachments (/Names /EmbeddedFiles): name and file dictionary (/Filespec), in the order they came.
    TkpNameTreeEntries EmbeddedFiles;
    // Optional content: whether the inputs' were joined, and the label of the first input that had any.
    bool LayersJoined = false;
    std::string LayersLabel;
    TkpStructureJoin Structure;
    // The entries written after the others, built for one save.
    std::unique_ptr<TkpPDFDictObject> Output;
};

// Catalog entries that are neither kept nor joined, and why.
//   /Perms, /Legal, /DSS: signatures and their proof concern the bytes of the input file, which the merged
//   file does not contain.
//   /DPartRoot: document parts name page ranges of one input.
bool IsDroppedCatalogEntry(const std::string& Key);
// Entries the loader reads for records of their own (pages, bookmarks, form, viewer settings, names ...).
bool IsRecordCatalogEntry(const std::string& Key);
