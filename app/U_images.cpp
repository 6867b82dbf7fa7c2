/*
 * Builds the window's icons: each entry of IconSources pairs an image index with a theme icon
 * name, and the constructor fills that even slot with the theme icon, falling back to a drawing
 * made here, and the following odd slot with its greyed copy. The drawings are vector paths laid
 * out on a 16 by 16 grid that Draw scales to the requested size, so one set of coordinates serves
 * every size, including the larger ones the icon tool writes.
 */
#include "U_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

struct TIconSource {
    int Index;
    const char* ThemeName;
};

// The order of entries does not matter; each entry names its own slot.
const TIconSource IconSources[] = {
    {TImageList::imgDocument, "application-pdf"},
    {TImageList::imgDeleteFile, "list-remove"},
    {TImageList::imgClearList, "edit-clear"},
    {TImageList::imgOpenFiles, "document-open"},
    {TImageList::imgRun, "media-playback-start"},
    {TImageList::imgSaveAs, "document-save-as"},
    {TImageList::imgMoveUp, "go-up"},
    {TImageList::imgMoveDown, "go-down"},
};

const QColor Outline(0x40, 0x40, 0x40);
const QColor Paper(0xFF, 0xFF, 0xFF);
const QColor Red(0xC8, 0x20, 0x20);
const QColor Blue(0x20, 0x50, 0xB0);
const QColor Green(0x20, 0x90, 0x30);
const QColor Folder(0xE8, 0xB8, 0x30);

// Coordinates end in .5 so that a 1-wide pen at size 16 falls on pixel centres. The outline runs
// from the top left to the cut corner at (9.5, 1.5), down to (12.5, 4.5), and the polyline draws
// the fold.
void DrawPage(QPainter& p) {
    QPainterPath page;
    page.moveTo(3.5, 1.5);
    page.lineTo(9.5, 1.5);
    page.lineTo(12.5, 4.5);
    page.lineTo(12.5, 14.5);
    page.lineTo(3.5, 14.5);
    page.closeSubpath();
    p.setPen(QPen(Outline, 1));
    p.setBrush(Paper);
    p.drawPath(page);
    p.drawPolyline(QPolygonF({QPointF(9.5, 1.5), QPointF(9.5, 4.5), QPointF(12.5, 4.5)}));
}

void DrawCross(QPainter& p, QRectF r) {
    p.setPen(QPen(Red, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

// The arrow points up; for down it is mirrored by y' = 16 − y, so the tip (8, 1.5) lands at (8,
// 14.5).
void DrawArrow(QPainter& p, bool up) {
    QPolygonF arrow({QPointF(8, 1.5), QPointF(14.5, 8), QPointF(10.5, 8), QPointF(10.5, 14.5),
                     QPointF(5.5, 14.5), QPointF(5.5, 8), QPointF(1.5, 8)});
    if (!up)
        arrow = QTransform(1, 0, 0, -1, 0, 16).map(arrow);
    p.setPen(QPen(Blue.darker(140), 1));
    p.setBrush(Blue);
    p.drawPolygon(arrow);
}

// Draws one icon on a 16 x 16 grid.
void DrawIcon(QPainter& p, int index) {
    switch (index) {
    case TImageList::imgDocument:
        DrawPage(p);
        p.fillRect(QRectF(2, 9, 10, 4), Red);
        p.setPen(Paper);
        p.drawLine(QPointF(4, 11), QPointF(10, 11));
        break;
    case TImageList::imgDeleteFile:
        DrawPage(p);
        DrawCross(p, QRectF(7, 8, 6.5, 6.5));
        break;
    case TImageList::imgClearList:
        p.setPen(QPen(Outline, 1.5));
        for (double y : {3.5, 7.5, 11.5})
            p.drawLine(QPointF(1.5, y), QPointF(13.5, y));
        DrawCross(p, QRectF(3, 3, 10, 10));
        break;
    case TImageList::imgOpenFiles: {
        p.setPen(QPen(Folder.darker(160), 1));
        p.setBrush(Folder.darker(115));
        p.drawPolygon(QPolygonF({QPointF(1.5, 3.5), QPointF(6, 3.5), QPointF(7.5, 5), QPointF(13.5, 5),
                                 QPointF(13.5, 13.5), QPointF(1.5, 13.5)}));
        p.setBrush(Folder);
        p.drawPolygon(
            QPolygonF({QPointF(1.5, 13.5), QPointF(4, 7.5), QPointF(15.5, 7.5), QPointF(13.5, 13.5)}));
        break;
    }
    case TImageList::imgRun:
        p.setPen(QPen(Green.darker(150), 1));
        p.setBrush(Green);
        p.drawPolygon(QPolygonF({QPointF(3.5, 1.5), QPointF(14.5, 8), QPointF(3.5, 14.5)}));
        break;
    case TImageList::imgSaveAs:
        p.setPen(QPen(Blue.darker(160), 1));
        p.setBrush(Blue);
        p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.5, 1.5);
        p.setBrush(Paper);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.fillRect(QRectF(4, 9, 8, 5), QColor(0xD0, 0xD0, 0xD0));
        break;
    case TImageList::imgMoveUp:
    case TImageList::imgMoveDown:
        DrawArrow(p, index == TImageList::imgMoveUp);
        break;
    // An unknown index draws nothing, leaving a transparent image.
    default:
        break;
    }
}

// Keeps only the disabled-mode rendering, at 16 and 32 pixels.
QIcon Greyed(const QIcon& icon) {
    QIcon result;
    for (int size : {16, 32})
        result.addPixmap(icon.pixmap(size, size, QIcon::Disabled));
    return result;
}

} // namespace

QPixmap TImageList::Draw(int index, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling maps the 16 grid onto the pixmap: for size 48 the factor is 3, so the page outline
    // from x 3.5 to 12.5 spans 10.5 to 37.5.
    p.scale(size / 16.0, size / 16.0);
    DrawIcon(p, index);
    return pixmap;
}

QIcon TImageList::BuiltIn(int index) {
    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addPixmap(Draw(index, size));
    return icon;
}

// imgMoveDown + 2 gives 16 slots, room for the last icon and its greyed copy.
TImageList::TImageList() : FIcons(imgMoveDown + 2) {
    for (const TIconSource& source : IconSources) {
        FIcons[source.Index] = QIcon::fromTheme(QString::fromLatin1(source.ThemeName), BuiltIn(source.Index));
        FIcons[source.Index + 1] = Greyed(FIcons[source.Index]);
    }
}

QIcon TImageList::Icon(int index) const {
    return index >= 0 && index < Count() ? FIcons[index] : QIcon();
}
