/*
 * Builds the document's field records from an AcroForm and brings in other documents' fields
 * during a merge. Reading walks /Fields and /Kids through the store, inheriting name, /DA and
 * fonts downward. Each record's /DA becomes font information, and each record index is filed under
 * the object number of its tree's top. Importing starts from a page's annotations, climbs each
 * widget to its top field and copies that tree once. It renames clashing names, extends /Fields
 * and /CO, and keeps the look through KeepImportedFieldsLook. The source must have been read
 * first, since importing uses its records and FieldsUnder. FFields, FFieldNames, FFieldObjects and
 * FFieldsOfTop are shared by both paths.
 */
#include "kpPDFFormFields.h"

#include "kpCodePage.h"
#include "kpCstPDFDoc.h"
#include "kpFilters.h"
#include "kpPDFFormAppearances.h"

#include <charconv>

namespace {

// The most of a stream value's decoded text a field record holds.
constexpr int64_t MaxFieldValueText = int64_t(1) << 16;

// Only white space is listed: the /DA tokenizer below splits on white space and on '/' by itself.
bool IsPDFWhiteSpace(char C) {
    return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\f' || C == '\0';
}

// from_chars rejects a leading '+', so it is skipped here. The whole token must be a number: "12"
// gives 12, while "12pt" and "" fail.
bool ToNumber(const std::string& Token, double& Value) {
    const char* first = Token.data();
    const char* last = first + Token.size();
    if (first != last && *first == '+')
        ++first;
    const auto [end, error] = std::from_chars(first, last, Value);
    return error == std::errc() && end == last;
}

uint32_t ColourByte(double Fraction) {
    // Negative values and NaN both fail this test and give 0.
    if (!(Fraction > 0))
        return 0;
    // Rounds to the nearest byte: 0.5 gives 127.5 + 0.5, truncated to 128.
    return Fraction >= 1 ? 255 : static_cast<uint32_t>(Fraction * 255 + 0.5);
}

// The face named by a font dictionary's /BaseFont, without the tag of a subset ("ABCDEF+").
std::string FaceOf(const TkpPDFDictObject* FontDict) {
    const auto* base = AsType<TkpPDFNameObject>(FontDict ? FontDict->GetValue("/BaseFont") : nullptr);
    if (!base)
        return std::string();
    std::string face = base->NameWithoutSlash();
    // The tag is six characters and a '+', so "ABCDEF+Arial" gives "Arial". A shorter name, or one
    // with no '+' at index 6, is kept whole.
    if (face.size() > 7 && face[6] == '+')
        face.erase(0, 7);
    return face;
}

// Field trees deeper than this are damaged or hostile; real ones have a few levels.
const char* const SFieldTreeTooDeep = "Form field tree nested too deeply";

std::string TextOfBytes(const std::string& Bytes) {
    // A leading FE FF byte pair marks UTF-16 text. Anything else is read as single-byte text.
    if (Bytes.size() >= 2 && static_cast<unsigned char>(Bytes[0]) == 0xFE &&
        static_cast<unsigned char>(Bytes[1]) == 0xFF)
        return WideToUtf8(UnicodeBytesToText(Bytes));
    return WideToUtf8(AnsiToWide(Bytes));
}

TkpObjectID KeyOf(const TkpPDFIndirectObject& Obj) {
    return ObjectKey(Obj.DocumentID, Obj.ObjectNumber, Obj.GenerationNumber);
}

} // namespace

std::string TextOfString(const TkpPDFStringObject& Str) {
    return TextOfBytes(Str.Bytes());
}

// ASCII text is written as it is, so "Name" becomes "(Name)". Other text goes through
// TextToUnicodeBytes. Either way the result is UTF-8 again when read back by TextOfString.
std::unique_ptr<TkpPDFStringObject> TextStringOf(const std::string& Text) {
    bool ascii = true;
    for (unsigned char c : Text)
        ascii = ascii && c < 0x80;
    std::string value(1, '(');
    value += ascii ? Text : TextToUnicodeBytes(Utf8ToWide(Text));
    value += ')';
    return std::make_unique<TkpPDFStringObject>(std::move(value));
}

// TkpFontInfo

std::unique_ptr<TkpFontInfo> TkpFontInfo::Copy() const {
    auto copy = std::make_unique<TkpFontInfo>();
    copy->FontName = FontName;
    // A deep copy: the font object is cloned and the description copied by value, so the copy does
    // not share them with this record.
    copy->FontObject = FontObject ? FontObject->Clone() : nullptr;
    if (Font)
        copy->Font = std::make_unique<TkpFontDescription>(*Font);
    copy->DefaultAppearance = DefaultAppearance;
    return copy;
}

// Non-operator tokens pile up as operands until one of Tf, g, rg or k consumes the latest of them;
// any operator clears the pile. "/Helv 12 Tf 0 g" sets the font /Helv at size 12 and the colour 0.
// A later operator overrides an earlier one of its kind. Unknown operators are kept as operands.
std::unique_ptr<TkpFontInfo> FontInfoOf(const std::string& DA, const TkpPDFDictObject* Fonts,
                                        const TkpPDFObjectStore* Store) {
    auto info = std::make_unique<TkpFontInfo>();
    info->DefaultAppearance = DA;
    // The operands seen since the last operator; "Tf" selects the font, "g", "rg" and "k" the colour.
    std::vector<std::string> operands;
    double size = 0;
    uint32_t colour = 0;
    size_t i = 0;
    while (i < DA.size()) {
        while (i < DA.size() && IsPDFWhiteSpace(DA[i]))
            ++i;
        const size_t start = i;
        // A '/' starts a token and also ends the one before it, so "/Helv/F1" gives two tokens.
        if (i < DA.size() && DA[i] == '/')
            ++i;
        while (i < DA.size() && !IsPDFWhiteSpace(DA[i]) && DA[i] != '/')
            ++i;
        // Only the end of the text gives an empty token, which ends the loop.
        if (i == start)
            break;
        std::string token = DA.substr(start, i - start);
        double n[4] = {};
        const size_t count = operands.size();
        auto numbers = [&](size_t Needed) {
            if (count < Needed)
                return false;
            for (size_t k = 0; k < Needed; ++k)
                if (!ToNumber(operands[count - Needed + k], n[k]))
                    return false;
            return true;
        };
        if (token == "Tf") {
            // Every token is non-empty, so front() is defined. The size operand must be numeric or
            // the Tf is ignored.
            if (count >= 2 && operands[count - 2].front() == '/' && ToNumber(operands[count - 1], n[0])) {
                info->FontName = operands[count - 2];
                size = n[0];
            }
        } else if (token == "g") {
            if (numbers(1))
                colour = ColourByte(n[0]) * 0x010101;
        } else if (token == "rg") {
            if (numbers(3))
                colour = ColourByte(n[0]) << 16 | ColourByte(n[1]) << 8 | ColourByte(n[2]);
        } else if (token == "k") {
            if (numbers(4))
                colour = ColourByte((1 - n[0]) * (1 - n[3])) << 16 |
                         ColourByte((1 - n[1]) * (1 - n[3])) << 8 | ColourByte((1 - n[2]) * (1 - n[3]));
        } else {
            operands.push_back(std::move(token));
            continue;
        }
        operands.clear();
    }
    // Without a Tf, the info carries only the /DA text: no font description and no font object.
    if (info->FontName.empty())
        return info;
    auto font = std::make_unique<TkpFontDescription>();
    TkpPDFObject* entry = Fonts ? Fonts->GetValue(info->FontName) : nullptr;
    if (entry) {
        info->FontObject = entry->Clone();
        // Without a store, a reference entry is not resolved and the face stays empty.
        const auto* fontDict = AsType<TkpPDFDictObject>(Store ? Store->Resolve(entry) : entry);
        font->Face = FaceOf(fontDict);
    }
    // Fallback: the resource name without its slash, so "/Helv" gives "Helv".
    if (font->Face.empty())
        font->Face = info->FontName.substr(1);
    font->Size = size;
    // Style is guessed from the face's name: "Helvetica-BoldOblique" comes out bold and italic.
    font->Bold = font->Face.find("Bold") != std::string::npos;
    font->Italic =
        font->Face.find("Italic") != std::string::npos || font->Face.find("Oblique") != std::string::npos;
    font->Color = colour;
    info->Font = std::move(font);
    return info;
}

// Field records

TkpAcroFormField& TkpCustomPDFDocument::AddField(std::unique_ptr<TkpAcroFormField> Field) {
    // The returned reference stays valid when more records are added, since the vector holds
    // pointers to them.
    if (!FFields)
        FFields = std::make_unique<TkpAcroFormFields>();
    FFieldNames.insert(Field->Name);
    if (const TkpPDFIndirectObject* obj = Field->FieldObject)
        FFieldObjects.insert(ObjectKey(obj->DocumentID, obj->ObjectNumber, obj->GenerationNumber));
    FFields->push_back(std::move(Field));
    return *FFields->back();
}

const std::vector<int32_t>* TkpCustomPDFDocument::FieldsUnder(uint32_t TopNumber) const {
    const auto found = FFieldsOfTop.find(TopNumber);
    // nullptr means the number was never read as a top field. A top with no records gives an empty
    // list.
    return found == FFieldsOfTop.end() ? nullptr : &found->second;
}

// Reading

void TkpCustomPDFDocument::ReadAcroForm(uint32_t ObjectNumber) {
    std::unique_ptr<TkpPDFIndirectObject> temporary;
    TkpPDFIndirectObject* obj = FindOrReadTarget({FDocumentID, ObjectNumber, 0}, temporary);
    if (!obj)
        return;
    // An object read just for this call is kept in the store rather than dropped.
    if (temporary) {
        // The catalog refers to the form, so it is kept and written.
        temporary->MarkUsed();
        FStore->Add(std::move(temporary));
    }
    if (auto* form = AsType<TkpPDFDictObject>(obj->Value.get()))
        ReadAcroFormDictionary(*form);
}

// Form is read before the catalog gives up its pointer. release hands the same dictionary to dict,
// so Form stays valid.
void TkpCustomPDFDocument::ReadAcroForm(TkpPDFDictObject& Form) {
    ReadAcroFormDictionary(Form);
    // A form held by the catalog becomes an object of its own, which later merges extend.
    std::unique_ptr<TkpPDFDictObject> dict;
    if (FCatalog->AcroForm.get() == &Form)
        dict.reset(static_cast<TkpPDFDictObject*>(FCatalog->AcroForm.release()));
    else
        dict.reset(static_cast<TkpPDFDictObject*>(Form.Clone().release()));
    const auto number = static_cast<uint32_t>(FStore->NextObjectNumber());
    auto obj = std::make_unique<TkpPDFIndirectObject>(FDocumentID, std::move(dict), 0, number);
    obj->MarkUsed();
    obj->MarkUsed();
    FStore->Add(std::move(obj));
    // From here on the catalog names the form by reference, like a form read through
    // ReadAcroForm(ObjectNumber).
    FCatalog->AcroForm = std::make_unique<TkpPDFIndirectReference>(FDocumentID, 0, number);
}

void TkpCustomPDFDocument::ReadAcroFormDictionary(TkpPDFDictObject& Form) {
    // These entries are written with the form, so the objects they lead to are loaded too.
    for (const char* key : {"/NeedAppearances", "/SigFlags", "/CO", "/DR", "/DA", "/Q", "/XFA"})
        LoadObjectRefs(Form.GetValue(key));
    const auto* dr = AsType<TkpPDFDictObject>(FStore->Resolve(Form.GetValue("/DR")));
    const auto* fonts = AsType<TkpPDFDictObject>(dr ? FStore->Resolve(dr->GetValue("/Font")) : nullptr);
    const auto* da = AsType<TkpPDFStringObject>(FStore->Resolve(Form.GetValue("/DA")));
    // The form's /DA is the default every field tree starts from.
    const std::string inheritedDA = da ? da->Bytes() : std::string();
    std::unique_ptr<TkpPDFIndirectObject> temporary;
    const auto* top = AsType<TkpPDFArrayObject>(ValueOf(Form.GetValue("/Fields"), temporary, false));
    if (!top)
        return;
    if (!FFields)
        FFields = std::make_unique<TkpAcroFormFields>();
    std::unordered_set<TkpObjectID, TkpObjectIDHash> seen;
    // Only references in /Fields are followed, each with a fresh depth of 0 but one shared seen
    // set, so a field listed twice is read once.
    for (const TkpPDFObjectPtr& element : top->Items)
        if (element->IsIndirectReference())
            ReadFieldAt(nullptr, 0, std::string(), inheritedDA, fonts, element.get(), seen, 0);
}

void TkpCustomPDFDocument::ReadField(TkpAcroFormField* ParentField, const std::string& ParentName,
                                     const std::string& InheritedDA, const TkpPDFDictObject* InheritedFonts,
                                     const TkpPDFObject* FieldRef) {
    // TopNumber 0 makes FieldRef the top of its own tree in FFieldsOfTop.
    std::unordered_set<TkpObjectID, TkpObjectIDHash> seen;
    ReadFieldAt(ParentField, 0, ParentName, InheritedDA, InheritedFonts, FieldRef, seen, 0);
}

void TkpCustomPDFDocument::ReadFieldAt(TkpAcroFormField* ParentField, uint32_t TopNumber,
                                       const std::string& ParentName, const std::string& InheritedDA,
                                       const TkpPDFDictObject* InheritedFonts, const TkpPDFObject* FieldRef,
                                       std::unordered_set<TkpObjectID, TkpObjectIDHash>& Seen, int Depth) {
    // A chain of kids deeper than the limit fails the whole read instead of being cut short.
    if (Depth > Limits().FieldDepth)
        throw EPDFFileCorruptedError(SFieldTreeTooDeep);
    const auto* ref = AsType<TkpPDFIndirectReference>(const_cast<TkpPDFObject*>(FieldRef));
    if (!ref)
        return;
    // Fields are kept in the store: the records point at them and the merge copies them from there.
    TkpPDFIndirectObject* fieldObject = FStore->Find(ref);
    if (!fieldObject) {
        LoadReference(*ref);
        fieldObject = FStore->Find(ref);
    }
    // Seen holds object IDs, so a loop through /Kids or a repeated kid is read only once.
    if (!fieldObject || !Seen.insert(KeyOf(*fieldObject)).second)
        return;
    auto* dict = AsType<TkpPDFDictObject>(fieldObject->Value.get());
    if (!dict)
        return;
    if (TopNumber == 0) {
        TopNumber = fieldObject->ObjectNumber;
        // The entry is made even when the tree yields no records, so FieldsUnder finds the top.
        FFieldsOfTop.try_emplace(TopNumber);
    }

    // A kid whose record is its parent's adds to that record: its options (such as a radio
    // widget's states), its /V when the parent has none, and its /F flags. The last such kid's /F
    // wins.
    if (ParentField) {
        ReadFieldOptions(*ParentField, *dict);
        if (ParentField->Value.empty())
            ParentField->Value = FieldValueText(dict->GetValue("/V"));
        if (const auto* f = AsType<TkpPDFIntegerObject>(FStore->Resolve(dict->GetValue("/F"))))
            ParentField->AnnotationFlags = f->Value;
    }

    // A field's own /DA replaces the inherited one for itself and its kids.
    std::string da = InheritedDA;
    if (TkpPDFObject* daValue = dict->GetValue("/DA")) {
        LoadObjectRefs(daValue);
        if (const auto* text = AsType<TkpPDFStringObject>(FStore->Resolve(daValue)))
            da = text->Bytes();
    }
    // The fonts start from the inherited set and take the field's own /DR fonts on top, so a /DA
    // can name a font from any level above.
    auto fonts = std::make_unique<TkpPDFDictObject>();
    if (InheritedFonts)
        fonts->MergeFrom(InheritedFonts);
    if (const auto* dr = AsType<TkpPDFDictObject>(FStore->Resolve(dict->GetValue("/DR"))))
        if (const auto* own = AsType<TkpPDFDictObject>(FStore->Resolve(dr->GetValue("/Font"))))
            fonts->MergeFrom(own);

    const auto* ff = AsType<TkpPDFIntegerObject>(FStore->Resolve(dict->GetValue("/Ff")));
    const int32_t flags = ff ? ff->Value : 0;
    std::string partial;
    if (const auto* t = AsType<TkpPDFStringObject>(FStore->Resolve(dict->GetValue("/T"))))
        partial = TextOfString(*t);
    // A field without a partial name (a widget of its parent) goes by its parent's name.
    const std::string name = ParentName.empty() ? partial
                             : partial.empty()  ? ParentName
                                                : ParentName + "." + partial;

    TkpAcroFormField* record = nullptr;
    // Only dictionaries with /FT get a record. Kids receive null as their parent record when this
    // one has none.
    if (const auto* ft = AsType<TkpPDFNameObject>(FStore->Resolve(dict->GetValue("/FT")))) {
        auto field = std::make_unique<TkpAcroFormField>();
        field->Store = FStore.get();
        field->FieldObject = fieldObject;
        field->Name = name;
        field->FieldType = FieldTypeOf(ft->Value, flags);
        field->Flags = flags;
        field->DefaultValue = FieldValueText(dict->GetValue("/DV"));
        if (const auto* f = AsType<TkpPDFIntegerObject>(FStore->Resolve(dict->GetValue("/F"))))
            field->AnnotationFlags = f->Value;
        field->ReadOnly = flags & ffReadOnly;
        field->Multiline = flags & ffMultiline;
        if (const auto* maxLen = AsType<TkpPDFIntegerObject>(FStore->Resolve(dict->GetValue("/MaxLen"))))
            field->MaxLen = maxLen->Value;
        if (const auto* q = AsType<TkpPDFIntegerObject>(FStore->Resolve(dict->GetValue("/Q"))))
            field->Quadding = static_cast<uint8_t>(q->Value);
        field->Value = FieldValueText(dict->GetValue("/V"));
        // "Off" comes first; the states from /AP /N follow through ReadFieldOptions, which skips
        // repeats.
        if (field->FieldType == ftCheckBox)
            field->Options.push_back("Off");
        ReadFieldOptions(*field, *dict);
        field->FontInfo = FontInfoOf(da, fonts.get(), FStore.get());
        record = &AddField(std::move(field));
        // The index of the record just added is filed under the tree's top, for ImportFormFields
        // to find.
        FFieldsOfTop[TopNumber].push_back(static_cast<int32_t>(FFields->size()) - 1);
    }
    // Names of fields without a record count too when names are made unique: "person" is taken when
    // "person.name" exists.
    if (!name.empty())
        FFieldNames.insert(name);

    // /Kids recurse with this field's name, /DA and fonts. Every other key's references are
    // loaded, except /DA, which was loaded above.
    for (int32_t i = 0; i < dict->Count(); ++i) {
        const std::string& key = dict->KeyAt(i);
        if (key == "/Kids") {
            std::unique_ptr<TkpPDFIndirectObject> temporary;
            const auto* kids = AsType<TkpPDFArrayObject>(ValueOf(dict->ValueAt(i), temporary, false));
            for (int32_t k = 0; kids && k < kids->Count(); ++k)
                ReadFieldAt(record, TopNumber, name, da, fonts.get(), kids->GetItem(k), Seen, Depth + 1);
        } else if (key != "/DR" && key != "/DA") {
            LoadObjectRefs(dict->ValueAt(i));
        }
    }
}

// A name gives its text without the slash ("/Yes" gives "Yes"), a string its text, a stream its
// decoded text up to MaxFieldValueText bytes. Anything else gives an empty string.
std::string TkpCustomPDFDocument::FieldValueText(TkpPDFObject* Value) const {
    TkpPDFObject* value = FStore->Resolve(Value);
    if (const auto* name = AsType<TkpPDFNameObject>(value))
        return name->NameWithoutSlash();
    if (const auto* text = AsType<TkpPDFStringObject>(value))
        return TextOfString(*text);
    if (auto* stream = AsType<TkpPDFStreamObject>(value)) {
        if (!stream->Data)
            return std::string();
        // The stream itself is written as it is stored; the record only holds the text of a value of a
        // reasonable size. Many fields may share one value that takes gigabytes decoded.
        stream->Data->SetPosition(0);
        const TkpPDFObject* filter = FStore->Resolve(stream->Dictionary->GetValue("/Filter"));
        try {
            return TextOfBytes(DecodeStreamData(*stream->Data, filter, nullptr, MaxFieldValueText)->Bytes());
        } catch (const ELimitExceeded&) {
            throw; // the run's budget is spent: the run fails
        } catch (const Exception&) {
            return std::string(); // too large, or not decodable: the record has no text for it
        }
    }
    return std::string();
}

// Merging

namespace {

std::unique_ptr<TkpPDFIndirectReference> ReferenceTo(const TkpPDFIndirectObject& Obj) {
    return std::make_unique<TkpPDFIndirectReference>(Obj.DocumentID, Obj.GenerationNumber, Obj.ObjectNumber);
}

template <class T> std::unique_ptr<T> CloneAs(const T& Obj) {
    // Clone returns the base type. The cast relies on the clone having Obj's own type.
    return std::unique_ptr<T>(static_cast<T*>(Obj.Clone().release()));
}

} // namespace

// Climbs /Parent from the widget at position K of Import.Work to its top field. It puts a
// reference to that top in place of the widget and returns the top's object number, or -1 to skip.
// If Annots are [5 R 6 R] and both are kids of field 4: at 0, WorkNumbers[4] is 0, so element 0
// becomes 4 R. At 1, WorkNumbers[4] is 1, so -1 is returned and the group comes in once.
int64_t TkpCustomPDFDocument::ResolveWidgetField(TkpFieldImport& Import, int32_t K) {
    const auto* annotation = AsType<TkpPDFIndirectReference>(Import.Work->GetItem(K));
    if (!annotation)
        return -1;
    // A field is imported whole, through the field at the top of its tree: a widget that is a kid of a
    // radio group, or a field below a field that only names it, brings the whole group along once.
    const TkpPDFObjectStore& store = Import.Source.Store();
    const TkpPDFIndirectReference* top = annotation;
    for (int depth = 0;; ++depth) {
        const auto* dict = AsType<TkpPDFDictObject>(store.Resolve(const_cast<TkpPDFIndirectReference*>(top)));
        // Only a /Parent given as a reference is climbed; a direct one ends the climb there.
        const auto* parent = dict ? AsType<TkpPDFIndirectReference>(dict->GetValue("/Parent")) : nullptr;
        if (!parent)
            break;
        if (depth >= Limits().FieldDepth)
            return -1; // a /Parent chain that loops
        top = parent;
    }
    // An annotation whose top Source never read as a field, such as a link, is skipped.
    if (!Import.Source.FieldsUnder(top->ObjectNumber))
        return -1;
    if (top != annotation) {
        if (Import.WorkNumbers[top->ObjectNumber] > 0)
            return -1; // the field comes in through that element
        --Import.WorkNumbers[annotation->ObjectNumber];
        ++Import.WorkNumbers[top->ObjectNumber];
        TkpPDFObjectPtr replacement = top->Clone();
        Import.Work->Delete(K);
        Import.Work->Insert(K, std::move(replacement));
    }
    // Work now holds a reference at K: the original one or the top's clone.
    return static_cast<const TkpPDFIndirectReference*>(Import.Work->GetItem(K))->ObjectNumber;
}

void TkpCustomPDFDocument::ImportFormFields(TkpCustomPDFDocument& Source, TkpPDFDictObject& PageDict,
                                            int32_t PageNumber) {
    const TkpAcroFormFields* sourceFields = Source.Fields();
    if (!sourceFields)
        return;
    TkpPDFObjectStore& sourceStore = Source.Store();
    TkpPDFDictObject* sourceForm =
        AsType<TkpPDFDictObject>(sourceStore.Resolve(Source.Catalog().AcroForm.get()));
    const auto* sourceTop = AsType<TkpPDFArrayObject>(
        sourceForm ? sourceStore.Resolve(sourceForm->GetValue("/Fields")) : nullptr);
    // A source form with an empty /Fields contributes nothing. A missing /Fields still lets the
    // annotations be searched.
    if (sourceTop && sourceTop->Count() == 0)
        return;
    TkpFieldImport import{Source, nullptr, {}};
    // Work is a copy, so ResolveWidgetField's replacements never change the page's /Annots.
    if (const auto* annots = AsType<TkpPDFArrayObject>(sourceStore.Resolve(PageDict.GetValue("/Annots"))))
        import.Work = CloneAs(*annots);
    else
        import.Work = std::make_unique<TkpPDFArrayObject>();
    // How many elements refer to each object number. ResolveWidgetField keeps these counts current
    // as it replaces elements.
    for (const TkpPDFObjectPtr& item : import.Work->Items)
        if (const auto* ref = AsType<TkpPDFIndirectReference>(item.get()))
            ++import.WorkNumbers[ref->ObjectNumber];
    if (!FFields)
        FFields = std::make_unique<TkpAcroFormFields>();

    TkpPDFDictObject* targetForm = nullptr;
    std::unique_ptr<TkpPDFArrayObject> targetTop, targetCO;
    TkpPDFArrayObject* topInPlace = nullptr;
    TkpPDFArrayObject* coInPlace = nullptr;
    if (FCatalog->AcroForm) {
        targetForm = AsType<TkpPDFDictObject>(FStore->Resolve(FCatalog->AcroForm.get()));
        if (!targetForm) {
            FCatalog->AcroForm.reset(); // a form that is no dictionary is made anew below
        } else {
            // Arrays held in the form itself grow in place; copying them for every page would make a merge
            // of many pages with fields quadratic. One behind a reference is copied into the form once.
            topInPlace = AsType<TkpPDFArrayObject>(targetForm->GetValue("/Fields"));
            coInPlace = AsType<TkpPDFArrayObject>(targetForm->GetValue("/CO"));
            if (const auto* top = AsType<TkpPDFArrayObject>(FStore->Resolve(targetForm->GetValue("/Fields")));
                top && !topInPlace)
                targetTop = CloneAs(*top);
            if (const auto* co = AsType<TkpPDFArrayObject>(FStore->Resolve(targetForm->GetValue("/CO"))); co && !coInPlace)
                targetCO = CloneAs(*co);
        }
    }

    // The source form's appearance settings and calculation order, when it is one of Source's objects.
    TkpPDFStringObject* sourceDA = nullptr;
    TkpPDFDictObject* sourceDR = nullptr;
    std::unordered_map<uint32_t, TkpPDFObject*> sourceCO; // object number -> first /CO element with it
    if (sourceForm && sourceStore.Find(Source.Catalog().AcroForm.get())) {
        sourceDA = AsType<TkpPDFStringObject>(sourceStore.Resolve(sourceForm->GetValue("/DA")));
        sourceDR = AsType<TkpPDFDictObject>(sourceStore.Resolve(sourceForm->GetValue("/DR")));
        if (const auto* co = AsType<TkpPDFArrayObject>(sourceStore.Resolve(sourceForm->GetValue("/CO"))))
            for (const TkpPDFObjectPtr& item : co->Items)
                if (const auto* ref = AsType<TkpPDFIndirectReference>(item.get()))
                    sourceCO.emplace(ref->ObjectNumber, item.get());
    }

    bool imported = false;
    const auto* sourceNeeds = AsType<TkpPDFBooleanObject>(
        sourceStore.Resolve(sourceForm ? sourceForm->GetValue("/NeedAppearances") : nullptr));
    bool needsAppearances = false;
    std::vector<TkpPDFIndirectObject*> importedTops;
    const int32_t count = import.Work->Count();
    // Work keeps its length: elements are only replaced in place, so count stays right.
    for (int32_t k = 0; k < count; ++k) {
        const int64_t topNumber = ResolveWidgetField(import, k);
        if (topNumber < 0)
            continue;
        const auto* top = static_cast<const TkpPDFIndirectReference*>(import.Work->GetItem(k));
        const TkpObjectID topKey = ObjectKey(top->DocumentID, top->ObjectNumber, top->GenerationNumber);
        // Widgets of one field on several pages: the field is entered once.
        if (FFieldObjects.count(topKey))
            continue;
        const TkpPDFIndirectObject* sourceObject = sourceStore.Find(top);
        const auto* sourceDict = sourceObject ? AsType<TkpPDFDictObject>(sourceObject->Value.get()) : nullptr;
        if (!sourceDict)
            continue;
        const auto* title = AsType<TkpPDFStringObject>(sourceStore.Resolve(sourceDict->GetValue("/T")));
        const std::string oldName = title ? TextOfString(*title) : std::string();

        // The page brought the field in most often; else it is copied now, with what it reaches.
        TkpPDFIndirectObject* obj = CopyObjectThroughMap(Source, *top);
        if (!obj)
            continue;
        // A clash is decided, and a new name given, at the top of the field's tree: the names below follow.
        std::string name = oldName;
        // A clash is looked for only when the option is set and the name is in use. A callback
        // that leaves rename false keeps the clashing name.
        if (FMergeOptions.Contains(moRenameLikeNameFields) && !name.empty() && FFieldNames.count(name)) {
            if (OnRenameField) {
                std::string newName;
                bool rename = false;
                OnRenameField(*this, name, newName, PageNumber, rename);
                if (rename)
                    name = newName;
            } else {
                name = MakeUniqueFieldName(name);
            }
        }
        // /T is changed on the copy in this store; Source's object keeps its name.
        if (name != oldName)
            if (auto* dict = AsType<TkpPDFDictObject>(obj->Value.get()))
                dict->SetValue("/T", TextStringOf(name));

        if (!targetTop && !topInPlace)
            targetTop = std::make_unique<TkpPDFArrayObject>();
        (topInPlace ? topInPlace : targetTop.get())->Add(ReferenceTo(*obj));
        // Viewers are asked to draw fields anew only when one of them would otherwise show nothing.
        needsAppearances = needsAppearances || LacksNormalAppearance(*FStore, obj->Value.get());
        importedTops.push_back(obj);
        FFieldObjects.insert(topKey);
        if (!name.empty())
            FFieldNames.insert(name);

        // The records of the field and of the fields below it, now held by this document's store.
        std::unordered_set<uint32_t> ordered; // /CO entries taken
        // Each /CO entry is taken once per imported top. The objects it reaches are copied before
        // its clone, which refers to them, is added.
        auto takeCalculationOrder = [&](uint32_t Number) {
            const auto found = sourceCO.find(Number);
            if (found == sourceCO.end() || !ordered.insert(Number).second)
                return;
            CopyReachedObjects(Source, found->second);
            if (!targetCO && !coInPlace)
                targetCO = std::make_unique<TkpPDFArrayObject>();
            (coInPlace ? coInPlace : targetCO.get())->Add(found->second->Clone());
        };
        takeCalculationOrder(top->ObjectNumber);
        // Not null: ResolveWidgetField only passes tops that FieldsUnder knows.
        for (int32_t index : *Source.FieldsUnder(top->ObjectNumber)) {
            const TkpAcroFormField& sourceField = *(*sourceFields)[static_cast<size_t>(index)];
            TkpPDFIndirectObject* fieldObject = FStore->Find(sourceField.FieldObject);
            if (!fieldObject)
                continue;
            auto field = std::make_unique<TkpAcroFormField>();
            field->Store = FStore.get();
            field->FieldObject = fieldObject;
            field->Name = sourceField.Name;
            // A renamed top carries its prefix to the names below it. With "person" renamed
            // "client", "person.name" becomes "client.name".
            if (name != oldName && field->Name.compare(0, oldName.size(), oldName) == 0)
                field->Name = name + field->Name.substr(oldName.size());
            field->Value = sourceField.Value;
            field->DefaultValue = sourceField.DefaultValue;
            field->FieldType = sourceField.FieldType;
            field->ReadOnly = sourceField.ReadOnly;
            field->Multiline = sourceField.Multiline;
            field->MaxLen = sourceField.MaxLen;
            field->Flags = sourceField.Flags;
            field->Quadding = sourceField.Quadding;
            field->Options = sourceField.Options;
            // Font information without a font description is not copied.
            if (sourceField.FontInfo && sourceField.FontInfo->Font)
                field->FontInfo = sourceField.FontInfo->Copy();
            AddField(std::move(field));
            takeCalculationOrder(fieldObject->ObjectNumber);
        }
        imported = true;
    }

    if (targetForm) {
        // targetCO and targetTop are set only when the arrays were behind a reference or did not
        // exist; arrays grown in place need no write.
        if (targetCO)
            targetForm->SetValue("/CO", std::move(targetCO));
        if (targetTop)
            targetForm->SetValue("/Fields", std::move(targetTop));
        if (needsAppearances)
            targetForm->SetBoolean("/NeedAppearances", true);
        if (imported)
            KeepImportedFieldsLook(Source, *targetForm, importedTops, sourceDA, sourceDR);
        return;
    }
    // No form yet: one is built from the source form's /DA, /Q, /DR and /CO, with /NeedAppearances
    // forced true when some widget lacks an appearance.
    auto form = std::make_unique<TkpPDFDictObject>();
    form->AddObject("/Fields", targetTop ? std::move(targetTop) : std::make_unique<TkpPDFArrayObject>());
    if (sourceDA)
        form->AddObject("/DA", sourceDA->Clone());
    if (TkpPDFObject* quadding = sourceStore.Resolve(sourceForm ? sourceForm->GetValue("/Q") : nullptr))
        form->AddObject("/Q", quadding->Clone());
    if (sourceDR) {
        CopyReachedObjects(Source, sourceDR);
        form->AddObject("/DR", sourceDR->Clone());
    }
    if (targetCO)
        form->AddObject("/CO", std::move(targetCO));
    if (sourceNeeds)
        form->SetBoolean("/NeedAppearances", sourceNeeds->Value);
    if (needsAppearances)
        form->SetBoolean("/NeedAppearances", true);
    const auto number = static_cast<uint32_t>(FStore->NextObjectNumber());
    auto obj = std::make_unique<TkpPDFIndirectObject>(FDocumentID, std::move(form), 0, number, true);
    FCatalog->AcroForm = ReferenceTo(*obj);
    FStore->Add(std::move(obj));
}

void TkpCustomPDFDocument::KeepImportedFieldsLook(TkpCustomPDFDocument& Source, TkpPDFDictObject& TargetForm,
                                                  const std::vector<TkpPDFIndirectObject*>& Imported,
                                                  const TkpPDFStringObject* SourceDA,
                                                  const TkpPDFDictObject* SourceDR) {
    // A field that took its /DA or /Q from its own form gets that value: the merged form's may select
    // another font or alignment.
    const auto* sourceForm =
        AsType<TkpPDFDictObject>(Source.Store().Resolve(Source.Catalog().AcroForm.get()));
    const std::pair<const char*, TkpPDFObject*> inherited[] = {
        {"/DA", const_cast<TkpPDFStringObject*>(SourceDA)},
        {"/Q", sourceForm ? Source.Store().Resolve(sourceForm->GetValue("/Q")) : nullptr}};
    for (const auto& [key, own] : inherited) {
        // Nothing is done when the source value equals the merged form's. A top that has its own
        // value keeps it: the key is only added where absent.
        if (!own || SameValue(own, FStore->Resolve(TargetForm.GetValue(key))))
            continue;
        for (TkpPDFIndirectObject* top : Imported)
            if (auto* dict = AsType<TkpPDFDictObject>(top->Value.get()); dict && !dict->GetValue(key))
                dict->AddObject(key, own->Clone());
    }
    if (!SourceDR)
        return;
    // The imported fields are drawn with the resources of their own form, which the merged form now shares.
    // A name the merged form uses already keeps its meaning there: the base's fields look as before.
    CopyReachedObjects(Source, const_cast<TkpPDFDictObject*>(SourceDR));
    auto* targetDR = AsType<TkpPDFDictObject>(FStore->Resolve(TargetForm.GetValue("/DR")));
    if (!targetDR) {
        // No /DR in the merged form: the source's is used whole, so no name can clash and nothing
        // is renamed.
        TargetForm.SetValue("/DR", SourceDR->Clone());
        return;
    }
    // The renames reach only the imported trees; the merged form's existing fields keep their
    // names.
    const TkpResourceRenames renames = JoinResources(*FStore, *SourceDR, *targetDR);
    for (TkpPDFIndirectObject* top : Imported)
        RenameFontsInFieldTree(*FStore, top->Value.get(), renames);
}

// "/Btn" splits on flags, with the push-button flag checked before the radio flag. "/Tx" and
// "/Sig" map directly, and every other type, including an unknown one, becomes a choice.
TkpFieldType TkpCustomPDFDocument::FieldTypeOf(const std::string& FT, int32_t Flags) {
    if (FT == "/Btn") {
        if (Flags & ffPushButton)
            return ftPushButton;
        return Flags & ffRadio ? ftRadioButton : ftCheckBox;
    }
    if (FT == "/Tx")
        return ftText;
    if (FT == "/Sig")
        return ftSignature;
    return ftChoice;
}

void TkpCustomPDFDocument::ReadFieldOptions(TkpAcroFormField& Field,
                                            const TkpPDFDictObject& FieldDict) const {
    auto addOnce = [&Field](const std::string& Option) {
        for (const std::string& known : Field.Options)
            if (known == Option)
                return;
        Field.Options.push_back(Option);
    };
    switch (Field.FieldType) {
    case ftChoice: {
        // A choice field's /Opt replaces any options already gathered.
        const auto* opt = AsType<TkpPDFArrayObject>(FStore->Resolve(FieldDict.GetValue("/Opt")));
        if (!opt)
            return;
        Field.Options.clear();
        for (const TkpPDFObjectPtr& item : opt->Items) {
            if (const auto* text = AsType<TkpPDFStringObject>(item.get())) {
                Field.Options.push_back(TextOfString(*text));
            } else if (const auto* pair = AsType<TkpPDFArrayObject>(item.get())) {
                // From each array item the even-indexed strings are taken (0, 2, ...), so [(a)
                // (A)] yields "a".
                for (int32_t k = 0; k < pair->Count(); k += 2)
                    if (const auto* part = AsType<TkpPDFStringObject>(FStore->Resolve(pair->GetItem(k))))
                        Field.Options.push_back(TextOfString(*part));
            }
        }
        break;
    }
    case ftRadioButton:
    case ftCheckBox: {
        const auto* ap = AsType<TkpPDFDictObject>(FStore->Resolve(FieldDict.GetValue("/AP")));
        const auto* normal = AsType<TkpPDFDictObject>(ap ? FStore->Resolve(ap->GetValue("/N")) : nullptr);
        if (!normal)
            return;
        // A radio group that may not be turned off drops "Off". Every other case keeps it, so
        // "Off" may be added alongside the states.
        const bool keepOff = !(Field.FieldType == ftRadioButton && (Field.Flags & ffNoToggleToOff));
        for (int32_t k = 0; k < normal->Count(); ++k) {
            const std::string& state = normal->KeyAt(k);
            if (keepOff || state != "/Off")
                addOnce(state.substr(1));
        }
        break;
    }
    default:
        break;
    }
}

std::string TkpCustomPDFDocument::MakeUniqueFieldName(const std::string& Name) const {
    // The first free number from 2 up, behind a separator: "Text Box 1" must not become "Text Box 12", which
    // reads as another field. Names are only ever added, so the search for a name goes on from the number it
    // last found: many fields of one name cost one step each, not one per earlier namesake.
    int32_t& next = FNextFieldNumber.try_emplace(Name, 2).first->second;
    // The candidate is not recorded here; the caller's FFieldNames.insert reserves it.
    for (;; ++next) {
        std::string candidate = Name + FieldNameSeparator + IntegerToText(next);
        if (!FFieldNames.count(candidate))
            return candidate;
    }
}

TkpPDFDictObject* TkpCustomPDFDocument::MergeResourceDictionaries(const TkpPDFDictObject* Source,
                                                                  TkpPDFDictObject* Dest) const {
    // A missing Source or Dest leaves Dest unchanged.
    if (!Source || !Dest)
        return Dest;
    // Only these categories are merged; other keys of Source are ignored.
    for (const char* key : {"/ExtGState", "/ColorSpace", "/Pattern", "/Shading", "/XObject", "/Font",
                            "/ProcSet", "/Properties"}) {
        TkpPDFObject* from = Source->GetValue(key);
        if (!from)
            continue;
        TkpPDFObject* to = Dest->GetValue(key);
        // A category Dest lacks is cloned across whole; a dictionary category present on both
        // sides is merged through MergeFrom.
        if (!to) {
            Dest->AddObject(key, from->Clone());
            continue;
        }
        TkpPDFObject* fromValue = FStore->Resolve(from);
        TkpPDFObject* toValue = FStore->Resolve(to);
        if (fromValue && toValue && fromValue->IsDict() && toValue->IsDict()) {
            static_cast<TkpPDFDictObject*>(toValue)->MergeFrom(static_cast<TkpPDFDictObject*>(fromValue));
        } else if (std::string_view(key) == "/ProcSet" && fromValue && toValue && fromValue->IsArray() &&
                   toValue->IsArray()) {
            const auto* fromArray = static_cast<TkpPDFArrayObject*>(fromValue);
            auto* toArray = static_cast<TkpPDFArrayObject*>(toValue);
            for (int32_t k = 0; k < toArray->Count() && k < fromArray->Count(); ++k)
                toArray->SetItem(k, fromArray->GetItem(k)->Clone());
        }
    }
    return Dest;
}

void TkpCustomPDFDocument::SetNeedAppearances(TkpNeedAppearances Mode) {
    // Modes other than true and false leave the form as it is, as does a catalog without a form
    // dictionary.
    if (Mode != naTrue && Mode != naFalse)
        return;
    TkpPDFDictObject* form = AsType<TkpPDFDictObject>(FStore->Resolve(FCatalog->AcroForm.get()));
    if (form)
        form->SetBoolean("/NeedAppearances", Mode == naTrue);
}
