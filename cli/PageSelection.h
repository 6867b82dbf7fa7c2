// Page ranges given after an input on the command line: "1-3,7,10-z", "z-1", "even", "1-z:odd".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Whether Text is a page range in that syntax (the page count is not needed to tell).
bool IsPageRange(const std::string& Text);

// The pages (1-based, in order) Range names in a file of PageCount pages: items separated by commas, each a
// page or FROM-TO (descending when FROM is the larger), "z" standing for the last page; "even" or "odd" alone
// names those pages of the whole file, and after ":" keeps only those of the list. Raises Exception for a
// page the file does not have.
std::vector<int32_t> SelectPages(const std::string& Range, int32_t PageCount);
