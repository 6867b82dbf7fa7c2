// The real desktop's message boxes and file dialogs, inspected and answered from inside their own loops.
#include "U_desktop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

namespace {

// Builds a QString from a UTF-8 literal; every expected caption and text below, accented ones
// included, goes through it.
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Runs `inspect` on the modal window that `show` opens, once its loop runs.
template <class Dialog> void WhileModal(std::function<void(Dialog*)> inspect) {
    // A zero-delay timer fires only once the blocking desktop call has entered the dialog's own
    // event loop, so WhileModal must be called before that call, and the callback then sees the
    // dialog it opened.
    QTimer::singleShot(0, [inspect] {
        // qobject_cast yields null both when no modal widget is up and when the modal widget is of
        // another class.
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        // The callback also runs with null, so each one returns early; the missing dialog is then
        // recorded as a failure here.
        inspect(dialog);
        if (!dialog)
            ADD_FAILURE() << "no modal dialog";
    });
}

// Sorted so the comparison does not depend on the order in which the platform style lays out the
// buttons.
QStringList ButtonTexts(QMessageBox* box) {
    QStringList texts;
    for (QAbstractButton* button : box->buttons())
        texts << button->text();
    texts.sort();
    return texts;
}

// Three cases: pressing "&Oui" must return true, while "&Non" and closing the box with no button
// must both return false.
TEST(QtDesktop, PromptSaysYesOnlyForItsYesButton) {
    struct TCase {
        const char* Press; // caption of the button pressed, or "" to close the box
        bool Answer;
    };
    for (const TCase& c : {TCase{"&Oui", true}, TCase{"&Non", false}, TCase{"", false}}) {
        SCOPED_TRACE(c.Press);
        TQtDesktop desktop;
        WhileModal<QMessageBox>([&](QMessageBox* box) {
            if (!box)
                return;
            EXPECT_EQ(box->windowTitle(), U("Confirmation"));
            EXPECT_EQ(box->text(), U("Vraiment ?"));
            EXPECT_EQ(box->icon(), QMessageBox::Question);
            EXPECT_EQ(ButtonTexts(box), QStringList({U("&Non"), U("&Oui")}));
            // An empty Press closes the box with no button; the test expects MessageDlg to treat
            // that as no.
            if (*c.Press == 0) {
                box->close();
                return;
            }
            // Matches captions including the mnemonic ampersand, so "&Oui" only finds the button
            // shown as Oui.
            for (QAbstractButton* button : box->buttons())
                if (button->text() == U(c.Press))
                    button->click();
        });
        // MessageDlg blocks in the box's loop until the queued callback above answers it; only
        // then is its bool compared.
        EXPECT_EQ(desktop.MessageDlg(nullptr, U("Confirmation"), U("Vraiment ?"), mtConfirmation, mbYesNo),
                  c.Answer);
    }
}

TEST(QtDesktop, NoticeHasOneOkButtonAndItsTypesIcon) {
    struct TCase {
        TMsgDlgType Type;
        QMessageBox::Icon Icon;
    };
    // mtInformation must show the Information icon and mtError the Critical one.
    for (const TCase& c :
         {TCase{mtInformation, QMessageBox::Information}, TCase{mtError, QMessageBox::Critical}}) {
        TQtDesktop desktop;
        WhileModal<QMessageBox>([&](QMessageBox* box) {
            if (!box)
                return;
            EXPECT_EQ(box->icon(), c.Icon);
            EXPECT_EQ(ButtonTexts(box), QStringList{U("OK")});
            // The text is passed with "\r\n" and expected with a lone "\n", so the desktop must
            // turn CRLF breaks into Qt line breaks.
            EXPECT_EQ(box->text(), U("ligne 1\nligne 2"));
            // The box has only the OK button, so the first button is OK; clicking it ends the
            // loop.
            box->buttons().constFirst()->click();
        });
        // A box whose only button is OK makes MessageDlg return false for both types.
        EXPECT_FALSE(desktop.MessageDlg(nullptr, U("Erreur"), U("ligne 1\r\nligne 2"), c.Type, mbOK));
    }
}

TEST(QtDesktop, OpenDialogTakesSeveralPdfFiles) {
    TQtDesktop desktop;
    TOpenDialog od{
        U("Fichier PDF (*.pdf)|*.pdf"), U("*.pdf"), {ofHideReadOnly, ofAllowMultiSelect, ofEnableSizing}, {}};
    WhileModal<QFileDialog>([](QFileDialog* dialog) {
        if (!dialog)
            return;
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        // Only the description part of "description|pattern" is kept as the Qt name filter.
        EXPECT_EQ(dialog->nameFilters(), QStringList{U("Fichier PDF (*.pdf)")});
        // The default extension "*.pdf" reaches Qt as "pdf", with the leading "*." dropped.
        EXPECT_EQ(dialog->defaultSuffix(), U("pdf"));
        EXPECT_TRUE(dialog->isSizeGripEnabled());
        // Rejecting makes ExecuteOpenDialog return false and leaves od.Files empty.
        dialog->reject();
    });
    EXPECT_FALSE(desktop.ExecuteOpenDialog(nullptr, od));
    EXPECT_TRUE(od.Files.isEmpty());
}

TEST(QtDesktop, SaveDialogAddsTheExtensionAndDoesNotAskBeforeOverwriting) {
    TQtDesktop desktop;
    TSaveDialog sd{U("Fichier PDF (*.pdf)|*.pdf"), U(".pdf"), {ofHideReadOnly, ofEnableSizing}, {}};
    WhileModal<QFileDialog>([](QFileDialog* dialog) {
        if (!dialog)
            return;
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->defaultSuffix(), U("pdf"));
        // Because ofOverwritePrompt is absent from the options, Qt's DontConfirmOverwrite option
        // must be set.
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        dialog->reject();
    });
    EXPECT_FALSE(desktop.ExecuteSaveDialog(nullptr, sd));
}

TEST(QtDesktop, FiltersAndDefaultExtensionsBecomeQtForms) {
    EXPECT_EQ(QtNameFilters(U("Fichier PDF (*.pdf)|*.pdf")), QStringList{U("Fichier PDF (*.pdf)")});
    // Worked example: "Textes|*.txt;*.text" becomes "Textes (*.txt *.text)", with the semicolons
    // turned into spaces and the patterns appended; "Tout (*.*)" already holds its pattern and is
    // kept as is.
    EXPECT_EQ(QtNameFilters(U("Textes|*.txt;*.text|Tout (*.*)|*.*")),
              QStringList({U("Textes (*.txt *.text)"), U("Tout (*.*)")}));
    EXPECT_TRUE(QtNameFilters(QString()).isEmpty());
    // "*.pdf", ".pdf" and "pdf" must all reduce to "pdf"; an empty extension stays empty.
    for (const char* ext : {"*.pdf", ".pdf", "pdf"})
        EXPECT_EQ(QtDefaultSuffix(U(ext)), U("pdf")) << ext;
    EXPECT_EQ(QtDefaultSuffix(QString()), QString());
}

} // namespace
