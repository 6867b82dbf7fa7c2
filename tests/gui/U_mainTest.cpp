// The main window driven for real: layout, anchors, actions and their update hook, every handler and the
// close query, with a scripted desktop in place of message boxes and dialogs.
#include "U_main.h"
#include "E2EHelpers.h"
#include "FakeDesktop.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <memory>

namespace {

// Builds a QString from a UTF-8 literal, used for every French caption and message compared below.
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Lets the event loop run until it waits for events: the application becomes idle.
void Idle() {
    // Idle processes what is already pending and then returns when a 1 ms timer quits the loop;
    // tests use it to let the window's idle-time update hook run on its own, where Fill calls
    // AlUpdate directly.
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
}

// Each test gets a scripted TFakeDesktop and a shown TMain built on it; Desktop is declared first,
// so the window is destroyed before the desktop it was given.
class MainWindow : public testing::Test {
protected:
    void SetUp() override {
        Main = std::make_unique<TMain>(Desktop);
        Main->show();
    }
    void TearDown() override {
        // Every scripted answer must be used: a leftover means a prompt the test counted on never
        // appeared.
        EXPECT_TRUE(Desktop.Answers.empty()) << "a scripted answer was not asked for";
    }
    // Fill replaces the list entries and the output name, then calls AlUpdate so the actions are
    // enabled to match without waiting for idle.
    void Fill(const QStringList& entries, const QString& name = QString()) {
        Main->lstfiles->clear();
        Main->lstfiles->addItems(entries);
        Main->EdFiledest->setText(name);
        Main->AlUpdate();
    }
    const TShownMessage& LastMessage() {
        // A static empty message is returned when nothing was shown, so callers can keep reading
        // its fields after the failure is recorded.
        static const TShownMessage none{};
        if (Desktop.Messages.empty()) {
            ADD_FAILURE() << "no message shown";
            return none;
        }
        return Desktop.Messages.back();
    }

    TFakeDesktop Desktop;
    std::unique_ptr<TMain> Main;
};

// Three entries used by most tests; the files need not exist, because only list handling touches
// them.
const QStringList ABC{QStringLiteral("/data/a.pdf"), QStringLiteral("/data/b.pdf"),
                      QStringLiteral("/data/c.pdf")};

// ---------------------------------------------------------------------------------------------------------
// Layout

TEST_F(MainWindow, HasItsCaptionClientSizeFontAndFocus) {
    EXPECT_EQ(Main->objectName(), QStringLiteral("Main"));
    EXPECT_EQ(Main->windowTitle(), QStringLiteral("Vovevude Vuvudo RUV par Ordwin"));
    // 666 x 629 is the design client size that TMain::DesignClientWidth/Height name in the
    // screenshot mode.
    EXPECT_EQ(Main->size(), QSize(666, 629));
    EXPECT_EQ(Main->font().family(), QStringLiteral("Verdana"));
    EXPECT_EQ(Main->font().pixelSize(), 11);
    EXPECT_EQ(Main->lstfiles->font(), Main->font());
    EXPECT_EQ(Main->focusWidget(), Main->lstfiles);
}

TEST_F(MainWindow, IsCentredOnTheScreenByItsDesignSize) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    TMain fresh(Desktop);
    // Expected position centres the design's outer size, 674 x 663, on the primary screen, and
    // std::max keeps the top-left corner on screen when the screen is smaller; for a
    // 1920-pixel-wide screen at x 0 that is (1920 - 674) / 2 = 623.
    EXPECT_EQ(fresh.pos().x(), std::max(screen.left(), screen.left() + (screen.width() - 674) / 2));
    EXPECT_EQ(fresh.pos().y(), std::max(screen.top(), screen.top() + (screen.height() - 663) / 2));
}

struct TControlCase {
    const char* Name;
    QRect Design;
    QRect Enlarged; // after the client area grew by 100 x 50
};

// Worked anchoring rules after a 100 x 50 growth: controls above the list stay put, the list grows
// to 725 x 395, controls below it move down 50, BtnSaveAs and BtnClose also move right 100, and
// EdFiledest and GroupBox1 widen by 100 without getting taller.
const TControlCase ControlCases[] = {
    {"Label1", {16, 16, 169, 13}, {16, 16, 169, 13}},
    {"btnAddFiles", {192, 8, 23, 22}, {192, 8, 23, 22}},
    {"btnClearListe", {216, 8, 23, 22}, {216, 8, 23, 22}},
    {"BtnDeleteFile", {248, 8, 23, 22}, {248, 8, 23, 22}},
    {"BtnMoveUp", {272, 8, 23, 22}, {272, 8, 23, 22}},
    {"BtnMoveDown", {296, 8, 23, 22}, {296, 8, 23, 22}},
    {"lstfiles", {16, 32, 625, 345}, {16, 32, 725, 395}},
    {"Label2", {16, 384, 121, 13}, {16, 434, 121, 13}},
    {"EdFiledest", {16, 400, 601, 21}, {16, 450, 701, 21}},
    {"BtnSaveAs", {624, 400, 23, 22}, {724, 450, 23, 22}},
    {"ChkOpenFile", {16, 432, 249, 17}, {16, 482, 249, 17}},
    {"GroupBox1", {16, 456, 625, 121}, {16, 506, 725, 121}},
    {"BtnTraitement", {24, 592, 161, 25}, {24, 642, 161, 25}},
    {"BtnClose", {544, 592, 91, 25}, {644, 642, 91, 25}},
};

// A label may be wider than designed when the installed face draws its text wider; it never clips it.
void ExpectPlaced(QWidget* control, QRect expected) {
    SCOPED_TRACE(control->objectName().toStdString());
    // For labels only position and height are exact; the width must reach both the design width
    // and the text's size hint.
    if (auto* label = qobject_cast<QLabel*>(control)) {
        EXPECT_EQ(control->pos(), expected.topLeft());
        EXPECT_EQ(control->height(), expected.height());
        EXPECT_GE(control->width(), expected.width());
        EXPECT_GE(control->width(), label->sizeHint().width());
    } else {
        EXPECT_EQ(control->geometry(), expected);
    }
}

// Checks the design geometry, then after resizing to 766 x 679 (666 + 100, 629 + 50), then again
// after shrinking back, so the anchors survive a round trip.
TEST_F(MainWindow, PlacesEveryControlAndKeepsItsAnchoredDistancesOnResize) {
    for (const TControlCase& c : ControlCases) {
        auto* control = Main->findChild<QWidget*>(QString::fromLatin1(c.Name));
        ASSERT_NE(control, nullptr) << c.Name;
        // Every control is a direct child of the window, which is what makes its geometry
        // comparable with the design rectangles.
        EXPECT_EQ(control->parentWidget(), Main.get()) << c.Name;
        ExpectPlaced(control, c.Design);
    }
    Main->resize(766, 679);
    for (const TControlCase& c : ControlCases)
        ExpectPlaced(Main->findChild<QWidget*>(QString::fromLatin1(c.Name)), c.Enlarged);
    Main->resize(666, 629);
    for (const TControlCase& c : ControlCases)
        ExpectPlaced(Main->findChild<QWidget*>(QString::fromLatin1(c.Name)), c.Design);
}

// Label3 sits in GroupBox1, wraps its words and stays inside the box's contents; widening the
// window by 100 must widen the label by the same 100.
TEST_F(MainWindow, InstructionsFillTheGroupBox) {
    EXPECT_EQ(Main->Label3->parentWidget(), Main->GroupBox1);
    EXPECT_TRUE(Main->Label3->wordWrap());
    EXPECT_TRUE(Main->GroupBox1->contentsRect().contains(Main->Label3->geometry()));
    const int width = Main->Label3->width();
    Main->resize(766, 629);
    // The label's width is read only after the pending events have been processed.
    QApplication::processEvents();
    EXPECT_EQ(Main->Label3->width(), width + 100);
}

TEST_F(MainWindow, ShowsItsFrenchTexts) {
    EXPECT_EQ(Main->Label1->text(), U("Les pdf à fusionner"));
    EXPECT_EQ(Main->Label2->text(), U("&Dossier ou vont tes pdf"));
    EXPECT_EQ(Main->ChkOpenFile->text(), U("&Voir le pdf fusionné"));
    EXPECT_EQ(Main->GroupBox1->title(), U("Mode d'emploi"));
    EXPECT_EQ(Main->BtnTraitement->text(), U("GO!!!"));
    EXPECT_EQ(Main->BtnClose->text(), U("&Quitter"));
    // The instructions have seven lines: the first six are checked word for word, the last only
    // for being non-empty.
    const QStringList lines = Main->Label3->text().split(u'\n');
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines.mid(0, 6),
              QStringList({U("1°) Choisi tes fichiers à fusionner"),
                           U("2°) Donne un nom  au pdf que tu vas fusionner"), U("3°) Lance la fusion"),
                           U("4°) Patiente pendant que ça fusionne"), U(""),
                           U("Tu peux choisir l'ordre de tes pdf en utilisant les fleches.")}));
    EXPECT_FALSE(lines[6].isEmpty());
}

TEST_F(MainWindow, StartsWithAnEmptyListAReadOnlyNameAndTheViewerBoxChecked) {
    EXPECT_EQ(Main->lstfiles->count(), 0);
    EXPECT_EQ(Main->lstfiles->selectionMode(), QAbstractItemView::SingleSelection);
    Fill(ABC);
    // The row height is checked after filling, because an empty list has no item rectangle to
    // measure.
    EXPECT_EQ(Main->lstfiles->visualItemRect(Main->lstfiles->item(1)).height(), 13);
    EXPECT_TRUE(Main->EdFiledest->isReadOnly());
    EXPECT_TRUE(Main->EdFiledest->text().isEmpty());
    EXPECT_TRUE(Main->ChkOpenFile->isChecked());
}

// The document must carry the settings checked here, and none of its event handlers may be set.
TEST_F(MainWindow, DocumentTakesTheSettingsStoredWithTheWindow) {
    ASSERT_NE(Main->DocPdf, nullptr);
    const TkpPDFDocument& doc = *Main->DocPdf;
    EXPECT_FALSE(doc.OpenAfterSave());
    EXPECT_EQ(doc.MergeOptions(), TkpMergeOptions({moIncludeFormFields, moIncludeOutlines}));
    EXPECT_EQ(doc.PDFVersion(), pvPDF14);
    EXPECT_EQ(doc.PageMode(), pmNone);
    EXPECT_EQ(doc.PageLayout(), plNone);
    EXPECT_FALSE(doc.ShowSetupDialog()); // the component's own default is True
    EXPECT_EQ(doc.Encryption().Level(), el40bit);
    EXPECT_FALSE(doc.EMailAfterSave());
    EXPECT_FALSE(doc.CustomRenderText());
    EXPECT_FALSE(doc.IsLoaded());
    EXPECT_FALSE(doc.OnStatusMessage || doc.OnOperationProgress || doc.OnIOProgress || doc.OnWarning ||
                 doc.OnPassword || doc.OnRenameField);
}

TEST_F(MainWindow, SavedFilesAreOpenedThroughTheWindowsDesktop) {
    // The hook is static, so it is shared by every window: each TMain installs one that opens
    // files through its own desktop.
    ASSERT_TRUE(TkpCustomPDFDocument::OpenFileHook);
    // A non-ASCII path must reach the desktop unchanged.
    TkpCustomPDFDocument::OpenFileHook("/tmp/é.pdf");
    EXPECT_EQ(Desktop.Opened, QStringList{U("/tmp/é.pdf")});
    {
        TFakeDesktop other;
        // While the second window lives, the hook routes to its desktop; destroying it gives the
        // hook back to the first window.
        TMain second(other);
        TkpCustomPDFDocument::OpenFileHook("/tmp/2.pdf");
        EXPECT_EQ(other.Opened, QStringList{U("/tmp/2.pdf")});
    }
    TkpCustomPDFDocument::OpenFileHook("/tmp/3.pdf"); // the first window's hook is back
    // The first desktop recorded two paths: the accented one and "/tmp/3.pdf", but not the second
    // window's.
    EXPECT_EQ(Desktop.Opened.size(), 2);
    Main.reset();
    // Once the last window is gone, the hook is empty.
    EXPECT_FALSE(TkpCustomPDFDocument::OpenFileHook);
}

// ---------------------------------------------------------------------------------------------------------
// Actions and their buttons

struct TActionCase {
    const char* Name;
    // ImageIndex indexes Main->Img; Button names the control bound to the action.
    int ImageIndex; // -1: no icon
    const char* Caption;
    const char* Button;
};

// Only ActClose has no icon, and only ActClose and ActTraitement carry captions.
const TActionCase ActionCases[] = {
    {"ActListeClear", 4, "", "btnClearListe"}, {"ActDeleteFile", 2, "", "BtnDeleteFile"},
    {"ActListBas", 14, "", "BtnMoveDown"},     {"ActListHaut", 12, "", "BtnMoveUp"},
    {"ActOpenFiles", 6, "", "btnAddFiles"},    {"ActSaveFile", 10, "", "BtnSaveAs"},
    {"ActClose", -1, "&Quitter", "BtnClose"},  {"ActTraitement", 8, "GO!!!", "BtnTraitement"},
};

TEST_F(MainWindow, ActionsShowTheirImagesAndCaptionsOnTheirButtons) {
    EXPECT_EQ(Main->Al->Images, &Main->Img);
    for (const TActionCase& c : ActionCases) {
        auto* action = Main->Al->findChild<QAction*>(QString::fromLatin1(c.Name));
        ASSERT_NE(action, nullptr) << c.Name;
        EXPECT_EQ(action->text(), U(c.Caption)) << c.Name;
        if (c.ImageIndex < 0) {
            EXPECT_TRUE(action->icon().isNull()) << c.Name;
        } else {
            EXPECT_FALSE(action->icon().isNull()) << c.Name;
            // Comparing cacheKey checks that the action holds the image list's own icon, not just
            // a picture that looks the same.
            EXPECT_EQ(action->icon().cacheKey(), Main->Img.Icon(c.ImageIndex).cacheKey()) << c.Name;
        }
        auto* button = Main->findChild<QAbstractButton*>(QString::fromLatin1(c.Button));
        ASSERT_NE(button, nullptr) << c.Button;
        // Tool buttons must have the action as their default action; the other buttons must copy
        // its text instead.
        if (auto* tool = qobject_cast<QToolButton*>(button))
            EXPECT_EQ(tool->defaultAction(), action) << c.Button;
        else
            EXPECT_EQ(button->text(), action->text()) << c.Button;
    }
    EXPECT_EQ(Main->BtnTraitement->icon().cacheKey(), Main->ActTraitement->icon().cacheKey());
    // BtnClose shows an icon of its own even though ActClose has none.
    EXPECT_FALSE(Main->BtnClose->icon().isNull());
}

TEST_F(MainWindow, ButtonsRunTheirActions) {
    // Each scripted result is used by one dialog; nullopt plays a cancelled dialog.
    Desktop.OpenResults.push_back(std::nullopt);
    Main->btnAddFiles->click();
    EXPECT_EQ(Desktop.OpenDialogs.size(), 1u);
    Desktop.SaveResults.push_back(std::nullopt);
    Main->BtnSaveAs->click();
    EXPECT_EQ(Desktop.SaveDialogs.size(), 1u);
    // The "no" answer keeps the window open and uses up the answer the teardown checks for.
    Desktop.Answers = {false};
    Main->BtnClose->click();
    EXPECT_EQ(LastMessage().Text, U("Voulez-vous quitter Tessaly V1 ?"));
}

TEST_F(MainWindow, ImageListHoldsEveryIndexTheActionsUse) {
    // The actions use the even indices 0 to 14, so the list needs at least 15 images; indices
    // outside the list, -1 or Count, give a null icon.
    EXPECT_GE(Main->Img.Count(), 15);
    for (int index : {0, 2, 4, 6, 8, 10, 12, 14})
        EXPECT_FALSE(Main->Img.Icon(index).pixmap(16, 16).isNull()) << index;
    EXPECT_TRUE(Main->Img.Icon(-1).isNull());
    EXPECT_TRUE(Main->Img.Icon(Main->Img.Count()).isNull());
}

struct TUpdateCase {
    int Entries;
    const char* Name;
    bool ListActions; // clear, delete, up, down
    bool Run;
};

// Worked rules from these cases: the clear, delete and move actions need at least two entries, and
// running also needs a name with a visible character, so " \t\x01\r\n " counts as no name while "
// x  " counts as one.
const TUpdateCase UpdateCases[] = {
    {0, "", false, false},
    {1, "/tmp/out.pdf", false, false},
    {2, "", true, false},
    {2, " \t\x01\r\n ", true, false},
    {2, "/tmp/out.pdf", true, true},
    {3, "  x  ", true, true},
};

// Uses Idle instead of Fill, so the hook is shown to run by itself; open, save and close stay
// enabled in every case.
TEST_F(MainWindow, UpdateHookRunsWhenIdleAndEnablesByEntriesAndName) {
    for (const TUpdateCase& c : UpdateCases) {
        Main->lstfiles->clear();
        Main->lstfiles->addItems(ABC.mid(0, c.Entries));
        Main->EdFiledest->setText(U(c.Name));
        Idle();
        SCOPED_TRACE(testing::Message() << c.Entries << " entries, name '" << c.Name << "'");
        for (QAction* action :
             {Main->ActListeClear, Main->ActDeleteFile, Main->ActListHaut, Main->ActListBas})
            EXPECT_EQ(action->isEnabled(), c.ListActions) << action->objectName().toStdString();
        EXPECT_EQ(Main->ActTraitement->isEnabled(), c.Run);
        EXPECT_EQ(Main->BtnTraitement->isEnabled(), c.Run);
        EXPECT_EQ(Main->btnClearListe->isEnabled(), c.ListActions);
        for (QAction* action : {Main->ActOpenFiles, Main->ActSaveFile, Main->ActClose})
            EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
    }
}

TEST_F(MainWindow, UpdateHookRunsBeforeAnActionExecutes) {
    Fill(ABC.mid(0, 2));
    Main->SetItemIndex(1);
    ASSERT_TRUE(Main->ActListHaut->isEnabled());
    // The list shrank to one entry and the application was not idle since: the action must not move it.
    std::unique_ptr<QListWidgetItem>(Main->lstfiles->takeItem(0));
    // The trigger must first run the update hook, which finds a single entry and disables the
    // action, so no move happens and no error message is shown.
    Main->ActListHaut->trigger();
    EXPECT_FALSE(Main->ActListHaut->isEnabled());
    EXPECT_EQ(Main->Items(), QStringList{QStringLiteral("/data/b.pdf")});
    EXPECT_TRUE(Desktop.Messages.empty());
}

// ---------------------------------------------------------------------------------------------------------
// Handlers

TEST_F(MainWindow, OpeningFilesReplacesTheListInTheDialogsOrder) {
    // The dialogs return these in turn: the first two replace the list whole, keeping the dialog's
    // order (z before y, not sorted), and the third, a cancel, leaves it as it was.
    Desktop.OpenResults = {ABC, QStringList{QStringLiteral("/data/z.pdf"), QStringLiteral("/data/y.pdf")},
                           std::nullopt};
    Main->ActOpenFiles->trigger();
    EXPECT_EQ(Main->Items(), ABC);
    Main->ActOpenFiles->trigger();
    EXPECT_EQ(Main->Items(), QStringList({QStringLiteral("/data/z.pdf"), QStringLiteral("/data/y.pdf")}));
    Main->ActOpenFiles->trigger(); // cancelled: the list stays
    EXPECT_EQ(Main->Items().size(), 2);

    // The options are checked on the first dialog the window opened.
    ASSERT_EQ(Desktop.OpenDialogs.size(), 3u);
    const TOpenDialog& od = Desktop.OpenDialogs[0];
    EXPECT_EQ(od.Filter, U("Fichier PDF (*.pdf)|*.pdf"));
    EXPECT_EQ(od.DefaultExt, U("*.pdf"));
    EXPECT_TRUE(od.Options.Contains(ofHideReadOnly));
    EXPECT_TRUE(od.Options.Contains(ofAllowMultiSelect));
    EXPECT_TRUE(od.Options.Contains(ofEnableSizing));
    EXPECT_FALSE(od.Options.Contains(ofOverwritePrompt));
}

TEST_F(MainWindow, SavingSetsTheOutputNameOnlyWhenConfirmed) {
    // The first save dialog sets the name; the second is cancelled and must not clear it.
    Desktop.SaveResults = {U("/tmp/sortie"), std::nullopt};
    Main->ActSaveFile->trigger();
    EXPECT_EQ(Main->EdFiledest->text(), U("/tmp/sortie"));
    Main->ActSaveFile->trigger();
    EXPECT_EQ(Main->EdFiledest->text(), U("/tmp/sortie"));

    ASSERT_EQ(Desktop.SaveDialogs.size(), 2u);
    const TSaveDialog& sd = Desktop.SaveDialogs[0];
    EXPECT_EQ(sd.Filter, U("Fichier PDF (*.pdf)|*.pdf"));
    EXPECT_EQ(sd.DefaultExt, U(".pdf"));
    EXPECT_FALSE(sd.Options.Contains(ofOverwritePrompt));
    // The second dialog opens with the current name as its file name.
    EXPECT_EQ(Desktop.SaveDialogs[1].FileName, U("/tmp/sortie"));
}

struct TMoveCase {
    bool Up;
    int Selected;
    QStringList Order;
    int NewSelected;
};

TEST_F(MainWindow, MovesTheSelectedEntryAndStopsAtBothEnds) {
    const QString a = ABC[0], b = ABC[1], c = ABC[2];
    // Worked example: up from 1 swaps a and b, giving b, a, c with the selection on 0; up from 0
    // or down from 2 changes nothing and shows no message.
    const TMoveCase cases[] = {
        {true, 1, {b, a, c}, 0},  {true, 2, {a, c, b}, 1},  {true, 0, {a, b, c}, 0},
        {false, 1, {a, c, b}, 2}, {false, 0, {b, a, c}, 1}, {false, 2, {a, b, c}, 2},
    };
    for (const TMoveCase& m : cases) {
        SCOPED_TRACE(testing::Message() << (m.Up ? "up from " : "down from ") << m.Selected);
        Fill(ABC);
        Main->SetItemIndex(m.Selected);
        // Focus is moved to the name field first, to show that a move gives focus back to the
        // list.
        Main->EdFiledest->setFocus();
        (m.Up ? Main->ActListHaut : Main->ActListBas)->trigger();
        EXPECT_EQ(Main->Items(), m.Order);
        EXPECT_EQ(Main->ItemIndex(), m.NewSelected);
        EXPECT_EQ(Main->focusWidget(), Main->lstfiles);
    }
    EXPECT_TRUE(Desktop.Messages.empty());
}

TEST_F(MainWindow, WithoutASelectionMoveAndDeleteShowTheListErrorAndChangeNothing) {
    // With three entries Fill leaves these actions enabled, but nothing is selected, so each must
    // report index -1 and leave the list unchanged.
    for (QAction* action : {Main->ActListHaut, Main->ActListBas, Main->ActDeleteFile}) {
        SCOPED_TRACE(action->objectName().toStdString());
        Fill(ABC);
        // Earlier messages are cleared so each action's single message is counted on its own.
        Desktop.Messages.clear();
        action->trigger();
        ASSERT_EQ(Desktop.Messages.size(), 1u);
        EXPECT_EQ(LastMessage().Title, U("Tessaly V1"));
        EXPECT_EQ(LastMessage().Text, U("List index out of bounds (-1)"));
        EXPECT_EQ(LastMessage().Type, mtError);
        EXPECT_EQ(LastMessage().Buttons, mbOK);
        EXPECT_EQ(Main->Items(), ABC);
    }
}

// The question names the selected path; "no" keeps the list, "yes" removes only b.
TEST_F(MainWindow, DeleteAsksAndRemovesTheSelectedEntryOnlyOnYes) {
    Fill(ABC);
    Main->SetItemIndex(1);
    Desktop.Answers = {false};
    Main->ActDeleteFile->trigger();
    EXPECT_EQ(Main->Items(), ABC);
    EXPECT_EQ(LastMessage().Title, U("Confirmation"));
    EXPECT_EQ(LastMessage().Text, U("Voulez-vous retirer le fichier : /data/b.pdf de la liste ?"));
    EXPECT_EQ(LastMessage().Type, mtConfirmation);
    EXPECT_EQ(LastMessage().Buttons, mbYesNo);

    Desktop.Answers = {true};
    Main->ActDeleteFile->trigger();
    EXPECT_EQ(Main->Items(), QStringList({ABC[0], ABC[2]}));
}

// The clear question must leave list and name alone on "no" and empty both on "yes".
TEST_F(MainWindow, ClearAsksAndEmptiesListAndNameOnlyOnYes) {
    Fill(ABC, QStringLiteral("/tmp/out.pdf"));
    Desktop.Answers = {false};
    Main->ActListeClear->trigger();
    EXPECT_EQ(Main->Items(), ABC);
    EXPECT_EQ(Main->EdFiledest->text(), QStringLiteral("/tmp/out.pdf"));
    EXPECT_EQ(LastMessage().Title, U("Confirmation"));
    EXPECT_EQ(LastMessage().Text, U("Confirmez-vous la remise à zéro de la liste ?"));
    EXPECT_EQ(LastMessage().Type, mtConfirmation);
    EXPECT_EQ(LastMessage().Buttons, mbYesNo);

    Desktop.Answers = {true};
    Main->ActListeClear->trigger();
    EXPECT_TRUE(Main->Items().isEmpty());
    EXPECT_TRUE(Main->EdFiledest->text().isEmpty());
}

TEST_F(MainWindow, ClosesOnlyWhenTheQuitPromptIsAnsweredYes) {
    for (bool viaAction : {true, false}) {
        SCOPED_TRACE(viaAction ? "quit action" : "title bar");
        // Shown again because the previous loop's "yes" hid the window.
        Main->show();
        Desktop.Answers = {false};
        // The void cast gives both branches one type, since close returns bool and trigger returns
        // nothing.
        viaAction ? Main->ActClose->trigger() : void(Main->close());
        EXPECT_TRUE(Main->isVisible());
        EXPECT_EQ(LastMessage().Title, U("Confirmation"));
        EXPECT_EQ(LastMessage().Text, U("Voulez-vous quitter Tessaly V1 ?"));
        EXPECT_EQ(LastMessage().Type, mtConfirmation);
        EXPECT_EQ(LastMessage().Buttons, mbYesNo);
        Desktop.Answers = {true};
        viaAction ? Main->ActClose->trigger() : void(Main->close());
        EXPECT_FALSE(Main->isVisible());
    }
}

// ---------------------------------------------------------------------------------------------------------
// The merge run

const std::string Corpus = TESSALY_CORPUS_DIR "/good/";
// Together the two corpus files give the three pages the run tests check for.
const QString TwoPages = QString::fromStdString(Corpus + "ex-double-page-size_in.pdf");
const QString OnePage = QString::fromStdString(Corpus + "ex-bookmarks_2.pdf");

struct TRunCase {
    bool OpenAfter;
    const char* Name;    // the output name as chosen
    const char* Written; // the file written: the engine adds ".pdf" when the name lacks it
};

// Run once with the viewer box checked and a ".pdf" name, and once unchecked with a bare name,
// which must be written with ".pdf" added.
TEST_F(MainWindow, RunMergesTheListSavesItAndEmptiesListAndName) {
    for (const TRunCase& c :
         {TRunCase{true, "fusionné.pdf", "fusionné.pdf"}, TRunCase{false, "merged", "merged.pdf"}}) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        const std::string output = dir.Path() + "/" + c.Written;
        Fill({TwoPages, OnePage}, QString::fromStdString(dir.Path() + "/" + c.Name));
        Main->ChkOpenFile->setChecked(c.OpenAfter);
        // Desktop is reset in place after Fill, so the counts checked below cover the run only.
        Desktop = TFakeDesktop();
        QString captionWhileSaving;
        Qt::CursorShape cursorWhileSaving = Qt::ArrowCursor;
        // Called when the saved file is opened; it captures the caption and override cursor at
        // that moment, which must still show the last progress step and the wait cursor.
        Desktop.OnShellOpen = [&](const QString&) {
            captionWhileSaving = Main->windowTitle();
            if (const QCursor* cursor = QApplication::overrideCursor())
                cursorWhileSaving = cursor->shape();
        };
        Main->ActTraitement->trigger();

        // After a successful run: the output exists, passes qpdf's check, has 3 pages, the list
        // and name are emptied, one beep and one information message follow, and caption and
        // cursor are restored.
        EXPECT_TRUE(FileExists(output));
        EXPECT_TRUE(QpdfCheckPasses(output));
        EXPECT_EQ(PdfPageCount(output), 3);
        EXPECT_TRUE(Main->Items().isEmpty());
        EXPECT_TRUE(Main->EdFiledest->text().isEmpty());
        EXPECT_EQ(Desktop.Beeps, 1);
        ASSERT_EQ(Desktop.Messages.size(), 1u);
        EXPECT_EQ(LastMessage().Title, U("Information"));
        EXPECT_EQ(LastMessage().Text, U("Traitement terminé !"));
        EXPECT_EQ(LastMessage().Type, mtInformation);
        EXPECT_EQ(LastMessage().Buttons, mbOK);
        EXPECT_EQ(Main->windowTitle(), U("Vovevude Vuvudo RUV par Ordwin"));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        if (c.OpenAfter) {
            EXPECT_EQ(Desktop.Opened, QStringList{QString::fromStdString(output)});
            EXPECT_EQ(captionWhileSaving, U("Traitement en cours merci de patienter ... 2/2"));
            EXPECT_EQ(cursorWhileSaving, Qt::WaitCursor);
        } else {
            EXPECT_TRUE(Desktop.Opened.isEmpty());
        }
    }
}

TEST_F(MainWindow, FailedRunShowsTheEnginesMessageAndKeepsListAndName) {
    TTempDir dir;
    const QString missing = QString::fromStdString(dir.Path() + "/absent.pdf");
    const QString output = QString::fromStdString(dir.Path() + "/merged.pdf");
    Fill({TwoPages, missing}, output);
    std::string engineMessage;
    // The engine's own message is obtained by merging the same inputs directly, so the window's
    // error can be expected as a fixed prefix plus exactly that text.
    try {
        TkpPDFDocument().MergeDocuments({TwoPages.toStdString(), missing.toStdString()});
    } catch (const std::exception& e) {
        engineMessage = e.what();
    }
    // The engine's message must name the missing file.
    ASSERT_NE(engineMessage.find(missing.toStdString()), std::string::npos) << engineMessage;

    Main->ActTraitement->trigger();
    ASSERT_EQ(Desktop.Messages.size(), 1u);
    EXPECT_EQ(LastMessage().Title, U("Erreur"));
    EXPECT_EQ(LastMessage().Text, U("Erreur lors du traitement\r\nle message d'erreur est:\r\n") +
                                      QString::fromStdString(engineMessage));
    EXPECT_EQ(LastMessage().Type, mtError);
    EXPECT_EQ(LastMessage().Buttons, mbOK);
    // On failure the list and name are kept, no output is written, there is no beep, and caption
    // and cursor are restored.
    EXPECT_EQ(Main->Items(), QStringList({TwoPages, missing}));
    EXPECT_EQ(Main->EdFiledest->text(), output);
    EXPECT_FALSE(FileExists(output.toStdString()));
    EXPECT_EQ(Desktop.Beeps, 0);
    EXPECT_EQ(Main->windowTitle(), U("Vovevude Vuvudo RUV par Ordwin"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindow, ClicksAndCloseRequestsPendingAtTheStartOfARunAreIgnored) {
    TTempDir dir;
    Fill({TwoPages, OnePage}, QString::fromStdString(dir.Path() + "/merged.pdf"));
    Main->ChkOpenFile->setChecked(false);
    // Delivered by the run's one pass over pending events.
    QMetaObject::invokeMethod(Main->ActTraitement, &QAction::trigger, Qt::QueuedConnection);
    // If the queued clear ran, its question would add a message; the test expects just the one
    // from the finished run.
    QMetaObject::invokeMethod(Main->ActListeClear, &QAction::trigger, Qt::QueuedConnection);
    // A queued close that got through would ask the quit question with no answer scripted; the
    // window must stay visible.
    QMetaObject::invokeMethod(Main.get(), &QWidget::close, Qt::QueuedConnection);
    Main->ActTraitement->trigger();
    // One beep shows that the queued second run did not run.
    EXPECT_EQ(Desktop.Beeps, 1);
    ASSERT_EQ(Desktop.Messages.size(), 1u);
    EXPECT_EQ(LastMessage().Text, U("Traitement terminé !"));
    EXPECT_TRUE(Main->isVisible());
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------------------------
// Help for users: tooltips, keys, dragging and dropping, size, translations

TEST_F(MainWindow, TheSixIconButtonsHaveFrenchTooltips) {
    // Each of the six tool buttons and its expected tooltip.
    const std::pair<const char*, const char*> tips[] = {
        {"btnAddFiles", "Choisir les pdf à fusionner"},
        {"btnClearListe", "Vider la liste"},
        {"BtnDeleteFile", "Retirer de la liste le fichier sélectionné (Suppr)"},
        {"BtnMoveUp", "Monter le fichier sélectionné"},
        {"BtnMoveDown", "Descendre le fichier sélectionné"},
        {"BtnSaveAs", "Choisir le nom du pdf fusionné"},
    };
    for (const auto& [name, tip] : tips) {
        auto* button = Main->findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->toolTip(), U(tip)) << name;
    }
}

void PressKey(QWidget* widget, Qt::Key key) {
    // PressKey sends only a key press, delivered at once to the widget.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

TEST_F(MainWindow, DeleteKeyRemovesTheSelectedEntryAfterTheSameQuestion) {
    Fill(ABC);
    Main->SetItemIndex(1);
    // The two answers are used in order: the first press is refused, the second accepted.
    Desktop.Answers = {false, true};
    PressKey(Main->lstfiles, Qt::Key_Delete);
    EXPECT_EQ(Main->Items(), ABC);
    PressKey(Main->lstfiles, Qt::Key_Delete);
    EXPECT_EQ(Main->Items(), QStringList({ABC[0], ABC[2]}));
    ASSERT_EQ(Desktop.Messages.size(), 2u);
    EXPECT_EQ(LastMessage().Text, U("Voulez-vous retirer le fichier : /data/b.pdf de la liste ?"));
    // With one entry left the action is disabled, and so is the key.
    Fill({ABC[0]});
    Main->SetItemIndex(0);
    PressKey(Main->lstfiles, Qt::Key_Delete);
    EXPECT_EQ(Main->Items(), QStringList({ABC[0]}));
}

// Drops Data on the list at the centre of entry Row (below the last entry when Row is -1).
void Drop(TFileList* list, QMimeData* data, int row) {
    list->doItemsLayout();
    // Row -1 aims 2 pixels above the viewport's bottom edge, below the last entry when the list is
    // short.
    const QPoint at = row >= 0 ? list->visualItemRect(list->item(row)).center()
                               : QPoint(10, list->viewport()->height() - 2);
    // An enter event precedes the drop at the same point, as in a real drag; the events do not
    // take the mime data, so Drop deletes it.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    delete data;
}

TEST_F(MainWindow, EntriesAreDraggedToAnotherPlace) {
    Fill(ABC);
    // Dropping row 0 on row 2 gives b, c, a with the selection following to 2; dropping it back on
    // row 0 restores a, b, c.
    Drop(Main->lstfiles, Main->lstfiles->RowMimeData(0), 2);
    EXPECT_EQ(Main->Items(), QStringList({ABC[1], ABC[2], ABC[0]}));
    EXPECT_EQ(Main->ItemIndex(), 2);
    Drop(Main->lstfiles, Main->lstfiles->RowMimeData(2), 0);
    EXPECT_EQ(Main->Items(), ABC);
    // A row dragged from another list is none of ours.
    TFileList other(nullptr);
    other.addItems(ABC);
    // Row data from another TFileList must leave the list unchanged.
    Drop(Main->lstfiles, other.RowMimeData(0), 2);
    EXPECT_EQ(Main->Items(), ABC);
}

TEST_F(MainWindow, DroppedPdfFilesAreAppended) {
    TTempDir dir;
    QList<QUrl> urls;
    for (const char* name : {"x.pdf", "notes.txt", "Y.PDF"}) {
        const std::string path = dir.Path() + "/" + name;
        // Empty files are enough, because the drop checks only the paths.
        std::fclose(std::fopen(path.c_str(), "w"));
        urls << QUrl::fromLocalFile(QString::fromStdString(path));
    }
    urls << QUrl(QStringLiteral("https://example.org/remote.pdf"));
    Fill({ABC[0]});
    auto* data = new QMimeData;
    data->setUrls(urls);
    // Only local files ending in ".pdf", whatever the case, are appended after the existing entry,
    // in the order dropped; the text file and the remote URL are skipped.
    Drop(Main->lstfiles, data, -1);
    EXPECT_EQ(Main->Items(), QStringList({ABC[0], QString::fromStdString(dir.Path() + "/x.pdf"),
                                          QString::fromStdString(dir.Path() + "/Y.PDF")}));
}

TEST_F(MainWindow, AtItsMinimumSizeNoControlCoversAnother) {
    // Asking for 1 x 1 must clamp to the minimum client size; at that size every control lies
    // inside the window, has a height and overlaps no other.
    Main->resize(1, 1);
    EXPECT_EQ(Main->size(), QSize(TMain::MinimumClientWidth, TMain::MinimumClientHeight));
    std::vector<QWidget*> controls;
    for (const TControlCase& c : ControlCases)
        controls.push_back(Main->findChild<QWidget*>(QString::fromLatin1(c.Name)));
    for (size_t i = 0; i < controls.size(); ++i) {
        SCOPED_TRACE(controls[i]->objectName().toStdString());
        EXPECT_TRUE(Main->rect().contains(controls[i]->geometry()));
        EXPECT_GT(controls[i]->height(), 0);
        for (size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << controls[j]->objectName().toStdString();
    }
    // The instructions must still be at least as wide as their minimum size hint.
    EXPECT_GE(Main->Label3->width(), Main->Label3->minimumSizeHint().width());
}

TEST(Application, QtsOwnTextsAreFrenchAndTheTitleIsTheApplicationsName) {
    // InitializeApplication must set the application's name and give Qt's own buttons French
    // texts; ampersands are removed so mnemonic placement does not matter.
    ASSERT_TRUE(InitializeApplication());
    EXPECT_EQ(QApplication::applicationName(), U("Tessaly V1"));
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Open);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove(u'&'), U("Annuler"));
    EXPECT_EQ(box.button(QDialogButtonBox::Open)->text().remove(u'&'), U("Ouvrir"));
}

// ---------------------------------------------------------------------------------------------------------
// Replacing files

TEST_F(MainWindow, ChoosingAnExistingFileAsksBeforeReplacingIt) {
    TTempDir dir;
    const QString existing = QString::fromStdString(dir.Path() + "/old.pdf");
    std::fclose(std::fopen(existing.toStdString().c_str(), "w"));
    const QString fresh = QString::fromStdString(dir.Path() + "/new.pdf");
    // The dialog returns these in turn; the answers, in order, refuse replacing old.pdf, accept
    // it, then accept replacing old.pdf once ".pdf" is added to "old".
    Desktop.SaveResults = {existing, existing, fresh, QString::fromStdString(dir.Path() + "/old")};
    Desktop.Answers = {false, true, true};
    Main->ActSaveFile->trigger();
    // Refusing the question leaves the name as it was, here empty.
    EXPECT_TRUE(Main->EdFiledest->text().isEmpty());
    ASSERT_EQ(Desktop.Messages.size(), 1u);
    EXPECT_EQ(LastMessage().Title, U("Confirmation"));
    EXPECT_EQ(LastMessage().Text,
              U("Le fichier ") + existing + U(" existe déjà.\r\nVoulez-vous le remplacer ?"));
    EXPECT_EQ(LastMessage().Type, mtConfirmation);
    Main->ActSaveFile->trigger();
    EXPECT_EQ(Main->EdFiledest->text(), existing);
    Main->ActSaveFile->trigger(); // a new file: no question
    EXPECT_EQ(Main->EdFiledest->text(), fresh);
    EXPECT_EQ(Desktop.Messages.size(), 2u);
    Main->ActSaveFile->trigger(); // the name the save writes exists once ".pdf" is added
    EXPECT_EQ(Main->EdFiledest->text(), QString::fromStdString(dir.Path() + "/old"));
    EXPECT_EQ(Desktop.Messages.size(), 3u);
}

TEST_F(MainWindow, GoAsksAgainWhenTheOutputIsOneOfTheInputs) {
    TTempDir dir;
    const std::string input = dir.Path() + "/a.pdf";
    // The input is copied so the test may overwrite it and compare bytes.
    ASSERT_EQ(RunCommand("cp " + Quote(TwoPages.toStdString()) + " " + Quote(input)).Status, 0);
    const std::string before = ReadWholeFile(input);
    // "dir/./a.pdf" differs as text from the input path but names the same file, and must still be
    // caught.
    Fill({QString::fromStdString(input), OnePage}, QString::fromStdString(dir.Path() + "/./a.pdf"));
    Main->ChkOpenFile->setChecked(false);
    Desktop.Answers = {false};
    Main->ActTraitement->trigger();
    ASSERT_EQ(Desktop.Messages.size(), 1u);
    EXPECT_EQ(LastMessage().Text,
              U("Le fichier ") + QString::fromStdString(dir.Path() + "/./a.pdf") +
                  U(" fait partie des pdf à fusionner.\r\nVoulez-vous le remplacer par le "
                    "pdf fusionné ?"));
    // After a "no" the input's bytes are unchanged and the list is kept; after a "yes" the merged
    // three pages replace it.
    EXPECT_EQ(ReadWholeFile(input), before);
    EXPECT_EQ(Main->Items().size(), 2);

    Desktop.Answers = {true};
    Main->ActTraitement->trigger();
    EXPECT_EQ(LastMessage().Text, U("Traitement terminé !"));
    EXPECT_EQ(PdfPageCount(input), 3);
}

// ---------------------------------------------------------------------------------------------------------
// The run, seen from outside

// Records the window's caption at each change, with whether the actions were enabled then.
class TCaptionLog : public QObject {
public:
    // Records the caption at each title change and whether the list or any action in Al was
    // enabled then; returning false lets the event go on.
    explicit TCaptionLog(TMain& main) : FMain(main) { main.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowTitleChange) {
            Captions << FMain.windowTitle();
            bool enabled = FMain.lstfiles->isEnabled();
            for (QAction* action : FMain.Al->findChildren<QAction*>())
                enabled = enabled || action->isEnabled();
            AnythingEnabled.push_back(enabled);
        }
        return false;
    }
    QStringList Captions;
    std::vector<bool> AnythingEnabled;

private:
    TMain& FMain;
};

TEST_F(MainWindow, DuringARunTheCaptionShowsTheProgressAndEveryActionIsDisabled) {
    TTempDir dir;
    Fill({TwoPages, OnePage, TwoPages}, QString::fromStdString(dir.Path() + "/out.pdf"));
    Main->ChkOpenFile->setChecked(false);
    TCaptionLog log(*Main);
    Main->ActTraitement->trigger();
    const QString busy = U("Traitement en cours merci de patienter ...");
    // Three inputs give the busy caption, then 1/3, 2/3 and 3/3, then the window's own caption;
    // everything is disabled up to the last, and re-enabled with it.
    EXPECT_EQ(log.Captions, QStringList({busy, busy + U(" 1/3"), busy + U(" 2/3"), busy + U(" 3/3"),
                                         U("Vovevude Vuvudo RUV par Ordwin")}));
    EXPECT_EQ(log.AnythingEnabled, std::vector<bool>({false, false, false, false, true}));
    EXPECT_EQ(LastMessage().Text, U("Traitement terminé !"));
    EXPECT_TRUE(Main->ActOpenFiles->isEnabled());
    EXPECT_TRUE(Main->lstfiles->isEnabled());
}

TEST_F(MainWindow, AFirstInputThatNeedsAPasswordFailsTheRunNamingTheFile) {
    TTempDir dir;
    const std::string locked = dir.Path() + "/verrouillé.pdf";
    // qpdf encrypts the first input with a user password, so opening it needs one; the error must
    // name that file.
    ASSERT_EQ(RunCommand("qpdf --allow-weak-crypto --encrypt secret owner 128 --use-aes=n -- " +
                         Quote(TwoPages.toStdString()) + " " + Quote(locked))
                  .Status,
              0);
    const QString output = QString::fromStdString(dir.Path() + "/out.pdf");
    Fill({QString::fromStdString(locked), OnePage}, output);
    Main->ChkOpenFile->setChecked(false);
    Main->ActTraitement->trigger();
    EXPECT_EQ(LastMessage().Title, U("Erreur"));
    EXPECT_EQ(LastMessage().Text, U("Erreur lors du traitement\r\nle message d'erreur est:\r\n") +
                                      QString::fromStdString(locked) +
                                      U(": le fichier est protégé par un mot de passe"));
    EXPECT_FALSE(FileExists(output.toStdString()));
    EXPECT_EQ(Main->Items().size(), 2);
}

TEST_F(MainWindow, AFailureOfALaterInputNamesThatFile) {
    TTempDir dir;
    const std::string junk = dir.Path() + "/junk.pdf";
    std::FILE* file = std::fopen(junk.c_str(), "wb");
    // The junk file starts with a 0x01 byte; the error must name the file and must not carry that
    // byte into the message.
    std::fputs("\x01not a pdf\n", file);
    std::fclose(file);
    const QString output = QString::fromStdString(dir.Path() + "/out.pdf");
    Fill({TwoPages, QString::fromStdString(junk)}, output);
    Main->ActTraitement->trigger();
    const QString prefix = U("Erreur lors du traitement\r\nle message d'erreur est:\r\n") +
                           QString::fromStdString(junk) + U(": ");
    EXPECT_TRUE(LastMessage().Text.startsWith(prefix)) << LastMessage().Text.toStdString();
    EXPECT_FALSE(LastMessage().Text.contains(QChar(1)));
    EXPECT_FALSE(FileExists(output.toStdString()));
}

} // namespace
