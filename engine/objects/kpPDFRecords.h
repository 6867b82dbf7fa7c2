// The records a document keeps for itself as a whole: catalog, trailer, document information and viewer
// preferences, plus the page mode and layout names and the presentation transitions.
#pragma once

#include "kpPDFObjects.h"

#include <cstdint>
#include <memory>
#include <string>

class TkpCustomPDFDocument;

enum TkpPageMode : uint8_t { pmNone, pmUseOutlines, pmUseThumbs, pmFullScreen, pmUseAttachments };
enum TkpPageLayout : uint8_t { plNone, plSinglePage, plOneColumn, plTwoColumnLeft, plTwoColumnRight };

// "/UseNone" ... and "/None" ..., indexed by the enumerations.
extern const char* const PageModeNames[5];
extern const char* const PageLayoutNames[5];

const char* PageModeName(TkpPageMode PageMode);
const char* PageLayoutName(TkpPageLayout PageLayout);
// /PageMode and /PageLayout of a catalog. An absent entry, a value that is not a name and a name outside
// the table all give pmNone / plNone, the catalog's own default.
TkpPageMode PageModeFromCatalog(const TkpPDFDictObject* CatalogDict);
TkpPageLayout PageLayoutFromCatalog(const TkpPDFDictObject* CatalogDict);

// Effects 0 to 16 (replace, split, blinds, box, wipe, dissolve, glitter); a higher code replaces.
constexpr uint8_t TransitionEffectCount = 17;
// A new /Trans dictionary: /Type /Trans, /D Duration, then the entries of the effect.
std::unique_ptr<TkpPDFDictObject> BuildTransition(uint8_t Effect, float Duration);

// The six viewer switches, kept in the /ViewerPreferences dictionary itself so that entries read from a
// file and not published here (such as /Direction) survive.
class TkpPDFViewerPreferences {
public:
    TkpPDFViewerPreferences() : Dictionary(std::make_unique<TkpPDFDictObject>()) {}

    bool HideToolbar() const { return GetSwitch("/HideToolbar"); }
    void SetHideToolbar(bool Value) { SetSwitch("/HideToolbar", Value); }
    bool HideMenubar() const { return GetSwitch("/HideMenubar"); }
    void SetHideMenubar(bool Value) { SetSwitch("/HideMenubar", Value); }
    bool HideWindowUI() const { return GetSwitch("/HideWindowUI"); }
    void SetHideWindowUI(bool Value) { SetSwitch("/HideWindowUI", Value); }
    bool FitWindow() const { return GetSwitch("/FitWindow"); }
    void SetFitWindow(bool Value) { SetSwitch("/FitWindow", Value); }
    bool CenterWindow() const { return GetSwitch("/CenterWindow"); }
    void SetCenterWindow(bool Value) { SetSwitch("/CenterWindow", Value); }
    bool DisplayDocTitle() const { return GetSwitch("/DisplayDocTitle"); }
    void SetDisplayDocTitle(bool Value) { SetSwitch("/DisplayDocTitle", Value); }

    // The dictionary text written after "/ViewerPreferences", or empty when there is nothing to write.
    std::string ToText() const;

    std::unique_ptr<TkpPDFDictObject> Dictionary;

private:
    bool GetSwitch(const std::string& Key) const;
    void SetSwitch(const std::string& Key, bool Value);
};

// The root entries the output catalog is rebuilt from; each is an owned copy or nil.
class TkpPDFCatalog {
public:
    TkpPDFCatalog() : ViewerPreferences(std::make_unique<TkpPDFViewerPreferences>()) {}
    // Takes Dict as the viewer preferences' dictionary, destroying the one held so far.
    void SetViewerPreferencesDictionary(std::unique_ptr<TkpPDFDictObject> Dict);

    std::unique_ptr<TkpPDFViewerPreferences> ViewerPreferences;
    TkpPDFObjectPtr Names;
    TkpPDFObjectPtr Outlines;
    TkpPDFObjectPtr OpenAction;
    TkpPDFObjectPtr AcroForm;
    TkpPDFObjectPtr Metadata;
    TkpPDFObjectPtr AA;
};

// What the reader found in the trailer.
class TkpPDFTrailer {
public:
    int32_t RootObjectNumber = -1; // -1 until a /Root was seen
    TkpPDFObjectPtr Encrypt;
    std::unique_ptr<TkpPDFIndirectReference> Info;
    std::unique_ptr<TkpPDFArrayObject> ID;
};

// The document information dictionary with Unicode-aware access. A setter stores the finished literal text
// in a name object, so that the writer prints it byte for byte and never encrypts it twice.
class TkpPDFInfo {
public:
    // Document is used for encryption only and may be nil (no encryption).
    explicit TkpPDFInfo(TkpCustomPDFDocument* ADocument)
        : Dictionary(std::make_unique<TkpPDFDictObject>()), Document(ADocument) {}

    // Takes Dict in place of the current dictionary. Values set through the setters stay the ones reported
    // and are put into Dict again, so that what is written matches what is reported.
    void SetDictionary(std::unique_ptr<TkpPDFDictObject> Dict);

    std::u16string Title() const { return GetText(FTitle, "/Title"); }
    void SetTitle(const std::u16string& Value) { SetText(FTitle, "/Title", Value); }
    std::u16string Author() const { return GetText(FAuthor, "/Author"); }
    void SetAuthor(const std::u16string& Value) { SetText(FAuthor, "/Author", Value); }
    std::u16string Subject() const { return GetText(FSubject, "/Subject"); }
    void SetSubject(const std::u16string& Value) { SetText(FSubject, "/Subject", Value); }
    std::u16string Keywords() const { return GetText(FKeywords, "/Keywords"); }
    void SetKeywords(const std::u16string& Value) { SetText(FKeywords, "/Keywords", Value); }
    std::u16string Creator() const { return GetText(FCreator, "/Creator"); }
    void SetCreator(const std::u16string& Value) { SetText(FCreator, "/Creator", Value); }
    std::u16string Producer() const { return GetText(FProducer, "/Producer"); }
    void SetProducer(const std::u16string& Value) { SetText(FProducer, "/Producer", Value); }
    // Dates are passed on as they are, neither checked nor made.
    std::string CreationDate() const { return GetBytes(FCreationDate, "/CreationDate"); }
    void SetCreationDate(const std::string& Value) { SetBytes(FCreationDate, "/CreationDate", Value); }
    std::string ModDate() const { return GetBytes(FModDate, "/ModDate"); }
    void SetModDate(const std::string& Value) { SetBytes(FModDate, "/ModDate", Value); }

    std::unique_ptr<TkpPDFDictObject> Dictionary;
    TkpCustomPDFDocument* Document;

private:
    std::u16string GetText(const std::u16string& Cache, const std::string& Key) const;
    void SetText(std::u16string& Cache, const std::string& Key, const std::u16string& Value);
    std::string GetBytes(const std::string& Cache, const std::string& Key) const;
    void SetBytes(std::string& Cache, const std::string& Key, const std::string& Value);
    void StoreText(const std::string& Key, const std::u16string& Value);

    std::u16string FTitle, FAuthor, FSubject, FKeywords, FCreator, FProducer;
    std::string FCreationDate, FModDate;
};
