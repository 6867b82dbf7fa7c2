// The base of the engine's dialogs: a modal dialog bound to a document component, with modal results, message
// boxes behind a replaceable interface, group enabling, and the radio group the dialogs share.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QStringList>
#include <functional>
#include <vector>

class QAbstractButton;
class QRadioButton;
class TkpCustomPDFDocument;

enum TkpMessageKind { mkError, mkInformation };

// What the dialogs need of the desktop's message boxes (each with one OK button); tests put a scripted one
// in its place so that no test waits for a person.
class TkpMessageBoxes {
public:
    virtual ~TkpMessageBoxes() = default;
    virtual void ShowMessage(QWidget* Owner, TkpMessageKind Kind, const QString& Text) = 0;
};

// Qt's message boxes.
class TkpQtMessageBoxes : public TkpMessageBoxes {
public:
    void ShowMessage(QWidget* Owner, TkpMessageKind Kind, const QString& Text) override;
};

// The message boxes every dialog uses; Qt's unless replaced. Passing nil puts Qt's back. Not owned.
TkpMessageBoxes& DialogMessageBoxes();
void SetDialogMessageBoxes(TkpMessageBoxes* Boxes);

// A group box holding a column-wise set of radio buttons of which one is selected (ItemIndex, -1: none).
class TkpRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TkpRadioGroup(QWidget* Parent = nullptr);

    // Replaces the buttons by one per caption, laid out in Columns columns; none selected.
    void SetItems(const QStringList& Captions);
    void SetColumns(int Value);
    int Columns() const { return FColumns; }
    int Count() const { return static_cast<int>(FButtons.size()); }
    QRadioButton* Button(int Index) const { return FButtons.at(static_cast<size_t>(Index)); }
    int ItemIndex() const;
    void SetItemIndex(int Index);

private:
    void Relayout();

    int FColumns = 1;
    std::vector<QRadioButton*> FButtons;
};

class TkpBaseDlg : public QDialog {
    Q_OBJECT
public:
    // The colour of enabled edit fields and lists, and of disabled ones.
    static QColor WindowColor();
    static QColor InactiveBorderColor();

    explicit TkpBaseDlg(QWidget* Parent = nullptr);

    // The document the dialog edits; not owned.
    TkpCustomPDFDocument* Document() const { return FDocument; }
    void SetDocument(TkpCustomPDFDocument* Value) { FDocument = Value; }

    // While a button handler runs, the result the dialog will close with; 0 keeps it open.
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int Value) { FModalResult = Value; }

    // Enables or disables every control inside Group, recursively; edit fields and lists also take the window
    // colour or the inactive-border colour.
    static void EnableGroup(QWidget* Group, bool Enabled);
    // Gives an edit field or list the background colour Color in every state.
    static void SetControlColor(QWidget* Control, const QColor& Color);

    // Closing the window or pressing Escape cancels.
    void reject() override;

protected:
    // Raised when the dialog is shown, before it is painted.
    virtual void FormShow() {}

    // A push button that closes the dialog with Result after Handler (which may reset ModalResult to 0).
    void BindModalButton(QAbstractButton* Button, int Result, std::function<void()> Handler = {});
    // Runs Action and shows the message of any exception it raises in an error box; false when one was
    // raised.
    bool Guarded(const std::function<void()>& Action);
    void ShowMessage(TkpMessageKind Kind, const QString& Text);

    void showEvent(QShowEvent* Event) override;

private:
    TkpCustomPDFDocument* FDocument = nullptr;
    int FModalResult = 0;
};
