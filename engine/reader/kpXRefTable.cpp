/*
 * Reads a PDF file's cross-reference data into a table that maps object numbers to entries, and
 * rebuilds that table by scanning the whole file when it is damaged. TkpXRefSectionReader starts
 * at one offset and follows each trailer's /Prev through classic "xref" tables and cross-reference
 * streams, collecting the trailers as it goes, while Enter stops loops and caps the number of
 * sections. TkpXRefTable keeps the first entry added for a number, so the section read first,
 * which is the newest, outranks older ones. XRefTableFitsFile checks that every in-file offset
 * lands on a matching "N G obj" header. RebuildXRefTable clears the table and refills it from the
 * object headers, trailers, catalogs and object streams that it finds in the raw data.
 */
#include "kpXRefTable.h"

#include "kpFilters.h"
#include "kpLimits.h"

#include <algorithm>

const char* const SXRefSectionLoop = "Cross-reference section at offset %lld met twice; the loop is not followed";
const char* const STooManyXRefSections = "Too many cross-reference sections (more than %d)";

namespace {

const char* const SInvalidXRefSubsection = "Invalid cross-reference subsection (%d %d)";
const char* const SXRefTableCutOff = "Unexpected end of data in cross-reference table";
const char* const SNoXRefStream = "No cross-reference stream at offset %lld";
const char* const SInvalidXRefStreamEntry = "Invalid %s in cross-reference stream";
const char* const SXRefStreamTooShort = "Cross-reference stream data too short for its entries";
const char* const SNoXRefSection = "No cross-reference section at offset %lld";

// The shortest entry of a classic table: ten digits, blank, five digits, blank, type.
constexpr int64_t kShortestTableEntry = 18;

bool IsDigit(char b) {
    return b >= '0' && b <= '9';
}

bool IsBlank(char b) {
    // Every byte from 0 to 32 counts as blank, control characters included, not just the PDF
    // white-space set.
    return static_cast<uint8_t>(b) <= 32;
}

// Moves to the next digit at or after the position; false at the end of the data.
bool SkipToDigit(TkpPDFStreamReader& Reader) {
    const std::string_view data = Reader.Data();
    // A negative position starts the search at 0, and a position past the end starts it at the
    // end; when no digit remains, the reader is left at the end and false is returned.
    auto pos = static_cast<size_t>(std::clamp<int64_t>(Reader.Position(), 0, static_cast<int64_t>(data.size())));
    while (pos < data.size() && !IsDigit(data[pos]))
        ++pos;
    Reader.SetPosition(static_cast<int64_t>(pos));
    return pos < data.size();
}

// A decimal field after leading blanks; anything else raises the conversion error of StrToInt.
int64_t FieldToInt(std::string_view Field) {
    // Only spaces are stripped, so a generation field such as " 00000" parses but a tab would not.
    while (!Field.empty() && Field.front() == ' ')
        Field.remove_prefix(1);
    // Eighteen digits at most (up to 999999999999999999) always fit int64, so the fast loop cannot
    // overflow; empty, longer or non-digit fields go to StrToInt.
    if (Field.empty() || Field.size() > 18 || !std::all_of(Field.begin(), Field.end(), IsDigit))
        return StrToInt(std::string(Field));
    int64_t value = 0;
    for (const char b : Field)
        value = value * 10 + (b - '0');
    return value;
}

// Null when the item is missing or not an integer, which callers treat as malformed input.
const TkpPDFIntegerObject* IntegerItem(const TkpPDFArrayObject& Array, int32_t Index) {
    return AsType<TkpPDFIntegerObject>(Array.GetItem(Index));
}

} // namespace

// Because only five bytes are peeked, one leading blank is allowed: "\nxref" matches, but "  xref"
// leaves "xre" and fails.
bool AtXRefKeyword(TkpPDFStreamReader& Reader) {
    std::string five = Reader.PeekText(5);
    const auto first = std::find_if_not(five.begin(), five.end(), IsBlank);
    return std::string(first, five.end()).substr(0, 4) == "xref";
}

// Looks ahead without moving the reader; true only when the first non-blank byte is a digit, as at
// the start of "12 0 obj".
bool AtObjectHeader(TkpPDFStreamReader& Reader) {
    const std::string_view data = Reader.Data();
    auto pos = static_cast<size_t>(std::max<int64_t>(Reader.Position(), 0));
    while (pos < data.size() && IsBlank(data[pos]))
        ++pos;
    return pos < data.size() && IsDigit(data[pos]);
}

// The table

bool TkpXRefTable::Add(int32_t Number, const TkpXRefEntry& Entry) {
    // Negative numbers are refused rather than indexing the vector.
    if (Number < 0)
        return false;
    const auto n = static_cast<size_t>(Number);
    // Growing the vector fills the gap with default-constructed entries.
    if (n >= FEntries.size())
        FEntries.resize(n + 1);
    // A later Add for a number that is already listed leaves the first entry and returns false.
    // Sections are read newest first, so newer revisions win this way.
    if (FEntries[n].Type != xeUnlisted)
        return false;
    FEntries[n] = Entry;
    return true;
}

const TkpXRefEntry& TkpXRefTable::Entry(int32_t Number) const {
    // Numbers out of range get one shared default entry instead of an error.
    static const TkpXRefEntry unlisted;
    return Number >= 0 && static_cast<size_t>(Number) < FEntries.size() ? FEntries[static_cast<size_t>(Number)]
                                                                          : unlisted;
}

int64_t TkpXRefTable::Offset(int32_t Number) const {
    const TkpXRefEntry& entry = Entry(Number);
    // Zero doubles as "no offset" for free, compressed and unlisted entries, which is why in-use
    // entries at offset 0 are never stored.
    return entry.Type == xeInFile ? entry.Offset : 0;
}

// Reading the sections

TkpXRefSectionReader::TkpXRefSectionReader(TkpPDFStreamReader& Reader, TkpXRefTable& Table,
                                           int32_t MaxObjectNumber, TkpWarningHandler OnWarning)
    : FReader(Reader), FTable(Table), FMaxObjectNumber(MaxObjectNumber), FOnWarning(std::move(OnWarning)) {}

// The loop ends when ReadSection leaves prev at -1, either because there is no usable /Prev or
// because Enter refused a revisited offset. Trailers are kept newest first, and exceptions end the
// whole walk.
void TkpXRefSectionReader::ReadAll(int64_t Offset) {
    int64_t next = Offset;
    while (next >= 0) {
        int64_t prev = -1;
        if (auto trailer = ReadSection(next, prev))
            Trailers.push_back(std::move(trailer));
        next = prev;
    }
}

bool TkpXRefSectionReader::Enter(int64_t Offset) {
    // A revisited offset sets LoopFound, warns, and makes the caller stop the chain instead of
    // spinning forever.
    if (FVisited.count(Offset)) {
        LoopFound = true;
        if (FOnWarning)
            FOnWarning(FormatMessage(SXRefSectionLoop, static_cast<long long>(Offset)));
        return false;
    }
    // The limit is checked before inserting, so at most Limits().XRefSections distinct offsets are
    // entered, and a hybrid file's /XRefStm counts toward that limit.
    if (FVisited.size() >= static_cast<size_t>(Limits().XRefSections))
        throw ECrossReferenceError(FormatMessage(STooManyXRefSections, Limits().XRefSections));
    FVisited.insert(Offset);
    return true;
}

std::unique_ptr<TkpPDFDictObject> TkpXRefSectionReader::ReadSection(int64_t Offset, int64_t& PrevOffset) {
    // This is reset before anything else, so a refused or failing section can never continue the
    // chain.
    PrevOffset = -1;
    if (!Enter(Offset))
        return nullptr;
    FReader.SetPosition(Offset);
    std::unique_ptr<TkpPDFDictObject> trailer;
    // Either "xref" or an object header ("N G obj") must be at the offset. Anything else means the
    // offset is wrong.
    const bool table = AtXRefKeyword(FReader);
    if (!table && !AtObjectHeader(FReader))
        throw ECrossReferenceError(FormatMessage(SNoXRefSection, static_cast<long long>(Offset)));
    if (OnSection)
        OnSection(table);
    if (table)
        trailer = ReadTableSection(Offset);
    else
        trailer = ReadStreamSection(Offset);
    // /Prev may be stored as a 32-bit or a 64-bit integer object. Any other type ends the chain.
    if (const auto* prev = AsType<TkpPDFIntegerObject>(trailer->GetValue("/Prev")))
        PrevOffset = prev->Value;
    else if (const auto* prev64 = AsType<TkpPDFInt64Object>(trailer->GetValue("/Prev")))
        PrevOffset = prev64->Value;
    return trailer;
}

std::unique_ptr<TkpPDFDictObject> TkpXRefSectionReader::ReadTableSection(int64_t Offset) {
    const std::string_view data = FReader.Data();
    const auto size = static_cast<int64_t>(data.size());
    FReader.SetPosition(Offset);
    // The trailer is read first and the reader is then rewound to the section start to parse the
    // entries.
    std::unique_ptr<TkpPDFDictObject> trailer = FReader.ReadTrailer();
    FReader.SetPosition(Offset);
    FReader.SkipWhiteSpace();
    // This is safe only because AtXRefKeyword already confirmed "xref" after the blanks.
    FReader.Skip(4); // "xref"
    // Entries are collected first and added only after the whole table has parsed, so a cut-off
    // table adds nothing.
    std::vector<std::pair<int32_t, TkpXRefEntry>> used;
    std::vector<int32_t> freed;
    if (!SkipToDigit(FReader))
        throw ECrossReferenceError(SXRefTableCutOff);
    for (;;) {
        const int64_t first = FieldToInt(FReader.ReadToken());
        const int64_t count = FieldToInt(FReader.ReadToken());
        // A subsection with a count of 0 ends the table, even if more subsections follow.
        if (count == 0)
            break;
        // For example, "10 5" covers objects 10 to 14, so 14 must not exceed FMaxObjectNumber.
        if (first < 0 || count < 0 || first + count - 1 > FMaxObjectNumber)
            throw ECrossReferenceError(
                FormatMessage(SInvalidXRefSubsection, static_cast<int>(first), static_cast<int>(count)));
        // A quick bound check before the loop: 1000 entries need at least 18000 bytes left.
        // Because count is bounded by the object-number check, the product cannot overflow.
        if (!SkipToDigit(FReader) || size - FReader.Position() < count * kShortestTableEntry)
            throw ECrossReferenceError(SXRefTableCutOff);
        int64_t pos = FReader.Position();
        for (int64_t n = first; n < first + count; ++n) {
            if (pos + kShortestTableEntry > size)
                throw ECrossReferenceError(SXRefTableCutOff);
            // Fixed columns: bytes 0 to 9 hold the offset, bytes 10 to 15 hold a blank and the
            // generation, and byte 17 holds the type, as in "0000000017 00000 n".
            const std::string_view entry = data.substr(static_cast<size_t>(pos), kShortestTableEntry);
            const int64_t offset = FieldToInt(entry.substr(0, 10));
            const auto generation = static_cast<int32_t>(FieldToInt(entry.substr(10, 6)));
            const char type = entry[17];
            // Entries are 20 bytes with a two-byte line end; a one-byte line end is taken as well.
            pos += kShortestTableEntry;
            // Skipping any run of spaces, CR and LF accepts 20-byte entries ending in " \n" or
            // "\r\n" as well as shorter or longer line ends.
            while (pos < size && (data[pos] == ' ' || data[pos] == '\r' || data[pos] == '\n'))
                ++pos;
            if (type == 'n' && offset > 0)
                used.push_back({static_cast<int32_t>(n), {xeInFile, offset, generation, 0, 0}});
            else if (type == 'f')
                freed.push_back(static_cast<int32_t>(n));
            // An in-use entry at offset 0 says nothing; an older revision may know the object.
        }
        FReader.SetPosition(pos);
        FReader.SkipWhiteSpace();
        // If "trailer" does not follow, another "first count" subsection header is expected.
        if (FReader.PeekText(7) == "trailer")
            break;
    }
    // In-use table entries go in first, so they outrank anything the /XRefStm stream lists for the
    // same numbers.
    for (const auto& [number, entry] : used)
        FTable.Add(number, entry);
    // A hybrid file lists its compressed objects in the stream and marks them free in the table.
    const TkpPDFObject* stm = trailer->GetValue("/XRefStm");
    // Only a 32-bit integer /XRefStm is followed. Enter applies the loop and limit checks to it,
    // and the stream's own dictionary is discarded.
    if (const auto* stmOffset = AsType<TkpPDFIntegerObject>(const_cast<TkpPDFObject*>(stm)))
        if (Enter(stmOffset->Value))
            ReadStreamSection(stmOffset->Value);
    // Free entries are added after the stream, so a compressed entry for the same number takes
    // precedence over the table's 'f'.
    for (const int32_t number : freed)
        FTable.Add(number, {xeFree, 0, 0, 0, 0});
    return trailer;
}

std::unique_ptr<TkpPDFDictObject> TkpXRefSectionReader::ReadStreamSection(int64_t Offset) {
    FReader.SetPosition(Offset);
    // Only something that looks like "N G obj" is parsed, and the result must be an indirect
    // object holding a stream.
    TkpPDFObjectPtr parsed = AtObjectHeader(FReader) ? FReader.ReadObject() : nullptr;
    auto* object = AsType<TkpPDFIndirectObject>(parsed.get());
    auto* stream = object ? AsType<TkpPDFStreamObject>(object->Value.get()) : nullptr;
    if (!stream)
        throw ECrossReferenceError(FormatMessage(SNoXRefStream, static_cast<long long>(Offset)));
    TkpPDFDictObject& dict = *stream->Dictionary;
    // A cross-reference stream is never encrypted, and its /Length must be direct; anything else is found
    // by its "endstream".
    const auto* length = AsType<TkpPDFIntegerObject>(dict.GetValue("/Length"));
    // The decryptor is cleared for the read and restored on both the normal and the throwing path,
    // so the reader leaves with its state intact.
    TkpPDFDecrypt* decryptor = FReader.Decryptor;
    FReader.Decryptor = nullptr;
    std::unique_ptr<TkpMemoryStream> raw;
    try {
        // Passing -1 when /Length is missing or indirect lets the reader look for "endstream".
        raw = FReader.ReadStreamData(length ? length->Value : -1, static_cast<int32_t>(object->ObjectNumber),
                                     object->GenerationNumber);
    } catch (...) {
        FReader.Decryptor = decryptor;
        throw;
    }
    FReader.Decryptor = decryptor;

    TkpPDFObject* filter = dict.GetValue("/Filter");
    // An explicit null /Filter counts as no filter. Filters that FilterKindsOf does not recognise
    // leave the bytes undecoded.
    if (filter && filter->IsNull())
        filter = nullptr;
    std::string data;
    if (filter && !FilterKindsOf(filter).empty())
        data = DecodeStreamData(*raw, filter, dict.GetValue("/DecodeParms"))->TakeBytes();
    else
        data = raw->TakeBytes();
    AddStreamEntries(dict, data);
    // Ownership of the dictionary moves out of the stream object into the returned trailer.
    return std::unique_ptr<TkpPDFDictObject>(static_cast<TkpPDFDictObject*>(stream->Dictionary.release()));
}

void TkpXRefSectionReader::AddStreamEntries(const TkpPDFDictObject& Dict, const std::string& Data) {
    const auto* w = AsType<TkpPDFArrayObject>(Dict.GetValue("/W"));
    // /W needs three integer widths of 0 to 8 bytes, so that every field fits in uint64.
    if (!w || w->Count() < 3)
        throw ECrossReferenceError(FormatMessage(SInvalidXRefStreamEntry, "/W"));
    int widths[3];
    for (int i = 0; i < 3; ++i) {
        const TkpPDFIntegerObject* width = IntegerItem(*w, i);
        if (!width || width->Value < 0 || width->Value > 8)
            throw ECrossReferenceError(FormatMessage(SInvalidXRefStreamEntry, "/W"));
        widths[i] = width->Value;
    }
    // For example, /W [1 2 1] gives 4-byte entries. All zeros would give entries of no size and is
    // refused.
    const int64_t entrySize = widths[0] + widths[1] + widths[2];
    if (entrySize == 0)
        throw ECrossReferenceError(FormatMessage(SInvalidXRefStreamEntry, "/W"));

    // Each pair holds a first number and a count. sectionKey names /Index or /Size in error
    // messages.
    std::vector<std::pair<int64_t, int64_t>> sections;
    const char* sectionKey = "/Index";
    if (const auto* index = AsType<TkpPDFArrayObject>(Dict.GetValue("/Index"))) {
        if (index->Count() % 2 != 0)
            throw ECrossReferenceError(FormatMessage(SInvalidXRefStreamEntry, sectionKey));
        for (int32_t i = 0; i < index->Count(); i += 2) {
            const TkpPDFIntegerObject* first = IntegerItem(*index, i);
            const TkpPDFIntegerObject* count = IntegerItem(*index, i + 1);
            if (!first || !count)
                throw ECrossReferenceError(FormatMessage(SInvalidXRefStreamEntry, sectionKey));
            sections.emplace_back(first->Value, count->Value);
        }
    } else {
        sectionKey = "/Size";
        const auto* size = AsType<TkpPDFIntegerObject>(Dict.GetValue("/Size"));
        // Without /Index the single subsection is 0 to /Size-1, and a missing /Size gives count 0,
        // which adds nothing.
        sections.emplace_back(0, size ? size->Value : 0);
    }

    const auto* bytes = reinterpret_cast<const uint8_t*>(Data.data());
    size_t pos = 0;
    // Reads Width bytes big-endian and advances pos; a width of 0 yields 0. For example, bytes 01
    // 00 2A 00 with /W [1 2 1] give type 1, offset 42, generation 0.
    const auto field = [&](int Width) {
        uint64_t value = 0;
        for (int i = 0; i < Width; ++i)
            value = (value << 8) | bytes[pos++];
        return value;
    };
    for (const auto& [first, count] : sections) {
        // Empty subsections are skipped before the range check, so a pair such as "-1 0" is not
        // rejected.
        if (count == 0)
            continue;
        if (first < 0 || count < 0 || first + count - 1 > FMaxObjectNumber)
            throw ECrossReferenceError(FormatMessage(SInvalidXRefStreamEntry, sectionKey));
        // Checked per subsection against the bytes still unread, so field never reads past Data.
        if (count * entrySize > static_cast<int64_t>(Data.size() - pos))
            throw ECrossReferenceError(SXRefStreamTooShort);
        for (int64_t n = first; n < first + count; ++n) {
            // Without a type field every entry is an object at an offset.
            const uint64_t type = widths[0] == 0 ? 1 : field(widths[0]);
            const uint64_t field2 = field(widths[1]);
            const uint64_t field3 = field(widths[2]);
            TkpXRefEntry entry;
            // The generation is kept to its low 16 bits.
            if (type == 1 && field2 > 0 && field2 <= static_cast<uint64_t>(INT64_MAX)) {
                entry = {xeInFile, static_cast<int64_t>(field2), static_cast<int32_t>(field3 & 0xFFFF), 0, 0};
            } else if (type == 2 && field2 <= static_cast<uint64_t>(FMaxObjectNumber) && field3 <= INT32_MAX) {
                entry = {xeCompressed, 0, 0, static_cast<int32_t>(field2), static_cast<int32_t>(field3)};
            } else if (type == 1) {
                continue; // an object at offset 0 says nothing; an older revision may know it
            } else {
                // Type 0 and type 2 entries with out-of-range fields also end up here.
                entry.Type = xeFree; // free, and any unknown type stands for the null object
            }
            FTable.Add(static_cast<int32_t>(n), entry);
        }
    }
}

// Rebuilding a damaged table

namespace {

// The PDF delimiters plus blanks. A keyword must be followed by one of these, and a header's
// number must be preceded by one.
bool IsDelimiterOrBlank(char b) {
    return IsBlank(b) || b == '/' || b == '[' || b == ']' || b == '<' || b == '>' || b == '(' || b == ')' ||
           b == '{' || b == '}' || b == '%';
}

struct TkpFoundHeader {
    // Offset of the first digit of the object number, not of "obj".
    int64_t Offset;
    int32_t Number;
    int32_t Generation;
};

// The "N G" before an "obj" keyword at At, or false.
bool HeaderBefore(std::string_view Data, size_t At, TkpFoundHeader& Found) {
    // Walks backwards from At over blanks, generation digits, blanks and number digits. For "12 0
    // obj" with "obj" at 5, the result is offset 0, number 12, generation 0. "12 0obj" fails
    // because no blank precedes "obj".
    size_t i = At;
    const auto digitsBack = [&](int64_t& Value) {
        const size_t end = i;
        // At most ten digits are taken. A longer run fails the check below rather than being cut.
        while (i > 0 && IsDigit(Data[i - 1]) && end - i < 10)
            --i;
        if (i == end || (i > 0 && IsDigit(Data[i - 1])))
            return false;
        Value = 0;
        for (size_t k = i; k < end; ++k)
            Value = Value * 10 + (Data[k] - '0');
        return true;
    };
    const auto blanksBack = [&] {
        const size_t end = i;
        while (i > 0 && IsBlank(Data[i - 1]))
            --i;
        return i != end;
    };
    int64_t generation = 0, number = 0;
    if (!blanksBack() || !digitsBack(generation) || !blanksBack() || !digitsBack(number))
        return false;
    if (i > 0 && !IsDelimiterOrBlank(Data[i - 1]))
        return false;
    // Ten digits can reach 9999999999, so too-large values are dropped here instead of being
    // truncated by the casts.
    if (generation > 65535 || number > INT32_MAX)
        return false;
    Found = {static_cast<int64_t>(i), static_cast<int32_t>(number), static_cast<int32_t>(generation)};
    return true;
}

// Every keyword Word in Data that stands alone (not part of a longer word), in order.
template <class Visit> void EachKeyword(std::string_view Data, std::string_view Word, Visit&& F) {
    // Only the byte after a match is tested. For example, "/XRef" inside "/XRefStm" is skipped
    // because 'S' follows, while "/Type/XRef>>" matches.
    for (size_t at = Data.find(Word); at != std::string_view::npos; at = Data.find(Word, at + 1)) {
        const size_t after = at + Word.size();
        if (after < Data.size() && !IsDelimiterOrBlank(Data[after]))
            continue;
        F(at);
    }
}

// The header found last before At, or nil.
const TkpFoundHeader* OwnerOf(const std::vector<TkpFoundHeader>& Headers, int64_t At) {
    // Relies on Headers being in file order, as the scan builds them. upper_bound finds the first
    // header after At, and the one before it owns At.
    auto it = std::upper_bound(Headers.begin(), Headers.end(), At,
                               [](int64_t Offset, const TkpFoundHeader& H) { return Offset < H.Offset; });
    return it == Headers.begin() ? nullptr : &*(it - 1);
}

std::unique_ptr<TkpPDFDictObject> DictionaryAt(TkpPDFStreamReader& Reader, int64_t Offset) {
    try {
        Reader.SetPosition(Offset);
        TkpPDFObjectPtr parsed = Reader.ReadObject();
        auto* object = AsType<TkpPDFIndirectObject>(parsed.get());
        if (!object)
            return nullptr;
        // A stream's dictionary is cloned because the stream object keeps owning it, while a plain
        // dictionary is taken from the object.
        if (auto* stream = AsType<TkpPDFStreamObject>(object->Value.get()))
            return std::unique_ptr<TkpPDFDictObject>(
                static_cast<TkpPDFDictObject*>(stream->Dictionary->Clone().release()));
        // Parse errors and values of any other kind give nullptr, so one bad object never stops
        // the rebuild.
        if (object->Value && object->Value->IsDict())
            return std::unique_ptr<TkpPDFDictObject>(static_cast<TkpPDFDictObject*>(object->Value.release()));
    } catch (const Exception&) {
    }
    return nullptr;
}

bool NamesRoot(const TkpPDFDictObject& Dict) {
    // /Root must be an indirect reference. A direct dictionary or any other value does not count.
    return AsType<TkpPDFIndirectReference>(Dict.GetValue("/Root")) != nullptr;
}

// The numbers of the objects an object stream holds, read from its header; nothing when it cannot be read.
std::vector<int32_t> ObjectStreamNumbers(TkpPDFStreamReader& Reader, int64_t Offset) {
    std::vector<int32_t> numbers;
    try {
        Reader.SetPosition(Offset);
        TkpPDFObjectPtr parsed = Reader.ReadObject();
        auto* object = AsType<TkpPDFIndirectObject>(parsed.get());
        auto* stream = object ? AsType<TkpPDFStreamObject>(object->Value.get()) : nullptr;
        if (!stream)
            return numbers;
        const auto* length = AsType<TkpPDFIntegerObject>(stream->Dictionary->GetValue("/Length"));
        // Read without object number or generation. The caller has already cleared the decryptor.
        std::unique_ptr<TkpMemoryStream> raw = Reader.ReadStreamData(length ? length->Value : -1, -1, 0);
        TkpPDFObject* filter = stream->Dictionary->GetValue("/Filter");
        std::unique_ptr<TkpMemoryStream> decoded =
            filter && !filter->IsNull() ? DecodeStreamData(*raw, filter, stream->Dictionary->GetValue("/DecodeParms"))
                                        : std::move(raw);
        const auto* count = AsType<TkpPDFIntegerObject>(stream->Dictionary->GetValue("/N"));
        // /N must be no larger than the decoded size, a cheap bound that keeps a huge count from
        // driving the loop.
        if (!count || count->Value < 0 || count->Value > decoded->Size())
            return numbers;
        TkpPDFStreamReader objects(Reader.DocumentID, decoded.get());
        // The header holds "number offset" pairs. Offsets are discarded, and the first non-integer
        // token stops reading, so the vector index is each object's index in the stream.
        for (int32_t i = 0; i < count->Value; ++i) {
            int32_t number = 0;
            if (!TryStrToInt(objects.ReadToken(), number))
                break;
            objects.ReadToken();
            numbers.push_back(number);
        }
    } catch (const Exception&) {
    }
    return numbers;
}

} // namespace

// Entries with offset 0 or less, meaning free, compressed or unlisted entries, are not checked.
// Any offset at or past the end fails the whole table.
bool XRefTableFitsFile(TkpPDFStreamReader& Reader, const TkpXRefTable& Table) {
    const std::string_view data = Reader.Data();
    for (int32_t n = 0; n < Table.Size(); ++n) {
        const int64_t offset = Table.Offset(n);
        if (offset <= 0)
            continue;
        if (offset >= static_cast<int64_t>(data.size()))
            return false;
        // "N G obj", possibly behind the blanks an offset one short points at.
        const size_t end = std::min(data.size(), static_cast<size_t>(offset) + 40);
        // "obj" is searched from the offset up to 40 bytes ahead. For offset 100 on "\n12 0 obj"
        // for object 12, "obj" is found at 106, the header starts at 101, and byte 100 is blank,
        // so the entry fits.
        const size_t at = data.substr(0, end).find("obj", static_cast<size_t>(offset));
        TkpFoundHeader found{};
        if (at == std::string_view::npos || !HeaderBefore(data, at, found) || found.Number != n ||
            found.Offset < offset)
            return false;
        const std::string_view between = data.substr(static_cast<size_t>(offset),
                                                     static_cast<size_t>(found.Offset - offset));
        if (!std::all_of(between.begin(), between.end(), IsBlank))
            return false;
    }
    return true;
}

std::unique_ptr<TkpPDFDictObject> RebuildXRefTable(TkpPDFStreamReader& Reader, TkpXRefTable& Table,
                                                   int32_t MaxObjectNumber) {
    const std::string_view data = Reader.Data();
    TkpPDFDecrypt* decryptor = Reader.Decryptor;
    // Any exit, including exceptions, restores the decryptor through Restore's destructor.
    Reader.Decryptor = nullptr; // only dictionaries and object-stream headers are read here
    struct Restore {
        TkpPDFStreamReader& Reader;
        TkpPDFDecrypt* Decryptor;
        ~Restore() { Reader.Decryptor = Decryptor; }
    } restore{Reader, decryptor};

    std::vector<TkpFoundHeader> headers;
    EachKeyword(data, "obj", [&](size_t At) {
        TkpFoundHeader found{};
        // Object 0 and numbers above MaxObjectNumber are ignored.
        if (HeaderBefore(data, At, found) && found.Number > 0 && found.Number <= MaxObjectNumber)
            headers.push_back(found);
    });
    // The last definition of a number wins.
    std::vector<int64_t> lastOffset;
    for (size_t k = 0; k < headers.size(); ++k) {
        const auto n = static_cast<size_t>(headers[k].Number);
        if (lastOffset.size() <= n)
            lastOffset.resize(n + 1, -1);
        lastOffset[n] = static_cast<int64_t>(k);
    }
    // Cleared first because Add keeps existing entries, which would otherwise outrank what the
    // scan found.
    Table.Clear();
    for (size_t n = 0; n < lastOffset.size(); ++n)
        if (lastOffset[n] >= 0) {
            const TkpFoundHeader& h = headers[static_cast<size_t>(lastOffset[n])];
            Table.Add(h.Number, {xeInFile, h.Offset, h.Generation, 0, 0});
        }

    std::unique_ptr<TkpPDFDictObject> trailer;
    // Every standalone "trailer" is tried. The last one that parses and names /Root wins, and
    // parse failures are ignored.
    EachKeyword(data, "trailer", [&](size_t At) {
        Reader.SetPosition(static_cast<int64_t>(At));
        try {
            std::unique_ptr<TkpPDFDictObject> dict = Reader.ReadTrailer();
            if (NamesRoot(*dict))
                trailer = std::move(dict);
        } catch (const Exception&) {
        }
    });
    // A keyword counts only when the header just before it is the definition that the table kept,
    // so text in overridden copies of an object is ignored.
    const auto ownerDictionaries = [&](std::string_view Word, auto&& Take) {
        EachKeyword(data, Word, [&](size_t At) {
            const TkpFoundHeader* owner = OwnerOf(headers, static_cast<int64_t>(At));
            if (owner && Table.Offset(owner->Number) == owner->Offset)
                Take(*owner);
        });
    };
    // Without a usable trailer, the dictionaries of cross-reference streams stand in. The last one
    // naming /Root wins.
    if (!trailer)
        ownerDictionaries("/XRef", [&](const TkpFoundHeader& Owner) {
            std::unique_ptr<TkpPDFDictObject> dict = DictionaryAt(Reader, Owner.Offset);
            if (dict && NamesRoot(*dict))
                trailer = std::move(dict);
        });
    // As a last resort, a trailer holding only /Root is built, pointing at the last kept object
    // whose text contains "/Catalog".
    if (!trailer)
        ownerDictionaries("/Catalog", [&](const TkpFoundHeader& Owner) {
            trailer = std::make_unique<TkpPDFDictObject>();
            trailer->AddEntry(std::make_unique<TkpPDFNameObject>("/Root"),
                              std::make_unique<TkpPDFIndirectReference>(Reader.DocumentID, Owner.Generation,
                                                                        static_cast<uint32_t>(Owner.Number)));
        });

    // The objects of object streams, where no header defines them; an encrypted file's are out of reach.
    if (!trailer || !trailer->GetValue("/Encrypt"))
        ownerDictionaries("/ObjStm", [&](const TkpFoundHeader& Owner) {
            const std::vector<int32_t> numbers = ObjectStreamNumbers(Reader, Owner.Offset);
            // Add keeps entries that are already listed, so objects defined by a header, or by an
            // earlier object stream, keep their entries.
            for (size_t i = 0; i < numbers.size(); ++i)
                if (numbers[i] > 0 && numbers[i] <= MaxObjectNumber)
                    Table.Add(numbers[i], {xeCompressed, 0, 0, Owner.Number, static_cast<int32_t>(i)});
        });
    return trailer;
}
