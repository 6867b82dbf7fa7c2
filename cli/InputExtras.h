// What tessaly-merge adds around each input of a merge: a top-level bookmark per input above the input's
// own bookmarks, and a blank page after an input with an odd number of pages (for printing on both sides).
#pragma once

#include "kpPDFDoc.h"

#include <cstdint>
#include <string>

class TInputExtras {
public:
    TInputExtras(bool BookmarkPerFile, bool BlankAfterOdd)
        : FBookmarks(BookmarkPerFile), FBlank(BlankAfterOdd) {}
    // Runs once an input's pages (from FirstPage on) and bookmarks are in Doc; inputs come in order.
    void InputMerged(TkpCustomPDFDocument& Doc, int32_t FirstPage, const std::string& FileName);

    // The title of an input's bookmark: its file name without folder and ".pdf".
    static std::string TitleOf(const std::string& FileName);

private:
    void AddBookmark(TkpCustomPDFDocument& Doc, int32_t FirstPage, const std::string& FileName);
    static void AppendBlankPage(TkpCustomPDFDocument& Doc);

    bool FBookmarks;
    bool FBlank;
    TkpPDFOutline* FLastItem = nullptr; // the bookmark of the last input done
};
