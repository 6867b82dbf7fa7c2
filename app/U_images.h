// The window's image list: the icons its actions show, taken from the desktop's icon theme when it has
// them and otherwise drawn here, so the window looks the same on a bare system.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <vector>

class TImageList {
public:
    // Even indexes hold the icons; each odd index holds the greyed look of the icon before it.
    enum : int {
        imgDocument = 0,
        imgDeleteFile = 2,
        imgClearList = 4,
        imgOpenFiles = 6,
        imgRun = 8,
        imgSaveAs = 10,
        imgMoveUp = 12,
        imgMoveDown = 14,
    };

    TImageList();
    int Count() const { return static_cast<int>(FIcons.size()); }
    // The icon at an index; a null icon outside the list.
    QIcon Icon(int index) const;
    // The drawn icon at an index, ignoring the theme.
    static QIcon BuiltIn(int index);
    // The drawn icon at an index in one size.
    static QPixmap Draw(int index, int size);

private:
    std::vector<QIcon> FIcons;
};
