/*
 * Gives the engine's dialogs their shared behaviour. Messages go to a replaceable TkpMessageBoxes,
 * with Qt's boxes used when none is set. TkpRadioGroup lays its buttons out column by column.
 * EnableGroup walks a widget tree, enabling controls and recolouring edit fields and lists. Button
 * clicks and FormShow run inside Guarded, so an exception becomes an error box instead of leaving
 * the event loop, and a failed OK handler keeps the dialog open.
 */
#include "kpBaseDlg.h"

#include "kpClasses.h"
#include "kpCstPDFDoc.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QShowEvent>

namespace {

// The titles of the message box, chosen by the kind of message.
const char* const SErrorTitle = "Error";
const char* const SInformationTitle = "Information";

// Set by SetDialogMessageBoxes and not owned. While it is null, DialogMessageBoxes falls back to
// Qt's boxes.
TkpMessageBoxes* CurrentMessageBoxes = nullptr;

// Containers whose controls a group's enabling reaches; controls themselves are not entered, since their
// inner parts (a list's scroll bars, a combo box's popup) follow them on their own.
bool IsContainer(const QWidget* Widget) {
    if (qobject_cast<const QGroupBox*>(Widget))
        return true;
    // Compared exactly, so subclasses of QFrame (a label, a list, a text edit) count as controls
    // and are not entered.
    const QMetaObject* meta = Widget->metaObject();
    return meta == &QWidget::staticMetaObject || meta == &QFrame::staticMetaObject;
}

bool TakesColor(const QWidget* Widget) {
    // The controls that take the window colour or the inactive-border colour in EnableGroup.
    return qobject_cast<const QLineEdit*>(Widget) || qobject_cast<const QPlainTextEdit*>(Widget) ||
           qobject_cast<const QComboBox*>(Widget) || qobject_cast<const QAbstractItemView*>(Widget);
}

} // namespace

void TkpQtMessageBoxes::ShowMessage(QWidget* Owner, TkpMessageKind Kind, const QString& Text) {
    QString shown = Text;
    // Texts built with CR LF breaks, such as SPasswordsDoNotMatch, reach the box with plain line
    // feeds.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(Kind == mkError ? QMessageBox::Critical : QMessageBox::Information,
                    QString::fromUtf8(Kind == mkError ? SErrorTitle : SInformationTitle), shown,
                    QMessageBox::Ok, Owner);
    // Plain text, so a message holding '<' or '&' is never taken for rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

TkpMessageBoxes& DialogMessageBoxes() {
    // Created on first use and kept for the rest of the program.
    static TkpQtMessageBoxes qtBoxes;
    return CurrentMessageBoxes ? *CurrentMessageBoxes : qtBoxes;
}

void SetDialogMessageBoxes(TkpMessageBoxes* Boxes) {
    CurrentMessageBoxes = Boxes;
}

// TkpRadioGroup

TkpRadioGroup::TkpRadioGroup(QWidget* Parent) : QGroupBox(Parent) {
    setLayout(new QGridLayout);
}

void TkpRadioGroup::SetItems(const QStringList& Captions) {
    // The old buttons are deleted only once control returns to the event loop; until then they
    // stay children of the group.
    for (QRadioButton* button : FButtons)
        button->deleteLater();
    FButtons.clear();
    for (const QString& caption : Captions)
        FButtons.push_back(new QRadioButton(caption, this));
    Relayout();
}

void TkpRadioGroup::SetColumns(int Value) {
    // A value below 1 becomes 1. This also keeps Relayout from dividing by zero.
    FColumns = Value < 1 ? 1 : Value;
    Relayout();
}

int TkpRadioGroup::ItemIndex() const {
    for (size_t i = 0; i < FButtons.size(); ++i)
        if (FButtons[i]->isChecked())
            return static_cast<int>(i);
    return -1;
}

void TkpRadioGroup::SetItemIndex(int Index) {
    for (size_t i = 0; i < FButtons.size(); ++i)
        FButtons[i]->setChecked(static_cast<int>(i) == Index);
}

void TkpRadioGroup::Relayout() {
    auto* grid = static_cast<QGridLayout*>(layout());
    const int count = Count();
    // Rows are rounded up. For example, 3 buttons in 2 columns give 2 rows: buttons 0 and 1 go in
    // column 0, button 2 at row 0 of column 1. With no buttons the loop never divides by rows.
    const int rows = (count + FColumns - 1) / FColumns;
    // Filled column by column, as a radio group of the desktop does.
    for (int i = 0; i < count; ++i) {
        // Removed first, so a relayout moves a button that is already in the grid instead of
        // adding a second item for it.
        grid->removeWidget(FButtons[static_cast<size_t>(i)]);
        grid->addWidget(FButtons[static_cast<size_t>(i)], i % rows, i / rows);
    }
}

// TkpBaseDlg

QColor TkpBaseDlg::WindowColor() {
    return QApplication::palette().color(QPalette::Active, QPalette::Base);
}

QColor TkpBaseDlg::InactiveBorderColor() {
    // The desktop's classic inactive-border grey.
    return QColor(212, 208, 200);
}

TkpBaseDlg::TkpBaseDlg(QWidget* Parent) : QDialog(Parent) {
    setModal(true);
}

void TkpBaseDlg::EnableGroup(QWidget* Group, bool Enabled) {
    // Direct children only: recursion reaches deeper levels only through containers, so the inner
    // parts of controls are left alone.
    for (QWidget* child : Group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->setEnabled(Enabled);
        if (TakesColor(child))
            SetControlColor(child, Enabled ? WindowColor() : InactiveBorderColor());
        if (IsContainer(child))
            EnableGroup(child, Enabled);
    }
}

void TkpBaseDlg::SetControlColor(QWidget* Control, const QColor& Color) {
    QPalette palette = Control->palette();
    palette.setColor(QPalette::All, QPalette::Base, Color);
    // A drop-down list draws its box with the button colour.
    if (qobject_cast<QComboBox*>(Control))
        palette.setColor(QPalette::All, QPalette::Button, Color);
    Control->setPalette(palette);
}

void TkpBaseDlg::reject() {
    // Escape and closing the window end up here, so exec returns mrCancel rather than
    // QDialog::Rejected.
    done(mrCancel);
}

void TkpBaseDlg::BindModalButton(QAbstractButton* Button, int Result, std::function<void()> Handler) {
    connect(Button, &QAbstractButton::clicked, this, [this, Result, Handler = std::move(Handler)] {
        // Set before the handler runs, so the handler can read the result or reset it to 0.
        FModalResult = Result;
        // A handler that fails leaves the dialog open: the user has seen why and may correct or cancel.
        if (Handler && !Guarded(Handler))
            FModalResult = 0;
        if (FModalResult != 0)
            done(FModalResult);
    });
}

bool TkpBaseDlg::Guarded(const std::function<void()>& Action) {
    // Exceptions must not cross Qt's event loop; the desktop shows their message instead.
    try {
        Action();
        return true;
    } catch (const std::exception& e) {
        // Only exceptions derived from std::exception are caught here.
        ShowMessage(mkError, QString::fromUtf8(e.what()));
    }
    return false;
}

void TkpBaseDlg::ShowMessage(TkpMessageKind Kind, const QString& Text) {
    DialogMessageBoxes().ShowMessage(this, Kind, Text);
}

void TkpBaseDlg::showEvent(QShowEvent* Event) {
    // Spontaneous show events come from the window system, for example when the window is
    // restored. Only a show made by the program reloads the controls through FormShow.
    if (!Event->spontaneous())
        Guarded([this] { FormShow(); });
    QDialog::showEvent(Event);
}
