/*
 * Turns a /PageLabels number tree into one label per page and back again. ReadPageLabels walks the
 * pages in order against the tree's ranges, sorted by start index. PageLabelOf falls back to a
 * decimal number for a page with no entry. BuildPageLabelTree walks the pages again, skips those
 * not written, and starts a new range only where a label breaks the run of the one before it.
 */
#include "kpPDFPageLabels.h"

#include "kpPDFParsers.h"

#include <algorithm>

void ReadPageLabels(const TkpPDFObjectStore& Store, TkpPDFObject* Tree,
                    const std::vector<TkpPDFIndirectObject*>& Pages, TkpPageLabels& Labels) {
    TkpNumberTreeEntries ranges = ReadNumberTreeEntries(Store, Tree);
    // Stable, so of two ranges with the same start the one read later stays later and wins in the
    // loop below.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const auto& A, const auto& B) { return A.first < B.first; });
    size_t next = 0; // the first range not yet started
    const TkpPDFDictObject* range = nullptr;
    int64_t start = 0;
    for (size_t i = 0; i < Pages.size(); ++i) {
        const auto index = static_cast<int64_t>(i);
        // Every range that starts at or before this page is passed, so the last of them applies;
        // with ranges at 0 and 3, the page at index 3 takes the range at 3.
        while (next < ranges.size() && ranges[next].first <= index) {
            range = AsType<TkpPDFDictObject>(Store.Resolve(ranges[next].second.get()));
            start = ranges[next].first;
            ++next;
        }
        TkpPageLabel label;
        if (!range) {
            label.Number = index + 1;
        } else {
            const auto* style = AsType<TkpPDFNameObject>(Store.Resolve(range->GetValue("/S")));
            label.Style = style ? style->Value : std::string();
            if (const auto* prefix = AsType<TkpPDFStringObject>(Store.Resolve(range->GetValue("/P"))))
                label.Prefix = prefix->Bytes();
            const auto* first = AsType<TkpPDFIntegerObject>(Store.Resolve(range->GetValue("/St")));
            // A missing or non-positive /St counts from 1; /St 5 on a range starting at index 2
            // gives the page at index 4 the number 5 + 2 = 7.
            label.Number = (first && first->Value >= 1 ? first->Value : 1) + (index - start);
        }
        Labels[Pages[i]] = std::move(label);
    }
}

TkpPageLabel PageLabelOf(const TkpPageLabels& Labels, const TkpPDFIndirectObject* Page, int32_t Index) {
    const auto found = Labels.find(Page);
    if (found != Labels.end())
        return found->second;
    TkpPageLabel label;
    label.Number = Index + 1;
    return label;
}

std::unique_ptr<TkpPDFDictObject> BuildPageLabelTree(const TkpPageLabels& Labels,
                                                     const std::vector<TkpPDFIndirectObject*>& Pages,
                                                     const TkpAddTreeNode& AddNode) {
    TkpNumberTreeEntries ranges;
    TkpPageLabel previous;
    int64_t written = 0;
    for (size_t i = 0; i < Pages.size(); ++i) {
        if (Pages[i]->UseCount == 0)
            continue; // not written, so not counted
        const TkpPageLabel label = PageLabelOf(Labels, Pages[i], static_cast<int32_t>(i));
        // Pages numbered 1, 2, 3, then 1 again in the same style give two ranges, at 0 and at 3.
        const bool continues = written > 0 && label.Style == previous.Style &&
                               label.Prefix == previous.Prefix && label.Number == previous.Number + 1;
        if (!continues) {
            auto dict = std::make_unique<TkpPDFDictObject>();
            if (!label.Style.empty())
                dict->AddName("/S", label.Style);
            if (!label.Prefix.empty())
                dict->AddObject("/P", LiteralString(label.Prefix));
            // /St is left out for 1, which is what a reader assumes without it; a number above
            // INT32_MAX goes out as a 64-bit integer.
            if (label.Number != 1) {
                if (label.Number <= INT32_MAX)
                    dict->AddInteger("/St", static_cast<int32_t>(label.Number));
                else
                    dict->AddInt64("/St", label.Number);
            }
            // The key is the page's position among written pages, not in Pages, because skipped
            // pages are absent from the output.
            ranges.emplace_back(written, std::move(dict));
        }
        previous = label;
        ++written;
    }
    return BuildNumberTree(std::move(ranges), AddNode);
}
