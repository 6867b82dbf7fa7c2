// The document component with the attachment event; the merge road does not use it.
#pragma once

#include "kpCstPDFDoc.h"

using TkpAttachmentNameChangeEvent = std::function<void(
    TkpCustomPDFDocument& Sender, const std::string& AFileName, std::string& ANewFileName)>;

class TkpExPDFDocument : public TkpCustomPDFDocument {
public:
    using TkpCustomPDFDocument::TkpCustomPDFDocument;

    TkpAttachmentNameChangeEvent OnAttachmentNameChange;
};
