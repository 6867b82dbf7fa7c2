#include "kpCstPDFDoc.h"
#include "kpPDFDoc.h"

#include <gtest/gtest.h>

namespace {

// The form dictionary the catalog record points at, whether held directly or through a stored object.
TkpPDFDictObject* FormOf(TkpCustomPDFDocument& Doc) {
    return AsType<TkpPDFDictObject>(Doc.Store().Resolve(Doc.Catalog().AcroForm.get()));
}

// Gives Doc a form: an indirect object in the store (Indirect) or a dictionary held by the catalog record.
TkpPDFDictObject* AddForm(TkpCustomPDFDocument& Doc, bool Indirect) {
    auto form = std::make_unique<TkpPDFDictObject>();
    form->AddObject("/Fields", std::make_unique<TkpPDFArrayObject>());
    if (!Indirect) {
        Doc.Catalog().AcroForm = std::move(form);
    } else {
        Doc.Store().Add(
            std::make_unique<TkpPDFIndirectObject>(Doc.DocumentID(), std::move(form), 0, 7, true));
        Doc.Catalog().AcroForm = std::make_unique<TkpPDFIndirectReference>(Doc.DocumentID(), 0, 7);
    }
    return FormOf(Doc);
}

} // namespace

TEST(SetNeedAppearances, SetsOrAddsTheEntryByMode) {
    struct Case {
        TkpNeedAppearances Mode;
        int Before; // -1 absent, 0 false, 1 true
        int After;
    };
    const Case cases[] = {
        {naTrue, -1, 1},
        {naTrue, 0, 1},
        {naFalse, -1, 0},
        {naFalse, 1, 0},
        {naUnchanged, -1, -1},
        {naUnchanged, 1, 1},
        {static_cast<TkpNeedAppearances>(7), 0, 0},
    };
    for (bool indirect : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "mode " << int(c.Mode) << " before " << c.Before << " indirect " << indirect);
            TkpPDFDocument doc;
            TkpPDFDictObject* form = AddForm(doc, indirect);
            if (c.Before >= 0)
                form->SetBoolean("/NeedAppearances", c.Before == 1);
            doc.SetNeedAppearances(c.Mode);
            auto* value = AsType<TkpPDFBooleanObject>(form->GetValue("/NeedAppearances"));
            if (c.After < 0) {
                EXPECT_EQ(form->IndexOf("/NeedAppearances"), -1);
            } else {
                ASSERT_NE(value, nullptr);
                EXPECT_EQ(value->Value, c.After == 1);
                EXPECT_EQ(form->Count(), 2); // replaced in place, never doubled
            }
        }
    }
}

TEST(SetNeedAppearances, DocumentWithoutFormStaysWithout) {
    TkpPDFDocument doc;
    doc.SetNeedAppearances(naFalse);
    doc.SetNeedAppearances(naTrue);
    EXPECT_EQ(doc.Catalog().AcroForm, nullptr);
    EXPECT_EQ(doc.Store().Count(), 0);
}
