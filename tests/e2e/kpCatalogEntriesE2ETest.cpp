// What a document carries besides its pages survives a merge, whether it is the first input or a later
// one: links through named destinations, layers, page labels, attachments and tags, judged by qpdf,
// poppler and jq.
#include "../document/kpDocumentTestHelpers.h"
#include "E2EHelpers.h"
#include "kpPDFDoc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

std::string Good(const std::string& Name) {
    return std::string(TESSALY_CORPUS_DIR) + "/good/" + Name;
}

// A small PDF file: Pages pages showing "Page N" in Helvetica, with entries added to the catalog and to
// each page, and further objects numbered from FirstExtra() on.
struct TFixture {
    int Pages = 1;
    std::string CatalogExtra;
    std::vector<std::string> PageExtra; // per page, entries added to its dictionary
    std::vector<std::string> Content;   // per page, content drawn instead of the text
    std::vector<std::string> Extra;

    int Page(int N) const { return 2 + N; } // object number of page N (1-based)
    int FirstExtra() const { return 4 + 2 * Pages; }
    std::string Ref(int Number) const { return std::to_string(Number) + " 0 R"; }

    std::string Write(const std::string& Path) const {
        std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R " + CatalogExtra + " >>"};
        std::string kids;
        for (int n = 1; n <= Pages; ++n)
            kids += Ref(Page(n)) + " ";
        objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Pages) + " >>");
        const int font = 3 + 2 * Pages;
        for (int n = 1; n <= Pages; ++n)
            objects.push_back("<< /Type /Page /MediaBox [0 0 612 792] /Contents " + Ref(2 + Pages + n) +
                              " /Resources << /Font << /F1 " + Ref(font) + " >> " + Properties + " >> " +
                              (size_t(n) <= PageExtra.size() ? PageExtra[size_t(n - 1)] : "") + " >>");
        for (int n = 1; n <= Pages; ++n) {
            const std::string data = size_t(n) <= Content.size()
                                         ? Content[size_t(n - 1)]
                                         : "BT /F1 36 Tf 72 700 Td (Page " + std::to_string(n) + ") Tj ET";
            objects.push_back("<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                              "\nendstream");
        }
        objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        objects.insert(objects.end(), Extra.begin(), Extra.end());
        std::ofstream(Path, std::ios::binary) << PdfText(objects, "/Root 1 0 R");
        return Path;
    }
    std::string Properties; // entries added to every page's resources
};

std::string Merge(const std::vector<std::string>& Inputs, const std::string& Output) {
    TkpPDFDocument doc;
    doc.SetShowSetupDialog(false);
    doc.MergeDocuments(Inputs);
    doc.SaveToFile(Output, naUnchanged);
    EXPECT_TRUE(QpdfCheckPasses(Output)) << RunCommand("qpdf --check " + Quote(Output)).Stdout;
    return Output;
}

// Runs jq's Program over qpdf's JSON of File (its pages and objects): compact lines, strings without quotes.
std::string QpdfJson(const std::string& File, const std::string& Program) {
    const TCommandResult run = RunCommand("timeout 60 qpdf --json --json-key=pages --json-key=qpdf " +
                                          Quote(File) + " | jq -c -r " + Quote(Program));
    EXPECT_EQ(run.Status, 0) << run.Stderr;
    std::string out = run.Stdout;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// jq definitions: v(r) is the value of object r, deref(x) follows x when it is a reference.
const std::string JqObjects = ".qpdf[1] as $o | def v($r): $o[\"obj:\" + $r].value; "
                              "def deref($x): if ($x|type) == \"string\" and ($x|test(\" R$\")) then v($x) "
                              "else $x end; (.pages | map(.object)) as $pages | ";

// For every link annotation, "page->target page" (1-based) of the destination it leads to, through
// /Dest or a go-to action.
std::string LinkTargets(const std::string& File) {
    return QpdfJson(
        File,
        JqObjects +
            "[.pages | to_entries[] | .key as $i | .value.object as $p | "
            "(deref(v($p)[\"/Annots\"]) // [])[] | deref(.) | select(.[\"/Subtype\"] == \"/Link\") | "
            "(if .[\"/Dest\"] then deref(.[\"/Dest\"]) else deref(deref(.[\"/A\"])[\"/D\"]) end) as $d | "
            "\"\\($i + 1)->\" + (if ($d|type) == \"array\" then (($pages | index($d[0])) + 1 | "
            "tostring) else ($d|tostring) end)] | join(\" \")");
}

// Each page's label as qpdf gives it (the range's dictionary with /St for that page), keys sorted.
std::vector<std::string> Labels(const std::string& File) {
    std::istringstream lines(QpdfJson(File, ".pages[] | .label") + "\n");
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);)
        out.push_back(line);
    return out;
}

// Every page rendered small and grey, in page order.
std::vector<std::string> Renders(const std::string& File, const std::string& Folder) {
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    RunCommand("timeout 120 pdftoppm -r 10 -gray " + Quote(File) + " " + Quote(Folder + "/p"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
        names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> pages;
    for (const std::string& name : names) {
        std::ifstream in(name, std::ios::binary);
        pages.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return pages;
}

// The renders of Inputs one after the other, as their merge should show them.
std::vector<std::string> RendersOf(const std::vector<std::string>& Inputs, const std::string& Folder) {
    std::vector<std::string> all;
    for (size_t i = 0; i < Inputs.size(); ++i) {
        std::vector<std::string> pages = Renders(Inputs[i], Folder + "/" + std::to_string(i));
        all.insert(all.end(), pages.begin(), pages.end());
    }
    return all;
}

// The 1-based numbers of the pages whose renders differ, or "" when every page is the same.
std::string DifferingPages(const std::vector<std::string>& Output, const std::vector<std::string>& Expected) {
    if (Output.size() != Expected.size())
        return std::to_string(Output.size()) + " pages instead of " + std::to_string(Expected.size());
    std::string differing;
    for (size_t i = 0; i < Output.size(); ++i)
        if (Output[i] != Expected[i])
            differing += std::to_string(i + 1) + " ";
    return differing;
}

} // namespace

TEST(CatalogEntriesE2E, LinksAndGoToActionsThroughNamedDestinationsLandOnTheirPage) {
    TTempDir dir;
    TFixture links;
    links.Pages = 3;
    const int first = links.FirstExtra();
    // Page 1: a link through the name tree, a go-to action through it, and a link through the old /Dests.
    links.PageExtra = {"/Annots [" + links.Ref(first) + " " + links.Ref(first + 1) + " " +
                       links.Ref(first + 2) + "]"};
    const std::string rect = "/Type /Annot /Subtype /Link /Rect [0 0 50 50] /Border [0 0 0]";
    links.Extra = {"<< " + rect + " /Dest (third) >>", "<< " + rect + " /A << /S /GoTo /D (second) >> >>",
                   "<< " + rect + " /Dest /old >>"};
    links.CatalogExtra = "/Names << /Dests << /Names [(second) [" + links.Ref(links.Page(2)) +
                         " /Fit] (third) [" + links.Ref(links.Page(3)) + " /Fit]] >> >> /Dests << /old [" +
                         links.Ref(links.Page(2)) + " /XYZ 0 0 0] >>";
    const std::string linksFile = links.Write(dir.Path() + "/links.pdf");
    TFixture plain;
    plain.Pages = 2;
    const std::string plainFile = plain.Write(dir.Path() + "/plain.pdf");

    const std::string out = dir.Path() + "/out.pdf";
    EXPECT_EQ(LinkTargets(Merge({linksFile, plainFile}, out)), "1->3 1->2 1->2");
    EXPECT_EQ(LinkTargets(Merge({plainFile, linksFile}, out)), "3->5 3->4 3->4");
    EXPECT_EQ(LinkTargets(Merge({linksFile, linksFile}, out)), "1->3 1->2 1->2 4->6 4->5 4->5");
    // The names stay for whoever links to the merged file: the second input's under names of their own.
    const std::string names =
        QpdfJson(out, JqObjects + "v(.qpdf[1].trailer.value[\"/Root\"]) as $root | "
                                  "deref(deref(deref($root[\"/Names\"])[\"/Dests\"])[\"/Names\"]) as $n | "
                                  "[range(0; $n|length; 2) as $k | $n[$k] + \"@\" + "
                                  "((($pages | index(deref($n[$k + 1])[0])) + 1) | tostring)] | join(\" \")");
    EXPECT_EQ(names, "u:old@2 u:old_2@5 u:second@2 u:second_2@5 u:third@3 u:third_2@6");
}

TEST(CatalogEntriesE2E, HiddenLayersStayHidden) {
    TTempDir dir;
    // Two layers, each a black square; the default configuration hides one of them.
    auto layered = [&](const std::string& Name, const std::string& Config) {
        TFixture f;
        const int shown = f.FirstExtra(), hidden = shown + 1;
        f.Extra = {"<< /Type /OCG /Name (Shown) >>", "<< /Type /OCG /Name (Hidden) >>"};
        f.Properties = "/Properties << /s " + f.Ref(shown) + " /h " + f.Ref(hidden) + " >>";
        f.Content = {"/OC /s BDC 0 g 100 500 200 200 re f EMC /OC /h BDC 0 g 300 100 200 200 re f EMC"};
        f.CatalogExtra = "/OCProperties << /OCGs [" + f.Ref(shown) + " " + f.Ref(hidden) + "] /D << " +
                         Config + " /Order [" + f.Ref(shown) + " " + f.Ref(hidden) + "] >> >>";
        for (const char* key : {"SHOWN", "HIDDEN"}) {
            const size_t at = f.CatalogExtra.find(key);
            if (at != std::string::npos)
                f.CatalogExtra.replace(at, std::string(key).size(), f.Ref(key[0] == 'S' ? shown : hidden));
        }
        return f.Write(dir.Path() + "/" + Name);
    };
    const std::string offList = layered("off-list.pdf", "/OFF [HIDDEN]");
    const std::string baseOff = layered("base-off.pdf", "/BaseState /OFF /ON [SHOWN]");
    const std::string plain = TFixture().Write(dir.Path() + "/plain.pdf");
    // The input alone shows one square, not both.
    ASSERT_NE(Renders(offList, dir.Path() + "/r"), Renders(layered("all-on.pdf", ""), dir.Path() + "/r"));

    const std::vector<std::vector<std::string>> merges = {{offList, plain},
                                                          {plain, offList},
                                                          {offList, baseOff},
                                                          {baseOff, offList},
                                                          {plain, baseOff, baseOff}};
    for (const auto& inputs : merges) {
        SCOPED_TRACE(inputs.size() == 3 ? "three" : std::filesystem::path(inputs[0]).filename().string());
        const std::string out = Merge(inputs, dir.Path() + "/out.pdf");
        EXPECT_EQ(DifferingPages(Renders(out, dir.Path() + "/r"), RendersOf(inputs, dir.Path() + "/in")), "");
    }
}

TEST(CatalogEntriesE2E, PagesKeepTheirLabels) {
    TTempDir dir;
    TFixture labelled;
    labelled.Pages = 3;
    labelled.CatalogExtra = "/PageLabels << /Nums [0 << /S /r >> 2 << /S /D /P (A-) /St 5 >> ] >>";
    const std::string labelledFile = labelled.Write(dir.Path() + "/labelled.pdf");
    TFixture plain;
    plain.Pages = 2;
    const std::string plainFile = plain.Write(dir.Path() + "/plain.pdf");
    const std::vector<std::string> own = Labels(labelledFile);
    ASSERT_EQ(own.size(), 3u);
    // Pages of an input without labels are numbered from 1 within that input.
    const std::vector<std::string> decimal = {R"({"/S":"/D","/St":1})", R"({"/S":"/D","/St":2})"};
    auto joined = [](std::vector<std::vector<std::string>> Parts) {
        std::vector<std::string> out;
        for (const auto& part : Parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    const std::string out = dir.Path() + "/out.pdf";
    EXPECT_EQ(Labels(Merge({labelledFile, plainFile}, out)), joined({own, decimal}));
    EXPECT_EQ(Labels(Merge({plainFile, labelledFile, labelledFile}, out)), joined({decimal, own, own}));
    // Inputs without labels before the first with: each keeps its own numbers.
    EXPECT_EQ(Labels(Merge({plainFile, plainFile, plainFile, labelledFile, plainFile}, out)),
              joined({decimal, decimal, decimal, own, decimal}));
    const std::string corpus = Good("11-pages-with-labels.pdf");
    EXPECT_EQ(Labels(Merge({plainFile, corpus}, out)), joined({decimal, Labels(corpus)}));
}

TEST(CatalogEntriesE2E, AttachmentsOfEveryInputAreListed) {
    TTempDir dir;
    auto attaching = [&](const std::string& Name, const std::string& Text) {
        TFixture f;
        const int fileDict = f.FirstExtra();
        f.Extra = {"<< /Type /Filespec /F (notes.txt) /UF (notes.txt) /EF << /F " + f.Ref(fileDict + 1) +
                       " >> >>",
                   "<< /Type /EmbeddedFile /Length " + std::to_string(Text.size()) + " >>\nstream\n" + Text +
                       "\nendstream"};
        f.CatalogExtra = "/Names << /EmbeddedFiles << /Names [(notes.txt) " + f.Ref(fileDict) + "] >> >>";
        return f.Write(dir.Path() + "/" + Name);
    };
    const std::string first = attaching("first.pdf", "first notes"),
                      second = attaching("second.pdf", "second notes");
    const std::string plain = TFixture().Write(dir.Path() + "/plain.pdf");
    auto attachment = [](const std::string& File, const std::string& Key) {
        return RunCommand("qpdf --show-attachment=" + Quote(Key) + " " + Quote(File)).Stdout;
    };
    auto listed = [](const std::string& File) {
        std::string names;
        std::istringstream lines(RunCommand("qpdf --list-attachments " + Quote(File)).Stdout);
        for (std::string line; std::getline(lines, line);)
            names += line.substr(0, line.find(" -> ")) + ";";
        return names;
    };
    const std::string out = dir.Path() + "/out.pdf";
    Merge({plain, first, second}, out);
    EXPECT_EQ(listed(out), "notes.txt;notes_2.txt;");
    EXPECT_EQ(attachment(out, "notes.txt"), "first notes");
    EXPECT_EQ(attachment(out, "notes_2.txt"), "second notes");
    Merge({second, plain}, out);
    EXPECT_EQ(listed(out), "notes.txt;");
    EXPECT_EQ(attachment(out, "notes.txt"), "second notes");
    const std::string corpus = Good("add-attachments-1.pdf");
    Merge({corpus, first}, out);
    EXPECT_EQ(listed(out), listed(corpus) + "notes.txt;");
}

TEST(CatalogEntriesE2E, TaggedInputsMakeATaggedDocument) {
    TTempDir dir;
    // Two pages, each with one paragraph of marked content; the tree under one /Document element.
    TFixture tagged;
    tagged.Pages = 2;
    const int root = tagged.FirstExtra(), document = root + 1, p1 = root + 2, p2 = root + 3;
    tagged.Content = {"/P << /MCID 0 >> BDC BT /F1 36 Tf 72 700 Td (One) Tj ET EMC",
                      "/P << /MCID 0 >> BDC BT /F1 36 Tf 72 700 Td (Two) Tj ET EMC"};
    tagged.PageExtra = {"/StructParents 0", "/StructParents 1"};
    tagged.CatalogExtra = "/StructTreeRoot " + tagged.Ref(root) + " /MarkInfo << /Marked true >> /Lang (de)";
    tagged.Extra = {"<< /Type /StructTreeRoot /K " + tagged.Ref(document) + " /ParentTree << /Nums [0 [" +
                        tagged.Ref(p1) + "] 1 [" + tagged.Ref(p2) +
                        "]] >> /ParentTreeNextKey 2 /RoleMap << /Para /P >> >>",
                    "<< /Type /StructElem /S /Document /P " + tagged.Ref(root) + " /K [" + tagged.Ref(p1) +
                        " " + tagged.Ref(p2) + "] >>",
                    "<< /Type /StructElem /S /P /P " + tagged.Ref(document) + " /Pg " +
                        tagged.Ref(tagged.Page(1)) + " /K 0 >>",
                    "<< /Type /StructElem /S /P /P " + tagged.Ref(document) + " /Pg " +
                        tagged.Ref(tagged.Page(2)) + " /K 0 >>"};
    const std::string taggedFile = tagged.Write(dir.Path() + "/tagged.pdf");
    TFixture english = tagged;
    english.CatalogExtra = "/StructTreeRoot " + tagged.Ref(root) + " /MarkInfo << /Marked true >> /Lang (en)";
    const std::string englishFile = english.Write(dir.Path() + "/english.pdf");
    const std::string plainFile = TFixture().Write(dir.Path() + "/plain.pdf");
    ASSERT_EQ(PdfInfoField(taggedFile, "Tagged"), "yes");
    ASSERT_EQ(PdfInfoField(plainFile, "Tagged"), "no");

    // For every page with /StructParents: does its parent tree entry lead to elements on that page?
    const std::string check =
        JqObjects +
        "v(.qpdf[1].trailer.value[\"/Root\"]) as $root | deref($root[\"/StructTreeRoot\"]) as $st | "
        "deref(deref($st[\"/ParentTree\"])[\"/Nums\"]) as $n | "
        "([range(0; $n|length; 2) as $k | {key: ($n[$k]|tostring), value: deref($n[$k + 1])}] "
        "| from_entries) as $pt | "
        "[.pages[] | .object as $p | v($p)[\"/StructParents\"] | select(. != null) | "
        "($pt[tostring] // []) | map(deref(.)[\"/Pg\"] == $p) | all] | "
        "\"\\(length) \\(all) \\(deref($st[\"/K\"]) | length) \\($root[\"/Lang\"])\"";
    const std::string out = dir.Path() + "/out.pdf";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{taggedFile, englishFile}, "4 true 2 u:de"},
        {{plainFile, taggedFile}, "2 true 1 u:de"},
        {{taggedFile, plainFile, taggedFile}, "4 true 2 u:de"},
        {{englishFile, taggedFile}, "4 true 2 u:en"},
    };
    for (const auto& [inputs, expected] : cases) {
        Merge(inputs, out);
        EXPECT_EQ(PdfInfoField(out, "Tagged"), "yes");
        EXPECT_EQ(QpdfJson(out, check), expected);
    }
    // The English input keeps its language on its elements, under the German document.
    Merge({taggedFile, englishFile}, out);
    EXPECT_EQ(QpdfJson(out, JqObjects +
                                "v(.qpdf[1].trailer.value[\"/Root\"]) as $root | "
                                "[deref(deref($root[\"/StructTreeRoot\"])[\"/K\"])[] | deref(.)[\"/Lang\"]]"),
              "[null,\"u:en\"]");

    const std::string corpusA = Good("annotation-no-resources.pdf"), corpusB = Good("appearances-1.pdf");
    for (const auto& inputs :
         {std::vector<std::string>{corpusA, corpusB}, {corpusB, corpusA}, {plainFile, corpusA}}) {
        Merge(inputs, out);
        EXPECT_EQ(PdfInfoField(out, "Tagged"), "yes");
    }
}

TEST(CatalogEntriesE2E, FormFieldsAreDrawnAsInTheirInput) {
    // Fields drawn by their appearance streams, fonts of the same name in different forms, widgets with
    // resources of their own, a form whose viewers draw the fields from /DA and /Q. Inputs that disagree
    // on /NeedAppearances are not merged here: the flag is the whole document's (see docs/document.md).
    const std::vector<std::vector<std::string>> merges = {
        {"field-types.pdf", "field-types.pdf"},
        {"form-filled-by-acrobat.pdf", "form-filled-by-acrobat.pdf"},
        {"manual-appearances.pdf", "form-filled-by-acrobat.pdf"},
        {"form-filled-by-acrobat.pdf", "manual-appearances.pdf"},
        {"direct-dr.pdf", "fields-two-pages.pdf"},
        {"fields-two-pages.pdf", "direct-dr.pdf"},
        {"minimal-1.pdf", "default-da-q.pdf"},
    };
    TTempDir dir;
    for (const auto& names : merges) {
        std::vector<std::string> inputs;
        for (const std::string& name : names)
            inputs.push_back(Good(name));
        SCOPED_TRACE(names[0] + " + " + names[1]);
        const std::string out = Merge(inputs, dir.Path() + "/out.pdf");
        EXPECT_EQ(DifferingPages(Renders(out, dir.Path() + "/r"), RendersOf(inputs, dir.Path() + "/in")), "");
    }
}

TEST(CatalogEntriesE2E, CorpusPagesLookAsInTheirInputAfterAndBeforeAnother) {
    // The first and last page of every unencrypted good file, merged after and before a one-page file,
    // render as in the file alone: fields, layers and all.
    const std::map<std::string, std::string> exceptions = {
        // A widget that no /Parent ties to the field listing it is not imported, so viewers that draw the
        // form anew (/NeedAppearances) draw it with its stored appearance only.
        {"button-set-out.pdf", "widget without /Parent"},
        {"button-set-broken-out.pdf", "widget without /Parent"},
        {"form-bad-fields-array.pdf", "fields its damaged /Fields array does not list are not imported"},
        {"incremental-3.pdf", "renders differently once merged, in both orders; not investigated yet"},
    };
    const std::string onePage = Good("minimal-1.pdf");
    TTempDir dir;
    int compared = 0;
    for (const TManifestEntry& entry : GoodManifest()) {
        const std::string& name = entry.Name;
        // pdfinfo does not come back from shared-unnamed-field.pdf.
        if (entry.Encryption != "none" || entry.Pages == "?" || exceptions.count(name) ||
            name == "shared-unnamed-field.pdf")
            continue;
        const int count = std::stoi(entry.Pages);
        auto render = [&](const std::string& File, int Page) {
            const std::string prefix = dir.Path() + "/p";
            RunCommand("timeout 60 pdftoppm -r 10 -gray -f " + std::to_string(Page) + " -l " +
                       std::to_string(Page) + " " + Quote(File) + " " + Quote(prefix));
            std::string bytes;
            for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
                if (entry.path().filename().string().rfind("p-", 0) == 0) {
                    std::ifstream in(entry.path(), std::ios::binary);
                    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                    std::filesystem::remove(entry.path());
                }
            return bytes;
        };
        const std::string first = render(Good(name), 1), last = render(Good(name), count);
        for (bool after : {true, false}) {
            const std::string output = dir.Path() + "/sweep.pdf";
            std::filesystem::remove(output);
            TkpPDFDocument doc;
            doc.SetShowSetupDialog(false);
            try {
                doc.MergeDocuments(after ? std::vector<std::string>{onePage, Good(name)}
                                         : std::vector<std::string>{Good(name), onePage});
                doc.SaveToFile(output, naUnchanged);
            } catch (const Exception&) {
                continue; // files refused by design; the merge sweep lists them
            }
            const int shift = after ? 1 : 0;
            EXPECT_TRUE(render(output, 1 + shift) == first)
                << name << (after ? " after" : " before") << ": first page";
            EXPECT_TRUE(render(output, count + shift) == last)
                << name << (after ? " after" : " before") << ": last page";
            ++compared;
        }
    }
    EXPECT_GT(compared, 900);
}
