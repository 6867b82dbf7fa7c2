/*
 * Tests page ranges against a page count: which arguments read as ranges, the pages a range lists
 * in order ("z" being the last page, descending spans, :even and :odd filters, repeats kept), and
 * the messages for pages the file lacks.
 */
#include "PageSelection.h"

#include "kpClasses.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

// Gives the Exception's message, or "nothing raised" when the action finishes.
std::string MessageOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "nothing raised";
}

} // namespace

TEST(PageSelection, TellsRangesFromOtherArguments) {
    for (const char* range : {"1", "1-3,7,10-z", "z-1", "z", "even", "odd", "1-z:odd", "4,4", "12-3:even"})
        EXPECT_TRUE(IsPageRange(range)) << range;
    for (const char* other :
         {"", "a.pdf", "0", "1-", "-3", "1,,2", "1-3:", "even:odd", "1-3:all", "x", "3-z-1", "1234567890"})
        EXPECT_FALSE(IsPageRange(other)) << other;
}

TEST(PageSelection, NamesThePagesInTheirOrder) {
    const std::pair<const char*, std::vector<int32_t>> cases[] = {
        {"1-3,7,10-z", {1, 2, 3, 7, 10, 11}},
        {"z-9", {11, 10, 9}},
        {"z", {11}},
        {"even", {2, 4, 6, 8, 10}},
        {"odd", {1, 3, 5, 7, 9, 11}},
        {"z-1:even", {10, 8, 6, 4, 2}},
        {"2,2", {2, 2}},
    };
    for (const auto& [range, pages] : cases)
        EXPECT_EQ(SelectPages(range, 11), pages) << range;
}

TEST(PageSelection, APageTheFileLacksIsRefusedWithItsNumber) {
    const std::pair<const char*, const char*> cases[] = {
        {"12", "page 12 does not exist: the file has 11 pages"},
        {"3-14", "page 14 does not exist: the file has 11 pages"},
    };
    for (const auto& [range, message] : cases)
        EXPECT_EQ(MessageOf([&] { SelectPages(range, 11); }), message) << range;
    EXPECT_EQ(MessageOf([] { SelectPages("z", 0); }), "the file has no pages");
    // A filter that leaves no page gives an empty list, not an error.
    EXPECT_TRUE(SelectPages("even", 1).empty());
}
