/*
 * Carries out the desktop services through Qt widgets: modal message boxes with French Yes/No or
 * OK buttons, open and save file dialogs set up from the caller's structs, the system beep and
 * handing a file to its default viewer. Both file dialogs share ApplyCommonOptions, which converts
 * the '|'-separated filter and the default extension with QtNameFilters and QtDefaultSuffix. A
 * dialog writes back into the caller's struct only when it is accepted.
 */
#include "U_desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace {

const char* const SYes = "&Oui";
const char* const SNo = "&Non";
const char* const SOK = "OK";

// The open and save dialogs share these settings; overwrite confirmation is switched off unless
// ofOverwritePrompt is among the options.
void ApplyCommonOptions(QFileDialog& box, const QString& filter, const QString& defaultExt,
                        const TOpenOptions& options) {
    box.setNameFilters(QtNameFilters(filter));
    box.setDefaultSuffix(QtDefaultSuffix(defaultExt));
    box.setSizeGripEnabled(options.Contains(ofEnableSizing));
    box.setOption(QFileDialog::DontConfirmOverwrite, !options.Contains(ofOverwritePrompt));
}

} // namespace

// Walks the parts two at a time, so a trailing description with no pattern is dropped. Example:
// "Images|*.png;*.jpg" gives "Images (*.png *.jpg)", while "Fichier PDF (*.pdf)|*.pdf" is kept as
// it is because its description already ends in "(*.pdf)".
QStringList QtNameFilters(const QString& filter) {
    QStringList result;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        // Qt reads the patterns from the trailing parentheses; add them unless the description shows them.
        const QString shown = QStringLiteral("(") + patterns + QStringLiteral(")");
        result << (description.endsWith(shown) ? description : description + u' ' + shown);
    }
    return result;
}

QString QtDefaultSuffix(const QString& defaultExt) {
    QString suffix = defaultExt;
    // Strips every leading '*' or '.', so "*.pdf" and ".pdf" both give "pdf".
    while (suffix.startsWith(u'*') || suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    return suffix;
}

bool TQtDesktop::MessageDlg(QWidget* owner, const QString& title, const QString& text, TMsgDlgType type,
                            TMsgDlgButtons buttons) {
    const QMessageBox::Icon icon = type == mtConfirmation  ? QMessageBox::Question
                                   : type == mtInformation ? QMessageBox::Information
                                                           : QMessageBox::Critical;
    QString shown = text;
    // Texts may carry "\r\n" line breaks; they are reduced to "\n" before being shown as plain
    // text.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(icon, title, shown, QMessageBox::NoButton, owner);
    box.setTextFormat(Qt::PlainText);
    QAbstractButton* yes = nullptr;
    if (buttons == mbYesNo) {
        yes = box.addButton(QString::fromUtf8(SYes), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QString::fromUtf8(SNo), QMessageBox::NoRole);
        box.setDefaultButton(static_cast<QPushButton*>(yes));
        box.setEscapeButton(no);
    } else {
        box.setEscapeButton(box.addButton(QString::fromUtf8(SOK), QMessageBox::AcceptRole));
    }
    box.exec();
    // With mbOK there is no Yes button, so the result is always false; closing with Escape counts
    // as No.
    return yes && box.clickedButton() == yes;
}

bool TQtDesktop::ExecuteOpenDialog(QWidget* owner, TOpenDialog& dialog) {
    QFileDialog box(owner);
    box.setAcceptMode(QFileDialog::AcceptOpen);
    box.setFileMode(dialog.Options.Contains(ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                                : QFileDialog::ExistingFile);
    ApplyCommonOptions(box, dialog.Filter, dialog.DefaultExt, dialog.Options);
    if (box.exec() != QDialog::Accepted)
        return false;
    dialog.Files = box.selectedFiles();
    return true;
}

bool TQtDesktop::ExecuteSaveDialog(QWidget* owner, TSaveDialog& dialog) {
    QFileDialog box(owner);
    box.setAcceptMode(QFileDialog::AcceptSave);
    box.setFileMode(QFileDialog::AnyFile);
    ApplyCommonOptions(box, dialog.Filter, dialog.DefaultExt, dialog.Options);
    if (!dialog.FileName.isEmpty())
        box.selectFile(dialog.FileName);
    // An accepted dialog with no selection is treated as a cancel, and FileName keeps its earlier
    // value.
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return false;
    dialog.FileName = box.selectedFiles().constFirst();
    return true;
}

void TQtDesktop::Beep() {
    QApplication::beep();
}

void TQtDesktop::ShellOpen(const QString& fileName) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}
