/*
 * Tests for the custom PDF document component. They cover the defaults of a new instance,
 * process-wide document numbering, what Reset clears and keeps, owner-only encryption changes,
 * unit conversion and the settings-dialog hook. They also cover page-range parsing, page
 * transitions, and how ObjectToText writes each object type, reference, stream, compressed stream
 * and encrypted string. The helpers put objects straight into a store with chosen input and output
 * numbers, so each test controls exactly what a reference resolves to. Tests that change
 * process-wide settings, such as screen pixels per inch or the dialog hook, set them back before
 * they end.
 */
#include "kpCstPDFDoc.h"
#include "kpDocumentTestHelpers.h"
#include "kpFlate.h"
#include "kpPDFDoc.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Adds a page object with /Type /Page (and a /MediaBox) to the document's store and page list.
TkpPDFIndirectObject* AddPage(TkpCustomPDFDocument& Doc, uint32_t ObjectNumber) {
    auto dict = std::make_unique<TkpPDFDictObject>();
    dict->AddName("/Type", "/Page");
    // The object carries the document's own ID and generation 0, which is what a reference needs
    // in order to resolve to it. ObjectNumber is its input number.
    auto page =
        std::make_unique<TkpPDFIndirectObject>(Doc.DocumentID(), std::move(dict), 0, ObjectNumber, true);
    // The raw pointer is taken before the move. The store then owns the object, and the pointer
    // stays valid for as long as the store keeps it.
    TkpPDFIndirectObject* raw = page.get();
    Doc.Store().Add(std::move(page));
    // Adding to the store alone does not make a page: PageCount and PageDictionary see only what
    // AppendPage has linked.
    Doc.AppendPage(raw);
    return raw;
}

// Adds a null-valued object with input number ObjectNumber to Store and gives it the output number
// NewObjectNumber. The reference tests use an output number of 0 to mean not numbered for output.
TkpPDFIndirectObject* AddObject(TkpPDFObjectStore& Store, uint32_t DocumentID, uint32_t ObjectNumber,
                                uint32_t NewObjectNumber) {
    auto obj = std::make_unique<TkpPDFIndirectObject>(DocumentID, std::make_unique<TkpPDFNullObject>(), 0,
                                                      ObjectNumber, true);
    obj->NewObjectNumber = NewObjectNumber;
    TkpPDFIndirectObject* raw = obj.get();
    Store.Add(std::move(obj));
    return raw;
}

// Fixed passwords make OutputEncryption give the same keys each time, so tests can compute the
// expected ciphertext themselves.
void EnableEncryption(TkpCustomPDFDocument& Doc) {
    Doc.Encryption().SetEnabled(true);
    Doc.Encryption().SetUserPassword("user");
    Doc.Encryption().SetOwnerPassword("owner");
}

} // namespace

TEST(DocumentComponent, NewInstanceHasDocumentedDefaults) {
    TkpPDFDocument doc;
    EXPECT_EQ(doc.PageCount(), 0);
    EXPECT_FALSE(doc.IsLoaded());
    EXPECT_FALSE(doc.IsEncrypted());
    EXPECT_TRUE(doc.IsOwner());
    EXPECT_EQ(doc.PDFVersion(), pvPDF14);
    EXPECT_EQ(doc.MergeOptions(), (TkpMergeOptions{moIncludeOutlines, moIncludeFormFields}));
    EXPECT_FALSE(doc.MergeOptions().Contains(moRenameLikeNameFields));
    EXPECT_TRUE(doc.ShowSetupDialog());
    EXPECT_FALSE(doc.OpenAfterSave());
    EXPECT_EQ(doc.SetupDialog(), nullptr);
    EXPECT_EQ(doc.MeasurementUnit(), muPixels);
    EXPECT_EQ(doc.PageMode(), pmNone);
    EXPECT_EQ(doc.PageLayout(), plNone);
    EXPECT_FALSE(doc.EMailAfterSave());
    EXPECT_EQ(doc.Filename(), "");
    EXPECT_EQ(doc.WorkFileName(), "");
    EXPECT_FALSE(doc.CustomRenderText());
    // A new document starts with one highlight entry, whose colour is white.
    ASSERT_EQ(doc.HighlightRects.size(), 1u);
    EXPECT_EQ(doc.HighlightRects[0].Color, 0xFFFFFFu);

    const TkpPDFEncryptionSettings& enc = doc.Encryption();
    EXPECT_FALSE(enc.Enabled());
    EXPECT_EQ(enc.Level(), el40bit);
    EXPECT_EQ(enc.OwnerPassword(), "");
    EXPECT_EQ(enc.UserPassword(), "");
    EXPECT_EQ(enc.UserPermissions(), TkpUserPermissions::All());

    const TkpEMailInfo& mail = doc.EMailInfo();
    EXPECT_EQ(mail.Port, 25);
    EXPECT_FALSE(mail.AuthenticationRequired);
    EXPECT_TRUE(mail.Host.empty() && mail.UserID.empty() && mail.Password.empty() &&
                mail.FromAddress.empty() && mail.FromName.empty() && mail.ReplyTo.empty() &&
                mail.Subject.empty());
    EXPECT_TRUE(mail.Attachments.empty() && mail.Body.empty() && mail.RecipientList.empty() &&
                mail.CCList.empty() && mail.BCCList.empty());

    EXPECT_FALSE(doc.ViewerPreferences().FitWindow());
    EXPECT_EQ(&doc.ViewerPreferences(), doc.Catalog().ViewerPreferences.get());
    EXPECT_EQ(doc.Trailer().RootObjectNumber, -1);
    EXPECT_EQ(doc.Info().Document, &doc);
    EXPECT_EQ(doc.Store().Count(), 0);
    EXPECT_FALSE(doc.Compression().Enabled);
    EXPECT_FALSE(doc.ASCIIEncode().Enabled);
    EXPECT_EQ(doc.OutputStore(), nullptr);
    EXPECT_EQ(doc.SecurityHandler(), nullptr);

    // About and Version are read-only.
    const std::string about = doc.About();
    // The setter is accepted but ignored.
    doc.SetAbout("x");
    EXPECT_EQ(doc.About(), about);
}

TEST(DocumentComponent, FirstDocumentOfTheProcessIsNumbered101) {
    // A fresh process, so that no other test has taken a number yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the block in a freshly started copy of the test program. No
    // document exists there yet, so the first one constructed gets the starting number.
    EXPECT_EXIT(
        {
            TkpCustomPDFDocument doc;
            std::exit(doc.DocumentID() == 101 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Each construction and each Reset takes the next number from one counter. If a gets N, then b
// gets N+1, a.Reset() gives N+2 and b.Reset() gives N+3.
TEST(DocumentComponent, EveryDocumentAndEveryResetTakesTheNextID) {
    TkpCustomPDFDocument a;
    TkpCustomPDFDocument b;
    EXPECT_EQ(b.DocumentID(), a.DocumentID() + 1);
    a.Reset();
    EXPECT_EQ(a.DocumentID(), b.DocumentID() + 1);
    b.Reset();
    EXPECT_EQ(b.DocumentID(), a.DocumentID() + 1);
}

// Reset drops the pages, the store, the output store and output objects. It also returns the
// version, information, viewer preferences, trailer root, encryption and compression to their
// defaults. Component settings such as OpenAfterSave and MergeOptions survive.
TEST(DocumentComponent, ResetEmptiesTheDocumentAndKeepsTheSettings) {
    TkpCustomPDFDocument doc;
    doc.SetOpenAfterSave(true);
    doc.SetMergeOptions({moRenameLikeNameFields});
    doc.SetPDFVersion(pvPDF16);
    AddPage(doc, 4);
    doc.Info().SetTitle(u"T");
    doc.ViewerPreferences().SetFitWindow(true);
    doc.Trailer().RootObjectNumber = 1;
    EnableEncryption(doc);
    doc.Encryption().SetLevel(el128bit);
    doc.SetCompression(1, 0);
    doc.SetOutputStore(std::make_unique<TkpPDFObjectStore>());
    doc.OutputObjects().push_back(std::make_unique<TkpPDFNullObject>());
    ASSERT_EQ(doc.PageCount(), 1);

    doc.Reset();
    EXPECT_EQ(doc.PageCount(), 0);
    EXPECT_EQ(doc.Store().Count(), 0);
    EXPECT_EQ(doc.PDFVersion(), pvPDF14);
    EXPECT_EQ(doc.Info().Title(), u"");
    EXPECT_FALSE(doc.ViewerPreferences().FitWindow());
    EXPECT_EQ(doc.Trailer().RootObjectNumber, -1);
    EXPECT_FALSE(doc.Encryption().Enabled());
    EXPECT_EQ(doc.Encryption().Level(), el40bit);
    EXPECT_EQ(doc.Encryption().UserPassword(), "");
    EXPECT_FALSE(doc.Compression().Enabled);
    EXPECT_EQ(doc.OutputStore(), nullptr);
    EXPECT_TRUE(doc.OutputObjects().empty());
    EXPECT_TRUE(doc.OpenAfterSave());
    EXPECT_EQ(doc.MergeOptions(), TkpMergeOptions{moRenameLikeNameFields});
}

TEST(DocumentComponent, OnlyTheOwnerMayChangeEncryption) {
    TkpCustomPDFDocument doc;
    // A handler that was not given the owner password.
    doc.SetSecurityHandler(std::make_unique<TkpPDFDecrypt>());
    EXPECT_FALSE(doc.IsOwner());
    // The setter throws before it changes anything, so Enabled stays false. Reset then discards
    // the handler and gives back owner rights.
    EXPECT_EQ(MessageOf<Exception>([&] { doc.Encryption().SetEnabled(true); }),
              "User cannot change encryption settings");
    EXPECT_FALSE(doc.Encryption().Enabled());
    doc.Reset();
    EXPECT_TRUE(doc.IsOwner());
    doc.Encryption().SetEnabled(true);
    EXPECT_TRUE(doc.Encryption().Enabled());
}

TEST(DocumentComponent, LengthsConvertToPoints) {
    struct Case {
        TkpMeasurementUnit Unit;
        double Value, Points;
    };
    // Pixels go through the screen resolution: at 96 pixels per inch, 96 px become 72 pt and 48 px
    // become 36 pt. Twips are 20 to the point.
    const Case cases[] = {{muMM, 10, 28.3464}, {muTwips, 20, 1},   {muInches, 1, 72},
                          {muPoints, 5, 5},    {muPixels, 96, 72}, {muPixels, 48, 36}};
    TkpCustomPDFDocument doc;
    for (const Case& c : cases) {
        doc.SetMeasurementUnit(c.Unit);
        EXPECT_NEAR(doc.ToPoints(c.Value), c.Points, 1e-9) << c.Unit;
    }
    // At 144 pixels per inch, 144 px make one inch, which is 72 pt. The default of 96 is set back
    // afterwards so that later tests are not affected.
    SetScreenPixelsPerInch(144);
    doc.SetMeasurementUnit(muPixels);
    EXPECT_NEAR(doc.ToPoints(144), 72, 1e-9);
    SetScreenPixelsPerInch(96);
}

TEST(DocumentComponent, SettingsDialogGoesThroughTheInstalledHook) {
    TkpCustomPDFDocument doc;
    // With no hook installed the dialog reports mrOK. An installed hook receives the document and
    // its result is returned; setting the hook to nullptr goes back to mrOK.
    EXPECT_EQ(doc.ShowSettingsDialog(), mrOK);
    TkpCustomPDFDocument* shown = nullptr;
    SetSettingsDialogHook([&](TkpCustomPDFDocument& d) {
        shown = &d;
        return mrCancel;
    });
    EXPECT_EQ(doc.ShowSettingsDialog(), mrCancel);
    EXPECT_EQ(shown, &doc);
    SetSettingsDialogHook(nullptr);
    EXPECT_EQ(doc.ShowSettingsDialog(), mrOK);
}

TEST(PageRange, ValidRangesGiveTheirPagesInOrder) {
    struct Case {
        const char* Range;
        int32_t PageCount;
        std::vector<int32_t> Pages;
    };
    // Items are separated by commas. "a-b" is inclusive, an empty range or "1-" runs to the last
    // page, and "-2" starts from page 1. Surrounding quotes are stripped, order and duplicates are
    // kept, and "+2" reads as 2.
    const Case cases[] = {
        {"1,3,5-12", 12, {1, 3, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"1, 3,5-7", 7, {1, 3, 5, 6, 7}},
        {"", 3, {1, 2, 3}},
        {"1-", 3, {1, 2, 3}},
        {"-2", 3, {1, 2}},
        {"5 - 7", 7, {5, 1, 2, 3, 4, 5, 6, 7, 7}}, // three items: 5, "-" (all pages) and 7
        {"\"2 - 3\"", 4, {2, 3}},
        {"3,1,3", 3, {3, 1, 3}},
        {"+2", 3, {2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParsePageRange(c.Range, c.PageCount), c.Pages) << c.Range;
}

TEST(PageRange, InvalidRangesRaiseWithTheirMessage) {
    struct Case {
        const char* Range;
        int32_t PageCount;
        const char* Message;
    };
    // A malformed list quotes the whole text, while an item that is a bad range quotes only that
    // item: for "1,0-2" the message is "(0-2)". A single number outside 1..PageCount gives
    // "Invalid page number". A number too large to read is a range error.
    const Case cases[] = {
        {"1-0", 0, "Invalid page range (1-0)"},
        {"1,x-2", 5, "Invalid page range (1,x-2)"},
        {"1,a", 5, "Invalid page range (1,a)"},
        {"1,,2", 5, "Invalid page range (1,,2)"},
        {"1,", 5, "Invalid page range (1,)"},
        {"3-2", 5, "Invalid page range (3-2)"},
        {"1,0-2", 5, "Invalid page range (0-2)"},
        {"2-6", 5, "Invalid page range (2-6)"},
        {"6", 5, "Invalid page number (6)"},
        {"1,0", 5, "Invalid page number (0)"},
        {"99999999999", 5, "Invalid page range (99999999999)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageOf<EInvalidPageError>([&] { ParsePageRange(c.Range, c.PageCount); }), c.Message)
            << c.Range;
}

TEST(Transitions, ApplyTransitionSetsDurationAndEffectOnEachPage) {
    TkpCustomPDFDocument doc;
    for (uint32_t n = 4; n <= 6; ++n)
        AddPage(doc, n);
    // Page 2 already has /Type at index 0 and /Dur at index 1, placed before /Rotate, to show that
    // an existing entry is replaced in place.
    doc.PageDictionary(2)->SetValue("/Dur", std::make_unique<TkpPDFIntegerObject>(9));
    doc.PageDictionary(2)->AddInteger("/Rotate", 90);

    // Applies effect 13 (Dissolve) to pages 1 through 3 with duration 1. The duration is written
    // as a real both in /Dur and in /Trans /D.
    doc.ApplyTransition("1-", 13, 1);
    for (int32_t p = 1; p <= 3; ++p) {
        TkpPDFDictObject* page = doc.PageDictionary(p);
        EXPECT_EQ(doc.ObjectToText(page->GetValue("/Dur"), 1), "1.0000000000");
        EXPECT_EQ(doc.ObjectToText(page->GetValue("/Trans"), 1),
                  "<<\r\n/Type /Trans\r\n/D 1.0000000000\r\n/S /Dissolve\r\n>>");
    }
    // Existing entries are replaced in place; each page has objects of its own.
    EXPECT_EQ(doc.PageDictionary(2)->IndexOf("/Dur"), 1);
    EXPECT_NE(doc.PageDictionary(1)->GetValue("/Trans"), doc.PageDictionary(2)->GetValue("/Trans"));

    // Effect 9 is a wipe at 0 degrees, with duration 2. Page 4 does not exist in a three-page
    // document, so the call throws.
    doc.ApplyTransition("3", 9, 2);
    EXPECT_EQ(doc.ObjectToText(doc.PageDictionary(3)->GetValue("/Trans"), 1),
              "<<\r\n/Type /Trans\r\n/D 2.0000000000\r\n/S /Wipe\r\n/Di 0\r\n>>");
    EXPECT_EQ(MessageOf<EInvalidPageError>([&] { doc.ApplyTransition("4", 1, 1); }),
              "Invalid page number (4)");
}

TEST(Transitions, EveryEffectBuildsItsEntries) {
    const char* entries[] = {
        "/S /R\r\n",
        "/S /Split\r\n/Dm /H\r\n/M /I\r\n",
        "/S /Split\r\n/Dm /H\r\n/M /O\r\n",
        "/S /Split\r\n/Dm /V\r\n/M /I\r\n",
        "/S /Split\r\n/Dm /V\r\n/M /O\r\n",
        "/S /Blinds\r\n/Dm /H\r\n",
        "/S /Blinds\r\n/Dm /V\r\n",
        "/S /Box\r\n/M /I\r\n",
        "/S /Box\r\n/M /O\r\n",
        "/S /Wipe\r\n/Di 0\r\n",
        "/S /Wipe\r\n/Di 90\r\n",
        "/S /Wipe\r\n/Di 180\r\n",
        "/S /Wipe\r\n/Di 270\r\n",
        "/S /Dissolve\r\n",
        "/S /Glitter\r\n/Di 0\r\n",
        "/S /Glitter\r\n/Di 270\r\n",
        "/S /Glitter\r\n/Di 315\r\n",
    };
    TkpCustomPDFDocument doc;
    // Codes 0 to 16 select the table rows in order. Codes 17 to 20 fall back to row 0, /S /R. The
    // duration 2.5 is printed with ten decimals.
    for (int effect = 0; effect <= 20; ++effect) {
        auto trans = BuildTransition(static_cast<uint8_t>(effect), 2.5f);
        const char* expected = entries[effect < 17 ? effect : 0];
        EXPECT_EQ(doc.ObjectToText(trans.get(), 1),
                  std::string("<<\r\n/Type /Trans\r\n/D 2.5000000000\r\n") + expected + ">>")
            << effect;
    }
    // /Di is an integer object and /S is a name object, not text.
    auto wipe = BuildTransition(10, 2.5f);
    EXPECT_TRUE(wipe->GetValue("/Di")->IsInteger());
    EXPECT_TRUE(wipe->GetValue("/S")->IsName());
}

TEST(ObjectText, EveryTypePrintsItsSyntax) {
    TkpCustomPDFDocument doc;
    auto array = std::make_unique<TkpPDFArrayObject>();
    for (int v : {0, 0, 612, 792})
        array->AddInteger(v);
    auto dict = std::make_unique<TkpPDFDictObject>();
    dict->AddInteger("/A", 1);
    dict->AddObject("/B", std::make_unique<TkpPDFBooleanObject>(true));

    // The second argument of ObjectToText is the object number used for encryption, which does not
    // matter here. Literal strings escape parentheses, backslash, newline and carriage return. Hex
    // strings are kept as they are. Dictionaries put one entry per CRLF-ended line. An indirect
    // object itself, and nullptr, print nothing.
    std::vector<std::pair<TkpPDFObjectPtr, std::string>> cases;
    cases.emplace_back(std::make_unique<TkpPDFBooleanObject>(true), "true");
    cases.emplace_back(std::make_unique<TkpPDFBooleanObject>(false), "false");
    cases.emplace_back(std::make_unique<TkpPDFIntegerObject>(-7), "-7");
    cases.emplace_back(std::make_unique<TkpPDFInt64Object>(5000000000), "5000000000");
    cases.emplace_back(std::make_unique<TkpPDFRealObject>(1.5), "1.5000000000");
    cases.emplace_back(std::make_unique<TkpPDFStringObject>(std::string("(a(b)c\\\n\r)")),
                       "(a\\(b\\)c\\\\\\n\\r)");
    cases.emplace_back(std::make_unique<TkpPDFStringObject>("<616263>", true), "<616263>");
    cases.emplace_back(std::make_unique<TkpPDFNameObject>("/Type"), "/Type");
    cases.emplace_back(std::make_unique<TkpPDFArrayObject>(), "[ ]");
    cases.emplace_back(std::move(array), "[ 0 0 612 792 ]");
    cases.emplace_back(std::make_unique<TkpPDFDictObject>(), "<<\r\n>>");
    cases.emplace_back(std::move(dict), "<<\r\n/A 1\r\n/B true\r\n>>");
    cases.emplace_back(std::make_unique<TkpPDFNullObject>(), "null");
    cases.emplace_back(std::make_unique<TkpPDFIndirectObject>(1, std::make_unique<TkpPDFNullObject>(), 0, 1),
                       "");
    for (const auto& [obj, text] : cases)
        EXPECT_EQ(doc.ObjectToText(obj.get(), 5), text) << obj->TypeName();
    EXPECT_EQ(doc.ObjectToText(nullptr, 5), "");

    TkpPDFDictObject page;
    page.AddName("/Type", "/Page");
    // A /Page dictionary gets a /Parent 3 0 R line appended. A /Pages dictionary does not, as the
    // next case shows.
    EXPECT_EQ(doc.ObjectToText(&page, 5), "<<\r\n/Type /Page\r\n/Parent 3 0 R\r\n>>");
    TkpPDFDictObject pages; // only a /Page gets a parent line
    pages.AddName("/Type", "/Pages");
    EXPECT_EQ(doc.ObjectToText(&pages, 5), "<<\r\n/Type /Pages\r\n>>");
}

TEST(ObjectText, ReferencesPrintTheOutputNumberOfTheirTarget) {
    TkpCustomPDFDocument doc;
    const uint32_t id = doc.DocumentID();
    // Input object 10 is written as output object 7. Object 11 has output number 0, and object 12
    // lives only in the output store.
    AddObject(doc.Store(), id, 10, 7);
    AddObject(doc.Store(), id, 11, 0); // not numbered for output
    doc.SetOutputStore(std::make_unique<TkpPDFObjectStore>());
    AddObject(*doc.OutputStore(), id, 12, 9);

    struct Case {
        uint32_t DocumentID;
        uint16_t Generation;
        uint32_t ObjectNumber;
        const char* Text;
    };
    // A reference resolves only when its document ID, its generation 0 and its object number all
    // match an object in the store or the output store. It then prints the target's output number,
    // so 10 prints "7 0 R". Anything else prints null, as does a target with output number 0.
    const Case cases[] = {{id, 0, 10, "7 0 R"}, {id, 0, 11, "null"},     {id, 0, 12, "9 0 R"},
                          {id, 0, 13, "null"},  {id + 1, 0, 10, "null"}, {id, 1, 10, "null"}};
    for (const Case& c : cases) {
        const TkpPDFIndirectReference ref(c.DocumentID, c.Generation, c.ObjectNumber);
        EXPECT_EQ(doc.ObjectToText(&ref, 5), c.Text) << c.ObjectNumber;
    }
}

TEST(ObjectText, StreamDataIsWrittenAsItIsWithoutCompressionOrEncryption) {
    TkpCustomPDFDocument doc;
    auto dict = std::make_unique<TkpPDFDictObject>();
    dict->AddInteger("/Length", 5);
    TkpPDFStreamObject stream(std::move(dict), std::make_unique<TkpMemoryStream>(std::string("a\0b\r\n", 5)));
    // The expected text is given an explicit length of 43 because the data holds a NUL byte.
    EXPECT_EQ(doc.ObjectToText(&stream, 4),
              std::string("<<\r\n/Length 5\r\n>>\r\nstream\r\na\0b\r\n\r\nendstream", 43));
    // /Length always says what follows: missing, wrong or indirect in the input, it is mended in place.
    TkpPDFStreamObject empty(std::make_unique<TkpPDFDictObject>());
    // With no /Length entry, a /Length of 0 is written, because the data is empty.
    EXPECT_EQ(doc.ObjectToText(&empty, 4), "<<\r\n/Length 0\r\n>>\r\nstream\r\n\r\nendstream");
    auto wrong = std::make_unique<TkpPDFDictObject>();
    wrong->AddEntry(std::make_unique<TkpPDFNameObject>("/Length"),
                    std::make_unique<TkpPDFIndirectReference>(doc.DocumentID(), 0, 9));
    wrong->AddInteger("/X", 1);
    TkpPDFStreamObject indirect(std::move(wrong), std::make_unique<TkpMemoryStream>(std::string("abc")));
    // The indirect /Length is replaced by the real count, 3, in the same position before /X.
    EXPECT_EQ(doc.ObjectToText(&indirect, 4), "<<\r\n/Length 3\r\n/X 1\r\n>>\r\nstream\r\nabc\r\nendstream");
}

TEST(ObjectText, CompressionWorksOnACopyOfTheStream) {
    TkpCustomPDFDocument doc;
    // SetCompression(0, 3) turns on compression for output.
    doc.SetCompression(0, 3);
    const std::string plain(1000, 'x');
    auto dict = std::make_unique<TkpPDFDictObject>();
    dict->AddInteger("/Length", 1000);
    TkpPDFStreamObject stream(std::move(dict), std::make_unique<TkpMemoryStream>(plain));

    const std::string text = doc.ObjectToText(&stream, 4);
    const size_t start = text.find("\r\nstream\r\n") + 10;
    const size_t end = text.rfind("\r\nendstream");
    const std::string data = text.substr(start, end - start);
    EXPECT_EQ(TkpFlateFilter().Decode(data), plain);
    // /Length becomes the compressed size and /Filter /FlateDecode is added. The decoded data is
    // the original 1000 bytes.
    EXPECT_EQ(text.substr(0, start - 10),
              "<<\r\n/Length " + std::to_string(data.size()) + "\r\n/Filter /FlateDecode\r\n>>");
    // The stream itself is untouched.
    EXPECT_EQ(stream.Data->Bytes(), plain);
    EXPECT_EQ(stream.Dictionary->Count(), 1);
}

TEST(ObjectText, EncryptionCiphersStringsAndDataForTheObject) {
    TkpCustomPDFDocument doc;
    EnableEncryption(doc);
    TkpPDFEncryption& handler = doc.OutputEncryption();

    TkpPDFStringObject literal("(abc)");
    TkpPDFStringObject hex("<616263>", true);
    // With encryption on, a string is written as the hex form of EncryptData(bytes, object number,
    // 0). The literal and hex forms both hold "abc", so both give the same cipher, while object 5
    // gives a different one.
    const std::string cipher = "<" + HexEncode(handler.EncryptData("abc", 4, 0)) + ">";
    EXPECT_EQ(doc.ObjectToText(&literal, 4), cipher);
    EXPECT_EQ(doc.ObjectToText(&hex, 4), cipher);
    EXPECT_NE(doc.ObjectToText(&literal, 5), cipher);
    // Text that must never be encrypted keeps the form it is held in.
    EXPECT_EQ(doc.ObjectToText(&literal, TkpCustomPDFDocument::NeverEncrypted), "(abc)");
    EXPECT_EQ(doc.ObjectToText(&hex, TkpCustomPDFDocument::NeverEncrypted), "<616263>");

    auto dict = std::make_unique<TkpPDFDictObject>();
    dict->AddInteger("/Length", 4);
    TkpPDFStreamObject stream(std::move(dict), std::make_unique<TkpMemoryStream>(std::string("data")));
    // Stream data is ciphered in its raw form and /Length stays 4.
    EXPECT_EQ(doc.ObjectToText(&stream, 6),
              "<<\r\n/Length 4\r\n>>\r\nstream\r\n" + handler.EncryptData("data", 6, 0) + "\r\nendstream");
}

TEST(ObjectText, OutputHandlerFollowsChangedPasswords) {
    TkpCustomPDFDocument doc;
    EnableEncryption(doc);
    const std::string before = doc.OutputEncryption().EncryptData("abc", 4, 0);
    // Unchanged settings give the same keys, and so the same cipher. A new user password makes
    // OutputEncryption build a new handler.
    EXPECT_EQ(doc.OutputEncryption().EncryptData("abc", 4, 0), before); // same settings, same keys
    doc.Encryption().SetUserPassword("other");
    EXPECT_NE(doc.OutputEncryption().EncryptData("abc", 4, 0), before);
    // The handler now made opens with the new password only.
    const TkpPDFEncryption& output = doc.OutputEncryption();
    TkpPDFEncryptionSettings settings;
    TkpPDFDecrypt check;
    // The handler's own encrypt dictionary and file ID are read back: the new password is accepted
    // (0) and the old one refused (-1).
    check.ReadEncryptDictionary(*output.EncryptDictionary(), output.FileIDArray().get(), settings);
    EXPECT_EQ(check.CheckUserPassword("other"), 0);
    EXPECT_EQ(check.CheckUserPassword("user"), -1);
}

TEST(ObjectText, NestingBeyondTheLimitRaises) {
    TkpCustomPDFDocument doc;
    auto root = std::make_unique<TkpPDFArrayObject>();
    TkpPDFArrayObject* inner = root.get();
    // The loop nests 1001 arrays. Writing them raises EPDFException instead of recursing without
    // bound.
    for (int i = 0; i < 1000; ++i) {
        auto next = std::make_unique<TkpPDFArrayObject>();
        TkpPDFArrayObject* raw = next.get();
        inner->Add(std::move(next));
        inner = raw;
    }
    EXPECT_EQ(MessageOf<EPDFException>([&] { doc.ObjectToText(root.get(), 1); }),
              "Object nested too deeply to be written");
}

TEST(TextStrings, EncodeTextStringIsEscapedUnicodeAndEncryptedWhenAsked) {
    // The text is written as UTF-16BE after the FE FF marker. With a null document nothing is
    // encrypted, and "(" is escaped.
    EXPECT_EQ(EncodeTextString(nullptr, u"A", 2), std::string("\xFE\xFF\x00\x41", 4));
    TkpCustomPDFDocument doc;
    EXPECT_EQ(EncodeTextString(&doc, u"(", 2), std::string("\xFE\xFF\x00\\(", 5));

    EnableEncryption(doc);
    // With encryption on, the UTF-16 bytes are ciphered for the given object number and then
    // escaped as a literal.
    const std::string cipher = doc.OutputEncryption().EncryptData(TextToUnicodeBytes(u"Ab"), 2, 0);
    EXPECT_EQ(EncodeTextString(&doc, u"Ab", 2), EscapeLiteral(cipher));
    // The information record encrypts its values for object 2.
    doc.Info().SetTitle(u"Ab");
    // The title is stored as a name object that holds the parenthesised, escaped cipher for object
    // 2. Title() still reads back the plain text.
    EXPECT_EQ(AsType<TkpPDFNameObject>(doc.Info().Dictionary->GetValue("/Title"))->Value,
              std::string(1, '(').append(EscapeLiteral(cipher)).append(")"));
    EXPECT_EQ(doc.Info().Title(), u"Ab");
}
