/*
 * Turns the page-range syntax into a TRange of page items plus a parity filter, then resolves it
 * against a page count. ParseRange is the only parser: IsPageRange just asks whether it succeeds,
 * and SelectPages expands its items into page numbers. That expansion resolves "z" to the last
 * page, checks each bound, walks ascending or descending runs, and then drops the pages of the
 * wrong parity.
 */
#include "PageSelection.h"

#include "kpClasses.h"

#include <optional>
#include <string_view>

namespace {

// Zero is free to stand for "z" because ParsePage refuses 0 as a page number.
constexpr int32_t LastPage = 0; // "z", until the page count is known

enum class TParity { Any, Even, Odd };

struct TItem {
    int32_t From = 0, To = 0; // LastPage for "z"
};

struct TRange {
    std::vector<TItem> Items; // empty: the whole file
    TParity Parity = TParity::Any;
};

std::optional<int32_t> ParsePage(std::string_view Text) {
    if (Text == "z")
        return LastPage;
    // At most nine digits keeps the sum below 1,000,000,000, so it cannot overflow int32_t.
    if (Text.empty() || Text.size() > 9)
        return std::nullopt;
    int32_t value = 0;
    for (const char c : Text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // "0" and "00" add up to zero and are refused, which leaves zero to LastPage.
    return value >= 1 ? std::optional<int32_t>(value) : std::nullopt;
}

std::optional<TParity> ParseParity(std::string_view Text) {
    if (Text == "even")
        return TParity::Even;
    if (Text == "odd")
        return TParity::Odd;
    return std::nullopt;
}

std::optional<TRange> ParseRange(std::string_view Text) {
    TRange range;
    if (const auto parity = ParseParity(Text)) {
        range.Parity = *parity;
        return range;
    }
    // "1-z:odd" splits at the colon: the suffix must be a parity, and "1-z" goes on to the item
    // loop; a bare "even" was already taken above.
    if (const size_t colon = Text.find(':'); colon != std::string_view::npos) {
        const auto parity = ParseParity(Text.substr(colon + 1));
        if (!parity)
            return std::nullopt;
        range.Parity = *parity;
        Text = Text.substr(0, colon);
    }
    while (true) {
        const size_t comma = Text.find(',');
        const std::string_view item = Text.substr(0, comma);
        const size_t dash = item.find('-');
        // Without a dash, substr(0, npos) keeps the whole item and To equals From, so "7" becomes
        // {7,7}. An empty item, as in "1,,3" or a trailing comma, fails ParsePage, and so does
        // "1-2-3", whose To is "2-3".
        const auto from = ParsePage(item.substr(0, dash));
        const auto to = dash == std::string_view::npos ? from : ParsePage(item.substr(dash + 1));
        if (!from || !to)
            return std::nullopt;
        range.Items.push_back({*from, *to});
        if (comma == std::string_view::npos)
            return range;
        Text = Text.substr(comma + 1);
    }
}

} // namespace

bool IsPageRange(const std::string& Text) {
    return ParseRange(Text).has_value();
}

std::vector<int32_t> SelectPages(const std::string& Range, int32_t PageCount) {
    const std::optional<TRange> range = ParseRange(Range);
    if (!range)
        throw Exception("invalid page range " + Range);
    const auto page = [&](int32_t Number) {
        // With 12 pages, "10-z" resolves to 10 through 12, and "z-1" to 12 down to 1.
        const int32_t resolved = Number == LastPage ? PageCount : Number;
        if (resolved < 1 || resolved > PageCount)
            throw Exception(PageCount == 0 ? std::string("the file has no pages")
                                           : FormatMessage("page %d does not exist: the file has %d pages",
                                                           static_cast<int>(Number == LastPage ? 0 : Number),
                                                           static_cast<int>(PageCount)));
        return resolved;
    };
    std::vector<int32_t> pages;
    // Items is empty only for a bare "even" or "odd": every other form pushes at least one item.
    if (range->Items.empty())
        for (int32_t p = 1; p <= PageCount; ++p)
            pages.push_back(p);
    for (const TItem& item : range->Items) {
        const int32_t from = page(item.From), to = page(item.To);
        const int32_t step = from <= to ? 1 : -1;
        // The loop stops on p == to instead of comparing, so one loop serves both directions and
        // "7-7" yields one page.
        for (int32_t p = from;; p += step) {
            pages.push_back(p);
            if (p == to)
                break;
        }
    }
    // Parity tests the page number, not its position: "4-1:odd" gives 3, 1. Repeated pages are
    // kept, so "1,1" gives page 1 twice.
    if (range->Parity != TParity::Any) {
        const int32_t remainder = range->Parity == TParity::Even ? 0 : 1;
        std::erase_if(pages, [&](int32_t p) { return p % 2 != remainder; });
    }
    return pages;
}
