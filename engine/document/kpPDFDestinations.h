// Named destinations after reading: every link, action and bookmark of a document that names a destination
// of its own is made explicit, whatever order the document's parts were read in, and the names of every
// input are kept in the output's /Dests name tree.
#pragma once

#include "kpPDFNameTrees.h"

#include <memory>

class TkpCustomPDFDocument;

// Replaces a /Dest value, and the /D value of a go-to action, that names a destination of Doc's table by a
// copy of that destination, in every object of Doc's store and in the catalog's open action and additional
// actions. A name the table does not hold stays as it is; other uses of /D (remote go-to actions among
// them, whose names belong to another file) are left alone.
void ResolveNamedDestinations(TkpCustomPDFDocument& Doc);

// Adds Source's named destinations to Target's table, after Target's own; a name Target holds already
// comes in as the name with "_2", "_3" ... appended. Their pages are the copies Target holds of Source's.
void JoinNamedDestinations(TkpCustomPDFDocument& Target, const TkpCustomPDFDocument& Source);

// The /Dests name tree of Doc's table: the first destination of each name, left out when it is null or its
// page is held but not written. Nil when nothing is left.
std::unique_ptr<TkpPDFDictObject> BuildDestinationTree(const TkpCustomPDFDocument& Doc,
                                                       const TkpAddTreeNode& AddNode);

// Takes out of the written pages' links (/Dest, go-to /A) and of the open action the destinations that lead
// to a page that is not written, as outline items to such pages are dropped: they would lead nowhere.
void DropDestinationsToUnwrittenPages(TkpCustomPDFDocument& Doc);

// Whether Dest (an explicit destination) leads to a page held by Doc's store that is not written.
bool LeadsToUnwrittenPage(const TkpCustomPDFDocument& Doc, const TkpPDFObject* Dest);
