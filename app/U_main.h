// The main window: the ordered list of PDF files to join, the output name, and the run that merges the
// files through the document component and saves the result.
#pragma once

#include "U_desktop.h"
#include "U_images.h"
#include "kpPDFDoc.h"

#include <QAction>
#include <QListWidget>
#include <QRect>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMimeData;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The application's title, shown for it on the desktop.
extern const char* const SApplicationTitle;

// What the program entry does to the application before the window is made: its title, and Qt's own French
// texts for its dialogs and standard buttons (false when they are not installed).
bool InitializeApplication();

// The list box of the files: entries can be dragged to another place, and PDF files dropped from outside
// are appended.
class TFileList : public QListWidget {
    Q_OBJECT
public:
    explicit TFileList(QWidget* parent);
    // The PDF files among Urls, as local file names, in their order.
    static QStringList PdfFiles(const QList<QUrl>& Urls);
    // What a drag of entry Row carries; the caller owns it.
    QMimeData* RowMimeData(int Row) const;

    std::function<void()> OnDeleteKey;
    std::function<void(int From, int To)> OnMoveRow;
    std::function<void(const QStringList& Files)> OnDropFiles;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The row a drag from this list carries, or -1.
    int DraggedRow(const QMimeData* Data) const;
    bool Accepts(const QMimeData* Data) const;
};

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
    // The smallest client size at which no control covers another and every text fits.
    static constexpr int MinimumClientWidth = 480;
    static constexpr int MinimumClientHeight = 360;

    explicit TMain(TDesktop& desktop, QWidget* parent = nullptr);
    ~TMain() override;

    QLabel* Label1;
    QToolButton* btnAddFiles;
    QToolButton* btnClearListe;
    QToolButton* BtnDeleteFile;
    QToolButton* BtnMoveUp;
    QToolButton* BtnMoveDown;
    TFileList* lstfiles;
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
    // The run's steps between the busy caption and the end box; raises on failure.
    void MergeAndSave();
    // Whether the output may be written: asks when it would replace one of the listed files.
    bool OutputMayReplaceInputs();

    TDesktop& FDesktop;
    TkpOpenFileHook FPreviousOpenFileHook;
    std::vector<TAnchored> FAnchored;
    bool FRunning = false;
};
