// The LZW filter: decoding of PDF LZW data (early change, 9 to 12 bit codes). There is no encoder.
#pragma once

#include "kpFilters.h"

#include <array>

class TkpLZWFilter : public TkpFilter {
public:
    TkpLZWFilter();

    std::unique_ptr<TkpMemoryStream> Decode(TkpStream& Source) override;
    std::string Decode(const std::string& Data) override;

private:
    static constexpr int MaxEntries = 4096;

    void ResetTable();
    // Appends the string of entry Code to Output, which is written back to front by following the prefixes.
    void AppendEntry(std::string& Output, int Code) const;

    // The code table. An entry is its prefix entry (-1 for none) followed by one byte; its length and first
    // byte are kept so that writing it out costs one step per byte.
    std::array<int16_t, MaxEntries> FPrefix{};
    std::array<uint8_t, MaxEntries> FLast{};
    std::array<uint8_t, MaxEntries> FFirst{};
    std::array<uint16_t, MaxEntries> FLength{};
    int FCount = 0;
};
