// The document component with the state of the content-drawing features (text rendering, highlights,
// fonts); the merge road does not use it.
#pragma once

#include "kpExPDFDoc.h"

#include <vector>

// A highlighted rectangle of a page, in points, and its colour as 0xRRGGBB.
struct TkpHighlightRect {
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
    uint32_t Color = 0xFFFFFF;
};

using TkpRenderTextEvent = std::function<void(TkpCustomPDFDocument& Sender, std::u16string& Text)>;

class TkpExProPDFDocument : public TkpExPDFDocument {
public:
    explicit TkpExProPDFDocument(TkpComponent* AOwner = nullptr)
        : TkpExPDFDocument(AOwner), HighlightRects(1) {}

    bool CustomRenderText() const { return FCustomRenderText; }
    void SetCustomRenderText(bool Value) { FCustomRenderText = Value; }

    TkpRenderTextEvent OnRenderText;
    // Starts with one white entry.
    std::vector<TkpHighlightRect> HighlightRects;
    // Names of the fonts used for drawing.
    std::vector<std::string> Fonts;

private:
    bool FCustomRenderText = false;
};
