/*
 * Checks the helpers: a 30-page corpus file passes qpdf and pdfinfo, while a header-only file,
 * named with a quote to exercise Quote, fails both.
 */
#include "E2EHelpers.h"

#include <gtest/gtest.h>

TEST(E2EHelpers, JudgesRealFilesWithTheIndependentTools) {
    const std::string good = std::string(TESSALY_CORPUS_DIR) + "/good/ex-bookmarks_1.pdf";
    EXPECT_TRUE(QpdfCheckPasses(good));
    EXPECT_EQ(PdfPageCount(good), 30);
    TTempDir dir;
    const std::string broken = dir.Path() + "/it's broken.pdf";
    EXPECT_EQ(RunCommand("printf '%%PDF-1.4 nothing' > " + Quote(broken)).Status, 0);
    EXPECT_FALSE(QpdfCheckPasses(broken));
    EXPECT_EQ(PdfPageCount(broken), -1);
}
