/*
 * Tests that attachments from several merged inputs all reach the result: each input's
 * /EmbeddedFiles name tree ends up in CatalogEntries().EmbeddedFiles, and clashing names get a
 * numbered suffix. AttachingPdf builds inputs, Attachments reads back "name=data", and
 * BuildEmbeddedFilesTree writes the entries into one tree.
 */
#include "kpPDFEmbeddedFiles.h"

#include "kpDocumentTestHelpers.h"

#include <gtest/gtest.h>

namespace {

// A one-page document with attachments named Names, each a file dictionary holding Text.
std::string AttachingPdf(const std::vector<std::string>& Names, const std::string& Text) {
    std::string tree;
    std::vector<std::string> extra;
    for (const std::string& name : Names) {
        // Each attachment takes two objects from 4 on: the file dictionary at 4+2k and its stream
        // right after it. For example, the second name gets 6 and 7.
        const int fileDict = 4 + int(extra.size());
        tree += "(" + name + ") " + std::to_string(fileDict) + " 0 R ";
        extra.push_back("<< /Type /Filespec /F (" + name + ") /EF << /F " + std::to_string(fileDict + 1) +
                        " 0 R >> >>");
        // /Length counts only Text; the newline before endstream is not part of the data.
        extra.push_back("<< /Length " + std::to_string(Text.size()) + " >>\nstream\n" + Text + "\nendstream");
    }
    return OnePagePdf("/Names << /EmbeddedFiles << /Names [" + tree + "] >> >>", "", extra);
}

// Name and the data of the embedded file, for each attachment of Doc.
std::vector<std::string> Attachments(TkpCustomPDFDocument& Doc) {
    std::vector<std::string> out;
    TkpPDFObjectStore& store = Doc.Store();
    for (const auto& [name, value] : Doc.CatalogEntries().EmbeddedFiles) {
        const auto* fileDict = AsType<TkpPDFDictObject>(store.Resolve(value.get()));
        const auto* ef = fileDict ? AsType<TkpPDFDictObject>(store.Resolve(fileDict->GetValue("/EF"))) : nullptr;
        const auto* file = ef ? AsType<TkpPDFStreamObject>(store.Resolve(ef->GetValue("/F"))) : nullptr;
        // "?" marks a chain from file dictionary through /EF to the stream that breaks anywhere.
        out.push_back(name + "=" + (file && file->Data ? file->Data->Bytes() : "?"));
    }
    return out;
}

} // namespace

TEST(EmbeddedFiles, EveryInputsAttachmentsComeWithTheirFiles) {
    TkpPDFDocument doc;
    LoadPdfText(doc, AttachingPdf({"notes.txt", "data"}, "one"));
    MergeInput(doc, AttachingPdf({"notes.txt", "data", "other"}, "two"));
    MergeInput(doc, OnePagePdf(""));
    // The suffix is the next unused number, not the input's position. The fourth input gets _3
    // because the third brought no attachments.
    MergeInput(doc, AttachingPdf({"notes.txt"}, "three"));
    EXPECT_EQ(Attachments(doc), (std::vector<std::string>{"notes.txt=one", "data=one", "notes_2.txt=two",
                                                          "data_2=two", "other=two", "notes_3.txt=three"}));
    TkpPDFObjectStore nodes;
    std::unique_ptr<TkpPDFDictObject> tree =
        BuildEmbeddedFilesTree(doc, [](std::unique_ptr<TkpPDFDictObject>) { return nullptr; });
    ASSERT_NE(tree, nullptr);
    // The test expects all six entries to be found from the root alone, with an empty store.
    EXPECT_EQ(ReadNameTreeEntries(nodes, tree.get()).size(), 6u);

    TkpPDFDocument plain;
    LoadPdfText(plain, OnePagePdf(""));
    // Without attachments no tree is built, even with a null node callback.
    EXPECT_EQ(BuildEmbeddedFilesTree(plain, nullptr), nullptr);
}
