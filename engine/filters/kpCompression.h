// The document's compression settings and the compression of stream data as the writer puts it out.
#pragma once

#include <cstdint>
#include <string>

class TkpPDFDictObject;
class TkpPDFObjectStore;

extern const char* const SUnsupportedCompressionMethod;

// Indexed by TkpCompression::Method; the last two serve TkpASCIIEncode.
extern const char* const CompressionMethodNames[4];

struct TkpCompression {
    bool Enabled = false;
    uint8_t Method = 0; // 0: Flate, 1: RunLength
    uint8_t Level = 0;  // Flate level 0..3: stored, fastest, zlib's default, best
};

// ASCII armour of stream data; created switched off and never switched on.
struct TkpASCIIEncode {
    bool Enabled = false;
    uint8_t Method = 0; // 0: ASCIIHex, 1: ASCII85
};

// Compresses Data, a stream's data as it will be written, unless its /Filter says the data is compressed
// already, and puts the method's filter first in /Filter (and a null first in /DecodeParms, whose entries
// follow the filters) and the new size in /Length. Dictionary is the writer's own copy; an indirect /Filter
// or /DecodeParms is resolved through Store and replaced by a direct value. Raises EUnexpectedObjectError
// for a /Filter that is neither a name nor an array. Does nothing when Compression is not enabled.
void CompressStreamData(const TkpCompression& Compression, TkpPDFDictObject& Dictionary, std::string& Data,
                        const TkpPDFObjectStore* Store = nullptr);
