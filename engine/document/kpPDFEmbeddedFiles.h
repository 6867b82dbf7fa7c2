// Attachments (the /EmbeddedFiles name tree of a document's /Names): those of every input reach the merged
// document, a name taken already by an earlier input coming in with a number added.
#pragma once

#include "kpPDFNameTrees.h"

class TkpCustomPDFDocument;

// Takes Doc's attachments from its /Names dictionary into its catalog entries.
void ReadEmbeddedFiles(TkpCustomPDFDocument& Doc);

// Adds Source's attachments, with what their file dictionaries reach, to Target's; a name Target holds
// already becomes the name with "_2", "_3" ... before its extension ("notes_2.txt").
void JoinEmbeddedFiles(TkpCustomPDFDocument& Target, TkpCustomPDFDocument& Source);

// The /EmbeddedFiles name tree of Doc's attachments, or nil when it has none.
std::unique_ptr<TkpPDFDictObject> BuildEmbeddedFilesTree(const TkpCustomPDFDocument& Doc,
                                                         const TkpAddTreeNode& AddNode);
