// Optional content (layers): the merged document lists the groups of every input, and its default
// configuration joins theirs, so that each page shows the layers it showed alone.
#pragma once

class TkpCustomPDFDocument;

// Joins Source's /OCProperties into Target's catalog entries, with what they reach. While only one input
// has layers its /OCProperties stays as it was; from the second on they are joined: /OCGs, /ON, /OFF,
// /RBGroups, /Locked, /AS and /Configs one after the other (an input whose base state is OFF lists its
// groups that are not ON under /OFF), and /Order with one entry per input, labelled with its file name.
// The rest of the default configuration is the first input's.
void JoinOptionalContent(TkpCustomPDFDocument& Target, TkpCustomPDFDocument& Source);
