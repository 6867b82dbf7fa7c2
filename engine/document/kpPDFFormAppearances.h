// Keeps the form fields a merge imports drawn as they were: their resources join the merged form's under
// names that do not clash with the ones there, their /DA texts follow the new names, and a viewer is asked to
// draw fields anew only when some widget has nothing to show.
#pragma once

#include "kpPDFObjects.h"

#include <map>
#include <string>

class TkpPDFObjectStore;

// The new names resources came in under, per category: "/Font" -> ("/Helv" -> "/Helv_2").
using TkpResourceRenames = std::map<std::string, std::map<std::string, std::string>>;

// True when Field, or a field or widget below it, is a widget without a normal appearance (/AP /N), so
// that a viewer shows nothing for it unless it draws it from /DA.
bool LacksNormalAppearance(const TkpPDFObjectStore& Store, const TkpPDFObject* Field);

// Adds the entries of the resource dictionary Source to Dest; references in both lead into Store. An entry
// Dest already holds under its name, or holds the same object under another name, is not added again; an
// entry whose name Dest uses for something else comes in under that name with "_2", "_3" ... appended.
// Returns the names that changed. Entries of Dest are never replaced.
TkpResourceRenames JoinResources(const TkpPDFObjectStore& Store, const TkpPDFDictObject& Source,
                                 TkpPDFDictObject& Dest);

// DA with every font name that Renames lists under "/Font" replaced by its new name.
std::string RenameFontsInDA(const std::string& DA, const TkpResourceRenames& Renames);

// Rewrites the /DA of Field and of every field and widget below it after RenameFontsInDA; font resources of
// a field's own (/DR) get the new names beside the old ones.
void RenameFontsInFieldTree(const TkpPDFObjectStore& Store, TkpPDFObject* Field,
                            const TkpResourceRenames& Renames);

// Whether A and B are the same PDF value: direct values compared deeply, references by identity.
bool SameValue(const TkpPDFObject* A, const TkpPDFObject* B);
