// Throughput of the stream filters on 16 MiB of page-content-like data: Flate decoding and encoding next
// to the same work done by plain zlib calls, and LZW and ASCII85 decoding.
#include "kpFilters.h"
#include "kpFlate.h"
#include "kpLZW.h"
#include "kpLZWTestEncoder.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <memory>
#include <random>

namespace {

// 16 << 20 is 16,777,216 bytes. Every benchmark reports this many bytes per iteration, and each
// decode check compares its output length against it.
constexpr size_t DataSize = size_t(16) << 20;

// Text operators and numbers as in page contents, with some binary noise so that it compresses about as
// well as real content streams do.
const std::string& SampleData() {
    // Built once, on the first call. The fixed seed gives every run the same bytes, so results
    // from different runs can be compared.
    static const std::string data = [] {
        std::mt19937 random(2024);
        static const char* const words[] = {"BT ",      "ET\n", "/F1 12 Tf ", "Td ", "Tj\n",
                                            "re f\n",   "q ",   "Q\n",        "cm ", "(Lorem ipsum dolor) ",
                                            "0 0 1 rg "};
        std::string result;
        result.reserve(DataSize);
        while (result.size() < DataSize) {
            // Of the four outcomes, case 0 (a number such as "412.7 ") and case 1 (one random
            // byte) each take a quarter, and the other two pick a word, so about half the picks
            // are words.
            switch (random() % 4) {
            case 0:
                result += std::to_string(random() % 1000) + "." + std::to_string(random() % 100) + " ";
                break;
            case 1:
                result.push_back(static_cast<char>(random() % 256));
                break;
            default:
                result += words[random() % std::size(words)];
            }
        }
        // The last append can overshoot by up to one word or number, so the string is cut back to
        // exactly DataSize.
        result.resize(DataSize);
        return result;
    }();
    return data;
}

const std::string& ZLibCompressed() {
    // Compressed once with zlib at its default level, so both decode benchmarks read the same
    // input. compressBound sizes a buffer big enough for any input, compress2 writes the real
    // length back into size, and resize trims the rest.
    static const std::string compressed = [] {
        const std::string& data = SampleData();
        uLongf size = compressBound(data.size());
        std::string result(size, '\0');
        compress2(reinterpret_cast<Bytef*>(result.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  data.size(), Z_DEFAULT_COMPRESSION);
        result.resize(size);
        return result;
    }();
    return compressed;
}

void FlateDecode(benchmark::State& state) {
    const std::string& compressed = ZLibCompressed();
    for (auto _ : state) {
        // A new filter is made in each iteration, so its construction is timed too. The size check
        // makes a decoder that stops early show up as an error, not as fast.
        std::string decoded = TkpFlateFilter().Decode(compressed);
        benchmark::DoNotOptimize(decoded.data());
        if (decoded.size() != DataSize)
            state.SkipWithError("wrong size");
    }
    // Bytes are counted as decoded size, not compressed size, so every benchmark reports
    // throughput in uncompressed data.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * DataSize));
}

void ZLibUncompress(benchmark::State& state) {
    const std::string& compressed = ZLibCompressed();
    for (auto _ : state) {
        // A fresh output buffer each time, as the filter makes one.
        const auto decoded = std::make_unique_for_overwrite<char[]>(DataSize);
        // uncompress reads the buffer's capacity from size and writes back the length it actually
        // decoded.
        uLongf size = DataSize;
        uncompress(reinterpret_cast<Bytef*>(decoded.get()), &size,
                   reinterpret_cast<const Bytef*>(compressed.data()), compressed.size());
        benchmark::DoNotOptimize(decoded.get());
        if (size != DataSize)
            state.SkipWithError("wrong size");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * DataSize));
}

void FlateEncode(benchmark::State& state) {
    const std::string& data = SampleData();
    for (auto _ : state) {
        // Only the result's storage is kept alive here; its size and content are not checked.
        std::string compressed = TkpFlateFilter().Compress(data, 2);
        benchmark::DoNotOptimize(compressed.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * DataSize));
}

void ZLibCompress(benchmark::State& state) {
    const std::string& data = SampleData();
    for (auto _ : state) {
        // The bound and the buffer are made again in each iteration, matching the per-call
        // allocation on the filter side.
        uLongf size = compressBound(data.size());
        const auto compressed = std::make_unique_for_overwrite<char[]>(size);
        compress2(reinterpret_cast<Bytef*>(compressed.get()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), data.size(), Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(compressed.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * DataSize));
}

void LZWDecode(benchmark::State& state) {
    // Encoded once, outside the timed loop, so only decoding is measured.
    static const std::string encoded = LZWEncode(SampleData());
    for (auto _ : state) {
        std::string decoded = TkpLZWFilter().Decode(encoded);
        benchmark::DoNotOptimize(decoded.data());
        if (decoded.size() != DataSize)
            state.SkipWithError("wrong size");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * DataSize));
}

void ASCII85Decode(benchmark::State& state) {
    static const std::string encoded = TkpAscii85Filter().Encode(SampleData());
    for (auto _ : state) {
        std::string decoded = TkpAscii85Filter().Decode(encoded);
        benchmark::DoNotOptimize(decoded.data());
        if (decoded.size() != DataSize)
            state.SkipWithError("wrong size");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * DataSize));
}

} // namespace

// UseRealTime reports wall-clock time instead of the main thread's CPU time, shown in
// milliseconds.
BENCHMARK(FlateDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZLibUncompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FlateEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZLibCompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LZWDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ASCII85Decode)->Unit(benchmark::kMillisecond)->UseRealTime();
