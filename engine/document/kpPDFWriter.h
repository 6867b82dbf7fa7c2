// The writer's text builders, the output-name rule and its messages; the writing itself is done by
// TkpCustomPDFDocument::SaveToFile (kpPDFWriter.cpp).
#pragma once

#include <cstdint>
#include <string>

extern const char* const SSavingFile;                 // "Saving File %s"
extern const char* const SBuildingOutlines;           // "Building Outlines..."
extern const char* const SBuildingObjects;            // "Building Objects..."
extern const char* const SWritingPages;               // "Writing Pages"
extern const char* const SWritingCrossReferenceTable; // "Writing Cross-Reference Table"
extern const char* const SSaveComplete;               // "Save Complete"
extern const char* const SOffsetTooLarge;             // an offset past the ten digits of a table entry

// The producer named in every output.
extern const char* const OutputProducer;

// Key + " " + ValueText + CR LF, or nothing when ValueText is empty.
std::string EntryText(const std::string& Key, const std::string& ValueText);
// "N 0 R".
std::string ReferenceText(uint32_t N);
// "N 0 obj".
std::string ObjectHeader(uint32_t N);
// CR LF, the object header, CR LF, Body, CR LF, "endobj", CR LF.
std::string FrameObject(uint32_t N, const std::string& Body);
// "<<" CR LF + Body + ">>".
std::string DictText(const std::string& Body);
// The 20-byte cross-reference line of an object at Offset; raises EPDFException with SOffsetTooLarge when
// Offset needs more than ten digits.
std::string XRefEntryText(uint64_t Offset);
// The same line added to Out.
void AppendXRefEntry(std::string& Out, uint64_t Offset);
// FileName with ".pdf" appended unless its extension is ".pdf" in any case.
std::string OutputFileName(const std::string& FileName);
