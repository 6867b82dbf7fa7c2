/*
 * Tests the form-field side of the PDF document classes: toggling /NeedAppearances, building field
 * records (type, options, unique names, font info, text-string conversion), reading the catalog's
 * AcroForm into records, and importing fields when pages are appended from another document. Small
 * helpers build dictionaries, field records and whole PDF texts. The merge tests load a base with
 * LoadPdfText and feed further inputs through AppendPages. They then read back both the record
 * list from Fields() and the /T titles listed by the form's /Fields array. Merge behaviour depends
 * on SetMergeOptions and OnRenameField being set before pages are appended.
 */
#include "kpCstPDFDoc.h"
#include "kpDocumentTestHelpers.h"
#include "kpFlate.h"
#include "kpPDFDoc.h"
#include "kpPDFFormAppearances.h"

#include <gtest/gtest.h>

namespace {

// The form dictionary the catalog record points at, whether held directly or through a stored object.
TkpPDFDictObject* FormOf(TkpCustomPDFDocument& Doc) {
    // Resolve lets callers ignore whether AcroForm is a direct dictionary or a reference; callers
    // still check the result for null, since a document may have no form at all.
    return AsType<TkpPDFDictObject>(Doc.Store().Resolve(Doc.Catalog().AcroForm.get()));
}

// Gives Doc a form: an indirect object in the store (Indirect) or a dictionary held by the catalog record.
TkpPDFDictObject* AddForm(TkpCustomPDFDocument& Doc, bool Indirect) {
    // Every form starts with an empty /Fields array, so the dictionary holds one entry before a
    // test adds /NeedAppearances; the Count() of 2 checked later depends on that.
    auto form = std::make_unique<TkpPDFDictObject>();
    form->AddObject("/Fields", std::make_unique<TkpPDFArrayObject>());
    if (!Indirect) {
        Doc.Catalog().AcroForm = std::move(form);
    } else {
        // The indirect variant stores the dictionary as object 7, generation 0, and points the
        // catalog at it with a matching reference, so FormOf reaches the same dictionary through
        // the store.
        Doc.Store().Add(
            std::make_unique<TkpPDFIndirectObject>(Doc.DocumentID(), std::move(form), 0, 7, true));
        Doc.Catalog().AcroForm = std::make_unique<TkpPDFIndirectReference>(Doc.DocumentID(), 0, 7);
    }
    // Returning through FormOf gives the live dictionary in both modes, so tests can edit the form
    // without knowing how it is held.
    return FormOf(Doc);
}

} // namespace

// Each case runs against both a direct and an indirect form, so SetNeedAppearances must reach the
// dictionary through the store as well as directly.
TEST(SetNeedAppearances, SetsOrAddsTheEntryByMode) {
    struct Case {
        TkpNeedAppearances Mode;
        int Before; // -1 absent, 0 false, 1 true
        int After;
    };
    // The last case passes a value outside the named modes; the test expects it to leave a present
    // false untouched, as naUnchanged would.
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
            // A negative Before leaves the key out entirely, which exercises the add-when-absent
            // path.
            if (c.Before >= 0)
                form->SetBoolean("/NeedAppearances", c.Before == 1);
            doc.SetNeedAppearances(c.Mode);
            auto* value = AsType<TkpPDFBooleanObject>(form->GetValue("/NeedAppearances"));
            // naUnchanged on an absent entry must not create one, so the check is that the key has
            // no index rather than that its value is null.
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

// With no AcroForm the setter must neither create a form in the catalog nor add an object to the
// store, whichever mode is asked.
TEST(SetNeedAppearances, DocumentWithoutFormStaysWithout) {
    TkpPDFDocument doc;
    doc.SetNeedAppearances(naFalse);
    doc.SetNeedAppearances(naTrue);
    EXPECT_EQ(doc.Catalog().AcroForm, nullptr);
    EXPECT_EQ(doc.Store().Count(), 0);
}

namespace {

// Wraps Text in parentheses, the PDF literal-string syntax; Text is not escaped, so callers pass
// only plain words.
std::unique_ptr<TkpPDFStringObject> Literal(const std::string& Text) {
    return std::make_unique<TkpPDFStringObject>("(" + Text + ")");
}

// Takes the vector by value so its unique pointers can be moved into the array one by one.
std::unique_ptr<TkpPDFArrayObject> Array(std::vector<TkpPDFObjectPtr> Items) {
    auto array = std::make_unique<TkpPDFArrayObject>();
    for (TkpPDFObjectPtr& item : Items)
        array->Add(std::move(item));
    return array;
}

// A bare record with only a name and a type, enough for the option, naming and rename tests.
std::unique_ptr<TkpAcroFormField> Record(const std::string& Name, TkpFieldType Type = ftText) {
    auto field = std::make_unique<TkpAcroFormField>();
    field->Name = Name;
    field->FieldType = Type;
    return field;
}

// A field dictionary whose normal appearances are the states States.
std::unique_ptr<TkpPDFDictObject> ButtonWithStates(const std::vector<std::string>& States) {
    // The state objects are nulls because these tests depend only on the keys under /AP /N.
    auto normal = std::make_unique<TkpPDFDictObject>();
    for (const std::string& state : States)
        normal->AddObject(state, std::make_unique<TkpPDFNullObject>());
    auto ap = std::make_unique<TkpPDFDictObject>();
    ap->AddObject("/N", std::move(normal));
    auto dict = std::make_unique<TkpPDFDictObject>();
    dict->AddObject("/AP", std::move(ap));
    return dict;
}

} // namespace

// The flags matter only for /Btn: push button wins when it is set together with radio, /Tx ignores
// the radio flag, and an unrecognised type falls back to ftChoice.
TEST(FormFields, FieldTypeOfFollowsTypeAndButtonFlags) {
    struct Case {
        const char* FT;
        int32_t Flags;
        TkpFieldType Expected;
    };
    const Case cases[] = {
        {"/Btn", 0, ftCheckBox},
        {"/Btn", ffRadio, ftRadioButton},
        {"/Btn", ffPushButton, ftPushButton},
        {"/Btn", ffPushButton | ffRadio, ftPushButton},
        {"/Tx", ffRadio, ftText},
        {"/Sig", 0, ftSignature},
        {"/Ch", 0, ftChoice},
        {"/Unknown", 0, ftChoice},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TkpCustomPDFDocument::FieldTypeOf(c.FT, c.Flags), c.Expected) << c.FT << " " << c.Flags;
}

// The /Opt array is reached through an indirect reference to object 9, so ReadFieldOptions must
// resolve it via the document's store.
TEST(FormFields, ChoiceOptionsComeFromOptStringsAndPairs) {
    TkpPDFDocument doc;
    std::vector<TkpPDFObjectPtr> items;
    items.push_back(Literal("Red"));
    items.push_back(std::make_unique<TkpPDFStringObject>("<FEFF00C9>", true)); // "É" as UTF-16
    std::vector<TkpPDFObjectPtr> pair;
    pair.push_back(Literal("g"));
    pair.push_back(Literal("Green"));
    pair.push_back(Literal("third"));
    items.push_back(Array(std::move(pair)));
    items.push_back(std::make_unique<TkpPDFIntegerObject>(5)); // skipped
    auto opt = Array(std::move(items));
    doc.Store().Add(std::make_unique<TkpPDFIndirectObject>(doc.DocumentID(), std::move(opt), 0, 9));
    TkpPDFDictObject dict;
    dict.AddObject("/Opt", std::make_unique<TkpPDFIndirectReference>(doc.DocumentID(), 0, 9));

    auto field = Record("list", ftChoice);
    // The starting "old" entry is expected to be gone afterwards, so options read from /Opt
    // replace the list rather than extend it.
    field->Options = {"old"};
    doc.ReadFieldOptions(*field, dict);
    // The hex string is read as UTF-16 and given back as UTF-8, and the integer item adds nothing.
    EXPECT_EQ(field->Options, (std::vector<std::string>{"Red", "\xC3\x89", "g", "third"}));

    // Without /Opt the options stay.
    TkpPDFDictObject none;
    doc.ReadFieldOptions(*field, none);
    EXPECT_EQ(field->Options.size(), 4u);
}

// Only button records take options from the appearance states; text and push-button records end
// with none even though their dictionaries carry states.
TEST(FormFields, ButtonOptionsAreItsAppearanceStates) {
    struct Case {
        const char* What;
        TkpFieldType Type;
        int32_t Flags;
        std::vector<std::string> Before, States, After;
    };
    // State names lose their leading slash. A check box keeps an Off already present at the front
    // and appends the rest without a second Off. A radio group with the never-off flag drops Off,
    // while a check box with the same flag still keeps it.
    const Case cases[] = {
        {"check box", ftCheckBox, 0, {"Off"}, {"/Yes", "/Off"}, {"Off", "Yes"}},
        {"radio button", ftRadioButton, ffRadio, {}, {"/Off", "/A"}, {"Off", "A"}},
        {"radio button never off",
         ftRadioButton,
         ffRadio | ffNoToggleToOff,
         {},
         {"/Off", "/A", "/B"},
         {"A", "B"}},
        {"check box never off keeps Off", ftCheckBox, ffNoToggleToOff, {}, {"/Off"}, {"Off"}},
        {"text field", ftText, 0, {}, {"/Yes"}, {}},
        {"push button", ftPushButton, 0, {}, {"/Yes"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TkpPDFDocument doc;
        auto field = Record("f", c.Type);
        field->Flags = c.Flags;
        field->Options = c.Before;
        doc.ReadFieldOptions(*field, *ButtonWithStates(c.States));
        EXPECT_EQ(field->Options, c.After);
    }
}

TEST(FormFields, UniqueNamesCountUpFromTwoBehindASeparator) {
    TkpPDFDocument doc;
    // This first call runs with no records at all and still gets a suffix, so a name is never
    // handed back bare.
    EXPECT_EQ(doc.MakeUniqueFieldName("Total"), "Total_2");
    // "Text Box 1" must not turn into what reads as another field's name ("Text Box 12").
    for (const char* name : {"Total", "Total_2", "Total_3", "Total_5", "Other", "Text Box 1", "Text Box 12"})
        doc.AddField(Record(name));
    // Total, Total_2, Total_3 and Total_5 are taken, so counting from 2 stops at the first gap, 4.
    EXPECT_EQ(doc.MakeUniqueFieldName("Total"), "Total_4");
    EXPECT_EQ(doc.MakeUniqueFieldName("Other"), "Other_2");
    // A name that already ends in _2 is not parsed as a counter; a fresh _2 is appended to it.
    EXPECT_EQ(doc.MakeUniqueFieldName("Total_2"), "Total_2_2");
    EXPECT_EQ(doc.MakeUniqueFieldName("Text Box 1"), "Text Box 1_2");
    ASSERT_NE(doc.Fields(), nullptr);
    // AddField kept every record, including names that differ only by suffix, giving seven.
    EXPECT_EQ(doc.Fields()->size(), 7u);
    // Reset drops the record list entirely, and uniqueness is then judged against no names.
    doc.Reset();
    EXPECT_EQ(doc.Fields(), nullptr);
    EXPECT_EQ(doc.MakeUniqueFieldName("Total"), "Total_2");
}

// MergeResourceDictionaries copies the source's resource subdictionaries into the destination in
// place, writing into a subdictionary even when the destination holds it through the store.
TEST(FormFields, ResourceDictionariesMerge) {
    TkpPDFDocument doc;
    // These references carry document 1 rather than doc's ID; later checks compare only their
    // object numbers.
    auto fontDict = [](std::initializer_list<std::pair<const char*, uint32_t>> Fonts) {
        auto dict = std::make_unique<TkpPDFDictObject>();
        for (const auto& [name, number] : Fonts)
            dict->AddObject(name, std::make_unique<TkpPDFIndirectReference>(1, 0, number));
        return dict;
    };
    auto procSet = [](std::initializer_list<const char*> Names) {
        auto array = std::make_unique<TkpPDFArrayObject>();
        for (const char* name : Names)
            array->Add(std::make_unique<TkpPDFNameObject>(name));
        return array;
    };
    TkpPDFDictObject source, dest;
    source.AddObject("/Font", fontDict({{"/Helv", 20}, {"/ZaDb", 21}}));
    source.AddObject("/XObject", fontDict({{"/Im1", 22}}));
    source.AddObject("/ProcSet", procSet({"/PDF", "/Text", "/ImageB"}));
    // Dest holds its fonts in an object of the store.
    doc.Store().Add(std::make_unique<TkpPDFIndirectObject>(doc.DocumentID(),
                                                           fontDict({{"/Helv", 10}, {"/Cour", 11}}), 0, 5));
    dest.AddObject("/Font", std::make_unique<TkpPDFIndirectReference>(doc.DocumentID(), 0, 5));
    dest.AddObject("/ProcSet", procSet({"/Old1", "/Old2"}));

    // The merge works in place and hands back the destination pointer.
    EXPECT_EQ(doc.MergeResourceDictionaries(&source, &dest), &dest);
    // The destination's /Font is still the reference to object 5, so the source fonts went into
    // that stored dictionary; the expected text lists dest's keys first, then the new /ZaDb.
    EXPECT_EQ(doc.ObjectToText(doc.Store().Find(dest.GetValue("/Font"))->Value.get(), 1),
              "<<\r\n/Helv null\r\n/Cour null\r\n/ZaDb null\r\n>>");
    auto* fonts = AsType<TkpPDFDictObject>(doc.Store().Resolve(dest.GetValue("/Font")));
    EXPECT_EQ(AsType<TkpPDFIndirectReference>(fonts->GetValue("/Helv"))->ObjectNumber, 20u); // Source's wins
    EXPECT_EQ(AsType<TkpPDFIndirectReference>(fonts->GetValue("/Cour"))->ObjectNumber, 11u);
    EXPECT_EQ(doc.ObjectToText(dest.GetValue("/ProcSet"), 1), "[ /PDF /Text ]");
    ASSERT_NE(dest.GetValue("/XObject"), nullptr);
    EXPECT_NE(dest.GetValue("/XObject"), source.GetValue("/XObject")); // a copy
    // Font, ProcSet and the copied XObject make three entries, with no key doubled.
    EXPECT_EQ(dest.Count(), 3);
    // A null source leaves the destination as it was and still returns it.
    EXPECT_EQ(doc.MergeResourceDictionaries(nullptr, &dest), &dest);
}

// FontInfoOf reads a font name, size and colour from the default-appearance text, then looks the
// name up in the fonts dictionary through the store to fill in face, bold and italic.
TEST(FormFields, FontInfoComesFromTheAppearanceTextAndTheFonts) {
    TkpPDFDocument doc;
    auto helv = std::make_unique<TkpPDFDictObject>();
    // The subset prefix is expected to be stripped from the face, while the -BoldOblique suffix
    // stays in it and also drives the bold and italic checks below.
    helv->AddName("/BaseFont", "/ABCDEF+Helvetica-BoldOblique");
    doc.Store().Add(std::make_unique<TkpPDFIndirectObject>(doc.DocumentID(), std::move(helv), 0, 8));
    TkpPDFDictObject fonts;
    fonts.AddObject("/Helv", std::make_unique<TkpPDFIndirectReference>(doc.DocumentID(), 0, 8));

    struct Case {
        const char* DA;
        const char* FontName; // "" : no font description
        const char* Face;
        double Size;
        uint32_t Color;
    };
    // Worked colours: 0.5 g gives 0.5 × 255 = 127.5, expected as 0x80 in each channel, so
    // 0x808080; 1 0 0 rg gives 0xFF0000; 0 0 0 1 k gives black. /Cour is not in the fonts
    // dictionary, so its face is just the name without the slash. A size before the name, or no Tf
    // at all, yields no font description.
    const Case cases[] = {
        {"/Helv 12 Tf 0 g", "/Helv", "Helvetica-BoldOblique", 12, 0x000000},
        {"0.5 g /Helv 0 Tf", "/Helv", "Helvetica-BoldOblique", 0, 0x808080},
        {"/Cour 9.5 Tf 1 0 0 rg", "/Cour", "Cour", 9.5, 0xFF0000},
        {"/Helv 10 Tf 0 0 0 1 k", "/Helv", "Helvetica-BoldOblique", 10, 0x000000},
        {"0 g", "", "", 0, 0},
        {"12 Tf /Helv", "", "", 0, 0},
        {"", "", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.DA);
        std::unique_ptr<TkpFontInfo> info = FontInfoOf(c.DA, &fonts, &doc.Store());
        // The raw appearance text is kept verbatim in every case, even when no font is found.
        EXPECT_EQ(info->DefaultAppearance, c.DA);
        EXPECT_EQ(info->FontName, c.FontName);
        if (std::string(c.FontName).empty()) {
            EXPECT_EQ(info->Font, nullptr);
            continue;
        }
        ASSERT_NE(info->Font, nullptr);
        EXPECT_EQ(info->Font->Face, c.Face);
        EXPECT_EQ(info->Font->Size, c.Size);
        EXPECT_EQ(info->Font->Color, c.Color);
        // Only a font found in the dictionary gives bold and italic from its base-font name, and a
        // font object.
        const bool known = std::string(c.FontName) == "/Helv";
        EXPECT_EQ(info->Font->Bold, known);
        EXPECT_EQ(info->Font->Italic, known);
        EXPECT_EQ(info->FontObject != nullptr, known);
        // Copy must duplicate both the font description and the font object, so the copy's
        // pointers differ while their contents match.
        std::unique_ptr<TkpFontInfo> copy = info->Copy();
        EXPECT_EQ(copy->FontName, info->FontName);
        EXPECT_EQ(copy->Font->Face, info->Font->Face);
        EXPECT_NE(copy->Font.get(), info->Font.get());
        if (known) {
            EXPECT_NE(copy->FontObject.get(), info->FontObject.get());
        }
    }
}

// Reading: a plain literal passes through, a non-ASCII byte in a literal becomes its two-byte
// UTF-8 form, and both a hex string and a literal that start with the FE FF mark are read as
// UTF-16. Writing goes the other way: ASCII stays a plain literal, and anything else becomes a
// literal with the mark followed by UTF-16 code units.
TEST(FormFields, TextStringsConvertToAndFromUtf8) {
    EXPECT_EQ(TextOfString(TkpPDFStringObject("(Total)")), "Total");
    EXPECT_EQ(TextOfString(TkpPDFStringObject("(Caf\xE9)")), "Caf\xC3\xA9");
    EXPECT_EQ(TextOfString(TkpPDFStringObject("<FEFF004E00E9>", true)), "N\xC3\xA9");
    // The length is given because the bytes contain a zero, which would otherwise end the C
    // string.
    EXPECT_EQ(TextOfString(TkpPDFStringObject(std::string("(\xFE\xFF\x00T)", 6))), "T");
    EXPECT_EQ(TextStringOf("Total2")->Value, "(Total2)");
    EXPECT_EQ(TextStringOf("a(b)")->Value, "(a(b))"); // escaped when printed
    // Explicit length again, since the expected UTF-16 bytes contain zeros.
    EXPECT_EQ(TextStringOf("N\xC3\xA9")->Value, std::string("(\xFE\xFF\x00N\x00\xE9)", 8));
}

// Reading

TEST(ReadAcroForm, RecordsForFieldsWithTheirOwnType) {
    // The check box's states a, b, Off and Yes all point at the same empty stream, object 14.
    // Layout: catalog 1, pages 2, page 3, form 4 listing fields 5, 7, 10, 11 and 12; 13 and 15 are
    // fonts and 16 is a stream holding the choice value.
    const std::string states = "/AP << /N << /a 14 0 R /b 14 0 R /Off 14 0 R /Yes 14 0 R >> >>";
    TkpPDFDocument doc;
    LoadPdfText(
        doc,
        PdfText(
            {"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /MediaBox [0 0 612 792] /Annots [6 0 R 8 0 R 9 0 R 10 0 R 11 0 R] >>",
             "<< /Fields [5 0 R 7 0 R 10 0 R 11 0 R 12 0 R] /DA (/Helv 10 Tf 0 g) "
             "/DR << /Font << /Helv 13 0 R >> >> >>",
             // 5: a name without a type of its own; 6: its text field, which is its own widget
             "<< /T (person) /Kids [6 0 R] >>",
             "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Parent 5 0 R /V (Ann) /DV /Nobody "
             "/Ff 4097 /MaxLen 20 /Q 1 /F 4 /Rect [0 0 9 9] >>",
             // 7: radio group named in UTF-16, never off; 8 and 9 its widgets
             "<< /FT /Btn /Ff 49152 /T <FEFF00C9> /Kids [8 0 R 9 0 R] /V /b >>",
             "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /AP << /N << /a 14 0 R /Off 14 0 R >> >> /F 4 "
             "/Rect [0 0 9 9] >>",
             "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /AP << /N << /b 14 0 R /Off 14 0 R >> >> /F 6 "
             "/Rect [0 0 9 9] >>",
             "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /DA (/Cour 8 Tf) "
             "/DR << /Font << /Cour 15 0 R >> >> /Rect [0 0 9 9] " +
                 states + " >>",
             "<< /Type /Annot /Subtype /Widget /FT /Ch /T (colour) /Opt [(Red) [(g) (Green)]] /V 16 0 R "
             "/Rect [0 0 9 9] >>",
             "<< /FT /Sig /T (sig) /Kids [12 0 R] >>",
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "<< /Length 0 >>\nstream\n\nendstream",
             "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
             "<< /Length 4 >>\nstream\nBlue\nendstream"},
            "/Root 1 0 R"));
    // Only fields with a type get records: object 5 has none, so it only supplies the prefix of
    // its kid's full name.
    const TkpAcroFormFields* fields = doc.Fields();
    ASSERT_NE(fields, nullptr);
    std::vector<std::string> names;
    for (const auto& field : *fields)
        names.push_back(field->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"person.name", "\xC3\x89", "agree", "colour", "sig"}));

    // Flags 4097 is expected to set both ReadOnly and Multiline; the field has no /DA or /DR of
    // its own, so its font info comes from the form.
    const TkpAcroFormField& text = *(*fields)[0];
    EXPECT_EQ(text.FieldType, ftText);
    // FieldObject is the widget, object 6, not its untyped parent.
    EXPECT_EQ(text.FieldObject->ObjectNumber, 6u);
    EXPECT_EQ(text.Store, &doc.Store());
    EXPECT_EQ(text.Value, "Ann");
    // /DV is a name here rather than a string, and still gives the text without its slash.
    EXPECT_EQ(text.DefaultValue, "Nobody");
    EXPECT_TRUE(text.ReadOnly);
    EXPECT_TRUE(text.Multiline);
    EXPECT_EQ(text.Flags, 4097);
    EXPECT_EQ(text.MaxLen, 20);
    EXPECT_EQ(text.Quadding, 1);
    EXPECT_EQ(text.AnnotationFlags, 4);
    ASSERT_NE(text.FontInfo, nullptr);
    EXPECT_EQ(text.FontInfo->FontName, "/Helv"); // the form's appearance and fonts, inherited
    EXPECT_EQ(text.FontInfo->Font->Face, "Helvetica");

    const TkpAcroFormField& radio = *(*fields)[1];
    EXPECT_EQ(radio.FieldType, ftRadioButton);
    // The options join the /AP /N states of both widgets; Off is dropped because the group's flags
    // include never-off.
    EXPECT_EQ(radio.Options, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(radio.Value, "b");
    EXPECT_EQ(radio.AnnotationFlags, 6); // from its widgets, the last one read
    EXPECT_FALSE(radio.ReadOnly);

    const TkpAcroFormField& check = *(*fields)[2];
    EXPECT_EQ(check.FieldType, ftCheckBox);
    // Off stands first and the widget's own states follow in their dictionary order, without a
    // second Off.
    EXPECT_EQ(check.Options, (std::vector<std::string>{"Off", "a", "b", "Yes"}));
    // The widget's own /DA and /DR override the form's, giving Courier at size 8.
    EXPECT_EQ(check.FontInfo->FontName, "/Cour");
    EXPECT_EQ(check.FontInfo->Font->Face, "Courier");
    EXPECT_EQ(check.FontInfo->Font->Size, 8);

    const TkpAcroFormField& choice = *(*fields)[3];
    EXPECT_EQ(choice.FieldType, ftChoice);
    // Only the first entry of the [(g) (Green)] pair is kept.
    EXPECT_EQ(choice.Options, (std::vector<std::string>{"Red", "g"}));
    // /V is a reference to a stream, so the value is that stream's text.
    EXPECT_EQ(choice.Value, "Blue");

    EXPECT_EQ((*fields)[4]->FieldType, ftSignature);

    // The form object is kept, marked used, so that the catalog's reference is written.
    TkpPDFIndirectObject* form = doc.Store().Find(doc.Catalog().AcroForm.get());
    ASSERT_NE(form, nullptr);
    EXPECT_GT(form->UseCount, 0u);
}

TEST(ReadAcroForm, DirectFormBecomesAnObjectOfItsOwn) {
    TkpPDFDocument doc;
    LoadPdfText(doc,
                PdfText({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DA (/Helv 0 Tf) >> >>",
                         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
                         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /Rect [0 0 9 9] >>"},
                        "/Root 1 0 R"));
    // The catalog held its form directly; after loading, it must hold a reference carrying the
    // document's own ID, pointing at a stored object.
    const auto* ref = AsType<TkpPDFIndirectReference>(doc.Catalog().AcroForm.get());
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->DocumentID, doc.DocumentID());
    EXPECT_EQ(ref->ObjectNumber, 6u); // after the last listed object
    TkpPDFIndirectObject* form = doc.Store().Find(ref);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->UseCount, 2u);
    EXPECT_NE(DictOf(form)->GetValue("/DA"), nullptr);
    ASSERT_NE(doc.Fields(), nullptr);
    ASSERT_EQ(doc.Fields()->size(), 1u);
    // The field still gets its font info from the form's /DA after the move into the store.
    EXPECT_EQ((*doc.Fields())[0]->FontInfo->FontName, "/Helv");
}

TEST(ReadAcroForm, SharedAndLoopingKidsAreReadOnce) {
    // Each level names the next one twice: walked naively, 2^20 visits.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /MediaBox [0 0 612 792] >>"};
    // Level i is object i+4 and names object i+5 twice, so the chain runs from object 4 to 23, and
    // object 24 is the only typed field.
    for (int level = 0; level < 20; ++level) {
        const std::string next = std::to_string(level + 5) + " 0 R";
        objects.push_back("<< /T (l" + std::to_string(level) + ") /Kids [" + next + " " + next + "] >>");
    }
    objects.push_back("<< /FT /Tx /T (leaf) /Kids [4 0 R] >>"); // and back to the top
    TkpPDFDocument doc;
    LoadPdfText(doc, PdfText(objects, "/Root 1 0 R"));
    ASSERT_NE(doc.Fields(), nullptr);
    // A single record shows that repeated and circular kids were each visited once.
    ASSERT_EQ(doc.Fields()->size(), 1u);
    // Only the start of the name is checked, since the full path runs through twenty levels and
    // the leaf.
    EXPECT_EQ((*doc.Fields())[0]->Name.substr(0, 12), "l0.l1.l2.l3.");
}

// /Fields is a name, not an array, so no records are made, but the form object itself must stay in
// the store.
TEST(ReadAcroForm, FormWithoutFieldsArrayHasNoRecords) {
    TkpPDFDocument doc;
    LoadPdfText(doc, PdfText({"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /MediaBox [0 0 612 792] >>", "<< /Fields /potato >>"},
                             "/Root 1 0 R"));
    EXPECT_EQ(doc.Fields(), nullptr);
    EXPECT_NE(doc.Store().Find(doc.Catalog().AcroForm.get()), nullptr);
}

// Merging

namespace {

// Pages tree shared by the one-page inputs; object 3 is the page in each.
const char* const OnePage = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";

// A one-page document whose page carries a text field named Name, in a form with resources and /DA.
std::string TextFieldPdf(const std::string& Name, const std::string& FormExtra = "/NeedAppearances false") {
    return PdfText(
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>", OnePage,
         "<< /Type /Page /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
         "<< /Fields [5 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 6 0 R >> >> " + FormExtra + " >>",
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + Name +
             ") /V (1) /Rect [0 0 9 9] /AP << /N 7 0 R >> >>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "<< /Length 0 >>\nstream\n\nendstream"},
        "/Root 1 0 R");
}

// A one-page document with no form and no annotations, used as a base with no form to merge into.
const std::string PlainPdf =
    PdfText({"<< /Type /Catalog /Pages 2 0 R >>", OnePage, "<< /Type /Page /MediaBox [0 0 612 792] >>"},
            "/Root 1 0 R");

// Appends every page of the PDF text Pdf to Target, as a merge does with a further input.
void Append(TkpCustomPDFDocument& Target, const std::string& Pdf) {
    // The source is destroyed on return, so Target must hold its own copies of whatever it takes
    // from it.
    TkpPDFDocument source;
    LoadPdfText(source, Pdf);
    // The range "1-N" selects every page of the input.
    Target.AppendPages(source, "1-" + std::to_string(source.PageCount()));
}

// Empty when the document has no record list at all.
std::vector<std::string> RecordNames(const TkpCustomPDFDocument& Doc) {
    std::vector<std::string> names;
    if (Doc.Fields())
        for (const auto& field : *Doc.Fields())
            names.push_back(field->Name);
    return names;
}

// The /T texts of the fields the form's /Fields lists, in order.
std::vector<std::string> FormFieldTitles(TkpCustomPDFDocument& Doc) {
    std::vector<std::string> titles;
    // Both the /Fields array and each item in it may be references, so each is resolved through
    // the store before /T is read.
    const auto* fields = AsType<TkpPDFArrayObject>(Doc.Store().Resolve(FormOf(Doc)->GetValue("/Fields")));
    for (const TkpPDFObjectPtr& item : fields->Items) {
        const auto* dict = AsType<TkpPDFDictObject>(Doc.Store().Resolve(item.get()));
        const auto* t = dict ? AsType<TkpPDFStringObject>(dict->GetValue("/T")) : nullptr;
        // Items that are not dictionaries or lack a string /T show as "?", so a broken listing
        // still gives a vector to compare.
        titles.push_back(t ? TextOfString(*t) : "?");
    }
    return titles;
}

} // namespace

// Without moRenameLikeNameFields the three Totals stay as they are; with it the second and third
// become _2 and _3, both in the records and in the /T of the listed fields.
TEST(ImportFormFields, LikeNamedFieldsAreRenamedWhenAsked) {
    struct Case {
        const char* What;
        bool Rename;
        std::vector<std::string> Names;
    };
    const Case cases[] = {
        {"renamed", true, {"Total", "Total_2", "Total_3", "Other"}},
        {"kept", false, {"Total", "Total", "Total", "Other"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TkpPDFDocument doc;
        doc.SetMergeOptions({moIncludeFormFields});
        if (c.Rename)
            doc.SetMergeOptions({moIncludeFormFields, moRenameLikeNameFields});
        LoadPdfText(doc, TextFieldPdf("Total"));
        Append(doc, TextFieldPdf("Total"));
        Append(doc, TextFieldPdf("Total"));
        Append(doc, TextFieldPdf("Other"));
        EXPECT_EQ(RecordNames(doc), c.Names);
        EXPECT_EQ(FormFieldTitles(doc), c.Names); // every field listed, /T rewritten where renamed
        EXPECT_EQ(doc.PageCount(), 4);
    }
}

// With a handler set, its answer takes the place of the automatic suffix, and it is called only
// for a real clash.
TEST(ImportFormFields, RenameHandlerDecidesOncePerClash) {
    struct Call {
        std::string Old;
        int32_t Page;
    };
    for (bool rename : {false, true}) {
        SCOPED_TRACE(rename);
        TkpPDFDocument doc;
        doc.SetMergeOptions({moIncludeFormFields, moRenameLikeNameFields});
        std::vector<Call> calls;
        // On entry the handler must see the document itself, an empty proposed name and Rename
        // false.
        doc.OnRenameField = [&](TkpCustomPDFDocument& Sender, const std::string& OldFieldName,
                                std::string& NewFieldName, int32_t PageNumber, bool& Rename) {
            EXPECT_EQ(&Sender, &doc);
            EXPECT_TRUE(NewFieldName.empty());
            EXPECT_FALSE(Rename);
            calls.push_back({OldFieldName, PageNumber});
            NewFieldName = "Sum \xC3\xA9"; // not ASCII
            Rename = rename;
        };
        LoadPdfText(doc, TextFieldPdf("Total"));
        Append(doc, TextFieldPdf("Other"));
        Append(doc, TextFieldPdf("Total"));
        // Other causes no clash, so only the third input calls the handler; page 3 is that input's
        // first page in the merged document.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Old, "Total");
        EXPECT_EQ(calls[0].Page, 3);
        // When the handler leaves Rename false, the clashing name is kept even though the options
        // ask for renaming; when true, its new name is used as given.
        const std::string third = rename ? "Sum \xC3\xA9" : "Total";
        EXPECT_EQ(RecordNames(doc), (std::vector<std::string>{"Total", "Other", third}));
        // The non-ASCII new name must survive being written as /T and read back through
        // TextOfString.
        EXPECT_EQ(FormFieldTitles(doc), (std::vector<std::string>{"Total", "Other", third}));
    }
}

// With no form of its own, the base takes the input's form as a stored object under its own
// document ID. /DA, /NeedAppearances and /CO carry over, /Fields holds just the imported field,
// and the font named in /DR is copied into the store.
TEST(ImportFormFields, BaseWithoutFormTakesTheInputsForm) {
    TkpPDFDocument doc;
    LoadPdfText(doc, PlainPdf);
    Append(doc, TextFieldPdf("Total", "/NeedAppearances false /CO [5 0 R]"));
    TkpPDFDictObject* form = FormOf(doc);
    ASSERT_NE(form, nullptr);
    TkpPDFIndirectObject* formObject = doc.Store().Find(doc.Catalog().AcroForm.get());
    ASSERT_NE(formObject, nullptr);
    EXPECT_EQ(formObject->DocumentID, doc.DocumentID());
    EXPECT_GT(formObject->UseCount, 0u);
    EXPECT_EQ(AsType<TkpPDFStringObject>(form->GetValue("/DA"))->Value, "(/Helv 0 Tf 0 g)");
    EXPECT_FALSE(AsType<TkpPDFBooleanObject>(form->GetValue("/NeedAppearances"))->Value);
    EXPECT_EQ(FormFieldTitles(doc), std::vector<std::string>{"Total"});
    EXPECT_EQ(AsType<TkpPDFArrayObject>(form->GetValue("/CO"))->Count(), 1);
    // The font the resources name came along.
    const auto* fonts = AsType<TkpPDFDictObject>(
        doc.Store().Resolve(AsType<TkpPDFDictObject>(form->GetValue("/DR"))->GetValue("/Font")));
    EXPECT_NE(doc.Store().Find(fonts->GetValue("/Helv")), nullptr);
}

TEST(ImportFormFields, FormIsMadeEvenForAPageWithoutFields) {
    // Page 1 of the input carries no field, page 2 does: the form comes with page 1.
    const std::string input = PdfText(
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>",
         "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", "<< /Type /Page /MediaBox [0 0 612 792] >>",
         "<< /Type /Page /MediaBox [0 0 612 792] /Annots [6 0 R] >>",
         "<< /Fields [6 0 R] /DA (/Helv 0 Tf 0 g) /NeedAppearances true >>",
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (late) /Rect [0 0 9 9] >>"},
        "/Root 1 0 R");
    TkpPDFDocument doc;
    LoadPdfText(doc, PlainPdf);
    TkpPDFDocument source;
    LoadPdfText(source, input);
    // Only page 1 is appended: the form arrives with its /DA, but its /Fields stays empty because
    // that page has no widget.
    doc.AppendPages(source, "1-1");
    ASSERT_NE(FormOf(doc), nullptr);
    EXPECT_EQ(FormFieldTitles(doc), std::vector<std::string>{});
    EXPECT_NE(FormOf(doc)->GetValue("/DA"), nullptr);
    // Appending page 2 later adds its field to the form made earlier.
    doc.AppendPages(source, "2-2");
    EXPECT_EQ(FormFieldTitles(doc), std::vector<std::string>{"late"});
}

TEST(ImportFormFields, BaseFormGetsTheInputsResourcesUnderNamesOfTheirOwn) {
    // The base's /Helv is Courier; the input's /Helv is Helvetica, and its field takes /DA from its form.
    TkpPDFDocument doc;
    LoadPdfText(
        doc, PdfText({"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>", OnePage,
                      "<< /Type /Page /MediaBox [0 0 612 792] >>",
                      "<< /Fields [] /DA (/Cour 9 Tf 0 g) /DR << /Font << /Cour 5 0 R /Helv 5 0 R >> >> >>",
                      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
                     "/Root 1 0 R"));
    TkpPDFDictObject* form = FormOf(doc);
    // Both /DR and its /Font may be references, so each level is resolved.
    const auto* fonts = AsType<TkpPDFDictObject>(doc.Store().Resolve(
        AsType<TkpPDFDictObject>(doc.Store().Resolve(form->GetValue("/DR")))->GetValue("/Font")));
    ASSERT_NE(fonts, nullptr);
    // A clone of the base's /Helv value is kept so later checks can tell whether the merge
    // overwrote it.
    const TkpPDFObjectPtr courier = fonts->GetValue("/Helv")->Clone();

    Append(doc, TextFieldPdf("Total"));
    Append(doc, TextFieldPdf("Other", "/Q 2")); // its /Helv is yet another object; its form centres text
    EXPECT_TRUE(SameValue(fonts->GetValue("/Helv"), courier.get())); // base fields keep their font
    EXPECT_TRUE(SameValue(fonts->GetValue("/Cour"), courier.get()));
    // Each input's /Helv clashes with the base's, so it is added under the next free suffix: _2
    // for the first input and _3 for the second.
    for (const char* name : {"/Helv_2", "/Helv_3"})
        EXPECT_NE(doc.Store().Find(fonts->GetValue(name)), nullptr) << name; // its object copied too
    // Each imported field had no /DA of its own; it is expected to carry its form's /DA, rewritten
    // to the renamed font.
    std::vector<std::string> das;
    for (const auto& field : *doc.Fields())
        if (const auto* da = AsType<TkpPDFStringObject>(DictOf(field->FieldObject)->GetValue("/DA")))
            das.push_back(da->Bytes());
    EXPECT_EQ(das, (std::vector<std::string>{"/Helv_2 0 Tf 0 g", "/Helv_3 0 Tf 0 g"}));
    // The alignment the second field took from its form is its own now.
    const auto* q = AsType<TkpPDFIntegerObject>(DictOf((*doc.Fields())[1]->FieldObject)->GetValue("/Q"));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->Value, 2);
    // The first input's form had no /Q, so none is added to its field.
    EXPECT_EQ(DictOf((*doc.Fields())[0]->FieldObject)->GetValue("/Q"), nullptr);
    EXPECT_EQ(FormFieldTitles(doc), (std::vector<std::string>{"Total", "Other"}));
}

// /NeedAppearances is set on the merged form only when an imported widget lacks a normal
// appearance; a dictionary of button states under /N counts as having one.
TEST(ImportFormFields, NeedAppearancesOnlyWhenAWidgetHasNothingToShow) {
    const std::string withAppearance = "/AP << /N 7 0 R >>";
    struct Case {
        const char* What;
        std::string Widget;    // appearance entries of the input's widget
        std::string FormExtra; // of the input's form
        bool Set;
        bool SetWithoutBaseForm; // a form made for a base without one takes the input's value
    };
    // For a base with a form, the input's own /NeedAppearances true is not taken over. For a base
    // without one, the new form takes the input's value, and is also set when a widget lacks /N.
    const Case cases[] = {
        {"appearance stream", withAppearance, "", false, false},
        // The base's fields would be drawn anew too, and lose the look they have.
        {"input asked for new appearances", withAppearance, "/NeedAppearances true", false, true},
        {"no /AP", "", "", true, true},
        {"/AP without /N", "/AP << /D 7 0 R >>", "", true, true},
        {"states of a button", "/AP << /N << /On 7 0 R /Off 7 0 R >> >>", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        for (bool baseHasForm : {true, false}) {
            SCOPED_TRACE(baseHasForm ? "base with a form" : "base without a form");
            TkpPDFDocument doc;
            LoadPdfText(doc, baseHasForm
                                 ? PdfText({"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>", OnePage,
                                            "<< /Type /Page /MediaBox [0 0 612 792] >>", "<< /Fields [] >>"},
                                           "/Root 1 0 R")
                                 : PlainPdf);
            // Object 6 is an empty dictionary and 7 an empty stream, the target of the /AP
            // references each case splices in.
            Append(doc, PdfText({"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>", OnePage,
                                 "<< /Type /Page /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
                                 "<< /Fields [5 0 R] " + c.FormExtra + " >>",
                                 "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /Rect [0 0 9 9] " +
                                     c.Widget + " >>",
                                 "<< >>", "<< /Length 0 >>\nstream\n\nendstream"},
                                "/Root 1 0 R"));
            const auto* value = AsType<TkpPDFBooleanObject>(FormOf(doc)->GetValue("/NeedAppearances"));
            // A missing entry and a false one both count as not set here.
            EXPECT_EQ(value && value->Value, baseHasForm ? c.Set : c.SetWithoutBaseForm);
        }
    }
}

TEST(ImportFormFields, GroupsComeThroughTheirTopLevelFieldOnce) {
    // A radio group with one widget on each of two pages, a check box with two widgets on page 1, and a
    // widget whose top-level field has no type.
    const std::string widget = "/Type /Annot /Subtype /Widget /Rect [0 0 9 9]";
    // Form 5 lists the radio group 6 (widget 7 on page 3, widget 8 on page 4), the check box 11
    // (widgets 9 and 10 on page 3) and the untyped field 13 (widget 12).
    const std::string input = PdfText(
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>",
         "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
         "<< /Type /Page /MediaBox [0 0 612 792] /Annots [7 0 R 9 0 R 10 0 R 12 0 R] >>",
         "<< /Type /Page /MediaBox [0 0 612 792] /Annots [8 0 R] >>", "<< /Fields [6 0 R 11 0 R 13 0 R] >>",
         "<< /FT /Btn /Ff 49152 /T (choice) /Kids [7 0 R 8 0 R] >>",
         "<< " + widget + " /Parent 6 0 R /AP << /N << /a 14 0 R /Off 14 0 R >> >> >>",
         "<< " + widget + " /Parent 6 0 R /AP << /N << /b 14 0 R /Off 14 0 R >> >> >>",
         "<< " + widget + " /Parent 11 0 R >>", "<< " + widget + " /Parent 11 0 R >>",
         "<< /FT /Btn /T (tick) /Kids [9 0 R 10 0 R] >>", "<< " + widget + " /Parent 13 0 R >>",
         "<< /T (untyped) /Kids [12 0 R] >>", "<< /Length 0 >>\nstream\n\nendstream"},
        "/Root 1 0 R");
    TkpPDFDocument doc;
    doc.SetMergeOptions({moIncludeFormFields, moRenameLikeNameFields});
    LoadPdfText(doc, PlainPdf);
    Append(doc, input);
    // The untyped field has no record, but stays in the form it was listed in.
    EXPECT_EQ(RecordNames(doc), (std::vector<std::string>{"choice", "tick"}));
    EXPECT_EQ(FormFieldTitles(doc), (std::vector<std::string>{"choice", "tick", "untyped"}));
    // The group's kids came with it, on both pages.
    for (int page : {2, 3}) {
        const auto* annots = AsType<TkpPDFArrayObject>(doc.PageDictionary(page)->GetValue("/Annots"));
        ASSERT_NE(annots, nullptr);
        for (const TkpPDFObjectPtr& annot : annots->Items)
            EXPECT_NE(doc.Store().Find(annot.get()), nullptr);
    }
    const TkpAcroFormField& group = *(*doc.Fields())[0];
    EXPECT_EQ(group.FieldType, ftRadioButton);
    // The group's options gather the states of both widgets, even though they sit on different
    // pages.
    EXPECT_EQ(group.Options, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(group.Store, &doc.Store());
}

TEST(ImportFormFields, FieldTreesAreImportedAndRenamedAtTheirTop) {
    // "person" only names its kid "person.name"; the radio group "r" has typed widgets of its own, as some
    // programs write them.
    const std::string widget = "/Type /Annot /Subtype /Widget /Rect [0 0 9 9]";
    const std::string input =
        PdfText({"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>", OnePage,
                 "<< /Type /Page /MediaBox [0 0 612 792] /Annots [6 0 R 8 0 R 9 0 R] >>",
                 "<< /Fields [5 0 R 7 0 R] /CO [6 0 R] >>", "<< /T (person) /Kids [6 0 R] >>",
                 "<< " + widget + " /FT /Tx /T (name) /Parent 5 0 R >>",
                 "<< /FT /Btn /Ff 32768 /T (r) /Kids [8 0 R 9 0 R] >>",
                 "<< " + widget + " /FT /Btn /Parent 7 0 R /AP << /N << /a 10 0 R >> >> >>",
                 "<< " + widget + " /FT /Btn /Parent 7 0 R /AP << /N << /b 10 0 R >> >> >>",
                 "<< /Length 0 >>\nstream\n\nendstream"},
                "/Root 1 0 R");
    TkpPDFDocument doc;
    doc.SetMergeOptions({moIncludeFormFields, moRenameLikeNameFields});
    std::vector<std::string> asked;
    LoadPdfText(doc, input);
    // Loading alone gives r three records: the group and each of its two widgets, which carry an
    // /FT of their own.
    EXPECT_EQ(RecordNames(doc), (std::vector<std::string>{"person.name", "r", "r", "r"}));
    Append(doc, input);
    // On append, the tops person and r clash and become person_2 and r_2; the kids' records
    // follow, so person.name becomes person_2.name.
    EXPECT_EQ(RecordNames(doc),
              (std::vector<std::string>{"person.name", "r", "r", "r", "person_2.name", "r_2", "r_2", "r_2"}));
    // Only the tops are listed and renamed; the kids keep their /T and follow their parent's name.
    EXPECT_EQ(FormFieldTitles(doc), (std::vector<std::string>{"person", "r", "person_2", "r_2"}));
    // Record 4 is person_2.name's widget and record 5 the imported group r_2; both keep the same
    // document ID, which differs from doc's.
    TkpPDFIndirectObject* kid = (*doc.Fields())[4]->FieldObject;
    EXPECT_EQ(kid->DocumentID, (*doc.Fields())[5]->FieldObject->DocumentID);
    EXPECT_NE(kid->DocumentID, doc.DocumentID());
    EXPECT_EQ(AsType<TkpPDFStringObject>(DictOf(kid)->GetValue("/T"))->Value, "(name)");
    // The input's /CO entry is added to the base's, giving two.
    EXPECT_EQ(AsType<TkpPDFArrayObject>(doc.Store().Resolve(FormOf(doc)->GetValue("/CO")))->Count(), 2);
    // With a handler, it is asked once per clash, with the name at the top.
    doc.OnRenameField = [&](TkpCustomPDFDocument&, const std::string& Old, std::string&, int32_t, bool&) {
        asked.push_back(Old);
    };
    Append(doc, input);
    EXPECT_EQ(asked, (std::vector<std::string>{"person", "r"}));
}

TEST(ImportFormFields, NothingComesFromAFormWithoutFields) {
    TkpPDFDocument doc;
    LoadPdfText(doc, PlainPdf);
    // An input form whose /Fields is empty brings no form and no records, even though its page
    // carries a widget.
    Append(doc, PdfText({"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>", OnePage,
                         "<< /Type /Page /MediaBox [0 0 612 792] /Annots [5 0 R] >>", "<< /Fields [] >>",
                         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (stray) /Rect [0 0 9 9] >>"},
                        "/Root 1 0 R"));
    EXPECT_EQ(doc.Catalog().AcroForm, nullptr);
    EXPECT_EQ(doc.Fields(), nullptr);
    // Without form fields in the options nothing is imported and the pages lose their annotations.
    TkpPDFDocument plain;
    // An empty option set leaves out form fields, so nothing of the form is imported and the
    // appended page has no /Annots.
    plain.SetMergeOptions({});
    LoadPdfText(plain, PlainPdf);
    Append(plain, TextFieldPdf("Total"));
    EXPECT_EQ(plain.Catalog().AcroForm, nullptr);
    EXPECT_EQ(plain.PageDictionary(2)->GetValue("/Annots"), nullptr);
}

TEST(FormFields, LargeStreamValuesStayAsStoredAndGiveNoText) {
    // Sixteen fields share one value of four megabytes (a few kilobytes compressed): the records do not hold
    // it decoded, and the stream stays as the file has it.
    const std::string compressed = TkpFlateFilter().Compress(std::string(4'000'000, 'A'), 2);
    // Catalog and page are placeholders until the field list is built; the fields are objects 4 to
    // 19 and the shared value stream is object 20.
    std::vector<std::string> objects{"", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", ""};
    std::string fields;
    for (int i = 0; i < 16; ++i) {
        fields += std::to_string(4 + i) + " 0 R ";
        objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(i) +
                          ") /V 20 0 R /Rect [0 0 9 9] >>");
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> >>";
    objects[2] = "<< /Type /Page /MediaBox [0 0 100 100] /Annots [" + fields + "] >>";
    // /Length is the compressed size, since the stream bytes in the file are the compressed ones.
    objects.push_back("<< /Length " + std::to_string(compressed.size()) + " /Filter /FlateDecode >>\nstream\n" +
                      compressed + "\nendstream");
    TkpPDFDocument doc;
    LoadPdfText(doc, PdfText(objects, "/Root 1 0 R"));
    ASSERT_NE(doc.Fields(), nullptr);
    ASSERT_EQ(doc.Fields()->size(), 16u);
    // A stream value this large is expected to give an empty text in every record, rather than a
    // decoded copy.
    for (const auto& field : *doc.Fields())
        EXPECT_EQ(field->Value, "");
    TkpPDFIndirectReference ref(doc.DocumentID(), 0, 20);
    const auto* value = AsType<TkpPDFStreamObject>(doc.Store().Find(&ref)->Value.get());
    ASSERT_NE(value, nullptr);
    // The stored stream still holds the compressed bytes, so loading did not replace it with
    // decoded data.
    EXPECT_EQ(value->Data->Bytes(), compressed);
}
