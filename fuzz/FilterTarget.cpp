// Fuzz target for one decoding filter, chosen at compile time by FUZZ_FILTER_KIND: decodes the input as
// stream data both ways the reader can (text and stream), which must agree, and within a small output
// limit; the filters that can encode must also give any input back after encoding it.
#include "kpFilters.h"
#include "kpFlate.h"
#include "kpLZW.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr TkpDecodeFilter Kind = FUZZ_FILTER_KIND;
// Small enough that bombs are cheap to find, large enough for every seed from the corpus.
constexpr int64_t OutputLimit = int64_t(8) << 20;

struct TkpOutcome {
    std::string Bytes;
    std::optional<std::string> Error;
    bool operator==(const TkpOutcome&) const = default;
};

template <class F> TkpOutcome Outcome(F Decode) {
    TkpOutcome outcome;
    try {
        outcome.Bytes = Decode();
    } catch (const Exception& e) {
        outcome.Error = e.Message();
    }
    return outcome;
}

std::unique_ptr<TkpFilter> Encoder() {
    switch (Kind) {
    case ftASCIIHexDecode:
        return std::make_unique<TkpAsciiHexFilter>();
    case ftASCII85Decode:
        return std::make_unique<TkpAscii85Filter>();
    case ftFlateDecode:
        return std::make_unique<TkpFlateFilter>();
    case ftRunLengthDecode:
        return std::make_unique<TkpRLEFilter>();
    default:
        return nullptr;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string input(reinterpret_cast<const char*>(Data), Size);

    const TkpOutcome text = Outcome([&] { return DecodeTextBy(Kind, input, OutputLimit); });
    if (!text.Error && static_cast<int64_t>(text.Bytes.size()) > OutputLimit)
        abort();
    const TkpOutcome stream = Outcome([&] {
        TkpMemoryStream source(input);
        auto decoded = DecodeStreamBy(Kind, source, OutputLimit);
        return decoded ? decoded->TakeBytes() : source.TakeBytes();
    });
    if (!(stream == text))
        abort();

    if (auto filter = Encoder()) {
        const std::string encoded = Kind == ftFlateDecode
                                        ? filter->Compress(input, static_cast<uint8_t>(Size % 4))
                                        : filter->Encode(input);
        if (filter->Decode(encoded) != input)
            abort();
    }
    return 0;
}
