/*
 * Drives the merge window: a list of PDF paths built by file dialog, drag and drop and the move
 * buttons, a destination name from the save dialog, and a run that merges the listed files in
 * order into that destination. Every button is tied to a QAction, and TActionList re-evaluates
 * which actions are enabled through AlUpdate each time the event loop goes idle. Handlers run
 * through Execute, which refreshes those states first and shows any exception in an error box.
 * FRunning is the shared flag a run sets so that actions, list changes and closing are refused
 * until it ends.
 */
#include "U_main.h"

#include "kpClasses.h"
#include "kpPDFWriter.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTranslator>
#include <QVBoxLayout>
#include <algorithm>

const char* const SApplicationTitle = "Tessaly V1";

namespace {

const char* const SCaption = "Vovevude Vuvudo RUV par Ordwin";
const char* const SFilesLabel = "Les pdf à fusionner";
const char* const SDestLabel = "&Dossier ou vont tes pdf";
const char* const SOpenAfterMerge = "&Voir le pdf fusionné";
const char* const SInstructionsTitle = "Mode d'emploi";
// Joined with line breaks into the instructions label; the empty entry leaves a blank line between
// the steps and the note.
const char* const SInstructions[] = {
    "1°) Choisi tes fichiers à fusionner",
    "2°) Donne un nom  au pdf que tu vas fusionner",
    "3°) Lance la fusion",
    "4°) Patiente pendant que ça fusionne",
    "",
    "Tu peux choisir l'ordre de tes pdf en utilisant les fleches.",
    "https://tessaly.example",
};
const char* const SRunCaption = "GO!!!";
const char* const SCloseCaption = "&Quitter";
// A description and its pattern separated by '|'; the description already ends in the pattern, so
// QtNameFilters keeps it unchanged.
const char* const SPdfFilter = "Fichier PDF (*.pdf)|*.pdf";
const char* const SOpenDefaultExt = "*.pdf";
const char* const SSaveDefaultExt = ".pdf";

const char* const SConfirmationTitle = "Confirmation";
const char* const SConfirmClearList = "Confirmez-vous la remise à zéro de la liste ?";
const char* const SConfirmDeleteFile = "Voulez-vous retirer le fichier : %s de la liste ?";
const char* const SConfirmQuit = "Voulez-vous quitter Tessaly V1 ?";
const char* const SInformationTitle = "Information";
const char* const SErrorTitle = "Erreur";
const char* const SBusyCaption = "Traitement en cours merci de patienter ...";
const char* const SRunDone = "Traitement terminé !";
const char* const SRunError = "Erreur lors du traitement\r\nle message d'erreur est:\r\n%s";
const char* const SRunProgress = "%s %d/%d";
const char* const SFirstInputProtected = "le fichier est protégé par un mot de passe";
const char* const SFirstInputWithoutPages = "le fichier ne contient aucune page lisible";
const char* const SConfirmReplaceFile = "Le fichier %s existe déjà.\r\nVoulez-vous le remplacer ?";
const char* const SConfirmReplaceInput =
    "Le fichier %s fait partie des pdf à fusionner.\r\nVoulez-vous le remplacer par le pdf fusionné ?";

// Tooltips of the six icon buttons, which have no caption of their own.
const char* const STipOpenFiles = "Choisir les pdf à fusionner";
const char* const STipClearList = "Vider la liste";
const char* const STipDeleteFile = "Retirer de la liste le fichier sélectionné (Suppr)";
const char* const STipMoveUp = "Monter le fichier sélectionné";
const char* const STipMoveDown = "Descendre le fichier sélectionné";
const char* const STipSaveAs = "Choisir le nom du pdf fusionné";

// A row dragged inside the list: the list's own identity, then the row, so that a drag from another list or
// another process is not taken for one.
const char* const RowMimeType = "application/x-tessaly-row";

const char* const SFontName = "Verdana";
const int FontPixelSize = 11; // 8 points at 96 pixels per inch
const int ItemHeight = 13;

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}
QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// Without the leading and trailing characters of code 32 or below.
QString TrimControls(const QString& text) {
    // Example: " \t a.pdf\r\n" gives "a.pdf", and a text of only spaces gives an empty string,
    // which AlUpdate reads as no destination.
    qsizetype first = 0, last = text.size();
    while (first < last && text[first].unicode() <= 32)
        ++first;
    while (last > first && text[last - 1].unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}

// A list entry's height is fixed, whatever the font.
class TFixedHeightDelegate : public QStyledItemDelegate {
public:
    TFixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), FHeight(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), FHeight);
    }

private:
    int FHeight;
};

// Never returns; ItemsMove and ActDeleteFile call it for a row outside the list, including −1 for
// no selection.
[[noreturn]] void ListIndexError(int index) {
    throw EListError(FormatMessage(SListIndexError, index));
}

// Process id and widget address, so the text differs for every list and process. RowMimeData
// appends the row, giving for example "4321:<address>:3", and DraggedRow accepts only its own
// prefix.
QByteArray ListIdentity(const QWidget* list) {
    return QByteArray::number(QCoreApplication::applicationPid()) + ':' +
           QByteArray::number(reinterpret_cast<quintptr>(list));
}

} // namespace

bool InitializeApplication() {
    // The name, not the display name: Qt adds a display name to every window title ("Confirmation —
    // Tessaly V1"), and the boxes' titles are to read exactly as they are given.
    QApplication::setApplicationName(Text(SApplicationTitle));
    // Qt's own French strings for its standard dialogs and widgets. The translator is parented to
    // the application; when loading fails the unique_ptr deletes it and nothing is installed,
    // otherwise release() leaves it to that parent.
    auto translator = std::make_unique<QTranslator>(qApp);
    if (!translator->load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.release());
    return true;
}

TFileList::TFileList(QWidget* parent) : QListWidget(parent) {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
}

QMimeData* TFileList::RowMimeData(int Row) const {
    // Returned unowned; startDrag hands it to QDrag, which takes ownership.
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(RowMimeType), ListIdentity(this) + ':' + QByteArray::number(Row));
    return data;
}

// Keeps only local paths that name an existing regular file with a pdf suffix in any case, as
// absolute paths: "Report.PDF" is kept, while a folder, a text file or a remote URL is dropped.
QStringList TFileList::PdfFiles(const QList<QUrl>& Urls) {
    QStringList files;
    for (const QUrl& url : Urls) {
        const QFileInfo file(url.toLocalFile());
        if (url.isLocalFile() && file.isFile() &&
            file.suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0)
            files << file.absoluteFilePath();
    }
    return files;
}

int TFileList::DraggedRow(const QMimeData* data) const {
    const QByteArray value = data->data(QString::fromLatin1(RowMimeType));
    const QByteArray identity = ListIdentity(this) + ':';
    if (!value.startsWith(identity))
        return -1;
    bool ok = false;
    const int row = value.mid(identity.size()).toInt(&ok);
    // The row is checked against the current count as well, so a malformed payload or one naming a
    // row past the end gives −1.
    return ok && row >= 0 && row < count() ? row : -1;
}

bool TFileList::Accepts(const QMimeData* data) const {
    // Used by the enter and move events, so the cursor shows a refused drop over the list.
    return DraggedRow(data) >= 0 || !PdfFiles(data->urls()).isEmpty();
}

// Replaces Qt's item drag so the payload carries the row format that DraggedRow reads; only a move
// is offered, and the list itself reorders nothing, since dropEvent leaves that to OnMoveRow.
void TFileList::startDrag(Qt::DropActions) {
    const int row = currentRow();
    if (row < 0)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(RowMimeData(row));
    drag->exec(Qt::MoveAction);
}

void TFileList::dragEnterEvent(QDragEnterEvent* event) {
    if (Accepts(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFileList::dragMoveEvent(QDragMoveEvent* event) {
    if (Accepts(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFileList::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    // Example: with four entries, dropping row 0 onto row 2 calls OnMoveRow(0, 2), and dropping it
    // below the last entry calls OnMoveRow(0, 3). The base dropEvent is never called.
    if (const int from = DraggedRow(data); from >= 0) {
        // Onto an entry: it takes that entry's place; below the last one: it becomes the last.
        const int target = indexAt(event->position().toPoint()).row();
        if (OnMoveRow)
            OnMoveRow(from, target < 0 ? count() - 1 : target);
        event->acceptProposedAction();
        return;
    }
    const QStringList files = PdfFiles(data->urls());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    if (OnDropFiles)
        OnDropFiles(files);
    event->acceptProposedAction();
}

void TFileList::keyPressEvent(QKeyEvent* event) {
    // Only a bare Delete goes to the hook, and only when one is set; Shift+Delete and other keys
    // reach the list.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier && OnDeleteKey) {
        OnDeleteKey();
        return;
    }
    QListWidget::keyPressEvent(event);
}

// Connected to aboutToBlock, Update runs each time the event loop runs out of work, so the enabled
// states follow every change without explicit calls.
TActionList::TActionList(QObject* owner) : QObject(owner) {
    // The event loop is about to wait: the application has become idle.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TActionList::Update);
}

QAction* TActionList::Add(const char* name, int imageIndex, const QString& caption) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    // Images must be set before Add is called, as CreateActions does; an index of −1 leaves the
    // action without an icon.
    if (Images && imageIndex >= 0)
        action->setIcon(Images->Icon(imageIndex));
    return action;
}

void TActionList::Update() {
    if (OnUpdate)
        OnUpdate();
}

TMain::TMain(TDesktop& desktop, QWidget* parent) : QWidget(parent), FDesktop(desktop) {
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(Text(SCaption));
    setWindowIcon(Img.Icon(TImageList::imgDocument));
    QFont font(Text(SFontName));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(FontPixelSize);
    setFont(font);
    resize(DesignClientWidth, DesignClientHeight);
    setMinimumSize(MinimumClientWidth, MinimumClientHeight);

    // Actions come first because the buttons made by CreateControls bind to them, and AlUpdate at
    // the end needs both the actions and the list to set the first enabled states.
    CreateActions();
    CreateControls();
    CreateDocument();

    OD.Filter = Text(SPdfFilter);
    OD.DefaultExt = Text(SOpenDefaultExt);
    OD.Options = {ofHideReadOnly, ofAllowMultiSelect, ofEnableSizing};
    SD.Filter = Text(SPdfFilter);
    SD.DefaultExt = Text(SSaveDefaultExt);
    SD.Options = {ofHideReadOnly, ofEnableSizing};

    // Centred on the screen by the window's outer design size, but never above or left of it, so that a
    // small screen still shows the title bar.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(std::max(area.left(), area.left() + (area.width() - DesignWidth) / 2),
             std::max(area.top(), area.top() + (area.height() - DesignHeight) / 2));
    }
    lstfiles->setFocus();
    AlUpdate();
}

// The engine opens a saved file through the window's desktop; the hook it had before comes back with the
// window's end.
TMain::~TMain() {
    SetOpenFileHook(std::move(FPreviousOpenFileHook));
}

// Adds the control as the window's child and records its design rectangle and anchors; resizeEvent
// always starts from this rectangle rather than the current geometry, so offsets never add up
// across resizes.
template <class T> T* TMain::Place(const char* name, QRect design, unsigned anchors) {
    auto* control = new T(this);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(design);
    FAnchored.push_back({control, design, anchors});
    return control;
}

// A label grows to its text, which the installed face may draw wider than the design font did.
void TMain::FitLabel(QLabel* label) {
    for (TAnchored& a : FAnchored)
        if (a.Control == label) {
            // Only widens; the stored design width is updated too, so resizeEvent keeps the new
            // width. It must run after setText, since the hint depends on the text.
            a.Design.setWidth(std::max(a.Design.width(), label->sizeHint().width()));
            label->setGeometry(a.Design);
        }
}

void TMain::CreateControls() {
    Label1 = Place<QLabel>("Label1", {16, 16, 169, 13}, akLeft | akTop);
    Label1->setText(Text(SFilesLabel));
    FitLabel(Label1);
    btnAddFiles = Place<QToolButton>("btnAddFiles", {192, 8, 23, 22}, akLeft | akTop);
    btnAddFiles->setDefaultAction(ActOpenFiles);
    btnClearListe = Place<QToolButton>("btnClearListe", {216, 8, 23, 22}, akLeft | akTop);
    btnClearListe->setDefaultAction(ActListeClear);
    BtnDeleteFile = Place<QToolButton>("BtnDeleteFile", {248, 8, 23, 22}, akLeft | akTop);
    BtnDeleteFile->setDefaultAction(ActDeleteFile);
    BtnMoveUp = Place<QToolButton>("BtnMoveUp", {272, 8, 23, 22}, akLeft | akTop);
    BtnMoveUp->setDefaultAction(ActListHaut);
    BtnMoveDown = Place<QToolButton>("BtnMoveDown", {296, 8, 23, 22}, akLeft | akTop);
    BtnMoveDown->setDefaultAction(ActListBas);

    lstfiles = Place<TFileList>("lstfiles", {16, 32, 625, 345}, akLeft | akTop | akRight | akBottom);
    lstfiles->setSelectionMode(QAbstractItemView::SingleSelection);
    // Goes through the action so the key gets the same checks, confirmation and error box as the
    // button.
    lstfiles->OnDeleteKey = [this] { ActDeleteFile->trigger(); };
    lstfiles->OnMoveRow = [this](int from, int to) {
        // Not routed through Execute, so this check alone keeps a move out of a run.
        if (FRunning)
            return;
        ItemsMove(from, to);
        SetItemIndex(to);
    };
    // Dropped files join the list; the open dialog still replaces it.
    lstfiles->OnDropFiles = [this](const QStringList& files) {
        if (!FRunning)
            lstfiles->addItems(files);
    };
    lstfiles->setUniformItemSizes(true);
    // The delegate is parented to the list, which deletes it; its fixed height also makes the
    // uniform-size setting hold.
    lstfiles->setItemDelegate(new TFixedHeightDelegate(ItemHeight, lstfiles));

    Label2 = Place<QLabel>("Label2", {16, 384, 121, 13}, akLeft | akBottom);
    Label2->setText(Text(SDestLabel));
    EdFiledest = Place<QLineEdit>("EdFiledest", {16, 400, 601, 21}, akLeft | akRight | akBottom);
    EdFiledest->setReadOnly(true);
    Label2->setBuddy(EdFiledest);
    FitLabel(Label2);
    BtnSaveAs = Place<QToolButton>("BtnSaveAs", {624, 400, 23, 22}, akRight | akBottom);
    BtnSaveAs->setDefaultAction(ActSaveFile);

    ChkOpenFile = Place<QCheckBox>("ChkOpenFile", {16, 432, 249, 17}, akLeft | akBottom);
    ChkOpenFile->setText(Text(SOpenAfterMerge));
    ChkOpenFile->setChecked(true);

    GroupBox1 = Place<QGroupBox>("GroupBox1", {16, 456, 625, 121}, akLeft | akRight | akBottom);
    GroupBox1->setTitle(Text(SInstructionsTitle));
    Label3 = new QLabel(GroupBox1);
    Label3->setObjectName(QStringLiteral("Label3"));
    QStringList lines;
    for (const char* line : SInstructions)
        lines << Text(line);
    Label3->setText(lines.join(u'\n'));
    Label3->setTextFormat(Qt::PlainText);
    Label3->setWordWrap(true);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* fill = new QVBoxLayout(GroupBox1);
    fill->setContentsMargins(8, 2, 8, 2);
    fill->addWidget(Label3);

    BtnTraitement = Place<QPushButton>("BtnTraitement", {24, 592, 161, 25}, akLeft | akBottom);
    BindButton(BtnTraitement, ActTraitement, true);
    BtnClose = Place<QPushButton>("BtnClose", {544, 592, 91, 25}, akRight | akBottom);
    BtnClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    BindButton(BtnClose, ActClose, false);
}

void TMain::CreateActions() {
    Al = new TActionList(this);
    Al->setObjectName(QStringLiteral("Al"));
    Al->Images = &Img;
    Al->OnUpdate = [this] { AlUpdate(); };
    ActListeClear = Al->Add("ActListeClear", TImageList::imgClearList);
    ActDeleteFile = Al->Add("ActDeleteFile", TImageList::imgDeleteFile);
    ActListBas = Al->Add("ActListBas", TImageList::imgMoveDown);
    ActListHaut = Al->Add("ActListHaut", TImageList::imgMoveUp);
    ActOpenFiles = Al->Add("ActOpenFiles", TImageList::imgOpenFiles);
    ActSaveFile = Al->Add("ActSaveFile", TImageList::imgSaveAs);
    ActClose = Al->Add("ActClose", -1, Text(SCloseCaption));
    ActTraitement = Al->Add("ActTraitement", TImageList::imgRun, Text(SRunCaption));
    const std::pair<QAction*, const char*> tips[] = {
        {ActOpenFiles, STipOpenFiles}, {ActListeClear, STipClearList}, {ActDeleteFile, STipDeleteFile},
        {ActListHaut, STipMoveUp},     {ActListBas, STipMoveDown},     {ActSaveFile, STipSaveAs},
    };
    for (const auto& [action, tip] : tips)
        action->setToolTip(Text(tip));

    Execute(ActListeClear, &TMain::ActListeClearExecute);
    Execute(ActDeleteFile, &TMain::ActDeleteFileExecute);
    Execute(ActListBas, &TMain::ActListBasExecute);
    Execute(ActListHaut, &TMain::ActListHautExecute);
    Execute(ActOpenFiles, &TMain::ActOpenFilesExecute);
    Execute(ActSaveFile, &TMain::ActSaveFileExecute);
    Execute(ActClose, &TMain::ActCloseExecute);
    Execute(ActTraitement, &TMain::ActTraitementExecute);
}

// The document component with the settings stored with the window, which replace its own defaults.
void TMain::CreateDocument() {
    // The global hook is saved before it is replaced. The new hook captures this, so it may only
    // stay installed while the window lives; the destructor puts the saved one back.
    FPreviousOpenFileHook = TkpCustomPDFDocument::OpenFileHook;
    SetOpenFileHook([this](const std::string& fileName) { FDesktop.ShellOpen(Text(fileName)); });
    DocPdf = std::make_unique<TkpPDFDocument>();
    DocPdf->SetOpenAfterSave(false);
    DocPdf->SetMergeOptions({moIncludeFormFields, moIncludeOutlines});
    DocPdf->SetPDFVersion(pvPDF14);
    DocPdf->SetPageMode(pmNone);
    DocPdf->SetPageLayout(plNone);
    DocPdf->SetShowSetupDialog(false);
    DocPdf->Encryption().SetLevel(el40bit);
    DocPdf->SetEMailAfterSave(false);
    DocPdf->SetCustomRenderText(false);
}

void TMain::BindButton(QAbstractButton* button, QAction* action, bool showIcon) {
    // Copies text, icon (when asked) and enabled state from the action, now and on every change
    // signal the action emits.
    auto show = [button, action, showIcon] {
        button->setText(action->text());
        if (showIcon)
            button->setIcon(action->icon());
        button->setEnabled(action->isEnabled());
    };
    show();
    // The button is the connection's context, so the connection ends when the button is destroyed.
    connect(action, &QAction::changed, button, show);
    connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
}

// Runs a handler the way the action list does: update first, then execute if still enabled. An exception
// of a handler is shown in an error box and goes no further; the window stays usable.
void TMain::Execute(QAction* action, void (TMain::*handler)()) {
    connect(action, &QAction::triggered, this, [this, action, handler] {
        // Triggers that arrive during a run, through its processEvents calls, are dropped here.
        // Update recomputes the enabled states first, so an action left enabled from the last idle
        // moment but no longer valid, such as delete after the list was emptied, does not run.
        if (FRunning)
            return;
        Al->Update();
        if (!action->isEnabled())
            return;
        try {
            (this->*handler)();
        } catch (const std::exception& e) {
            FDesktop.MessageDlg(this, Text(SApplicationTitle), QString::fromUtf8(e.what()), mtError, mbOK);
        }
    });
}

bool TMain::Confirm(const QString& text) {
    return FDesktop.MessageDlg(this, Text(SConfirmationTitle), text, mtConfirmation, mbYesNo);
}

QStringList TMain::Items() const {
    QStringList items;
    for (int i = 0; i < lstfiles->count(); ++i)
        items << lstfiles->item(i)->text();
    return items;
}

int TMain::ItemIndex() const {
    const QList<QListWidgetItem*> selected = lstfiles->selectedItems();
    return selected.isEmpty() ? -1 : lstfiles->row(selected.constFirst());
}

void TMain::SetItemIndex(int index) {
    if (index < 0 || index >= lstfiles->count())
        lstfiles->clearSelection();
    else
        lstfiles->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

void TMain::ItemsMove(int from, int to) {
    // Equal rows return before the range check. Example: moving 0 to 2 in [a, b, c, d] takes a
    // out, leaving [b, c, d], and inserts it at 2, giving [b, c, a, d]. While taken out the item
    // is owned by the unique_ptr; insertItem takes it back.
    if (from == to)
        return;
    for (int index : {from, to})
        if (index < 0 || index >= lstfiles->count())
            ListIndexError(index);
    std::unique_ptr<QListWidgetItem> item(lstfiles->takeItem(from));
    lstfiles->insertItem(to, item.release());
}

void TMain::AlUpdate() {
    // Nothing may change the list or start anything while a run is on.
    for (QAction* action : {ActOpenFiles, ActSaveFile, ActClose})
        action->setEnabled(!FRunning);
    lstfiles->setEnabled(!FRunning);
    if (FRunning) {
        for (QAction* action : {ActListeClear, ActDeleteFile, ActListBas, ActListHaut, ActTraitement})
            action->setEnabled(false);
        return;
    }
    // Clear, delete, both moves and the run are enabled only with more than one entry; the run
    // also needs a destination that is not blank after TrimControls. Example: with one entry every
    // list action is off, and with two entries and a destination of spaces only the run stays off.
    ActListeClear->setEnabled(lstfiles->count() > 1);
    const bool listEnabled = ActListeClear->isEnabled();
    ActDeleteFile->setEnabled(listEnabled);
    ActListBas->setEnabled(listEnabled);
    ActListHaut->setEnabled(listEnabled);
    ActTraitement->setEnabled(listEnabled && !TrimControls(EdFiledest->text()).isEmpty());
}

void TMain::ActOpenFilesExecute() {
    // Cancelling keeps the list; accepting replaces it, unlike a drop, which appends.
    if (!FDesktop.ExecuteOpenDialog(this, OD))
        return;
    lstfiles->clear();
    lstfiles->addItems(OD.Files);
}

void TMain::ActSaveFileExecute() {
    if (!FDesktop.ExecuteSaveDialog(this, SD))
        return;
    // The name the save will write, which gets ".pdf" when it lacks it.
    const QString target = Text(OutputFileName(SD.FileName.toStdString()));
    // Replacement is asked about the name the save will write, while the field keeps the name as
    // chosen; answering No leaves the previous destination.
    if (QFileInfo::exists(target) &&
        !Confirm(Text(FormatMessage(SConfirmReplaceFile, target.toUtf8().constData()))))
        return;
    EdFiledest->setText(SD.FileName);
}

bool TMain::OutputMayReplaceInputs() {
    const QFileInfo output(Text(OutputFileName(EdFiledest->text().toStdString())));
    // canonicalFilePath is empty for a missing file, so the comparison runs only when the output
    // exists, and inputs that no longer exist are skipped. Links and ".." are resolved before
    // comparing.
    if (!output.exists())
        return true;
    for (const QString& item : Items()) {
        const QFileInfo input(item);
        if (input.exists() && input.canonicalFilePath() == output.canonicalFilePath())
            return Confirm(Text(FormatMessage(SConfirmReplaceInput, output.filePath().toUtf8().constData())));
    }
    return true;
}

void TMain::ActListeClearExecute() {
    if (!Confirm(Text(SConfirmClearList)))
        return;
    lstfiles->clear();
    EdFiledest->clear();
}

void TMain::ActDeleteFileExecute() {
    const int index = ItemIndex();
    if (index < 0)
        ListIndexError(index);
    if (!Confirm(Text(FormatMessage(SConfirmDeleteFile, lstfiles->item(index)->text().toUtf8().constData()))))
        return;
    // The selection is read again after the box closes and that row is removed; the unique_ptr
    // deletes the taken item at the end of the method.
    const int current = ItemIndex();
    if (current < 0 || current >= lstfiles->count())
        ListIndexError(current);
    std::unique_ptr<QListWidgetItem> item(lstfiles->takeItem(current));
}

void TMain::ActListHautExecute() {
    const int i = ItemIndex();
    // On the first row j equals i, so ItemsMove does nothing and the entry stays selected.
    const int j = std::max(i - 1, 0);
    ItemsMove(i, j);
    SetItemIndex(j);
    lstfiles->setFocus();
}

void TMain::ActListBasExecute() {
    const int i = ItemIndex();
    // Example: with three entries and row 2 selected, min(3, 2) keeps j at 2 and nothing moves.
    const int j = std::min(i + 1, lstfiles->count() - 1);
    ItemsMove(i, j);
    SetItemIndex(j);
    lstfiles->setFocus();
}

void TMain::ActCloseExecute() {
    close();
}

// The merge run. It holds the user-interface thread from start to end, but lets the window repaint after each
// input, with the progress in its caption; every action stays disabled until the run ends, and anything the
// window receives meanwhile (a click on GO!!!, a close request) is ignored.
void TMain::ActTraitementExecute() {
    if (!OutputMayReplaceInputs())
        return;
    const QString caption = windowTitle();
    bool busy = false;
    // Undoes the run state once: FRunning and the enabled states always, the caption and cursor
    // only when busy shows they were changed. Both the success path and the handler call it, and
    // busy reset to false keeps a second call from restoring the cursor twice.
    auto restore = [&] {
        FRunning = false;
        AlUpdate();
        if (!busy)
            return;
        busy = false;
        setWindowTitle(caption);
        QApplication::restoreOverrideCursor();
    };
    try {
        FRunning = true;
        AlUpdate();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        busy = true;
        setWindowTitle(Text(SBusyCaption));
        // Lets the busy caption, cursor and disabled controls paint before the merge holds the
        // thread.
        QApplication::processEvents();
        MergeAndSave();
        restore();
        // Only a successful run empties the list and destination; after an error both remain for
        // another try.
        lstfiles->clear();
        EdFiledest->clear();
        FDesktop.Beep();
        FDesktop.MessageDlg(this, Text(SInformationTitle), Text(SRunDone), mtInformation, mbOK);
    } catch (const std::exception& e) {
        restore();
        FDesktop.MessageDlg(this, Text(SErrorTitle), Text(FormatMessage(SRunError, e.what())), mtError, mbOK);
    }
}

void TMain::MergeAndSave() {
    DocPdf->SetOpenAfterSave(ChkOpenFile->isChecked());
    const QStringList items = Items();
    const int total = static_cast<int>(items.size());
    std::vector<TkpMergeInput> inputs(static_cast<size_t>(total));
    int current = 0; // the input being read
    for (int i = 0; i < total; ++i) {
        inputs[static_cast<size_t>(i)].FileName = items[i].toStdString();
        inputs[static_cast<size_t>(i)].Merged = [this, &current, i, total](TkpCustomPDFDocument& merged,
                                                                           int32_t) {
            // A first file that gave no page (one that needs a user password opens so) would leave a result
            // without it, which the user would take for the whole.
            if (i == 0 && merged.PageCount() == 0)
                throw Exception(merged.IsEncrypted() ? SFirstInputProtected : SFirstInputWithoutPages);
            // After input i is merged, current points at the next one. Example: with three inputs
            // failing while reading the second, only the first callback ran, so current is 1 and
            // items[1] is named; a failure after the last callback gives 3, which min(current,
            // total − 1) turns into 2.
            current = i + 1;
            setWindowTitle(Text(FormatMessage(SRunProgress, SBusyCaption, i + 1, total)));
            QApplication::processEvents();
        };
    }
    try {
        DocPdf->MergeInputs(inputs);
    } catch (const std::exception& e) {
        throw Exception(MessageAboutFile(items[std::min(current, total - 1)].toStdString(), e.what()));
    }
    // Errors from saving are not wrapped with a file name; ActTraitementExecute shows them as they
    // are.
    DocPdf->SaveToFile(EdFiledest->text().toStdString(), naUnchanged);
}

void TMain::FormCloseQuery(bool& CanClose) {
    CanClose = Confirm(Text(SConfirmQuit));
}

void TMain::closeEvent(QCloseEvent* event) {
    // During a run a close request is refused without asking; otherwise the user confirms through
    // FormCloseQuery.
    bool canClose = !FRunning;
    if (canClose)
        FormCloseQuery(canClose);
    event->setAccepted(canClose);
}

void TMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Each control is placed from its design rectangle plus the window's growth, and max(0) keeps
    // a size from going negative below the design size. Example: 100 pixels wider, the list (left
    // and right) grows from 625 to 725 wide, BtnSaveAs (right only) moves from left 624 to 724,
    // and left-only controls stay put.
    const int dw = width() - DesignClientWidth;
    const int dh = height() - DesignClientHeight;
    for (const TAnchored& a : FAnchored) {
        QRect r = a.Design;
        if (a.Anchors & akRight) {
            if (a.Anchors & akLeft)
                r.setWidth(std::max(0, r.width() + dw));
            else
                r.moveLeft(r.left() + dw);
        }
        if (a.Anchors & akBottom) {
            if (a.Anchors & akTop)
                r.setHeight(std::max(0, r.height() + dh));
            else
                r.moveTop(r.top() + dh);
        }
        a.Control->setGeometry(r);
    }
}
