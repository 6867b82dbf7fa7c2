// Fuzz target for the lexer and object parser: reads the input as a run of objects, with the data of each
// stream by its /Length, then looks for the header, the startxref offset and the trailer.
#include "kpClasses.h"
#include "kpPDFParsers.h"

#include <cstdint>
#include <string>

namespace {

// The /Length a stream dictionary gives, as the loader takes it; -1 when it gives none.
int64_t StreamLength(const TkpPDFObject* Obj) {
    const auto* stream = AsType<TkpPDFStreamObject>(const_cast<TkpPDFObject*>(Obj));
    const TkpPDFObject* length = stream ? stream->Dictionary->GetValue("/Length") : nullptr;
    if (const auto* integer = AsType<TkpPDFIntegerObject>(const_cast<TkpPDFObject*>(length)))
        return integer->Value;
    if (const auto* integer = AsType<TkpPDFInt64Object>(const_cast<TkpPDFObject*>(length)))
        return integer->Value;
    return stream ? 0 : -1;
}

void ReadObjects(TkpMemoryStream& Source) {
    TkpPDFStreamReader reader(1, &Source);
    const int64_t size = Source.Size();
    while (reader.Position() < size) {
        const int64_t before = reader.Position();
        try {
            TkpPDFObjectPtr obj = reader.ReadObject();
            if (const auto* indirect = AsType<TkpPDFIndirectObject>(obj.get())) {
                if (const int64_t length = StreamLength(indirect->Value.get()); length >= 0)
                    reader.ReadStreamData(length, static_cast<int32_t>(indirect->ObjectNumber),
                                          indirect->GenerationNumber);
                if (reader.PeekToken() == "endobj")
                    reader.ReadToken();
            }
        } catch (const Exception&) {
        }
        // What closes nothing, or what failed, is stepped over.
        if (reader.Position() <= before)
            reader.SetPosition(before + 1);
    }
}

template <class F> void Try(F Read) {
    try {
        Read();
    } catch (const Exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TkpMemoryStream source(std::string(reinterpret_cast<const char*>(Data), Size));
    ReadObjects(source);
    TkpPDFStreamReader reader(1, &source);
    Try([&] { reader.ReadHeader(); });
    Try([&] {
        const int64_t offset = reader.FindStartXRef();
        reader.SetPosition(offset);
        reader.ReadTrailer();
    });
    reader.SetPosition(0);
    Try([&] { reader.ReadTrailer(); });
    return 0;
}
