/*
 * Tests how pages are moved between documents: appending page ranges from a source document,
 * keeping a chosen set of pages, merging whole input files, and rewriting XMP metadata to match
 * the new page count. TSourceDocument builds each input through TDocumentBuilder. The Merge
 * fixture holds a one-page base document and a scratch folder, and Save writes the base into that
 * folder. Results are checked in two places: in the object store (which objects were copied, in
 * what order, under which DocumentID) and in the saved file, through QpdfCheck, PdfInfoField and
 * PageTexts. Copied objects keep their source DocumentID and object number, so two inputs with the
 * same numbers never collide.
 */
#include "kpPDFMerge.h"
#include "kpDocumentTestHelpers.h"
#include "kpFlate.h"
#include "kpPDFDoc.h"

#include <gtest/gtest.h>

namespace {

// A document of pages showing the given texts, sharing one font. When WithLink is set, page 1 carries a
// link annotation to the last page, whose /P points back at page 1.
struct TSourceDocument {
    // Build is constructed from Doc, so Doc must stay declared above Build; members are built in
    // declaration order, which ensures Doc exists first.
    explicit TSourceDocument(const std::vector<std::string>& Texts, bool WithLink = false) : Build(Doc) {
        // The font is added before any page, so in a fresh document it takes object 1, and each
        // page then adds its content and page object in pairs; the numbering in the merge test
        // relies on this.
        const TkpPDFIndirectObject* font = Build.AddFont();
        for (const std::string& text : Texts)
            Build.AddTextPage(text, font->ObjectNumber);
        // An empty text list gets no link, since there is no first or last page for it to point
        // at.
        if (WithLink && !Texts.empty()) {
            auto annot = std::make_unique<TkpPDFDictObject>();
            annot->AddName("/Type", "/Annot");
            annot->AddName("/Subtype", "/Link");
            auto rect = std::make_unique<TkpPDFArrayObject>();
            for (int v : {72, 690, 200, 720})
                rect->AddInteger(v);
            annot->AddObject("/Rect", std::move(rect));
            auto dest = std::make_unique<TkpPDFArrayObject>();
            // The destination is the last page, so in a three-page source the link on page 1
            // reaches page 3; a merge that leaves that page out has to deal with a /Dest that
            // leads nowhere.
            dest->Add(Build.Ref(Doc.Pages().back()->ObjectNumber));
            dest->Add(std::make_unique<TkpPDFNameObject>("/Fit"));
            annot->AddObject("/Dest", std::move(dest));
            // /P refers back to page 1, the page the walk starts from, so following it reaches an
            // object that is already held and copies nothing new.
            annot->AddObject("/P", Build.Ref(Doc.Pages().front()->ObjectNumber));
            const TkpPDFIndirectObject* link = Build.Add(std::move(annot));
            auto annots = std::make_unique<TkpPDFArrayObject>();
            annots->Add(Build.Ref(link->ObjectNumber));
            // The annotation array goes on page 1's own dictionary, and that is how a walk
            // starting at page 1 reaches the link object.
            DictOf(Doc.Pages().front())->AddObject("/Annots", std::move(annots));
        }
    }
    TkpPDFDocument Doc;
    TDocumentBuilder Build;
};

// The texts pdftotext finds in a file, in page order.
std::vector<std::string> PageTexts(const std::string& File) {
    std::vector<std::string> texts;
    std::istringstream lines(PdfToText(File));
    std::string line;
    while (std::getline(lines, line)) {
        // Leading spaces and form feeds are trimmed, and lines that are left empty are skipped, so
        // each one-line page adds exactly one entry.
        const size_t start = line.find_first_not_of(" \f");
        if (start != std::string::npos)
            texts.push_back(line.substr(start));
    }
    return texts;
}

class Merge : public ::testing::Test {
protected:
    Merge() : Base({"Base"}) { Base.Doc.SetShowSetupDialog(false); }

    // Writes the base document, with whatever was appended to it, into the scratch folder and
    // returns the path for the file checks.
    std::string Save() {
        const std::string file = Folder.File("merged.pdf");
        Base.Doc.SaveToFile(file, naUnchanged);
        return file;
    }
    // Prints Obj's value as a save writes it, under the number the save gave it; references inside
    // print their targets' new numbers, and the tests search for those.
    std::string ObjectText(TkpPDFIndirectObject* Obj) {
        return Base.Doc.ObjectToText(Obj->Value.get(), Obj->NewObjectNumber);
    }

    TScratchFolder Folder;
    TSourceDocument Base;
};

} // namespace

TEST_F(Merge, AppendedPagesBringTheirObjectsInWalkOrderWithEvents) {
    TSourceDocument source({"One", "Two", "Three"}, true);
    std::vector<std::string> log;
    Base.Doc.OnStatusMessage = [&](TkpCustomPDFDocument&, const std::string& Message) {
        log.push_back(Message);
    };
    Base.Doc.OnOperationProgress = [&](TkpCustomPDFDocument&, TkpOperation Operation, int32_t Current,
                                       int32_t Total) {
        log.push_back(std::to_string(Operation) + ":" + std::to_string(Current) + "/" +
                      std::to_string(Total));
    };
    // Objects added by the append come after the base's own objects in the store, so every index
    // from baseObjects on is a copy.
    const int32_t baseObjects = Base.Doc.Store().Count();
    Base.Doc.AppendPages(source.Doc, "1-3");

    // One status message comes first, then one progress call per page, with Current counting 0, 1,
    // 2 out of 3.
    EXPECT_EQ(log, (std::vector<std::string>{SAppendingPages, "1:0/3", "1:1/3", "1:2/3"}));
    EXPECT_TRUE(Base.Doc.IsLoaded());
    ASSERT_EQ(Base.Doc.PageCount(), 4);
    // Source numbers: font 1, contents 2, 4, 6, pages 3, 5, 7, link 8. Each page comes first, then what it
    // newly reaches, depth first; the shared font is held once and page 3 is not copied with the link.
    std::vector<uint32_t> appended;
    for (int32_t i = baseObjects; i < Base.Doc.Store().Count(); ++i) {
        const TkpPDFIndirectObject* obj = Base.Doc.Store().ObjectAt(i);
        // Copies keep their source DocumentID, so an object is identified by its input together
        // with its object number.
        EXPECT_EQ(obj->DocumentID, source.Doc.DocumentID());
        appended.push_back(obj->ObjectNumber);
    }
    EXPECT_EQ(appended, (std::vector<uint32_t>{3, 1, 2, 8, 5, 4, 7, 6}));
    // Each appended page in the page list is the same object that the store holds under that
    // page's identity.
    for (int32_t p = 2; p <= 4; ++p)
        EXPECT_EQ(Base.Doc.Store().Find(Base.Doc.Pages()[static_cast<size_t>(p - 1)]),
                  Base.Doc.Pages()[p - 1]);

    const std::string file = Save();
    EXPECT_EQ(QpdfCheck(file).Status, 0);
    EXPECT_EQ(PdfInfoField(file, "Pages"), "4");
    EXPECT_EQ(PageTexts(file), (std::vector<std::string>{"Base", "One", "Two", "Three"}));
    // The link still points at the copy of page 3 of its input.
    TkpPDFIndirectObject* link = Base.Doc.Store().ObjectAt(baseObjects + 3);
    // Pages()[3] is the copy of source page 7. Its NewObjectNumber is known only after Save, which
    // is why this check comes after saving.
    EXPECT_NE(ObjectText(link).find("/Dest [ " + std::to_string(Base.Doc.Pages()[3]->NewObjectNumber) +
                                    " 0 R /Fit ]"),
              std::string::npos);
    // Copies: the source keeps its own objects untouched.
    EXPECT_EQ(source.Doc.Store().Count(), 8);
    EXPECT_EQ(source.Doc.PageCount(), 3);
}

TEST_F(Merge, LinkToAPageLeftOutLosesItsDestination) {
    TSourceDocument source({"One", "Two", "Three"}, true);
    // Only page 1 is taken, so page 7, which the link's /Dest points at, is never copied.
    Base.Doc.AppendPages(source.Doc, "1");
    const std::string file = Save();
    EXPECT_EQ(QpdfCheck(file).Status, 0);
    const TkpPDFDictObject* page = Base.Doc.PageDictionary(2);
    TkpPDFIndirectObject* link =
        Base.Doc.Store().Find(AsType<TkpPDFArrayObject>(page->GetValue("/Annots"))->Items[0].get());
    ASSERT_NE(link, nullptr);
    // It would lead nowhere, as a bookmark to that page would: the destination goes, the link stays.
    EXPECT_EQ(ObjectText(link).find("/Dest"), std::string::npos);
    // /P is kept because it points at the page that was copied, now printed under that page's new
    // number.
    EXPECT_NE(ObjectText(link).find("/P " + std::to_string(Base.Doc.Pages()[1]->NewObjectNumber) + " 0 R"),
              std::string::npos);
}

TEST_F(Merge, WithoutFormFieldsAppendedPagesLoseTheirAnnotations) {
    TSourceDocument source({"One", "Two"}, true);
    // The base page keeps its own.
    Base.Doc.PageDictionary(1)->AddObject("/Annots", std::make_unique<TkpPDFArrayObject>());
    TkpMergeOptions options = Base.Doc.MergeOptions();
    // Taking moIncludeFormFields out of the options is what strips /Annots from every page
    // appended afterwards.
    options.Exclude(moIncludeFormFields);
    Base.Doc.SetMergeOptions(options);
    Base.Doc.AppendPages(source.Doc, "");
    EXPECT_NE(Base.Doc.PageDictionary(1)->GetValue("/Annots"), nullptr);
    for (int32_t p = 2; p <= Base.Doc.PageCount(); ++p)
        EXPECT_EQ(Base.Doc.PageDictionary(p)->GetValue("/Annots"), nullptr) << p;
    // Nor does the link come along, since nothing reaches it any more.
    EXPECT_EQ(Base.Doc.Store().IndexOf(source.Doc.DocumentID(), 8, 0), -1);
    // Only the copy lost its annotations; the source page keeps its /Annots.
    EXPECT_NE(DictOf(source.Doc.Pages()[0])->GetValue("/Annots"), nullptr);
}

TEST_F(Merge, SamePageTwiceGivesTwoPageObjectsSharingWhatTheyReach) {
    TSourceDocument source({"One", "Two"});
    // "2,2" repeats a page within one call, and the next call repeats it again; every repeat must
    // become a separate page object.
    Base.Doc.AppendPages(source.Doc, "2,2");
    Base.Doc.AppendPages(source.Doc, "2");
    ASSERT_EQ(Base.Doc.PageCount(), 4);
    TkpPDFIndirectObject* first = Base.Doc.Pages()[1];
    for (size_t i = 2; i < 4; ++i) {
        EXPECT_NE(Base.Doc.Pages()[i], first);
        // The separate page objects share one source identity, so the font and content they reach
        // are stored once.
        EXPECT_EQ(Base.Doc.Pages()[i]->ObjectNumber, first->ObjectNumber);
        EXPECT_EQ(Base.Doc.Pages()[i]->DocumentID, first->DocumentID);
    }
    // Base: font, content, page; then page 2 with the font and its content, then the two copies.
    EXPECT_EQ(Base.Doc.Store().Count(), 3 + 3 + 2);

    const std::string file = Save();
    EXPECT_EQ(QpdfCheck(file).Status, 0);
    EXPECT_EQ(PageTexts(file), (std::vector<std::string>{"Base", "Two", "Two", "Two"}));
}

// Both sources number their objects 1 to 5 in the same way; only their DocumentID keeps the copies
// apart.
TEST_F(Merge, InputsWithTheSameObjectNumbersStayApart) {
    TSourceDocument second({"B1", "B2"});
    TSourceDocument third({"C1", "C2"});
    Base.Doc.AppendPages(second.Doc, "1-2");
    // The page texts show that each page kept its own content rather than picking up another
    // input's object of the same number.
    Base.Doc.AppendPages(third.Doc, "1-2");
    const std::string file = Save();
    EXPECT_EQ(QpdfCheck(file).Status, 0);
    EXPECT_EQ(PdfInfoField(file, "Pages"), "5");
    EXPECT_EQ(PageTexts(file), (std::vector<std::string>{"Base", "B1", "B2", "C1", "C2"}));
}

TEST_F(Merge, PagesOutsideTheSourceRaise) {
    TSourceDocument empty({});
    TSourceDocument source({"One"});
    // Each case pairs an action with the exact message its EInvalidPageError must carry; an empty
    // document turns "1-PageCount" into "1-0".
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { Base.Doc.AppendPages(empty.Doc, "1-" + std::to_string(empty.Doc.PageCount())); },
         "Invalid page range (1-0)"},
        {[&] { Base.Doc.AppendPages(source.Doc, "2"); }, "Invalid page number (2)"},
        {[&] { source.Doc.GetPageObjects(0); }, "Invalid page number (0)"},
        {[&] { source.Doc.GetPageObjects(2); }, "Invalid page number (2)"},
    };
    for (const auto& [action, message] : cases) {
        try {
            // If the action returns normally the case fails; any other exception type escapes the
            // catch and fails the test.
            action();
            ADD_FAILURE() << "nothing raised for " << message;
        } catch (const EInvalidPageError& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
    // The failed appends added no page to the base.
    EXPECT_EQ(Base.Doc.PageCount(), 1);
}

TEST_F(Merge, CollectingFollowsLongChainsAndStopsAtCycles) {
    TSourceDocument source({"One"});
    // A chain of references far deeper than any call stack, closed into a loop at its end.
    constexpr uint32_t length = 200000;
    // Chain objects take consecutive numbers starting at first, so element i refers to first + i +
    // 1 and the last element refers back to first.
    const uint32_t first = source.Build.NextNumber();
    for (uint32_t i = 0; i < length; ++i) {
        auto link = std::make_unique<TkpPDFDictObject>();
        link->AddObject("/Next", source.Build.Ref(i + 1 < length ? first + i + 1 : first));
        source.Build.Add(std::move(link));
    }
    // /PieceInfo on the page is what leads the walk from page 1 into the chain.
    DictOf(source.Doc.Pages()[0])->AddObject("/PieceInfo", source.Build.Ref(first));
    // The walk must notice that the last element leads back to first, or it would not end.
    std::unique_ptr<TkpObjectList> set = source.Doc.GetPageObjects(1);
    // The page, the font, the content and the whole chain, each once.
    EXPECT_EQ(set->Count(), int32_t(3 + length));
    // The page, font and content take indices 0 to 2, so index 3 is the first chain element.
    EXPECT_EQ(set->IDs(3), ObjectKey(source.Doc.DocumentID(), first, 0));
    // Each entry from Objects is wrapped in a temporary unique_ptr, which deletes it when the
    // statement ends.
    for (int32_t i = 0; i < set->Count(); ++i)
        std::unique_ptr<TkpPDFObject>{set->Objects(i)};
}

TEST_F(Merge, MetadataShowsThePageCountAndPacketLength) {
    struct Case {
        std::string Before;
        std::string After;
    };
    // The cases cover the element form, the attribute form with both quote kinds, rewriting the
    // xpacket bytes value, and an unclosed element that is left as it was; in the fifth case 33 is
    // the length of the whole rewritten packet.
    const Case cases[] = {
        {"<x><xmpTPg:NPages>1</xmpTPg:NPages></x>", "<x><xmpTPg:NPages>3</xmpTPg:NPages></x>"},
        {"<r xmpTPg:NPages='12' a='b'/>", "<r xmpTPg:NPages='3' a='b'/>"},
        {"<r xmpTPg:NPages=\"12\" a='b'/>", "<r xmpTPg:NPages=\"3\" a='b'/>"},
        {"<?xpacket begin='' bytes='0'?><n:NPages>9</n:NPages>",
         "<?xpacket begin='' bytes='52'?><n:NPages>3</n:NPages>"},
        {"<?xpacket bytes='77'?><n:NPages/>", "<?xpacket bytes='33'?><n:NPages/>"},
        {"<n:NPages>9", "<n:NPages>9"},
    };
    for (const Case& c : cases) {
        // Each packet is tried both raw and Flate-compressed, so the filter has to be undone
        // before the edit and redone after it.
        for (bool flate : {false, true}) {
            TSourceDocument doc({"1", "2", "3"});
            auto dict = std::make_unique<TkpPDFDictObject>();
            if (flate)
                dict->AddName("/Filter", "/FlateDecode");
            TkpPDFIndirectObject* metadata = doc.Build.AddStream(
                flate ? TkpFlateFilter().Compress(c.Before, 2) : c.Before, std::move(dict));
            // UpdateMetadata finds the packet through the catalog's /Metadata reference.
            doc.Doc.Catalog().Metadata = doc.Build.Ref(metadata->ObjectNumber);
            doc.Doc.UpdateMetadata();

            // A packet that came compressed is compressed again.
            auto* stream = AsType<TkpPDFStreamObject>(metadata->Value.get());
            const auto* filter = AsType<TkpPDFNameObject>(stream->Dictionary->GetValue("/Filter"));
            EXPECT_EQ(filter ? filter->Value : "none", flate ? "/FlateDecode" : "none") << c.Before;
            const std::string written = stream->Data->Bytes();
            EXPECT_EQ(flate ? TkpFlateFilter().Decode(written) : written, c.After) << c.Before;
            // /Length has to follow the new data size, which changes with the page count's digits
            // and with recompression.
            EXPECT_EQ(AsType<TkpPDFIntegerObject>(stream->Dictionary->GetValue("/Length"))->Value,
                      int32_t(written.size()));
        }
    }
}

TEST_F(Merge, LargeCompressedMetadataStaysSmall) {
    // Fifty megabytes of packet that compress to a few dozen kilobytes, and whose filters (ASCIIHex over
    // Flate) the writer does not keep.
    const std::string packet = "<x><xmpTPg:NPages>1</xmpTPg:NPages>" + std::string(50'000'000, ' ') + "</x>";
    auto dict = std::make_unique<TkpPDFDictObject>();
    auto filters = std::make_unique<TkpPDFArrayObject>();
    filters->Add(std::make_unique<TkpPDFNameObject>("/ASCIIHexDecode"));
    filters->Add(std::make_unique<TkpPDFNameObject>("/FlateDecode"));
    dict->AddObject("/Filter", std::move(filters));
    TkpPDFIndirectObject* metadata = Base.Build.AddStream(
        TkpAsciiHexFilter().Encode(TkpFlateFilter().Compress(packet, 2)), std::move(dict));
    Base.Doc.Catalog().Metadata = Base.Build.Ref(metadata->ObjectNumber);
    Base.Doc.UpdateMetadata();
    auto* stream = AsType<TkpPDFStreamObject>(metadata->Value.get());
    // Staying under 1,000,000 bytes shows the packet was compressed again rather than stored
    // decoded or hex-encoded.
    EXPECT_LT(stream->Data->Size(), 1'000'000);
    // Only Flate is kept, so /Filter becomes a single name instead of the two-item array.
    EXPECT_EQ(AsType<TkpPDFNameObject>(stream->Dictionary->GetValue("/Filter"))->Value, "/FlateDecode");
    const std::string text = TkpFlateFilter().Decode(stream->Data->Bytes());
    EXPECT_EQ(text.size(), packet.size());
    // 18 is the length of "<x><xmpTPg:NPages>", and the digits that follow must be the page count.
    EXPECT_EQ(text.substr(0, 18 + IntegerToText(Base.Doc.PageCount()).size()),
              "<x><xmpTPg:NPages>" + IntegerToText(Base.Doc.PageCount()));
}

TEST_F(Merge, MetadataWithoutPageCountIsLeftAlone) {
    // A packet that has a bytes attribute but no NPages.
    const std::string packed = TkpFlateFilter().Compress("<x:xmpmeta bytes='5'/>", 2);
    auto dict = std::make_unique<TkpPDFDictObject>();
    dict->AddName("/Filter", "/FlateDecode");
    TkpPDFIndirectObject* metadata = Base.Build.AddStream(packed, std::move(dict));
    Base.Doc.Catalog().Metadata = Base.Build.Ref(metadata->ObjectNumber);
    TSourceDocument source({"One"});
    // The append changes the page count, yet without NPages the packet's compressed bytes and its
    // filter come back unchanged.
    Base.Doc.AppendPages(source.Doc, "1");
    auto* stream = AsType<TkpPDFStreamObject>(metadata->Value.get());
    EXPECT_EQ(stream->Data->Bytes(), packed);
    EXPECT_NE(stream->Dictionary->GetValue("/Filter"), nullptr);
}

TEST_F(Merge, KeptPagesAreWrittenInTheirOrderAndTheOthersLeftOut) {
    TSourceDocument doc({"One", "Two", "Three"}, true);
    doc.Doc.SetShowSetupDialog(false);
    // KeepPages takes 1-based numbers in the order wanted; 3 appears twice, so it is kept twice.
    doc.Doc.KeepPages({3, 1, 3});
    ASSERT_EQ(doc.Doc.PageCount(), 3);
    EXPECT_NE(doc.Doc.Pages()[0], doc.Doc.Pages()[2]); // a page kept twice is two page objects
    const std::string file = Folder.File("kept.pdf");
    doc.Doc.SaveToFile(file, naUnchanged);
    EXPECT_EQ(QpdfCheck(file).Status, 0);
    EXPECT_EQ(PageTexts(file), (std::vector<std::string>{"Three", "One", "Three"}));
    // Page two is not written; nothing else refers to it.
    EXPECT_EQ(ReadWholeFile(file).find("(Two)"), std::string::npos);
    // 4 is beyond the three pages now held.
    EXPECT_THROW(doc.Doc.KeepPages({4}), EInvalidPageError);
}

TEST_F(Merge, InputsTakeTheirSelectedPagesAndReportEachOneMerged) {
    TSourceDocument first({"A1", "A2", "A3"});
    TSourceDocument second({"B1", "B2"});
    const std::string a = Folder.File("a.pdf"), b = Folder.File("b.pdf");
    // Both sources are saved to files because MergeInputs reads from paths.
    for (auto [doc, name] : {std::pair{&first, a}, std::pair{&second, b}}) {
        doc->Doc.SetShowSetupDialog(false);
        doc->Doc.SaveToFile(name, naUnchanged);
    }
    TkpPDFDocument merged;
    merged.SetShowSetupDialog(false);
    std::vector<std::string> log;
    // Builds a selector that logs the page count of the input it is asked about and returns fixed
    // 1-based page numbers.
    const auto pages = [&](std::vector<int32_t> Numbers) {
        return [&log, Numbers](int32_t PageCount) {
            log.push_back("select of " + std::to_string(PageCount));
            return Numbers;
        };
    };
    // Builds a callback that logs the 0-based index of the input's first merged page and the page
    // count just after that input was merged.
    const auto merged_at = [&](const std::string& Name) {
        return [&log, Name](TkpCustomPDFDocument& Doc, int32_t FirstPage) {
            log.push_back(Name + " at " + std::to_string(FirstPage) + " of " +
                          std::to_string(Doc.PageCount()));
        };
    };
    // a gives pages 3 and 2 at index 0 (count 2); b has no selector, so both its pages go in at
    // index 2 (count 4); a again gives page 1 with no callback, which is why the log ends with its
    // selection.
    merged.MergeInputs(
        {{a, pages({3, 2}), merged_at("a")}, {b, nullptr, merged_at("b")}, {a, pages({1}), nullptr}});
    EXPECT_EQ(log, (std::vector<std::string>{"select of 3", "a at 0 of 2", "b at 2 of 4", "select of 3"}));
    const std::string file = Folder.File("out.pdf");
    merged.SaveToFile(file, naUnchanged);
    EXPECT_EQ(QpdfCheck(file).Status, 0);
    EXPECT_EQ(PageTexts(file), (std::vector<std::string>{"A3", "A2", "B1", "B2", "A1"}));
}

TEST_F(Merge, ResultWithoutPagesFailsNamingTheInputWhileAnEmptyFirstInputMayBeFollowed) {
    TSourceDocument empty({});
    TSourceDocument full({"C1"});
    const std::string none = Folder.File("none.pdf"), one = Folder.File("one.pdf");
    for (auto [doc, name] : {std::pair{&empty, none}, std::pair{&full, one}}) {
        doc->Doc.SetShowSetupDialog(false);
        doc->Doc.SaveToFile(name, naUnchanged);
    }
    TkpPDFDocument alone;
    try {
        // An input without pages leaves the result empty, and the error message starts with that
        // file's path.
        alone.MergeDocuments({none});
        ADD_FAILURE() << "merged without a page";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), none + ": The file has no pages");
    }
    TkpPDFDocument merged;
    // An empty input is accepted as long as a later input brings pages.
    merged.MergeDocuments({none, one});
    EXPECT_EQ(merged.PageCount(), 1);
}
