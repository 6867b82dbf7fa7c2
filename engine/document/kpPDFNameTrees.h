// Name trees and number trees (the sorted maps of the PDF format): read into their pairs, and built anew
// from pairs for the output.
#pragma once

#include "kpPDFObjects.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TkpPDFObjectStore;

// Pairs of a key (a name tree's string bytes) and a copy of its value, in tree order.
using TkpNameTreeEntries = std::vector<std::pair<std::string, TkpPDFObjectPtr>>;
using TkpNumberTreeEntries = std::vector<std::pair<int64_t, TkpPDFObjectPtr>>;

// The pairs of the tree whose root Root is (a reference or a dictionary), read through Store. Values are
// copied as they stand (a reference stays one); a key of the wrong type is skipped. A kid met twice, or a
// tree deeper than 64 levels, ends that branch.
TkpNameTreeEntries ReadNameTreeEntries(const TkpPDFObjectStore& Store, TkpPDFObject* Root);
TkpNumberTreeEntries ReadNumberTreeEntries(const TkpPDFObjectStore& Store, TkpPDFObject* Root);

// Makes an indirect object of a node below the root and returns a reference to it.
using TkpAddTreeNode =
    std::function<std::unique_ptr<TkpPDFIndirectReference>(std::unique_ptr<TkpPDFDictObject>)>;

// The root of a tree holding Entries, sorted by key (bytes, or numbers) with the first of equal keys kept;
// nodes below the root, each with its /Limits, go through AddNode. Nil for no entries.
std::unique_ptr<TkpPDFDictObject> BuildNameTree(TkpNameTreeEntries Entries, const TkpAddTreeNode& AddNode);
std::unique_ptr<TkpPDFDictObject> BuildNumberTree(TkpNumberTreeEntries Entries,
                                                  const TkpAddTreeNode& AddNode);

// A literal string object holding Bytes.
std::unique_ptr<TkpPDFStringObject> LiteralString(const std::string& Bytes);

// Key with "_2", "_3" ... inserted before its extension (the text from its last "."), the first for which
// Taken is false: "notes.txt" becomes "notes_2.txt", "Intro" becomes "Intro_2".
std::string UniqueKey(const std::string& Key, const std::function<bool(const std::string&)>& Taken,
                      bool BeforeExtension);
