/*
 * Tests the pieces used to merge interactive forms. They cover renaming fonts in /DA strings,
 * joining resource dictionaries without overwriting the target, finding widgets that lack a normal
 * appearance, rewriting /DA through field trees, and deep comparison of values. The helpers parse
 * PDF text into objects under document 7 and put numbered objects into a store, so that parsed
 * references such as "30 0 R" resolve there.
 */
#include "kpPDFFormAppearances.h"

#include "kpDocumentTestHelpers.h"

#include <gtest/gtest.h>

namespace {

// The direct object the PDF text Text stands for.
TkpPDFObjectPtr Parse(const std::string& Text) {
    // References are parsed into document 7, the same ID that AddObject gives its objects.
    return ParseObject(Text);
}

std::unique_ptr<TkpPDFDictObject> ParseDict(const std::string& Text) {
    // Unchecked cast: only for text that parses to a dictionary.
    return std::unique_ptr<TkpPDFDictObject>(static_cast<TkpPDFDictObject*>(Parse(Text).release()));
}

void AddObject(TkpPDFObjectStore& Store, uint32_t Number, const std::string& Text) {
    Store.Add(std::make_unique<TkpPDFIndirectObject>(7, Parse(Text), 0, Number, true));
}

} // namespace

TEST(FormAppearances, FontNamesInDAFollowTheirNewNames) {
    // Renames are grouped by resource category, each mapping an old name to a new one.
    const TkpResourceRenames renames{{"/Font", {{"/Helv", "/Helv_2"}, {"/F1", "/F1_3"}}},
                                     {"/XObject", {{"/Tf", "/Im"}}}};
    // A name must match as a whole token, also when no space separates two names. Renames of other
    // categories do not apply.
    const std::pair<const char*, const char*> cases[] = {
        {"/Helv 12 Tf 0 g", "/Helv_2 12 Tf 0 g"},
        {"0 0 1 rg /F1 0 Tf", "0 0 1 rg /F1_3 0 Tf"},
        {"/Helvetica 9 Tf", "/Helvetica 9 Tf"}, // another name that merely starts alike
        {"/Helv/F1 Tf", "/Helv_2/F1_3 Tf"},
        {"/Tf 3 Tf", "/Tf 3 Tf"}, // only fonts are renamed in /DA
        {"", ""},
    };
    for (const auto& [before, after] : cases)
        EXPECT_EQ(RenameFontsInDA(before, renames), after) << before;
    // With no renames the string comes back unchanged.
    EXPECT_EQ(RenameFontsInDA("/Helv 12 Tf", {}), "/Helv 12 Tf");
}

TEST(FormAppearances, JoinedResourcesNeverReplaceTheTargetsEntries) {
    TkpPDFObjectStore store;
    // The target's /Font is an indirect object, so the join has to write through the store into
    // object 20.
    AddObject(store, 20, "<< /Helv 5 0 R >>"); // the target's fonts, held in an object of their own
    auto dest = ParseDict("<< /Font 20 0 R /ProcSet [/PDF] /Encoding << /PDFDocEncoding 8 0 R >> >>");
    auto source = ParseDict("<< /Font << /Helv 6 0 R /Same 5 0 R /ZaDb 9 0 R >> /ProcSet [/PDF /Text] "
                            "/XObject << /Im 10 0 R >> /Encoding << /PDFDocEncoding 8 0 R >> >>");
    // Expected outcome: /Helv clashes with another font and becomes /Helv_2, /Same already exists
    // as /Helv and is renamed to it, /ZaDb is new and keeps its name, and /ProcSet becomes the
    // union of both arrays.
    const TkpResourceRenames renames = JoinResources(store, *source, *dest);

    const TkpResourceRenames expected{{"/Font", {{"/Helv", "/Helv_2"}, {"/Same", "/Helv"}}}};
    // Only names that changed are listed; /ZaDb is absent.
    EXPECT_EQ(renames, expected);
    const auto* fonts = AsType<TkpPDFDictObject>(store.Resolve(dest->GetValue("/Font")));
    ASSERT_NE(fonts, nullptr);
    EXPECT_TRUE(SameValue(fonts, Parse("<< /Helv 5 0 R /Helv_2 6 0 R /ZaDb 9 0 R >>").get()));
    EXPECT_TRUE(SameValue(dest->GetValue("/ProcSet"), Parse("[/PDF /Text]").get()));
    EXPECT_TRUE(SameValue(dest->GetValue("/XObject"), Parse("<< /Im 10 0 R >>").get()));
    EXPECT_TRUE(SameValue(dest->GetValue("/Encoding"), Parse("<< /PDFDocEncoding 8 0 R >>").get()));

    // Joined again (the next page of the same input): nothing new.
    EXPECT_EQ(JoinResources(store, *source, *dest), expected);
    // The second join finds 6 0 R already under /Helv_2 and reports the same renames without
    // adding entries.
    EXPECT_EQ(fonts->Count(), 3);
}

// /ZaDb and /Pattern have no value, and /XObject is null; none of them adds to the target.
TEST(FormAppearances, NullEntriesAndKeysReadWithoutAValueBringNothing) {
    TkpPDFObjectStore store;
    auto dest = ParseDict("<< /Font << /Helv 5 0 R >> >>");
    auto source = ParseDict("<< /Font << /Helv 6 0 R /ZaDb >> /XObject null /Pattern >>");
    const TkpResourceRenames expected{{"/Font", {{"/Helv", "/Helv_2"}}}};
    EXPECT_EQ(JoinResources(store, *source, *dest), expected);
    // The only addition is /Helv_2; no /XObject or /Pattern entry appears.
    EXPECT_TRUE(SameValue(dest.get(), Parse("<< /Font << /Helv 5 0 R /Helv_2 6 0 R >> >>").get()));
}

TEST(FormAppearances, WidgetsWithoutNormalAppearanceAreFound) {
    struct Case {
        const char* What;
        const char* Field;
        bool Lacks;
    };
    // A field lacks an appearance when any widget under it does. The last case follows a kid back
    // to itself and ends in its drawn sibling 40.
    const Case cases[] = {
        {"widget with a stream", "<< /Subtype /Widget /AP << /N 30 0 R >> >>", false},
        {"widget with states", "<< /Subtype /Widget /AP << /N << /On 30 0 R /Off 30 0 R >> >> >>", false},
        {"widget without /AP", "<< /Subtype /Widget >>", true},
        {"/N not drawable", "<< /Subtype /Widget /AP << /N 31 0 R >> >>", true},
        {"field and widget in one, no /AP", "<< /FT /Tx /T (a) >>", true},
        {"kids all drawn", "<< /FT /Btn /Kids [40 0 R 40 0 R] >>", false},
        {"one kid undrawn", "<< /FT /Btn /Kids [40 0 R 41 0 R] >>", true},
        {"kids of kids", "<< /T (top) /Kids [42 0 R] >>", true},
        {"a loop of kids", "<< /T (top) /Kids [43 0 R] >>", false},
    };
    TkpPDFObjectStore store;
    AddObject(store, 30, "<< /Length 0 >>"); // stands in for a stream: any dictionary counts
    // A string is not drawable, so /N pointing here counts as missing.
    AddObject(store, 31, "(text)");
    AddObject(store, 40, "<< /Subtype /Widget /AP << /N 30 0 R >> >>");
    AddObject(store, 41, "<< /Subtype /Widget /Parent 1 0 R >>");
    AddObject(store, 42, "<< /T (mid) /Kids [41 0 R] >>");
    // Object 43 lists itself as a kid, so the walk must stop on a loop.
    AddObject(store, 43, "<< /T (loop) /Kids [43 0 R 40 0 R] >>");
    for (const Case& c : cases)
        EXPECT_EQ(LacksNormalAppearance(store, Parse(c.Field).get()), c.Lacks) << c.What;
}

TEST(FormAppearances, DAIsRewrittenThroughTheFieldTree) {
    TkpPDFObjectStore store;
    AddObject(store, 50, "<< /Subtype /Widget /DA (/Helv 9 Tf) >>");
    AddObject(store, 51, "<< /Subtype /Widget /DA (/Helv 9 Tf) /DR << /Font 52 0 R >> >>");
    AddObject(store, 52, "<< /Helv 60 0 R /ZaDb 61 0 R >>");
    auto field = ParseDict("<< /FT /Tx /DA (/Helv 0 Tf 0 g) /Kids [50 0 R 51 0 R] >>");
    // The field's /DA and each kid's /DA are rewritten; kid 51 also has its own /DR fonts.
    RenameFontsInFieldTree(store, field.get(), {{"/Font", {{"/Helv", "/Helv_2"}}}});
    EXPECT_EQ(AsType<TkpPDFStringObject>(field->GetValue("/DA"))->Bytes(), "/Helv_2 0 Tf 0 g");
    const auto* kid = AsType<TkpPDFDictObject>(store.Resolve(Parse("50 0 R").get()));
    EXPECT_EQ(AsType<TkpPDFStringObject>(kid->GetValue("/DA"))->Bytes(), "/Helv_2 9 Tf");
    // A widget with fonts of its own knows the font by both names: viewers look there first.
    const auto* own = AsType<TkpPDFDictObject>(store.Resolve(Parse("52 0 R").get()));
    // The original /Helv entry stays, and the new name is added after the existing ones.
    EXPECT_TRUE(SameValue(own, Parse("<< /Helv 60 0 R /ZaDb 61 0 R /Helv_2 60 0 R >>").get()));
}

TEST(FormAppearances, SameValueComparesDeeplyAndReferencesByIdentity) {
    const std::pair<const char*, const char*> same[] = {
        {"<< /A [1 2 (x)] /B 3 0 R >>", "<< /B 3 0 R /A [1 2 <78>] >>"}, {"null", "null"}, {"/N", "/N"}};
    // References compare by number without being resolved, and an integer never equals a real.
    const std::pair<const char*, const char*> different[] = {{"3 0 R", "4 0 R"},
                                                             {"[1 2]", "[1 2 3]"},
                                                             {"<< /A 1 >>", "<< /B 1 >>"},
                                                             {"1", "1.0"},
                                                             {"true", "false"}};
    for (const auto& [a, b] : same)
        EXPECT_TRUE(SameValue(Parse(a).get(), Parse(b).get())) << a << " / " << b;
    for (const auto& [a, b] : different)
        EXPECT_FALSE(SameValue(Parse(a).get(), Parse(b).get())) << a << " / " << b;
}
