// Writes the seed inputs of the fuzz targets into <seeds>/<target>/: stream data cut out of the corpus's
// PDF files by the filter that encodes it, their /Encrypt dictionaries with the trailer's /ID, the text of
// their objects (for the object parser), the small files whole (for loading), and a few inputs made by the
// engine's own encoders. Usage: make_seeds <corpus folder> <seeds folder>.
#include "kpFilters.h"
#include "kpFlate.h"
#include "kpPDFCrypt.h"
#include "kpPDFObjects.h"
#include "kpStreams.h"

#include "../tests/filters/kpLZWTestEncoder.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// AddStreams cuts longer streams to this size rather than dropping them; other seeds above it are
// dropped by Add.
constexpr size_t MaxSeedSize = 16 * 1024;
constexpr size_t MaxFileSeedSize = 64 * 1024; // a whole file, for loading
// Counted per target, so a large corpus fills each target's folder up to 200 seeds and no further.
constexpr size_t MaxSeedsPerTarget = 200;
constexpr int MaxObjectsPerFile = 3;

// Collects seeds per target, drops repeats, and writes each new seed as its own file.
class TkpSeedWriter {
public:
    explicit TkpSeedWriter(fs::path Folder) : FFolder(std::move(Folder)) {}

    // A seed is skipped when it is empty, over MaxSize, or its target already has
    // MaxSeedsPerTarget. The set both detects duplicates and numbers the files, so the first seed
    // accepted is seed-1.
    void Add(const std::string& Target, std::string_view Bytes, size_t MaxSize = MaxSeedSize) {
        // Looking the target up creates its entry even when the seed is then rejected, so Report
        // also lists targets with 0 seeds.
        auto& seen = FSeen[Target];
        if (Bytes.empty() || Bytes.size() > MaxSize || seen.size() >= MaxSeedsPerTarget)
            return;
        if (!seen.insert(std::string(Bytes)).second)
            return;
        const fs::path folder = FFolder / Target;
        fs::create_directories(folder);
        std::ofstream(folder / ("seed-" + std::to_string(seen.size())), std::ios::binary)
            .write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    }
    void Report() const {
        for (const auto& [target, seeds] : FSeen)
            std::cout << target << ": " << seeds.size() << " seeds\n";
    }

private:
    fs::path FFolder;
    std::map<std::string, std::set<std::string>> FSeen;
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// The target that decodes the first filter a stream dictionary names, or empty.
std::string TargetOfDictionary(std::string_view Dict) {
    static const std::map<std::string, std::string, std::less<>> targets = {
        {"ASCIIHexDecode", "fuzz_asciihex"},
        {"AHx", "fuzz_asciihex"},
        {"ASCII85Decode", "fuzz_ascii85"},
        {"A85", "fuzz_ascii85"},
        {"FlateDecode", "fuzz_flate"},
        {"Fl", "fuzz_flate"},
        {"RunLengthDecode", "fuzz_runlength"},
        {"RL", "fuzz_runlength"},
        {"LZWDecode", "fuzz_lzw"},
        {"LZW", "fuzz_lzw"}};
    // Only the first /Filter counts. For "/Filter [/FlateDecode /DCTDecode]" the bracket and space
    // are skipped and FlateDecode gives fuzz_flate; "/Filter /DCTDecode" gives empty.
    size_t at = Dict.find("/Filter");
    if (at == std::string_view::npos)
        return std::string();
    at += 7;
    while (at < Dict.size() && (IsSpace(Dict[at]) || Dict[at] == '['))
        ++at;
    if (at >= Dict.size() || Dict[at] != '/')
        return std::string();
    size_t end = ++at;
    while (end < Dict.size() && (std::isalnum(static_cast<unsigned char>(Dict[end]))))
        ++end;
    const auto found = targets.find(Dict.substr(at, end - at));
    return found == targets.end() ? std::string() : found->second;
}

// Every stream whose dictionary names a filter, found by plain byte search.
void AddStreams(TkpSeedWriter& Seeds, std::string_view Pdf) {
    size_t at = 0;
    while ((at = Pdf.find("stream", at)) != std::string_view::npos) {
        const size_t keyword = at;
        at += 6;
        if (keyword >= 9 && Pdf.substr(keyword - 3, 3) == "end")
            continue;
        // The keyword must be followed by LF or CRLF before the data; anything else means this is
        // not a stream start.
        size_t start = at;
        if (start < Pdf.size() && Pdf[start] == '\r')
            ++start;
        if (start >= Pdf.size() || Pdf[start] != '\n')
            continue;
        ++start;
        // The dictionary is the text from the nearest preceding "obj" to the keyword, ignored when
        // that is more than 4096 bytes back.
        const size_t dictStart = Pdf.rfind("obj", keyword);
        if (dictStart == std::string_view::npos || keyword - dictStart > 4096)
            continue;
        const std::string target = TargetOfDictionary(Pdf.substr(dictStart, keyword - dictStart));
        const size_t end = Pdf.find("endstream", start);
        if (target.empty() || end == std::string_view::npos)
            continue;
        // Cutting to MaxSeedSize lets a large stream still give a seed instead of failing Add's
        // size check.
        Seeds.Add(target, Pdf.substr(start, std::min(end - start, MaxSeedSize)));
    }
}

// The text of each object, "N G obj" to "endobj", without stream data.
void AddObjects(TkpSeedWriter& Seeds, std::string_view Pdf) {
    size_t at = 0;
    int count = 0;
    while (count < MaxObjectsPerFile && (at = Pdf.find(" obj", at)) != std::string_view::npos) {
        size_t start = at;
        // Steps back over whitespace and digits twice, so for "12 0 obj" start lands on the 1.
        for (int numbers = 0; numbers < 2 && start > 0; ++numbers) {
            while (start > 0 && IsSpace(Pdf[start - 1]))
                --start;
            while (start > 0 && std::isdigit(static_cast<unsigned char>(Pdf[start - 1])))
                --start;
        }
        const size_t end = Pdf.find("endobj", at);
        if (end == std::string_view::npos)
            break;
        const std::string_view object = Pdf.substr(start, end + 6 - start);
        // Objects holding stream data are neither taken nor counted, so up to three stream-free
        // objects come from each file.
        if (object.find("stream") == std::string_view::npos) {
            Seeds.Add("fuzz_parser", object);
            ++count;
        }
        at = end;
    }
}

// The text of a value starting at At: up to the bracket closing the one there, strings skipped over.
std::string_view BracketedText(std::string_view Pdf, size_t At) {
    // Only square brackets change the depth. A literal string is skipped with its nested
    // parentheses and backslash escapes, so a ']' inside it does not end the value. The result is
    // empty when no closing bracket is found.
    int depth = 0;
    for (size_t i = At; i < Pdf.size(); ++i) {
        const char c = Pdf[i];
        if (c == '(') {
            int open = 1;
            while (++i < Pdf.size() && open > 0)
                if (Pdf[i] == '\\')
                    ++i;
                else if (Pdf[i] == '(')
                    ++open;
                else if (Pdf[i] == ')')
                    --open;
            // The inner loop stops one past the closing ')'; stepping back lets the outer loop's
            // increment land there.
            --i;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']' && --depth == 0) {
            return Pdf.substr(At, i + 1 - At);
        }
    }
    return std::string_view();
}

// The /Encrypt dictionary and the /ID of a protected file, as the decryptor's target reads them.
void AddEncryption(TkpSeedWriter& Seeds, std::string_view Pdf) {
    // Reads the object number after the first /Encrypt, so "/Encrypt 9 0 R" leads to the text "9 0
    // obj"; a direct dictionary has no digits and ends the search.
    size_t at = Pdf.find("/Encrypt");
    if (at == std::string_view::npos)
        return;
    at += 8;
    while (at < Pdf.size() && IsSpace(Pdf[at]))
        ++at;
    size_t end = at;
    while (end < Pdf.size() && std::isdigit(static_cast<unsigned char>(Pdf[end])))
        ++end;
    if (end == at)
        return;
    const std::string header = std::string(Pdf.substr(at, end - at)) + " 0 obj";
    const size_t object = Pdf.find(header);
    if (object == std::string_view::npos)
        return;
    const size_t dictStart = object + header.size();
    const size_t dictEnd = Pdf.find("endobj", dictStart);
    if (dictEnd == std::string_view::npos)
        return;
    // Uses the last /ID in the file, and only when its '[' follows within 8 bytes; otherwise the
    // seed carries null.
    std::string_view id = "null";
    if (const size_t idAt = Pdf.rfind("/ID"); idAt != std::string_view::npos)
        if (const size_t open = Pdf.find('[', idAt); open != std::string_view::npos && open - idAt < 8)
            id = BracketedText(Pdf, open);
    std::string seed(Pdf.substr(dictStart, dictEnd - dictStart));
    seed += ' ';
    seed += id;
    // An empty password string, a string object numbered 1 and trailing bytes follow, the same
    // layout that AddEncoded writes.
    seed += " () 1 0 obj (a string) endobj Some data to decrypt";
    Seeds.Add("fuzz_decrypt", seed);
}

// A dictionary of names, integers, strings and dictionaries in PDF syntax.
std::string DictionaryText(const TkpPDFDictObject& Dict) {
    // Values other than names, strings and dictionaries go through the integer branch.
    std::string text = "<<";
    for (int32_t i = 0; i < Dict.Count(); ++i) {
        text += ' ' + Dict.KeyAt(i) + ' ';
        const TkpPDFObject* value = Dict.ValueAt(i);
        if (value->IsName())
            text += static_cast<const TkpPDFNameObject*>(value)->Value;
        else if (value->IsString())
            text += static_cast<const TkpPDFStringObject*>(value)->Value;
        else if (value->IsDict())
            text += DictionaryText(static_cast<const TkpPDFDictObject&>(*value));
        else
            text += IntegerToText(static_cast<const TkpPDFIntegerObject*>(value)->Value);
    }
    return text + " >>";
}

// Inputs made by the engine, so that every target has seeds whatever the corpus holds.
void AddEncoded(TkpSeedWriter& Seeds) {
    using namespace std::string_literals;
    // The "s" suffix makes the whole literal a std::string that keeps its NUL byte. The binary
    // bytes and the run of 300 'x' give each encoder both text and repeats.
    const std::string text = "BT /F1 12 Tf 72 712 Td (A line of text, and again: a line of text) Tj ET\n"
                             "0 0 0 rg 10 10 100 100 re f\n\x00\x01\x02\xFF\xFE"s +
                             std::string(300, 'x');
    Seeds.Add("fuzz_asciihex", TkpAsciiHexFilter().Encode(text));
    Seeds.Add("fuzz_ascii85", TkpAscii85Filter().Encode(text));
    Seeds.Add("fuzz_runlength", TkpRLEFilter().Encode(text));
    Seeds.Add("fuzz_lzw", LZWEncode(text));
    for (uint8_t level = 0; level < 4; ++level)
        Seeds.Add("fuzz_flate", TkpFlateFilter().Compress(text, level));

    // Each level gets its own encryptor and file identifier; its dictionary and an /ID array of
    // that identifier begin every seed.
    for (const auto level : {el40bit, el128bit, elAES128bit, elAES256bit}) {
        TkpPDFEncryptionSettings settings;
        settings.SetEnabled(true);
        settings.SetLevel(level);
        settings.SetOwnerPassword("owner");
        settings.SetUserPassword("user");
        const TkpPDFEncryption encryption("first", settings, "second");
        const auto dict = encryption.EncryptDictionary();
        std::string seed = DictionaryText(*dict) + " [<" + HexEncode(encryption.FileID()) + ">] ";
        // For "abcde" the stream data is 5 bytes under RC4 and 32 under AES (16 IV bytes plus 5
        // padded to 16), and /Length follows it.
        const std::string data = encryption.EncryptData("abcde", 7);
        // The owner password, the user password and an empty one that fits neither.
        for (const char* password : {"(owner)", "(user)", "()"})
            Seeds.Add("fuzz_decrypt", seed + password + " 7 0 obj << /Length " + IntegerToText(data.size()) +
                                          " >> stream\n" + data + "\nendstream endobj " +
                                          encryption.EncryptData(text, 7));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "Usage: make_seeds <corpus folder> <seeds folder>\n";
        return 2;
    }
    // Seeds made by the engine are added first, so the per-target limit cannot crowd them out.
    TkpSeedWriter seeds(argv[2]);
    AddEncoded(seeds);
    // The corpus is read from its good and bad subfolders; either may be absent.
    for (const char* part : {"good", "bad"}) {
        const fs::path folder = fs::path(argv[1]) / part;
        if (!fs::is_directory(folder))
            continue;
        std::set<fs::path> files; // in name order, so that the seeds are the same on every run
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".pdf")
                files.insert(entry.path());
        for (const auto& file : files) {
            const std::string pdf = ReadWholeFile(file.string());
            AddEncryption(seeds, pdf);
            AddObjects(seeds, pdf);
            seeds.Add("fuzz_load", pdf, MaxFileSeedSize);
            seeds.Add("fuzz_merge", pdf, MaxFileSeedSize);
            if (pdf.find("/Encrypt") == std::string::npos) // encrypted data is only noise to a filter
                AddStreams(seeds, pdf);
        }
    }
    seeds.Report();
    return 0;
}
