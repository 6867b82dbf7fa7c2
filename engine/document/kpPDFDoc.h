// The document component that applications place: everything of its ancestors, nothing more.
#pragma once

#include "kpExProPDFDoc.h"

class TkpPDFDocument : public TkpExProPDFDocument {
public:
    using TkpExProPDFDocument::TkpExProPDFDocument;
};
