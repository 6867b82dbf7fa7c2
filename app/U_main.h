// The main window: the ordered list of PDF files to join, the output name, and the run that merges the
// files through the document component and saves the result.
#pragma once

#include "U_desktop.h"
#include "U_images.h"
#include "kpPDFDoc.h"

#include <QAction>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

// The application's title, shown for it on the desktop.
extern const char* const SApplicationTitle;

// Actions with an update hook that runs whenever the application becomes idle and before an action executes.
class TActionList : public QObject {
    Q_OBJECT
public:
    explicit TActionList(QObject* owner);
    const TImageList* Images = nullptr;
    std::function<void()> OnUpdate;
    // A new action; imageIndex -1 shows no icon.
    QAction* Add(const char* name, int imageIndex, const QString& caption = QString());
    void Update();
};

class TMain : public QWidget {
    Q_OBJECT
public:
    // Design client size; the window keeps each control's distances to its anchored edges.
    static constexpr int DesignClientWidth = 666;
    static constexpr int DesignClientHeight = 629;
    static constexpr int DesignWidth = 674;
    static constexpr int DesignHeight = 663;

    explicit TMain(TDesktop& desktop, QWidget* parent = nullptr);
    ~TMain() override;

    QLabel* Label1;
    QToolButton* btnAddFiles;
    QToolButton* btnClearListe;
    QToolButton* BtnDeleteFile;
    QToolButton* BtnMoveUp;
    QToolButton* BtnMoveDown;
    QListWidget* lstfiles;
    QLabel* Label2;
    QLineEdit* EdFiledest;
    QToolButton* BtnSaveAs;
    QCheckBox* ChkOpenFile;
    QGroupBox* GroupBox1;
    QLabel* Label3;
    QPushButton* BtnTraitement;
    QPushButton* BtnClose;

    TImageList Img;
    TActionList* Al;
    QAction* ActListeClear;
    QAction* ActDeleteFile;
    QAction* ActListBas;
    QAction* ActListHaut;
    QAction* ActOpenFiles;
    QAction* ActSaveFile;
    QAction* ActClose;
    QAction* ActTraitement;

    TOpenDialog OD;
    TSaveDialog SD;
    std::unique_ptr<TkpPDFDocument> DocPdf;

    void AlUpdate();
    void ActListeClearExecute();
    void ActDeleteFileExecute();
    void ActListBasExecute();
    void ActListHautExecute();
    void ActOpenFilesExecute();
    void ActSaveFileExecute();
    void ActCloseExecute();
    void ActTraitementExecute();
    void FormCloseQuery(bool& CanClose);

    // The list box's entries, first entry first.
    QStringList Items() const;
    // The selected entry, or -1.
    int ItemIndex() const;
    void SetItemIndex(int index);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
    struct TAnchored {
        QWidget* Control;
        QRect Design;
        unsigned Anchors;
    };

    template <class T> T* Place(const char* name, QRect design, unsigned anchors);
    void FitLabel(QLabel* label);
    void CreateControls();
    void CreateActions();
    void CreateDocument();
    void BindButton(QAbstractButton* button, QAction* action, bool showIcon);
    void Execute(QAction* action, void (TMain::*handler)());
    bool Confirm(const QString& text);
    void ItemsMove(int from, int to);

    TDesktop& FDesktop;
    TkpOpenFileHook FPreviousOpenFileHook;
    std::vector<TAnchored> FAnchored;
    bool FRunning = false;
};
