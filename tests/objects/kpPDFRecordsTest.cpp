/*
 * Tests the record classes built on PDF dictionaries: viewer preferences, catalog, trailer and
 * document info, plus the page-mode and page-layout name tables. Each record keeps its state in a
 * Dictionary that typed getters read and ToText writes out with CRLF line breaks. Info setters
 * store text as a finished literal of UTF-16BE bytes after the FE FF mark, and getters decode
 * literal, hex and ANSI values as a file would hold them.
 */
#include "kpPDFRecords.h"

#include <gtest/gtest.h>

namespace {

// Turns byte values into a string, so tests can spell out binary content without escape sequences.
std::string Bytes(std::initializer_list<int> Values) {
    std::string out;
    for (int v : Values)
        out += static_cast<char>(v);
    return out;
}

// A literal string's text: the body between its delimiters.
std::string Literal(const std::string& Body) {
    return std::string(1, '(').append(Body).append(")");
}

} // namespace

// A new record reports every switch false and writes nothing at all, not even empty delimiters.
TEST(ViewerPreferences, NewRecordHasNothingToWrite) {
    TkpPDFViewerPreferences prefs;
    EXPECT_FALSE(prefs.HideToolbar() || prefs.HideMenubar() || prefs.HideWindowUI() || prefs.FitWindow() ||
                 prefs.CenterWindow() || prefs.DisplayDocTitle());
    EXPECT_EQ(prefs.ToText(), "");
}

// ToText writes switches in its own fixed order rather than the order they were set: FitWindow was
// set first yet comes after HideToolbar.
TEST(ViewerPreferences, SwitchesAreWrittenInFixedOrderAndFalseRemovesThem) {
    TkpPDFViewerPreferences prefs;
    prefs.SetFitWindow(true);
    prefs.SetHideToolbar(true);
    EXPECT_TRUE(prefs.FitWindow());
    EXPECT_EQ(prefs.ToText(), "<<\r\n/HideToolbar true\r\n/FitWindow true\r\n>>");
    prefs.SetFitWindow(false);
    // Setting a switch to false removes its key instead of storing false.
    EXPECT_EQ(prefs.Dictionary->IndexOf("/FitWindow"), -1);
    EXPECT_EQ(prefs.ToText(), "<<\r\n/HideToolbar true\r\n>>");

    // Each setter reaches its own key.
    using Setter = void (TkpPDFViewerPreferences::*)(bool);
    using Getter = bool (TkpPDFViewerPreferences::*)() const;
    // Each row pairs a setter with its getter and key, so a setter wired to the wrong key fails
    // its own row.
    const std::tuple<Setter, Getter, const char*> switches[] = {
        {&TkpPDFViewerPreferences::SetHideToolbar, &TkpPDFViewerPreferences::HideToolbar, "/HideToolbar"},
        {&TkpPDFViewerPreferences::SetHideMenubar, &TkpPDFViewerPreferences::HideMenubar, "/HideMenubar"},
        {&TkpPDFViewerPreferences::SetHideWindowUI, &TkpPDFViewerPreferences::HideWindowUI, "/HideWindowUI"},
        {&TkpPDFViewerPreferences::SetFitWindow, &TkpPDFViewerPreferences::FitWindow, "/FitWindow"},
        {&TkpPDFViewerPreferences::SetCenterWindow, &TkpPDFViewerPreferences::CenterWindow, "/CenterWindow"},
        {&TkpPDFViewerPreferences::SetDisplayDocTitle, &TkpPDFViewerPreferences::DisplayDocTitle,
         "/DisplayDocTitle"},
    };
    for (const auto& [set, get, key] : switches) {
        // A new record for each row makes sure the output holds only that row's key.
        TkpPDFViewerPreferences one;
        (one.*set)(true);
        EXPECT_TRUE((one.*get)()) << key;
        EXPECT_EQ(one.ToText(), std::string("<<\r\n") + key + " true\r\n>>");
    }
}

// SetViewerPreferencesDictionary adopts the given dictionary, but ToText writes only the keys it
// knows that have something to write. Here the false /HideMenubar and the unknown key are left out
// along with /PrintArea.
TEST(ViewerPreferences, ReadDictionaryKeepsOnlyKnownKeysWithText) {
    TkpPDFCatalog catalog;
    auto dict = std::make_unique<TkpPDFDictObject>();
    dict->AddObject("/HideMenubar", std::make_unique<TkpPDFBooleanObject>(false));
    dict->AddName("/Direction", "/R2L");
    dict->AddName("/Unknown", "/X");
    dict->AddInteger("/PrintArea", 1); // not a name: nothing to write
    catalog.SetViewerPreferencesDictionary(std::move(dict));
    EXPECT_EQ(catalog.ViewerPreferences->ToText(), "<<\r\n/Direction /R2L\r\n>>");
    EXPECT_FALSE(catalog.ViewerPreferences->HideMenubar());

    // A switch holding some other type reads False and is replaced in place.
    auto odd = std::make_unique<TkpPDFDictObject>();
    odd->AddInteger("/CenterWindow", 1);
    odd->AddName("/Direction", "/L2R");
    catalog.SetViewerPreferencesDictionary(std::move(odd));
    EXPECT_FALSE(catalog.ViewerPreferences->CenterWindow());
    catalog.ViewerPreferences->SetCenterWindow(true);
    // Index 0 shows the integer /CenterWindow was replaced in place rather than removed and
    // appended at the end.
    EXPECT_EQ(catalog.ViewerPreferences->Dictionary->IndexOf("/CenterWindow"), 0);
    EXPECT_EQ(catalog.ViewerPreferences->ToText(), "<<\r\n/CenterWindow true\r\n/Direction /L2R\r\n>>");

    // A null dictionary still leaves a usable, empty record that the setters can write to.
    catalog.SetViewerPreferencesDictionary(nullptr);
    EXPECT_EQ(catalog.ViewerPreferences->ToText(), "");
    catalog.ViewerPreferences->SetHideToolbar(true);
    EXPECT_TRUE(catalog.ViewerPreferences->HideToolbar());
}

TEST(Records, CatalogAndTrailerStartEmpty) {
    TkpPDFCatalog catalog;
    // The catalog creates its ViewerPreferences itself, while its other parts start null.
    EXPECT_NE(catalog.ViewerPreferences, nullptr);
    EXPECT_FALSE(catalog.Names || catalog.Outlines || catalog.OpenAction || catalog.AcroForm ||
                 catalog.Metadata || catalog.AA);
    TkpPDFTrailer trailer;
    EXPECT_EQ(trailer.RootObjectNumber, -1);
    EXPECT_FALSE(trailer.Encrypt || trailer.Info || trailer.ID);
}

// Text setters store the finished literal, delimiters and escapes included, in a name object
// rather than a string object.
TEST(DocumentInfo, SetterStoresFinishedUnicodeLiteralInName) {
    TkpPDFInfo info(nullptr);
    info.SetTitle(u"Ab");
    auto* name = AsType<TkpPDFNameObject>(info.Dictionary->GetValue("/Title"));
    ASSERT_NE(name, nullptr);
    // FE FF is the mark, followed by 00 41 and 00 62, the UTF-16BE units of A and b.
    EXPECT_EQ(name->Value, Literal(Bytes({254, 255, 0, 65, 0, 98})));
    EXPECT_EQ(info.Title(), u"Ab");

    // Bytes that need escaping are escaped: U+0028 is 00 28, that is "(".
    info.SetSubject(u"(");
    EXPECT_EQ(AsType<TkpPDFNameObject>(info.Dictionary->GetValue("/Subject"))->Value,
              Literal(Bytes({254, 255, 0}) + "\\("));

    // Dates go in as ANSI text and come back as the same bytes.
    info.SetCreationDate("D:2024\x80");
    EXPECT_EQ(AsType<TkpPDFNameObject>(info.Dictionary->GetValue("/CreationDate"))->Value,
              Literal(Bytes({254, 255, 0, 'D', 0, ':', 0, '2', 0, '0', 0, '2', 0, '4', 0x20, 0xAC})));
    EXPECT_EQ(info.CreationDate(), "D:2024\x80");
}

// Each case installs a one-entry dictionary through SetDictionary and reads /Author back. An
// indirect reference or an integer yields empty text.
TEST(DocumentInfo, GettersDecodeValuesReadFromFile) {
    struct Case {
        TkpPDFObjectPtr Value;
        std::u16string Expected;
    };
    std::vector<Case> cases;
    cases.push_back({std::make_unique<TkpPDFStringObject>("(Report)"), u"Report"});
    cases.push_back({std::make_unique<TkpPDFStringObject>("<FEFF0041>", true), u"A"});
    cases.push_back({std::make_unique<TkpPDFStringObject>("<feff00410042>", true), u"AB"});
    cases.push_back({std::make_unique<TkpPDFStringObject>("<414243>", true), u"ABC"});
    cases.push_back({std::make_unique<TkpPDFStringObject>("(\x80)"), u"\u20AC"});
    cases.push_back({std::make_unique<TkpPDFIndirectReference>(1, 0, 12), u""});
    cases.push_back({std::make_unique<TkpPDFIntegerObject>(3), u""});
    // The reader holds the bytes unescaped: a backslash and an "n" inside UTF-16 (U+5C6E) stay as they are.
    cases.push_back(
        {std::make_unique<TkpPDFStringObject>(Literal(Bytes({254, 255, 0x5C, 0x6E, 0, 65}))), u"\u5C6EA"});
    for (auto& c : cases) {
        TkpPDFInfo info(nullptr);
        auto dict = std::make_unique<TkpPDFDictObject>();
        dict->AddObject("/Author", std::move(c.Value));
        info.SetDictionary(std::move(dict));
        EXPECT_EQ(info.Author(), c.Expected);
    }

    TkpPDFInfo info(nullptr);
    // With no entry for the key, the getter returns empty text.
    EXPECT_EQ(info.Keywords(), u"");
    auto dict = std::make_unique<TkpPDFDictObject>();
    dict->AddObject("/ModDate", std::make_unique<TkpPDFStringObject>("<443A31>", true));
    dict->AddObject("/CreationDate", std::make_unique<TkpPDFStringObject>("(D:2)"));
    info.SetDictionary(std::move(dict));
    // Date getters return byte text: the hex value <443A31> decodes to D:1, and the literal (D:2)
    // loses its parentheses.
    EXPECT_EQ(info.ModDate(), "D:1");
    EXPECT_EQ(info.CreationDate(), "D:2");
}

// A value set before SetDictionary survives the swap. The new dictionary's /Creator is overwritten
// at its own index with the stored literal, while keys that were never set, such as /Title, come
// from the new dictionary.
TEST(DocumentInfo, ValueSetStaysReportedAndWrittenAfterDictionaryIsReplaced) {
    TkpPDFInfo info(nullptr);
    info.SetCreator(u"Me");
    auto dict = std::make_unique<TkpPDFDictObject>();
    dict->AddObject("/Creator", std::make_unique<TkpPDFStringObject>("(Other)"));
    dict->AddObject("/Title", std::make_unique<TkpPDFStringObject>("(Kept)"));
    info.SetDictionary(std::move(dict));
    EXPECT_EQ(info.Creator(), u"Me");
    EXPECT_EQ(info.Title(), u"Kept");
    auto* creator = AsType<TkpPDFNameObject>(info.Dictionary->GetValue("/Creator"));
    ASSERT_NE(creator, nullptr);
    EXPECT_EQ(creator->Value, Literal(Bytes({254, 255, 0, 'M', 0, 'e'})));
    EXPECT_EQ(info.Dictionary->IndexOf("/Creator"), 0); // replaced in place
}

// Enum value i maps to the i-th name in each table, and the catalog readers map that name back to
// i.
TEST(PageModeAndLayout, NamesAndCatalogValues) {
    const char* modes[] = {"/UseNone", "/UseOutlines", "/UseThumbs", "/FullScreen", "/UseAttachments"};
    const char* layouts[] = {"/None", "/SinglePage", "/OneColumn", "/TwoColumnLeft", "/TwoColumnRight"};
    // The loop relies on both enums having five values numbered 0 to 4 in table order.
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(PageModeName(static_cast<TkpPageMode>(i)), modes[i]);
        EXPECT_STREQ(PageLayoutName(static_cast<TkpPageLayout>(i)), layouts[i]);
        TkpPDFDictObject catalog;
        catalog.AddName("/PageMode", modes[i]);
        catalog.AddName("/PageLayout", layouts[i]);
        EXPECT_EQ(PageModeFromCatalog(&catalog), i);
        EXPECT_EQ(PageLayoutFromCatalog(&catalog), i);
    }

    // A missing key or a null catalog falls back to pmNone and plNone, and so do the unknown
    // names, the other casing and the non-name value below.
    TkpPDFDictObject empty;
    EXPECT_EQ(PageModeFromCatalog(&empty), pmNone);
    EXPECT_EQ(PageLayoutFromCatalog(&empty), plNone);
    EXPECT_EQ(PageModeFromCatalog(nullptr), pmNone);

    TkpPDFDictObject other; // outside the tables, differently cased, or not a name
    other.AddName("/PageMode", "/UseOC");
    other.AddName("/PageLayout", "/onecolumn");
    EXPECT_EQ(PageModeFromCatalog(&other), pmNone);
    EXPECT_EQ(PageLayoutFromCatalog(&other), plNone);
    TkpPDFDictObject notName;
    notName.AddObject("/PageMode", std::make_unique<TkpPDFStringObject>("(FullScreen)"));
    EXPECT_EQ(PageModeFromCatalog(&notName), pmNone);
}
