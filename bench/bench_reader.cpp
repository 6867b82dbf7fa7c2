// Throughput of the reader: the cross-reference data and every listed object of the largest file of the
// corpus (mostly image data), and of every file of the corpus in turn (mostly small objects), parsed again
// and again from memory, stream data copied out included.
#include "kpCstPDFDoc.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

namespace {

const std::string& LargestCorpusFile() {
    static const std::string data = [] {
        std::filesystem::path largest;
        std::uintmax_t largestSize = 0;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(TESSALY_CORPUS_DIR) + "/good"))
            if (entry.path().extension() == ".pdf" && entry.file_size() > largestSize) {
                largest = entry.path();
                largestSize = entry.file_size();
            }
        return largest.empty() ? std::string() : ReadWholeFile(largest.string());
    }();
    return data;
}

// Every file of the corpus that reads without error.
const std::vector<std::string>& CorpusFiles() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> result;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(TESSALY_CORPUS_DIR) + "/good"))
            if (entry.path().extension() == ".pdf")
                result.push_back(ReadWholeFile(entry.path().string()));
        return result;
    }();
    return files;
}

// Parses every object of Bytes once; returns how many were read.
int64_t ParseAll(const std::string& Bytes) {
    TkpCustomPDFDocument doc;
    TkpMemoryStream source(Bytes);
    doc.SetReader(std::make_unique<TkpPDFStreamReader>(doc.DocumentID(), &source));
    doc.Reader()->ReadHeader();
    doc.ReadCrossReference();
    int64_t objects = 0;
    for (int32_t n = 0; n < doc.XRefTable().Size(); ++n)
        if (const int64_t offset = doc.XRefOffset(n)) {
            doc.Reader()->SetPosition(offset);
            objects += doc.ReadObjectAt() != nullptr;
        }
    return objects + doc.Store().Count();
}

void ParseLargestFile(benchmark::State& state) {
    const std::string& bytes = LargestCorpusFile();
    if (bytes.empty()) {
        state.SkipWithError("no corpus file found");
        return;
    }
    int64_t objects = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(objects = ParseAll(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(ParseLargestFile)->Unit(benchmark::kMillisecond);

void ParseWholeCorpus(benchmark::State& state) {
    const std::vector<std::string>& files = CorpusFiles();
    int64_t bytes = 0;
    int64_t objects = 0;
    for (auto _ : state) {
        bytes = 0;
        objects = 0;
        for (const std::string& file : files) {
            try {
                objects += ParseAll(file);
                bytes += static_cast<int64_t>(file.size());
            } catch (const Exception&) {
                // refused files do not count
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(ParseWholeCorpus)->Unit(benchmark::kMillisecond);

} // namespace
