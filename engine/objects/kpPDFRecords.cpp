/*
 * Maps the catalog's page mode and page layout names to their enumeration values and back, builds
 * page transition dictionaries from a fixed table of effects, and reads and writes the viewer
 * preference and document info dictionaries. Viewer preferences live only in their dictionary. The
 * info record keeps each text in a cache field as well as in its dictionary: setters write both,
 * getters read the cache first, and SetDictionary copies the non-empty caches onto a newly given
 * dictionary.
 */
#include "kpPDFRecords.h"

#include "kpCodePage.h"
#include "kpCstPDFDoc.h"

// Indexed by TkpPageMode, so entry 0 is also the fallback for a value out of range or a name not
// in the table.
const char* const PageModeNames[5] = {"/UseNone", "/UseOutlines", "/UseThumbs", "/FullScreen",
                                      "/UseAttachments"};
const char* const PageLayoutNames[5] = {"/None", "/SinglePage", "/OneColumn", "/TwoColumnLeft",
                                        "/TwoColumnRight"};

namespace {

// The index of the name under Key in Names, or 0 (the table's "none") when there is no such name.
int NameIndex(const TkpPDFDictObject* Dict, const char* Key, const char* const (&Names)[5]) {
    // A missing key, a value of another type or an unknown name all give 0; "/UseThumbs" gives 2.
    const auto* name = Dict ? AsType<TkpPDFNameObject>(Dict->GetValue(Key)) : nullptr;
    if (name)
        for (int i = 0; i < 5; ++i)
            if (name->Value == Names[i])
                return i;
    return 0;
}

struct TransitionEntry {
    const char* Key;
    // When Name is nil, the entry writes Di as an integer value.
    const char* Name; // a name value, or nil for the integer Di
    int32_t Di;
};

struct TransitionRow {
    TransitionEntry Entries[3];
    // How many of Entries the row uses, from 1 to 3.
    int Count;
};

// Indexed by effect number. Row 0 (/S /R) is also used for any effect out of range. Effect 10 is
// /S /Wipe with /Di 90.
const TransitionRow Transitions[TransitionEffectCount] = {
    {{{"/S", "/R", 0}}, 1},
    {{{"/S", "/Split", 0}, {"/Dm", "/H", 0}, {"/M", "/I", 0}}, 3},
    {{{"/S", "/Split", 0}, {"/Dm", "/H", 0}, {"/M", "/O", 0}}, 3},
    {{{"/S", "/Split", 0}, {"/Dm", "/V", 0}, {"/M", "/I", 0}}, 3},
    {{{"/S", "/Split", 0}, {"/Dm", "/V", 0}, {"/M", "/O", 0}}, 3},
    {{{"/S", "/Blinds", 0}, {"/Dm", "/H", 0}}, 2},
    {{{"/S", "/Blinds", 0}, {"/Dm", "/V", 0}}, 2},
    {{{"/S", "/Box", 0}, {"/M", "/I", 0}}, 2},
    {{{"/S", "/Box", 0}, {"/M", "/O", 0}}, 2},
    {{{"/S", "/Wipe", 0}, {"/Di", nullptr, 0}}, 2},
    {{{"/S", "/Wipe", 0}, {"/Di", nullptr, 90}}, 2},
    {{{"/S", "/Wipe", 0}, {"/Di", nullptr, 180}}, 2},
    {{{"/S", "/Wipe", 0}, {"/Di", nullptr, 270}}, 2},
    {{{"/S", "/Dissolve", 0}}, 1},
    {{{"/S", "/Glitter", 0}, {"/Di", nullptr, 0}}, 2},
    {{{"/S", "/Glitter", 0}, {"/Di", nullptr, 270}}, 2},
    {{{"/S", "/Glitter", 0}, {"/Di", nullptr, 315}}, 2},
};

} // namespace

const char* PageModeName(TkpPageMode PageMode) {
    // A mode past the last table entry is written as "/UseNone".
    return PageMode <= pmUseAttachments ? PageModeNames[PageMode] : PageModeNames[pmNone];
}

const char* PageLayoutName(TkpPageLayout PageLayout) {
    return PageLayout <= plTwoColumnRight ? PageLayoutNames[PageLayout] : PageLayoutNames[plNone];
}

TkpPageMode PageModeFromCatalog(const TkpPDFDictObject* CatalogDict) {
    return static_cast<TkpPageMode>(NameIndex(CatalogDict, "/PageMode", PageModeNames));
}

TkpPageLayout PageLayoutFromCatalog(const TkpPDFDictObject* CatalogDict) {
    return static_cast<TkpPageLayout>(NameIndex(CatalogDict, "/PageLayout", PageLayoutNames));
}

// The dictionary always has /Type and /D, followed by the row's entries in table order.
std::unique_ptr<TkpPDFDictObject> BuildTransition(uint8_t Effect, float Duration) {
    auto dict = std::make_unique<TkpPDFDictObject>();
    dict->AddName("/Type", "/Trans");
    dict->AddObject("/D", std::make_unique<TkpPDFRealObject>(Duration));
    const TransitionRow& row = Transitions[Effect < TransitionEffectCount ? Effect : 0];
    for (int i = 0; i < row.Count; ++i) {
        const TransitionEntry& entry = row.Entries[i];
        if (entry.Name)
            dict->AddName(entry.Key, entry.Name);
        else
            dict->AddInteger(entry.Key, entry.Di);
    }
    return dict;
}

bool TkpPDFViewerPreferences::GetSwitch(const std::string& Key) const {
    // A missing dictionary, a missing key or a non-boolean value all read as false.
    const auto* value = Dictionary ? AsType<TkpPDFBooleanObject>(Dictionary->GetValue(Key)) : nullptr;
    return value && value->Value;
}

void TkpPDFViewerPreferences::SetSwitch(const std::string& Key, bool Value) {
    // Only true is stored. False removes the key, so an absent key and a false one read the same
    // through GetSwitch.
    if (Value) {
        if (!Dictionary)
            Dictionary = std::make_unique<TkpPDFDictObject>();
        Dictionary->SetBoolean(Key, true);
    } else if (Dictionary) {
        Dictionary->Remove(Key);
    }
}

std::string TkpPDFViewerPreferences::ToText() const {
    // Only these keys are printed, and always in this order; any other key in the dictionary is
    // left out.
    static const char* const keys[] = {"/HideToolbar",
                                       "/HideMenubar",
                                       "/HideWindowUI",
                                       "/FitWindow",
                                       "/CenterWindow",
                                       "/DisplayDocTitle",
                                       "/NonFullScreenPageMode",
                                       "/Direction",
                                       "/ViewArea",
                                       "/ViewClip",
                                       "/PrintArea",
                                       "/PrintClip"};
    if (!Dictionary || Dictionary->Count() == 0)
        return std::string();
    std::string lines;
    for (const char* key : keys) {
        TkpPDFObject* value = Dictionary->GetValue(key);
        std::string text;
        // A false boolean and any value that is neither a boolean nor a name yield empty text, so
        // the key is skipped; names print as held.
        if (const auto* boolean = AsType<TkpPDFBooleanObject>(value))
            text = boolean->Value ? "true" : "";
        else if (const auto* name = AsType<TkpPDFNameObject>(value))
            text = name->Value;
        if (!text.empty())
            lines += std::string(key) + " " + text + "\r\n";
    }
    // With only /FitWindow true this gives "<<\r\n/FitWindow true\r\n>>". With nothing printable
    // it gives an empty string.
    return lines.empty() ? std::string() : "<<\r\n" + lines + ">>";
}

void TkpPDFCatalog::SetViewerPreferencesDictionary(std::unique_ptr<TkpPDFDictObject> Dict) {
    // ViewerPreferences is dereferenced, so it must exist before this is called.
    ViewerPreferences->Dictionary = std::move(Dict);
}

void TkpPDFInfo::SetDictionary(std::unique_ptr<TkpPDFDictObject> Dict) {
    // A nil dictionary is replaced by an empty one.
    Dictionary = Dict ? std::move(Dict) : std::make_unique<TkpPDFDictObject>();
    const std::pair<const std::u16string*, const char*> texts[] = {
        {&FTitle, "/Title"},       {&FAuthor, "/Author"},   {&FSubject, "/Subject"},
        {&FKeywords, "/Keywords"}, {&FCreator, "/Creator"}, {&FProducer, "/Producer"}};
    // Non-empty caches are written over the new dictionary's values, so text that was set earlier
    // wins over text that was read.
    for (const auto& [cache, key] : texts)
        if (!cache->empty())
            StoreText(key, *cache);
    if (!FCreationDate.empty())
        StoreText("/CreationDate", AnsiToWide(FCreationDate));
    if (!FModDate.empty())
        StoreText("/ModDate", AnsiToWide(FModDate));
}

// The value is kept as a name object holding the finished "(...)" text, because name objects are
// printed as they are held. SetName replaces any existing entry.
void TkpPDFInfo::StoreText(const std::string& Key, const std::u16string& Value) {
    if (!Dictionary)
        Dictionary = std::make_unique<TkpPDFDictObject>();
    std::string text(1, '(');
    text += EncodeTextString(Document, Value, TkpCustomPDFDocument::InfoNumber);
    text += ')';
    Dictionary->SetName(Key, text);
}

void TkpPDFInfo::SetText(std::u16string& Cache, const std::string& Key, const std::u16string& Value) {
    Cache = Value;
    StoreText(Key, Value);
}

void TkpPDFInfo::SetBytes(std::string& Cache, const std::string& Key, const std::string& Value) {
    Cache = Value;
    StoreText(Key, AnsiToWide(Value));
}

std::u16string TkpPDFInfo::GetText(const std::u16string& Cache, const std::string& Key) const {
    // A text set through SetText is answered from the cache. Its dictionary entry is a name
    // object, which the string lookup below does not find.
    if (!Cache.empty())
        return Cache;
    const auto* str = Dictionary ? AsType<TkpPDFStringObject>(Dictionary->GetValue(Key)) : nullptr;
    if (!str)
        return std::u16string();
    // The reader holds a string's bytes unescaped already, so they are decoded as they stand.
    const std::string bytes = str->IsHex ? HexDecode(str->Content()) : str->Content();
    // Bytes that begin with the mark FE FF are read as UTF-16BE; all other bytes go through
    // AnsiToWide.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF)
        return UnicodeBytesToText(bytes);
    return AnsiToWide(bytes);
}

std::string TkpPDFInfo::GetBytes(const std::string& Cache, const std::string& Key) const {
    if (!Cache.empty())
        return Cache;
    const auto* str = Dictionary ? AsType<TkpPDFStringObject>(Dictionary->GetValue(Key)) : nullptr;
    if (!str)
        return std::string();
    // Unlike GetText, the bytes come back without any text conversion; only hexadecimal digits are
    // decoded.
    return str->IsHex ? HexDecode(str->Content()) : str->Content();
}
