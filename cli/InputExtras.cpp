/*
 * Adds two things after each merged input: a top-level bookmark titled with the input's file name,
 * and a blank page when the input added an odd number of pages. InputMerged is the entry point and
 * must run once per input, in order. AddBookmark finds the input's own top-level bookmarks after
 * FLastItem, the previous input's bookmark, and moves them under the new one. A blank page copies
 * the size, crop and rotation of the page before it.
 */
#include "InputExtras.h"

#include "kpCodePage.h"

namespace {

// A text string as PDF holds it: UTF-16BE behind its byte order mark, written in hexadecimal.
std::unique_ptr<TkpPDFStringObject> TextString(const std::string& Utf8) {
    // Each UTF-16 unit becomes four hex digits, high nibble first, so "é" (U+00E9) turns into
    // "<FEFF00E9>". A surrogate pair gives two groups of four.
    static const char hex[] = "0123456789ABCDEF";
    std::string digits = "FEFF";
    for (const char16_t unit : Utf8ToWide(Utf8))
        for (const int shift : {12, 8, 4, 0})
            digits += hex[(unit >> shift) & 15];
    return std::make_unique<TkpPDFStringObject>("<" + digits + ">", true);
}

} // namespace

// Only '/' separates folders, and the ".pdf" test ignores case: "/tmp/Report.PDF" gives "Report".
// A name of exactly ".pdf" is kept, because size must exceed 4.
std::string TInputExtras::TitleOf(const std::string& FileName) {
    const size_t slash = FileName.rfind('/');
    std::string name = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
    if (name.size() > 4) {
        std::string extension = name.substr(name.size() - 4);
        for (char& c : extension)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (extension == ".pdf")
            name.resize(name.size() - 4);
    }
    return name;
}

void TInputExtras::InputMerged(TkpCustomPDFDocument& Doc, int32_t FirstPage, const std::string& FileName) {
    if (FBookmarks)
        AddBookmark(Doc, FirstPage, FileName);
    // PageCount minus FirstPage is the number of pages this input added: with FirstPage 10 and
    // PageCount 13, 3 pages were added, which is odd, so one blank page follows. The bookmark is
    // made first, so its destination stays on the input's first page.
    if (FBlank && (Doc.PageCount() - FirstPage) % 2 == 1)
        AppendBlankPage(Doc);
}

void TInputExtras::AddBookmark(TkpCustomPDFDocument& Doc, int32_t FirstPage, const std::string& FileName) {
    // The outline root is made on the first bookmark only; later inputs reuse it.
    if (!Doc.Outlines())
        Doc.SetOutlines(std::make_unique<TkpPDFOutline>(Doc.DocumentID(), nullptr, 0, 0));
    TkpPDFOutline& root = *Doc.Outlines();

    auto dict = std::make_unique<TkpPDFDictObject>();
    dict->AddObject("/Title", TextString(TitleOf(FileName)));
    // An input that added no pages has FirstPage equal to PageCount, so its bookmark gets a title
    // but no /Dest.
    if (FirstPage < Doc.PageCount()) {
        const TkpPDFIndirectObject& page = *Doc.Pages()[static_cast<size_t>(FirstPage)];
        auto dest = std::make_unique<TkpPDFArrayObject>();
        dest->Add(std::make_unique<TkpPDFIndirectReference>(page.DocumentID, page.GenerationNumber,
                                                            page.ObjectNumber));
        dest->Add(std::make_unique<TkpPDFNameObject>("/Fit"));
        dict->AddObject("/Dest", std::move(dest));
    }
    auto item = std::make_unique<TkpPDFOutline>(Doc.DocumentID(), std::move(dict), 0, 0);
    item->Document = &Doc;
    item->Pages = &Doc.Pages();
    item->Parent = &root;

    // The top-level items that came with this input go below its bookmark.
    std::unique_ptr<TkpPDFOutline>& tail = FLastItem ? FLastItem->Next : root.First;
    item->First = std::move(tail);
    for (TkpPDFOutline* child = item->First.get(); child; child = child->Next.get())
        child->Parent = item.get();
    // The first moved child still pointed back to the previous input's bookmark; it is now the
    // first child and has no sibling before it.
    if (item->First)
        item->First->Prev = nullptr;
    item->Prev = FLastItem;
    FLastItem = item.get();
    tail = std::move(item);
}

void TInputExtras::AppendBlankPage(TkpCustomPDFDocument& Doc) {
    auto dict = std::make_unique<TkpPDFDictObject>();
    dict->AddName("/Type", "/Page");
    // The size and turn of the page before it, so that both sides of the sheet match.
    if (TkpPDFDictObject* last = Doc.PageDictionary(Doc.PageCount()))
        for (const char* key : {"/MediaBox", "/CropBox", "/Rotate"})
            if (TkpPDFObject* value = Doc.Store().Resolve(last->GetValue(key)))
                dict->AddObject(key, value->Clone());
    dict->AddObject("/Resources", std::make_unique<TkpPDFDictObject>());
    auto page = std::make_unique<TkpPDFIndirectObject>(
        Doc.DocumentID(), std::move(dict), 0, static_cast<uint32_t>(Doc.Store().NextObjectNumber()), true);
    TkpPDFIndirectObject* added = page.get();
    Doc.Store().Add(std::move(page));
    Doc.AppendPage(added);
}
