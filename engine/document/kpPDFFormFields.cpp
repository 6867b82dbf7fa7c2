#include "kpCstPDFDoc.h"

void TkpCustomPDFDocument::SetNeedAppearances(TkpNeedAppearances Mode) {
    if (Mode != naTrue && Mode != naFalse)
        return;
    TkpPDFDictObject* form = AsType<TkpPDFDictObject>(FStore->Resolve(FCatalog->AcroForm.get()));
    if (form)
        form->SetBoolean("/NeedAppearances", Mode == naTrue);
}
