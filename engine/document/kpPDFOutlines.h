// Outline (bookmark) items as a document reads, merges and writes them, and the table of named
// destinations through which a document turns destination names into explicit destinations while it is read.
#pragma once

#include "kpPDFObjects.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class TkpCustomPDFDocument;

// One outline item. Its identity is that of the item's object in the file it was read from; Value is the
// item's dictionary without the entries that tie it into the tree (nil when nothing else was left).
// An item owns its children (First) and its later siblings (Next).
class TkpPDFOutline : public TkpPDFIndirectObject {
public:
    TkpPDFOutline(uint32_t ADocumentID, TkpPDFObjectPtr AValue, uint16_t AGenerationNumber,
                  uint32_t AObjectNumber);
    // Frees the whole subtree and all later siblings without one stack frame per item.
    ~TkpPDFOutline() override;

    TkpPDFDictObject* Dictionary() const { return AsType<TkpPDFDictObject>(Value.get()); }
    // The last item of the sibling chain that starts here.
    TkpPDFOutline* LastSibling();

    TkpCustomPDFDocument* Document = nullptr;                  // not owned
    bool Closed = false;                                       // the item's /Count was negative when read
    const std::vector<TkpPDFIndirectObject*>* Pages = nullptr; // the document's page list, not owned
    TkpPDFOutline* Parent = nullptr;                           // not owned; nil for the root
    std::unique_ptr<TkpPDFOutline> First;
    TkpPDFOutline* Prev = nullptr; // not owned
    std::unique_ptr<TkpPDFOutline> Next;
};

// The named destinations of a document, in the order they were read: pairs of a name (without "/" or
// string delimiters) and an explicit destination (or a null object). A name is found by exact comparison
// whatever the order, and the first entry of a name is the one found.
class TkpNamedDestinations {
public:
    void Add(std::string Name, TkpPDFObjectPtr Destination);
    // The destination held for Name, or nil.
    const TkpPDFObject* Find(const std::string& Name) const;
    int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }
    const std::string& Name(int32_t Index) const { return FEntries[static_cast<size_t>(Index)].first; }
    const TkpPDFObject* Destination(int32_t Index) const {
        return FEntries[static_cast<size_t>(Index)].second.get();
    }

private:
    std::vector<std::pair<std::string, TkpPDFObjectPtr>> FEntries;
    std::unordered_map<std::string, int32_t> FIndex; // name -> its first entry
};

// The object numbers met in one walk of an outline or a name tree, so that a loop ends. Numbers below
// DenseBelow (the size of the document's cross-reference table, which lists every object of a sound file)
// are kept as bits, with room up to the highest one met; any other number in a hash set.
class TkpObjectNumberSet {
public:
    explicit TkpObjectNumberSet(uint32_t DenseBelow) : FDenseBelow(DenseBelow) {}
    // Adds Number; whether it was not there yet.
    bool Insert(uint32_t Number);

private:
    uint32_t FDenseBelow;
    std::vector<bool> FDense;
    std::unordered_set<uint32_t> FOthers;
};

extern const char* const SOutlineTooDeep; // "Outline tree nested too deeply"
