// Fuzz target for cross-reference reading and loading: reads the input as a whole PDF file (header,
// cross-reference sections and streams, /Prev chains, object streams, the encryption dictionary with the
// empty password, the catalog and the page tree), then appends its pages to a second document as a merge
// does.
#include "kpClasses.h"
#include "kpPDFDoc.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TkpMemoryStream file(std::string(reinterpret_cast<const char*>(Data), Size));
    TkpPDFDocument source;
    try {
        source.ReadDocument(file);
        if (!source.TryPassword(std::string()))
            return 0;
        TkpPDFDocument result;
        result.AppendPages(source, std::string());
    } catch (const Exception&) {
    }
    return 0;
}
