/*
 * Undoes the row predictors of stream data after it has been decompressed. PredictorParmsOf reads
 * the parameters from a decode-parameters dictionary. UndoPredictor checks them and picks the
 * algorithm. Predictor 2 goes to UndoTIFF, which adds each sample to the sample one pixel to its
 * left in the same row. Predictors 10 and up go to UndoPNG, which reads a tag byte for each row
 * and lets PNGRow rebuild that row from its left neighbour and the already decoded row above. Both
 * work on whole rows whose size comes from columns, colors and bits per component.
 */
#include "kpPredictors.h"

#include "kpClasses.h"
#include "kpPDFObjects.h"

#include <cstdlib>

const char* const SImproperPNGAlgorithm = "Improper PNG algorithm tag in stream";
const char* const SInvalidPredictorColumns = "Invalid predictor columns (%d)";

namespace {

// An entry that is missing, or that holds anything but an integer (a real, say), yields Default.
int32_t IntegerEntry(const TkpPDFDictObject& Dict, const char* Key, int32_t Default) {
    const auto* value = AsType<TkpPDFIntegerObject>(Dict.GetValue(Key));
    return value ? value->Value : Default;
}

// One PNG row: X the filtered bytes, Previous the row above (decoded), R the row being decoded; Bpp the
// bytes of one pixel, which the left neighbour lies behind.
void PNGRow(uint8_t Tag, const uint8_t* X, const uint8_t* Previous, uint8_t* R, size_t Length, size_t Bpp) {
    // Tags 0 to 4 are the PNG filter types None, Sub, Up, Average and Paeth. Left and upper-left
    // neighbours before the first pixel count as 0. In Paeth, with a=10, b=20 and c=5 the estimate
    // p is 25 and the distances are 15, 5 and 20, so b is added.
    switch (Tag) {
    case 0:
        for (size_t i = 0; i < Length; ++i)
            R[i] = X[i];
        break;
    case 1:
        for (size_t i = 0; i < Length; ++i)
            R[i] = static_cast<uint8_t>(X[i] + (i >= Bpp ? R[i - Bpp] : 0));
        break;
    case 2:
        for (size_t i = 0; i < Length; ++i)
            R[i] = static_cast<uint8_t>(X[i] + Previous[i]);
        break;
    case 3:
        for (size_t i = 0; i < Length; ++i)
            R[i] = static_cast<uint8_t>(X[i] + ((i >= Bpp ? R[i - Bpp] : 0) + Previous[i]) / 2);
        break;
    case 4:
        for (size_t i = 0; i < Length; ++i) {
            const int a = i >= Bpp ? R[i - Bpp] : 0;
            const int b = Previous[i];
            const int c = i >= Bpp ? Previous[i - Bpp] : 0;
            const int p = a + b - c;
            const int pa = std::abs(p - a);
            const int pb = std::abs(p - b);
            const int pc = std::abs(p - c);
            R[i] = static_cast<uint8_t>(X[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
        }
        break;
    default:
        throw EImproperPNGAlgorithm(SImproperPNGAlgorithm);
    }
}

// Each stored row is one tag byte followed by RowSize bytes: with RowSize 15, 33 input bytes give
// 2 rows. The first row is decoded against an all-zero row above it; each later row reads the
// output row written just before it.
std::string UndoPNG(const std::string& Input, size_t RowSize, size_t Bpp) {
    // A last row shorter than a whole one holds no complete entry and is dropped.
    const size_t rows = Input.size() / (RowSize + 1);
    std::string output(rows * RowSize, '\0');
    const std::string zeros(RowSize, '\0');
    const auto* in = reinterpret_cast<const uint8_t*>(Input.data());
    auto* out = reinterpret_cast<uint8_t*>(output.data());
    for (size_t row = 0; row < rows; ++row) {
        const uint8_t* line = in + row * (RowSize + 1);
        const uint8_t* previous =
            row ? out + (row - 1) * RowSize : reinterpret_cast<const uint8_t*>(zeros.data());
        PNGRow(line[0], line + 1, previous, out + row * RowSize, RowSize, Bpp);
    }
    return output;
}

// Horizontal differences; components of fewer than 8 bits are added within their byte row bit-wise.
std::string UndoTIFF(std::string Data, size_t Columns, size_t Colors, size_t Bits) {
    // The row size rounds bits up to whole bytes: 10 one-bit columns give 2 bytes. Only whole rows
    // are changed, and a trailing partial row is left as it is. Each row starts again from its own
    // first pixel.
    const size_t rowSize = (Columns * Colors * Bits + 7) / 8;
    if (Bits == 8) {
        for (size_t row = 0; row + rowSize <= Data.size(); row += rowSize)
            for (size_t i = Colors; i < rowSize; ++i)
                Data[row + i] = static_cast<char>(Data[row + i] + Data[row + i - Colors]);
    } else if (Bits == 16) {
        // Samples of 16 bits are big-endian byte pairs, and their sum wraps modulo 65536. The step
        // is one pixel in bytes.
        const size_t step = 2 * Colors;
        for (size_t row = 0; row + rowSize <= Data.size(); row += rowSize)
            for (size_t i = step; i + 1 < rowSize; i += 2) {
                const auto at = [&](size_t k) {
                    return static_cast<uint16_t>((static_cast<uint8_t>(Data[row + k]) << 8) |
                                                 static_cast<uint8_t>(Data[row + k + 1]));
                };
                const auto sum = static_cast<uint16_t>(at(i) + at(i - step));
                Data[row + i] = static_cast<char>(sum >> 8);
                Data[row + i + 1] = static_cast<char>(sum & 0xFF);
            }
    } else {
        // Samples of 1, 2 or 4 bits never straddle a byte, and they are counted from the most
        // significant bit. For example, with Bits 2, index 5 is bit 10, which lies in byte 1 at
        // shift 4. Sums are masked to the sample width, so 3+2 with 2 bits stores 1.
        const uint32_t mask = (1u << Bits) - 1;
        for (size_t row = 0; row + rowSize <= Data.size(); row += rowSize) {
            auto* bytes = reinterpret_cast<uint8_t*>(Data.data() + row);
            const auto get = [&](size_t Index) {
                const size_t bit = Index * Bits;
                return (bytes[bit / 8] >> (8 - Bits - bit % 8)) & mask;
            };
            const auto put = [&](size_t Index, uint32_t Value) {
                const size_t bit = Index * Bits;
                const unsigned shift = static_cast<unsigned>(8 - Bits - bit % 8);
                bytes[bit / 8] = static_cast<uint8_t>((bytes[bit / 8] & ~(mask << shift)) | ((Value & mask) << shift));
            };
            for (size_t i = Colors; i < Columns * Colors; ++i)
                put(i, get(i) + get(i - Colors));
        }
    }
    return Data;
}

} // namespace

TkpPredictorParms PredictorParmsOf(const TkpPDFObject* DecodeParms) {
    TkpPredictorParms parms;
    // The const_cast only suits AsType; the dictionary is not changed. Entries that are absent
    // keep the defaults of TkpPredictorParms.
    const auto* dict = AsType<TkpPDFDictObject>(const_cast<TkpPDFObject*>(DecodeParms));
    if (!dict)
        return parms;
    parms.Predictor = IntegerEntry(*dict, "/Predictor", 1);
    parms.Columns = IntegerEntry(*dict, "/Columns", 1);
    parms.Colors = IntegerEntry(*dict, "/Colors", 1);
    parms.BitsPerComponent = IntegerEntry(*dict, "/BitsPerComponent", 8);
    return parms;
}

std::string UndoPredictor(std::string Data, const TkpPredictorParms& Parms) {
    // Predictor 1, a missing predictor, and 3 to 9 return the data unchanged. Any value of 10 or
    // more is treated as PNG, and the tag of each row then chooses the algorithm.
    if (Parms.Predictor != 2 && Parms.Predictor < 10)
        return Data;
    // Bounded so that a row size cannot overflow; no image is anywhere near as wide.
    if (Parms.Columns < 1 || Parms.Columns > (1 << 24))
        throw EInvalidPredictor(FormatMessage(SInvalidPredictorColumns, Parms.Columns));
    const int32_t bits = Parms.BitsPerComponent;
    // Depths are limited to 1, 2, 4, 8 and 16 and colors to 1 through 32, so the three branches of
    // UndoTIFF cover every depth that gets through.
    if (Parms.Colors < 1 || Parms.Colors > 32 || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16))
        throw EInvalidPredictor(FormatMessage(SInvalidPredictorColumns, Parms.Columns));
    const auto columns = static_cast<size_t>(Parms.Columns);
    const auto colors = static_cast<size_t>(Parms.Colors);
    const auto bitCount = static_cast<size_t>(bits);
    if (Parms.Predictor == 2)
        return UndoTIFF(std::move(Data), columns, colors, bitCount);
    const size_t rowSize = (columns * colors * bitCount + 7) / 8;
    // This is the number of whole bytes in one pixel, at least 1. Three 8-bit colors give 3; one
    // 1-bit color gives 0, which is raised to 1.
    const size_t bpp = std::max<size_t>(1, colors * bitCount / 8);
    return UndoPNG(Data, rowSize, bpp);
}
