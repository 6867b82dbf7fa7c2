// The cross-reference data of a file as one table indexed by object number, and the reading of its sections
// along /Prev, newest first: the first entry recorded for a number wins, so the newest revision decides
// where an object is (or that it was freed), whatever kind of section holds it.
#pragma once

#include "kpPDFParsers.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

enum TkpXRefEntryType : uint8_t { xeUnlisted, xeFree, xeInFile, xeCompressed };

struct TkpXRefEntry {
    TkpXRefEntryType Type = xeUnlisted;
    int64_t Offset = 0;       // xeInFile: where the object header starts
    int32_t Generation = 0;   // xeInFile
    int32_t StreamNumber = 0; // xeCompressed: the object stream that holds it
    int32_t Index = 0;        // xeCompressed: its place in that stream
};

class TkpXRefTable {
public:
    // Records Entry for Number unless an entry is recorded for it already; whether it was recorded.
    bool Add(int32_t Number, const TkpXRefEntry& Entry);
    // The entry of Number; an unlisted one for a number outside the table.
    const TkpXRefEntry& Entry(int32_t Number) const;
    // Where object Number starts in the file, or 0 when it is free, compressed or unlisted.
    int64_t Offset(int32_t Number) const;
    // One more than the highest number recorded.
    int32_t Size() const { return static_cast<int32_t>(FEntries.size()); }
    void Clear() { FEntries.clear(); }

private:
    std::vector<TkpXRefEntry> FEntries;
};

extern const char* const SXRefSectionLoop;     // "Cross-reference section at offset %d met twice; ..."
extern const char* const STooManyXRefSections; // "Too many cross-reference sections (more than %d)"

// Reads the cross-reference sections of a file into a table. The kind of every section (a classic table or
// a stream) is decided by what stands at its offset.
class TkpXRefSectionReader {
public:
    using TkpWarningHandler = std::function<void(const std::string& Message)>;

    // Numbers above MaxObjectNumber are refused. Reader and Table are not owned.
    TkpXRefSectionReader(TkpPDFStreamReader& Reader, TkpXRefTable& Table, int32_t MaxObjectNumber,
                         TkpWarningHandler OnWarning);

    // Every section from Offset back along /Prev. Within one revision of a hybrid file the table's objects
    // come first, then the entries of its /XRefStm stream, then the table's free entries (it marks the
    // compressed objects free), and only then the older revision.
    void ReadAll(int64_t Offset);
    // One section (and the /XRefStm stream of a table's trailer); its trailer dictionary, or nil when the
    // section was read already. Sets PrevOffset to its /Prev, or -1.
    std::unique_ptr<TkpPDFDictObject> ReadSection(int64_t Offset, int64_t& PrevOffset);

    // Told of each section as it is read: a classic table or a stream.
    std::function<void(bool IsTable)> OnSection;
    // The trailer dictionaries (of a stream section: its dictionary) in the order read, newest first.
    std::vector<std::unique_ptr<TkpPDFDictObject>> Trailers;
    // Whether a /Prev chain led back to a section read already: the revisions behind it are unknown.
    bool LoopFound = false;

private:
    // Whether the section at Offset is new; raises STooManyXRefSections past the limit.
    bool Enter(int64_t Offset);
    std::unique_ptr<TkpPDFDictObject> ReadTableSection(int64_t Offset);
    // The dictionary of the stream at Offset; its entries go to the table.
    std::unique_ptr<TkpPDFDictObject> ReadStreamSection(int64_t Offset);
    void AddStreamEntries(const TkpPDFDictObject& Dict, const std::string& Data);

    TkpPDFStreamReader& FReader;
    TkpXRefTable& FTable;
    int32_t FMaxObjectNumber;
    TkpWarningHandler FOnWarning;
    std::unordered_set<int64_t> FVisited;
};

// Whether the reader stands at "xref", possibly behind the line end or the blanks a startxref or /Prev
// offset may point at.
bool AtXRefKeyword(TkpPDFStreamReader& Reader);
// Whether an object header follows, possibly behind the blanks an offset one short points at.
bool AtObjectHeader(TkpPDFStreamReader& Reader);

// Rebuilds Table by scanning the whole data for "N G obj" headers (the last definition of a number wins) and
// for the objects of unencrypted object streams (when no header defines them); linear in the data. Returns
// the trailer to use: the last "trailer" dictionary that names /Root, else the last cross-reference stream
// dictionary that does, else one made for the last object of /Type /Catalog; nil when there is no catalog.
std::unique_ptr<TkpPDFDictObject> RebuildXRefTable(TkpPDFStreamReader& Reader, TkpXRefTable& Table,
                                                   int32_t MaxObjectNumber);
// Whether every object the table places in the file starts, at its offset, with a header that names it.
bool XRefTableFitsFile(TkpPDFStreamReader& Reader, const TkpXRefTable& Table);
