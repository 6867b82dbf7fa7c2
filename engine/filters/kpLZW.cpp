#include "kpLZW.h"

#include <algorithm>

namespace {

constexpr int ClearCode = 256;
constexpr int EndOfDataCode = 257;

} // namespace

TkpLZWFilter::TkpLZWFilter() {
    ResetTable();
}

void TkpLZWFilter::ResetTable() {
    for (int i = 0; i < 256; ++i) {
        FPrefix[i] = -1;
        FLast[i] = FFirst[i] = static_cast<uint8_t>(i);
        FLength[i] = 1;
    }
    // 256 holds one zero byte, only to keep the places of the codes after it.
    FPrefix[256] = -1;
    FLast[256] = FFirst[256] = 0;
    FLength[256] = 1;
    FCount = 257;
}

void TkpLZWFilter::AppendEntry(std::string& Output, int Code) const {
    const size_t end = Output.size() + FLength[Code];
    Output.resize(end);
    char* p = Output.data() + end;
    for (int c = Code; c >= 0; c = FPrefix[c])
        *--p = static_cast<char>(FLast[c]);
}

std::unique_ptr<TkpMemoryStream> TkpLZWFilter::Decode(TkpStream& Source) {
    return ToStream(Decode(ReadSource(Source)));
}

std::string TkpLZWFilter::Decode(const std::string& Data) {
    ResetTable();
    std::string output;
    output.reserve(static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(Data.size()) * 3, std::max<int64_t>(MaxOutputSize(), 0))));
    const auto* input = reinterpret_cast<const uint8_t*>(Data.data());
    const size_t inputSize = Data.size();
    size_t next = 0;   // next input byte
    uint32_t bits = 0; // the unread bits, in the low bitCount bits
    int bitCount = 0;
    int width = 9;             // bits read per code
    int maskWidth = 9;         // bits of the code kept
    int previous = -1;         // no previous code yet
    uint8_t previousFirst = 0; // first byte of the previous decoded string
    for (;;) {
        while (bitCount <= 16 && next < inputSize) {
            bits = bits << 8 | input[next++];
            bitCount += 8;
        }
        if (bitCount < width)
            break;
        const int code = static_cast<int>(bits >> (bitCount - width)) & ((1 << maskWidth) - 1);
        bitCount -= width;
        bits &= (uint32_t(1) << bitCount) - 1;
        if (code == ClearCode) {
            ResetTable();
            width = maskWidth = 9;
            continue; // the previous code is kept
        }
        if (code == EndOfDataCode)
            break;

        uint8_t first;
        if (code < FCount) {
            CheckOutputSize(static_cast<int64_t>(output.size()) + FLength[code]);
            AppendEntry(output, code);
            first = FFirst[code];
        } else {
            // A code not yet in the table: the previous string followed by its own first byte.
            if (previous < 0 || previous >= FCount)
                throw EListError(FormatMessage(SListIndexError, previous));
            CheckOutputSize(static_cast<int64_t>(output.size()) + FLength[previous] + 1);
            AppendEntry(output, previous);
            output.push_back(static_cast<char>(previousFirst));
            first = FFirst[previous];
        }

        const int entry = FCount++;
        if (previous >= 0 && previous < entry) {
            FPrefix[entry] = static_cast<int16_t>(previous);
            FFirst[entry] = FFirst[previous];
            FLength[entry] = static_cast<uint16_t>(FLength[previous] + 1);
        } else {
            FPrefix[entry] = -1;
            FFirst[entry] = first;
            FLength[entry] = 1;
        }
        FLast[entry] = first;
        previous = code;
        previousFirst = first;

        if (FCount == 511 || FCount == 1023 || FCount == 2047) {
            ++width;
            ++maskWidth;
        } else if (FCount == 4095) {
            // The encoder writes its clear code here, still 12 bits wide.
            ResetTable();
            maskWidth = 9;
        }
    }
    return output;
}
