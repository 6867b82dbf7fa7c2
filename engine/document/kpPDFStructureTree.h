// Tagged documents: the structure trees of the inputs joined under one root, so that the merged document
// stays readable to screen readers; /MarkInfo and /Lang follow.
#pragma once

#include "kpPDFNameTrees.h"

#include <cstdint>
#include <string>

class TkpCustomPDFDocument;

// Joins Source's structure tree into Target's, after the pages and everything else Source brought
// (Target's store objects from FirstNewObject on) have been copied: Source's top-level elements follow
// Target's under one root, its parent tree entries follow Target's with their keys moved past them (and
// the /StructParents and /StructParent keys of the objects it brought moved alike), its role map, class
// map, ID tree and namespaces join Target's (a name Target has already keeps Target's meaning). ElementLang,
// when not empty, goes to Source's top-level elements that have no /Lang of their own.
void JoinStructureTrees(TkpCustomPDFDocument& Target, TkpCustomPDFDocument& Source, int32_t FirstNewObject,
                        const std::string& ElementLang);

// Gives a joined root its parent tree, next key and ID tree for one save; a tree that was never joined
// stays as it was read.
void BuildStructureTree(TkpCustomPDFDocument& Doc, const TkpAddTreeNode& AddNode);
