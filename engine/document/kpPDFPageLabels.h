// Page labels (the numbers a viewer shows for pages: "iv", "A-3"): read per page from a document's
// /PageLabels number tree, carried with each page through a merge, and written as one number tree.
#pragma once

#include "kpPDFNameTrees.h"
#include "kpPDFObjects.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class TkpPDFObjectStore;

// The label of one page: numbering style ("/D", "/R", "/r", "/A", "/a", or empty for a prefix alone),
// prefix bytes and the number within the style.
struct TkpPageLabel {
    std::string Style = "/D";
    std::string Prefix;
    int64_t Number = 1;
    bool operator==(const TkpPageLabel&) const = default;
};

// The labels of pages that carry one, by page object.
using TkpPageLabels = std::unordered_map<const TkpPDFIndirectObject*, TkpPageLabel>;

// Gives each page of Pages its label from the number tree Tree (read through Store). Pages before the
// tree's first range get decimal numbers from 1, as viewers show them.
void ReadPageLabels(const TkpPDFObjectStore& Store, TkpPDFObject* Tree,
                    const std::vector<TkpPDFIndirectObject*>& Pages, TkpPageLabels& Labels);

// The label of Page, at 0-based position Index of its document: its own, else decimal Index + 1.
TkpPageLabel PageLabelOf(const TkpPageLabels& Labels, const TkpPDFIndirectObject* Page, int32_t Index);

// The number tree of the labels of the pages that are written (UseCount not 0), in the order of Pages: a
// range starts wherever a page does not continue the one before it. Nil without pages.
std::unique_ptr<TkpPDFDictObject> BuildPageLabelTree(const TkpPageLabels& Labels,
                                                     const std::vector<TkpPDFIndirectObject*>& Pages,
                                                     const TkpAddTreeNode& AddNode);
