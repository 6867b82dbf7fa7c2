// What the window needs of the desktop: message boxes, file dialogs, the beep and the open-file service.
// The window reaches them only through TDesktop, so tests can put a scripted desktop in its place.
#pragma once

#include "kpClasses.h"

#include <QString>
#include <QStringList>

class QWidget;

enum TMsgDlgType { mtConfirmation, mtInformation, mtError };
enum TMsgDlgButtons { mbYesNo, mbOK };

enum TOpenOption { ofHideReadOnly, ofOverwritePrompt, ofAllowMultiSelect, ofEnableSizing };

// The options of a file dialog.
using TOpenOptions = TkpSet<TOpenOption>;

// Settings of the open-file dialog; Files receives the chosen names.
struct TOpenDialog {
    QString Filter; // "description|patterns" pairs separated by '|'
    QString DefaultExt;
    TOpenOptions Options;
    QStringList Files;
};

// Settings of the save-file dialog; FileName is the initial and then the chosen name.
struct TSaveDialog {
    QString Filter;
    QString DefaultExt;
    TOpenOptions Options;
    QString FileName;
};

class TDesktop {
public:
    virtual ~TDesktop() = default;
    // A modal message box. True only when the Yes button was pressed.
    virtual bool MessageDlg(QWidget* owner, const QString& title, const QString& text, TMsgDlgType type,
                            TMsgDlgButtons buttons) = 0;
    // Modal file dialogs; false when the user cancels.
    virtual bool ExecuteOpenDialog(QWidget* owner, TOpenDialog& dialog) = 0;
    virtual bool ExecuteSaveDialog(QWidget* owner, TSaveDialog& dialog) = 0;
    // The system's default sound.
    virtual void Beep() = 0;
    // Has the desktop open a document in its associated viewer; the outcome is not reported.
    virtual void ShellOpen(const QString& fileName) = 0;
};

// The real desktop, through Qt.
class TQtDesktop : public TDesktop {
public:
    bool MessageDlg(QWidget* owner, const QString& title, const QString& text, TMsgDlgType type,
                    TMsgDlgButtons buttons) override;
    bool ExecuteOpenDialog(QWidget* owner, TOpenDialog& dialog) override;
    bool ExecuteSaveDialog(QWidget* owner, TSaveDialog& dialog) override;
    void Beep() override;
    void ShellOpen(const QString& fileName) override;
};

// Turns a "description|patterns|..." filter into Qt's name filters.
QStringList QtNameFilters(const QString& filter);
// Turns a default extension such as "*.pdf" or ".pdf" into a bare suffix ("pdf").
QString QtDefaultSuffix(const QString& defaultExt);
