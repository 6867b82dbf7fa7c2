// Copying the objects of a source document into the document that merges it, each source object at most
// once, whatever number of pages, fields, outline items or catalog entries reach it.
#pragma once

#include "kpPDFObjects.h"
#include "kpPDFParsers.h"

// The map from the objects of one source store to their copies. A copy keeps the identity (document,
// number, generation) of its original, and documents never share a DocumentID, so the map needs no table
// of its own: the copy of a source object is the object of the same key in the set being collected, else
// in the target store. Nothing is renumbered; the writer numbers every object at save time.
class TkpCopyMap {
public:
    // Target may be nil: then everything reached is copied, as into an empty document. With LendStreamData
    // the copies of streams are made without their data, which TakeLentStreamData moves over once the
    // source is done with.
    TkpCopyMap(const TkpPDFObjectStore& Source, const TkpPDFObjectStore* Target, bool LendStreamData)
        : FSource(Source), FTarget(Target), FLendStreamData(LendStreamData) {}

    // The copy made of the source object with Key, waiting in List or held by the target; nil when none.
    TkpPDFIndirectObject* CopyOf(const TkpObjectList& List, TkpObjectID Key) const;
    // Adds to List a copy of every indirect object of the source that Obj reaches and that has no copy yet,
    // in the order of a depth-first walk. Pages are never copied this way (a reference to one resolves
    // when it is written, if that page is in the output); nor is a reference followed whose target the
    // source does not hold.
    void Collect(TkpObjectList& List, TkpPDFObject* Obj) const;
    // A copy of the indirect object Original, as Collect makes it.
    std::unique_ptr<TkpPDFIndirectObject> CopyObject(TkpPDFIndirectObject& Original) const;

private:
    const TkpPDFObjectStore& FSource;
    const TkpPDFObjectStore* FTarget;
    bool FLendStreamData;
};

// Whether Value is a page dictionary (its /Type is /Page).
bool IsPageDictionary(const TkpPDFObject* Value);

// Gives the streams that Store took from Source at index From or later the data a lending copy left out:
// moved from Source's original, or copied from an earlier object of the same identity.
void TakeLentStreamData(TkpPDFObjectStore& Store, int32_t From, TkpPDFObjectStore& Source);

// Destroys the objects of a list that no store took over, and empties it.
void DestroyListObjects(TkpObjectList& List);
