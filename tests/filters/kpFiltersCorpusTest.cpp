// Real streams from the corpus, decoded by our filters and compared with what qpdf decodes.
#include "kpFilters.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

namespace {

const std::string GoodDir = std::string(TESSALY_CORPUS_DIR) + "/good/";

std::string RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    std::array<char, 65536> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    pclose(pipe);
    return output;
}

std::string QpdfStreamData(const std::string& file, int object) {
    return RunCommand("timeout 60 qpdf --show-object=" + std::to_string(object) +
                      " --filtered-stream-data --decode-level=all '" + file + "'");
}

// The raw data of object N's stream, from the line after "stream" up to "endstream", found by plain byte
// search; enough for files whose objects are not in object streams.
std::string RawStreamData(const std::string& file, int object) {
    const std::string pdf = ReadWholeFile(file);
    std::string header(1, '\n');
    header += std::to_string(object) + " 0 obj";
    const size_t at = pdf.find(header);
    if (at == std::string::npos)
        return std::string();
    size_t start = pdf.find("stream", at) + 6;
    if (pdf[start] == '\r')
        ++start;
    if (pdf[start] == '\n')
        ++start;
    return pdf.substr(start, pdf.find("endstream", start) - start);
}

} // namespace

TEST(CorpusStreams, DecodeAsQpdfDecodesThem) {
    const struct {
        const char* file;
        int object;
        TkpDecodeFilter kind;
    } cases[] = {
        {"image-streams-small.pdf", 18, ftRunLengthDecode},
        {"image-streams-small.pdf", 24, ftRunLengthDecode},
        {"image-streams-small.pdf", 30, ftRunLengthDecode},
        {"filter-on-write.pdf", 3, ftRunLengthDecode},
        {"stream-data.pdf", 3, ftASCIIHexDecode},
        {"good8.pdf", 4, ftASCIIHexDecode},
        {"large-inline-image.pdf", 7, ftFlateDecode},
    };
    for (const auto& c : cases) {
        const std::string file = GoodDir + c.file;
        TkpMemoryStream raw(RawStreamData(file, c.object));
        ASSERT_GT(raw.Size(), 0) << c.file << " " << c.object;
        const std::string expected = QpdfStreamData(file, c.object);
        ASSERT_FALSE(expected.empty()) << c.file << " " << c.object;
        EXPECT_EQ(DecodeStreamBy(c.kind, raw)->Bytes(), expected) << c.file << " " << c.object;
    }
}

TEST(CorpusStreams, DecodesAnInlineImageInAscii85AndFlate) {
    // The page content holds a 1200 x 675 RGB image given inline with /F [/A85 /Fl].
    TkpMemoryStream raw(RawStreamData(GoodDir + "large-inline-image.pdf", 7));
    const std::string content = DecodeStreamBy(ftFlateDecode, raw)->Bytes();
    const size_t filter = content.find("/F [/A85 /Fl]");
    ASSERT_NE(filter, std::string::npos);
    const size_t start = content.find("ID", filter) + 3;
    const size_t end = content.find("~>", start) + 2;
    const std::string image =
        DecodeTextBy(ftFlateDecode, DecodeTextBy(FilterKindOf("/A85"), content.substr(start, end - start)));
    EXPECT_EQ(image.size(), 1200u * 675u * 3u);
}
