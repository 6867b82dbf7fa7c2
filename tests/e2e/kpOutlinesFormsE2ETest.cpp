// Bookmarks and form fields of real files through tessaly-merge, judged by mutool and qpdf.
#include "E2EHelpers.h"
#include "kpPDFDoc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Good(const std::string& Name) {
    return std::string(TESSALY_CORPUS_DIR) + "/good/" + Name;
}

struct TBookmark {
    int Depth;
    std::string Title;
    int Page; // 1-based, 0 when mutool names none
    bool operator==(const TBookmark&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TBookmark& B) {
    return Out << std::string(static_cast<size_t>(B.Depth), '>') << B.Title << "@" << B.Page;
}

// The bookmarks as "mutool show FILE outline" lists them: one line each, a marker and one tab per level
// before the quoted title, then "#page=N...".
std::vector<TBookmark> Bookmarks(const std::string& Path) {
    const TCommandResult listing = RunCommand("timeout 60 mutool show " + Quote(Path) + " outline");
    EXPECT_EQ(listing.Status, 0) << listing.Stderr;
    std::vector<TBookmark> out;
    std::istringstream lines(listing.Stdout);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t open = line.find('"');
        const size_t close = line.rfind("\"\t");
        if (open == std::string::npos || close == std::string::npos || close <= open)
            continue;
        TBookmark b{static_cast<int>(std::count(line.begin(), line.begin() + static_cast<long>(open), '\t')) -
                        1,
                    line.substr(open + 1, close - open - 1), 0};
        const size_t page = line.find("#page=", close);
        if (page != std::string::npos)
            b.Page = std::atoi(line.c_str() + page + 6);
        out.push_back(b);
    }
    return out;
}

struct TField {
    std::string FullName;
    int Page;
    bool operator==(const TField&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TField& F) {
    return Out << F.FullName << "@" << F.Page;
}

// The widgets of the form as "qpdf --json" lists them: each with its field's full name and its page.
std::vector<TField> Fields(const std::string& Path) {
    const TCommandResult json = RunCommand("timeout 60 qpdf --json --json-key=acroform " + Quote(Path));
    EXPECT_EQ(json.Status, 0) << json.Stderr;
    std::vector<TField> out;
    const std::string& text = json.Stdout;
    const std::string nameKey = "\"fullname\": \"", pageKey = "\"pageposfrom1\": ";
    for (size_t at = text.find(nameKey); at != std::string::npos; at = text.find(nameKey, at + 1)) {
        std::string name;
        size_t i = at + nameKey.size();
        for (; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size())
                ++i;
            name += text[i];
        }
        const size_t page = text.find(pageKey, i);
        out.push_back(
            {name, page == std::string::npos ? 0 : std::atoi(text.c_str() + page + pageKey.size())});
    }
    return out;
}

// Bookmarks of File as they stand in a merged file where its pages start after PagesBefore pages.
std::vector<TBookmark> Shifted(const std::string& File, int PagesBefore) {
    std::vector<TBookmark> out = Bookmarks(File);
    for (TBookmark& b : out)
        b.Page += PagesBefore;
    return out;
}

std::vector<TBookmark> Joined(std::vector<std::vector<TBookmark>> Parts) {
    std::vector<TBookmark> out;
    for (auto& part : Parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::string Merge(const TTempDir& Dir, const std::string& Options, const std::vector<std::string>& Inputs) {
    const std::string output = Dir.Path() + "/out.pdf";
    std::string arguments = Options + " -q -o " + Quote(output);
    for (const std::string& input : Inputs)
        arguments += " " + Quote(input);
    const TCommandResult run = RunMergeTool(arguments);
    EXPECT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_TRUE(QpdfCheckPasses(output));
    return output;
}

// Text without the characters outside ASCII, where the engine's reading of PDFDocEncoding bytes (as the
// ANSI code page) and mutool's may differ.
std::string AsciiOnly(const std::string& Text) {
    std::string out;
    for (char c : Text)
        if (static_cast<unsigned char>(c) < 0x80)
            out += c;
    return out;
}

// The bookmarks of a loaded document in mutool's terms: depth, title, 1-based page of the destination.
void ListOutline(const TkpCustomPDFDocument& Doc, const TkpPDFOutline* Item, int Depth,
                 std::vector<TBookmark>& Out) {
    for (; Item; Item = Item->Next.get()) {
        TBookmark b{Depth, std::string(), 0};
        if (TkpPDFDictObject* dict = Item->Dictionary()) {
            if (const auto* title = AsType<TkpPDFStringObject>(dict->GetValue("/Title")))
                b.Title = TextOfString(*title);
            TkpPDFObject* dest = dict->GetValue("/Dest");
            if (const auto* action = AsType<TkpPDFDictObject>(dict->GetValue("/A")); !dest && action)
                dest = action->GetValue("/D");
            const auto* array = AsType<TkpPDFArrayObject>(dest);
            const auto* page = array ? AsType<TkpPDFIndirectReference>(array->GetItem(0)) : nullptr;
            for (int32_t p = 0; page && p < Doc.PageCount(); ++p)
                if (Doc.Pages()[static_cast<size_t>(p)]->ObjectNumber == page->ObjectNumber)
                    b.Page = p + 1;
        }
        b.Title = AsciiOnly(b.Title);
        Out.push_back(b);
        ListOutline(Doc, Item->First.get(), Depth + 1, Out);
    }
}

} // namespace

TEST(OutlinesE2E, CorpusOutlinesReadAsMutoolListsThem) {
    // Explicit destinations, named ones through a name tree and through an old /Dests dictionary, actions,
    // object streams, a hybrid file.
    for (const char* name :
         {"outlines-with-actions.pdf", "page-labels-and-outlines.pdf", "outlines-with-old-root-dests.pdf",
          "outlines-with-old-root-dests-dict.pdf", "c-object-streams.pdf", "hybrid-xref.pdf"}) {
        SCOPED_TRACE(name);
        std::vector<TBookmark> expected = Bookmarks(Good(name));
        ASSERT_FALSE(expected.empty());
        for (TBookmark& b : expected)
            b.Title = AsciiOnly(b.Title);
        TkpPDFDocument doc;
        ASSERT_TRUE(doc.LoadFromFile(Good(name)));
        ASSERT_NE(doc.Outlines(), nullptr);
        std::vector<TBookmark> read;
        ListOutline(doc, doc.Outlines()->First.get(), 0, read);
        EXPECT_EQ(read, expected);
    }
}

TEST(FormFieldsE2E, CorpusFieldsReadAsQpdfListsThem) {
    for (const char* name :
         {"fields-two-pages.pdf", "field-types.pdf", "form-filled-by-acrobat.pdf", "more-choices.pdf",
          "need-appearances.pdf", "button-set.pdf", "manual-appearances.pdf", "form-document-defaults.pdf",
          "default-da-q.pdf", "direct-dr.pdf"}) {
        SCOPED_TRACE(name);
        std::set<std::string> expected;
        for (const TField& field : Fields(Good(name)))
            expected.insert(field.FullName);
        ASSERT_FALSE(expected.empty());
        TkpPDFDocument doc;
        ASSERT_TRUE(doc.LoadFromFile(Good(name)));
        ASSERT_NE(doc.Fields(), nullptr);
        std::set<std::string> read;
        for (const auto& field : *doc.Fields())
            read.insert(field->Name);
        EXPECT_EQ(read, expected);
    }
}

TEST(OutlinesE2E, EveryInputsBookmarksFollowTheBasesWithTheirPages) {
    const std::string base = Good("outlines-with-actions.pdf"), input = Good("page-labels-and-outlines.pdf");
    const std::vector<TBookmark> baseMarks = Bookmarks(base);
    ASSERT_FALSE(baseMarks.empty());
    TTempDir dir;
    // 30 pages each; the input's bookmarks point 30 pages further on, the second copy 60.
    EXPECT_EQ(Bookmarks(Merge(dir, "", {base, input, input})),
              Joined({baseMarks, Shifted(input, 30), Shifted(input, 60)}));
    EXPECT_EQ(Bookmarks(Merge(dir, "--no-outlines", {base, input})), baseMarks);
}

TEST(OutlinesE2E, BaseWithoutBookmarksTakesTheInputs) {
    const std::string base = Good("11-pages.pdf"), input = Good("outlines-with-actions.pdf");
    ASSERT_TRUE(Bookmarks(base).empty());
    TTempDir dir;
    EXPECT_EQ(Bookmarks(Merge(dir, "", {base, input})), Shifted(input, 11));
}

TEST(FormFieldsE2E, EveryInputsFieldsAreInTheForm) {
    const std::string twoPages = Good("fields-two-pages.pdf"), types = Good("field-types.pdf");
    const std::vector<TField> first = Fields(twoPages), second = Fields(types);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    auto shifted = [](std::vector<TField> Fields, int PagesBefore) {
        for (TField& f : Fields)
            f.Page += PagesBefore;
        return Fields;
    };
    TTempDir dir;

    // Without renaming, like-named fields keep their names.
    std::vector<TField> expected = first;
    for (const auto& part : {shifted(second, 2), shifted(first, 3)})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(Fields(Merge(dir, "", {twoPages, types, twoPages})), expected);

    // Renamed: each top-level name already taken gets "_" and the first free number from 2 (the names here
    // have no dots, so each is its own top).
    std::set<std::string> taken;
    for (const TField& f : first)
        taken.insert(f.FullName);
    std::vector<TField> renamed = first;
    for (const auto& part : {shifted(second, 2), shifted(first, 3)}) {
        std::map<std::string, std::string> names; // within one input, widgets of a field share its name
        for (const TField& f : part) {
            if (!names.count(f.FullName)) {
                std::string name = f.FullName;
                for (int n = 2; taken.count(name); ++n)
                    name = f.FullName + "_" + std::to_string(n);
                names[f.FullName] = name;
            }
            renamed.push_back({names[f.FullName], f.Page});
        }
        for (const auto& [old, name] : names)
            taken.insert(name);
    }
    const std::string output = Merge(dir, "--rename-fields", {twoPages, types, twoPages});
    EXPECT_EQ(Fields(output), renamed);
    // Every widget brought its appearance: viewers are not asked to draw the fields anew, which would change
    // the look of the base's.
    EXPECT_NE(RunCommand("qpdf --json --json-key=acroform " + Quote(output))
                  .Stdout.find("\"needappearances\": false"),
              std::string::npos);

    // Without form fields only the base's remain.
    EXPECT_EQ(Fields(Merge(dir, "--no-form-fields", {twoPages, types})), first);
}
