/*
 * Compresses a stream's data in place for writing and rewrites its dictionary to match.
 * CompressStreamData resolves the current /Filter and asks ShouldCompress whether the data is
 * compressed already. It then encodes the data through Encoded, records the new /Length, and puts
 * the method's name ahead of any existing filters, using Prepended to keep /DecodeParms aligned
 * with them.
 */
#include "kpCompression.h"

#include "kpFilters.h"
#include "kpFlate.h"
#include "kpPDFObjects.h"
#include "kpPDFParsers.h"

#include <limits>

const char* const SUnsupportedCompressionMethod = "Unsupported compression method (%d)";

const char* const CompressionMethodNames[4] = {"/FlateDecode", "/RunLengthDecode", "/ASCIIHexDecode",
                                               "/ASCII85Decode"};

namespace {

bool IsNameOf(const TkpPDFObject* Obj, const char* Name) {
    // Gives false for a null Obj or a non-name, so callers can pass array items unchecked.
    return Obj && Obj->IsName() && static_cast<const TkpPDFNameObject*>(Obj)->Value == Name;
}

// The direct value of Key, resolved through Store when it is a reference (nil when it leads nowhere).
TkpPDFObject* DirectValue(const TkpPDFDictObject& Dictionary, const char* Key,
                          const TkpPDFObjectStore* Store) {
    TkpPDFObject* value = Dictionary.GetValue(Key);
    if (value && Store && (value->IsIndirectReference() || value->IsIndirectObject()))
        return Store->Resolve(value);
    return value;
}

// Whether data whose /Filter is Filter should be compressed by Method.
bool ShouldCompress(const TkpPDFObject* Filter, uint8_t Method) {
    if (!Filter)
        return true;
    if (Filter->IsName())
        return !(IsNameOf(Filter, "/DCTDecode") || IsNameOf(Filter, "/JBIG2Decode") ||
                 IsNameOf(Filter, CompressionMethodNames[Method]) || IsNameOf(Filter, "/CCITTFaxDecode"));
    if (Filter->IsArray()) {
        // In an array, one Flate, RunLength or CCITTFax entry anywhere is enough to skip
        // compression.
        for (const auto& item : static_cast<const TkpPDFArrayObject*>(Filter)->Items)
            if (IsNameOf(item.get(), "/FlateDecode") || IsNameOf(item.get(), "/RunLengthDecode") ||
                IsNameOf(item.get(), "/CCITTFaxDecode"))
                return false;
        return true;
    }
    throw EUnexpectedObjectError(FormatMessage(SUnexpectedFilterObject, Filter->TypeName().c_str()));
}

std::string Encoded(const std::string& Data, const TkpCompression& Compression) {
    // Method was already checked against the four names, so the default serves only 3, ASCII85;
    // Level matters only to Flate.
    switch (Compression.Method) {
    case 0:
        return TkpFlateFilter().Compress(Data, Compression.Level);
    case 1:
        return TkpRLEFilter().Encode(Data);
    case 2:
        return TkpAsciiHexFilter().Encode(Data);
    default:
        return TkpAscii85Filter().Encode(Data);
    }
}

// Value with First in front: [First] + its items for an array, [First, Value] for anything else.
TkpPDFObjectPtr Prepended(TkpPDFObjectPtr First, const TkpPDFObject* Value) {
    auto array = std::make_unique<TkpPDFArrayObject>();
    array->Add(std::move(First));
    if (Value && Value->IsArray()) {
        for (const auto& item : static_cast<const TkpPDFArrayObject*>(Value)->Items)
            array->Add(item->Clone());
    } else if (Value) {
        array->Add(Value->Clone());
    }
    // Example: /FlateDecode before /ASCII85Decode gives [/FlateDecode /ASCII85Decode], and before
    // a null Value gives [/FlateDecode]; items are cloned, not shared.
    return array;
}

} // namespace

void CompressStreamData(const TkpCompression& Compression, TkpPDFDictObject& Dictionary, std::string& Data,
                        const TkpPDFObjectStore* Store) {
    if (!Compression.Enabled)
        return;
    // Throws before Data is touched, so an unknown method leaves Data and Dictionary unchanged.
    if (Compression.Method >= std::size(CompressionMethodNames))
        throw Exception(FormatMessage(SUnsupportedCompressionMethod, Compression.Method));
    const TkpPDFObject* filter = DirectValue(Dictionary, "/Filter", Store);
    if (!ShouldCompress(filter, Compression.Method))
        return;

    Data = Encoded(Data, Compression);
    const auto length = static_cast<int64_t>(Data.size());
    // Sizes up to 2147483647 stay a plain integer; a 3,000,000,000-byte result needs the 64-bit
    // object.
    if (length <= std::numeric_limits<int32_t>::max())
        Dictionary.SetInteger("/Length", static_cast<int32_t>(length));
    else
        Dictionary.SetValue("/Length", std::make_unique<TkpPDFInt64Object>(length));

    const char* name = CompressionMethodNames[Compression.Method];
    if (!filter) {
        Dictionary.SetName("/Filter", name);
        Dictionary.Remove("/DecodeParms"); // parameters without a filter meant nothing
        return;
    }
    // Prepended runs as SetValue's argument, so filter, which may point at the very entry being
    // replaced, is cloned before it is overwritten.
    Dictionary.SetValue("/Filter", Prepended(std::make_unique<TkpPDFNameObject>(name), filter));
    // /DecodeParms pairs with /Filter entry by entry; the new first filter takes no parameters.
    if (const TkpPDFObject* parms = DirectValue(Dictionary, "/DecodeParms", Store))
        Dictionary.SetValue("/DecodeParms", Prepended(std::make_unique<TkpPDFNullObject>(), parms));
}
