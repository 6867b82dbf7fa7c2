// The records a document keeps for the fields of its interactive form, with the fonts their appearances
// are drawn with.
#pragma once

#include "kpPDFObjects.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TkpPDFObjectStore;

enum TkpFieldType : uint8_t { ftPushButton, ftRadioButton, ftCheckBox, ftText, ftChoice, ftSignature };

// A font as the desktop describes it.
struct TkpFontDescription {
    std::string Face;
    double Size = 0; // points; 0 means fit to the field
    bool Bold = false;
    bool Italic = false;
    uint32_t Color = 0; // 0xRRGGBB
};

// The font of a field: taken from its default appearance text and the fonts of the form's resources.
class TkpFontInfo {
public:
    // A copy of all four parts; the font object is cloned.
    std::unique_ptr<TkpFontInfo> Copy() const;

    std::string FontName;       // the resource name the appearance text selects, with its "/"
    TkpPDFObjectPtr FontObject; // the resources' entry for FontName (normally a reference), or nil
    std::unique_ptr<TkpFontDescription> Font; // nil when the appearance text selects no font
    std::string DefaultAppearance;            // the /DA text the font was taken from
};

// One field of a form that carries its own /FT. Texts are UTF-8.
struct TkpAcroFormField {
    TkpPDFObjectStore* Store = nullptr;          // holds the field's objects; not owned
    TkpPDFIndirectObject* FieldObject = nullptr; // owned by Store
    std::string Name;                            // the full name, partial names joined with "."
    std::string Value;
    std::string DefaultValue;
    TkpFieldType FieldType = ftPushButton;
    std::unique_ptr<TkpFontInfo> FontInfo;
    bool ReadOnly = false;
    int32_t AnnotationFlags = 0;
    bool Multiline = false;
    int32_t MaxLen = 0;
    std::vector<std::string> Options;
    int32_t Flags = 0;
    uint8_t Quadding = 0;
};

using TkpAcroFormFields = std::vector<std::unique_ptr<TkpAcroFormField>>;

// What stands between a name and the number that makes it unique ("Total_2").
constexpr const char* FieldNameSeparator = "_";

// Field flags (/Ff) the records look at.
constexpr int32_t ffReadOnly = 1;
constexpr int32_t ffMultiline = 4096;
constexpr int32_t ffNoToggleToOff = 16384;
constexpr int32_t ffRadio = 32768;
constexpr int32_t ffPushButton = 65536;

// The font described by a default appearance text ("/Helv 12 Tf 0 g") and the font resources it selects
// from (a /Font dictionary, may be nil); Store resolves references when it is given.
std::unique_ptr<TkpFontInfo> FontInfoOf(const std::string& DA, const TkpPDFDictObject* Fonts,
                                        const TkpPDFObjectStore* Store);

// The text of a PDF text string (PDFDocEncoding, taken as the ANSI code page, or UTF-16 behind FE FF) as
// UTF-8, and back: ASCII text stays a plain literal, other text becomes UTF-16 behind FE FF.
std::string TextOfString(const TkpPDFStringObject& Str);
std::unique_ptr<TkpPDFStringObject> TextStringOf(const std::string& Text);
