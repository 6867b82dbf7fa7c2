/*
 * Exercises the document settings dialog with GoogleTest and Qt widgets. The tests check its
 * captions, list contents and start state, then drive it the way a user would (ticking, choosing,
 * typing, pressing OK or Cancel) and check what it wrote back to the document. Message boxes go to
 * a recorder that SetUp installs and TearDown removes, so error and information texts can be
 * asserted instead of blocking the run. The base fixture owns one document and one dialog: Show
 * binds the dialog to the document before showing it, and PressOK reports whether the dialog
 * closed with OK. Later fixtures let the document show the dialog modally itself, with scripts run
 * from a zero-delay timer inside exec(), and a save fixture checks the written file with external
 * PDF tools.
 */
#include "kpSettingsDlg.h"

#include "kpDocumentTestHelpers.h"
#include "kpPDFCrypt.h"
#include "kpPDFDoc.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <ostream>

// Readable test failures.
inline void PrintTo(const QString& Text, std::ostream* Os) {
    *Os << '"' << Text.toStdString() << '"';
}

namespace {

using P = TkpUserPermissionsType;

// One recorded message box. The mismatch tests compare its kind and its exact text, \r\n included.
struct TShownMessage {
    TkpMessageKind Kind;
    QString Text;
};

// Records every message box instead of showing it.
class TScriptedMessageBoxes : public TkpMessageBoxes {
public:
    // Only appends and never shows anything. An OK handler that reports an error therefore returns
    // at once, and the test reads Shown afterwards.
    void ShowMessage(QWidget*, TkpMessageKind Kind, const QString& Text) override {
        Shown.push_back({Kind, Text});
    }
    // Kept in call order. Tests that show the dialog several times clear it between cases, because
    // the fixture keeps one recorder for the whole test.
    std::vector<TShownMessage> Shown;
};

// Appends Count bare page objects, each holding only /Type /Page, with object numbers counting up
// from 10 (10, 11, 12 for Count 3). The page count and the page dictionaries then exist without
// any page content.
void AddPages(TkpCustomPDFDocument& Doc, int Count) {
    for (int i = 0; i < Count; ++i) {
        auto dict = std::make_unique<TkpPDFDictObject>();
        dict->AddName("/Type", "/Page");
        auto page = std::make_unique<TkpPDFIndirectObject>(Doc.DocumentID(), std::move(dict), 0,
                                                           static_cast<uint32_t>(10 + i), true);
        // The raw pointer is taken before ownership moves into the store. Moving the unique_ptr
        // keeps the same object, so AppendPage refers to the page the store now holds.
        TkpPDFIndirectObject* raw = page.get();
        Doc.Store().Add(std::move(page));
        Doc.AppendPage(raw);
    }
}

// What the user does to a drop-down list: the item becomes current and the list reports the choice.
void Choose(QComboBox* List, const QString& Item) {
    // findText gives -1 for a missing caption. A fatal gtest assertion in a void helper returns
    // only from the helper, so the calling test records the failure and goes on.
    const int index = List->findText(Item);
    ASSERT_GE(index, 0) << Item.toStdString();
    // Qt emits activated only for user interaction, not for setCurrentIndex. Emitting it here runs
    // whatever the dialog has connected to a user's choice.
    List->setCurrentIndex(index);
    emit List->activated(index);
}

// Captions in list order, so a whole list can be compared at once, order included.
QStringList ItemTexts(const QComboBox* List) {
    QStringList texts;
    for (int i = 0; i < List->count(); ++i)
        texts << List->itemText(i);
    return texts;
}

QStringList ItemTexts(const QListWidget* List) {
    QStringList texts;
    for (int i = 0; i < List->count(); ++i)
        texts << List->item(i)->text();
    return texts;
}

// One entry per item, true only for Qt::Checked. A partially checked item counts as unticked.
std::vector<bool> Ticks(const QListWidget* List) {
    std::vector<bool> ticks;
    for (int i = 0; i < List->count(); ++i)
        ticks.push_back(List->item(i)->checkState() == Qt::Checked);
    return ticks;
}

// Checked defaults to true, so passing false unticks the item. Index is not range-checked.
void Tick(QListWidget* List, int Index, bool Checked = true) {
    List->item(Index)->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
}

// The caption a control shows: its own text, or that of the label that names it.
QString CaptionOf(QWidget* Control) {
    // Buttons and group boxes carry their own caption. Any other control is named by a label whose
    // buddy it is, and an empty string comes back when no such label exists.
    if (auto* button = qobject_cast<QAbstractButton*>(Control))
        return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(Control))
        return group->title();
    // Searching from the top-level window rather than the parent also finds labels placed in
    // another container or layout than the control.
    for (QLabel* label : Control->window()->findChildren<QLabel*>())
        if (label->buddy() == Control)
            return label->text();
    return QString();
}

// Base is the palette role for the background of edit fields and lists. The dialog recolours it to
// mark a group as active or inactive.
QColor BaseColor(const QWidget* Control) {
    return Control->palette().color(QPalette::Base);
}

// Edit fields and lists inside Group, at any depth.
std::vector<QWidget*> Fields(QWidget* Group) {
    // findChildren searches recursively, so fields in nested frames count too. Buttons and check
    // boxes are left out, since only these edit and list widgets get their enabled state and
    // colour checked.
    std::vector<QWidget*> fields;
    for (QWidget* w : Group->findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QListWidget*>(w))
            fields.push_back(w);
    return fields;
}

void ExpectGroupEnabled(QWidget* Group, bool Enabled) {
    const std::vector<QWidget*> fields = Fields(Group);
    // A group without any fields fails here rather than passing with nothing checked.
    ASSERT_FALSE(fields.empty()) << Group->objectName().toStdString();
    for (QWidget* field : fields) {
        EXPECT_EQ(field->isEnabled(), Enabled) << field->objectName().toStdString();
        // Enabled fields must use the dialog's window colour and disabled ones its inactive-border
        // colour. The flag alone is not enough; the colour has to match too.
        EXPECT_EQ(BaseColor(field), Enabled ? TkpBaseDlg::WindowColor() : TkpBaseDlg::InactiveBorderColor())
            << field->objectName().toStdString();
    }
}

// Members are built in declaration order (Boxes, Doc, Dlg) and destroyed in reverse, so the dialog
// goes before the document it may point to.
class SettingsDlgTest : public testing::Test {
protected:
    // The recorder is installed per test and the global hook is cleared in TearDown, so the hook
    // never outlives the recorder it points to.
    void SetUp() override { SetDialogMessageBoxes(&Boxes); }
    void TearDown() override { SetDialogMessageBoxes(nullptr); }

    // Shows the dialog for the document; FormShow runs.
    void Show() {
        // SetDocument must come before show, because showing is what fills the controls from the
        // document.
        Dlg.SetDocument(&Doc);
        Dlg.show();
    }
    // Presses OK; true when the dialog closed with OK.
    bool PressOK() {
        Dlg.btnOK->click();
        // A failed check in the OK handler leaves the dialog visible. Testing visibility as well
        // as result keeps a result left over from an earlier showing from passing.
        return !Dlg.isVisible() && Dlg.result() == mrOK;
    }

    TScriptedMessageBoxes Boxes;
    TkpPDFDocument Doc;
    TkpPDFSettingsDlg Dlg;
};

TEST_F(SettingsDlgTest, ControlsCarryTheirNamesAndCaptions) {
    // Built without any document, the dialog must already have its title, tabs and captions.
    EXPECT_EQ(Dlg.windowTitle(), "Document Settings and Preferences");
    const QStringList tabs = {"General", "Security", "View", "Email", "Compress"};
    // Tab order matters later: showing returns to the General tab, and a password mismatch
    // switches to the Security tab.
    ASSERT_EQ(Dlg.PageControl->count(), tabs.size());
    for (int i = 0; i < tabs.size(); ++i)
        EXPECT_EQ(Dlg.PageControl->tabText(i), tabs[i]);

    // Each entry pins both the object name and the visible caption. Group box titles keep their
    // surrounding spaces exactly as written.
    const struct {
        QWidget* Control;
        const char* Name;
        const char* Caption;
    } controls[] = {
        {Dlg.chkOpenAfterSave, "chkOpenAfterSave", "Open After Save"},
        {Dlg.edtTitle, "edtTitle", "Title:"},
        {Dlg.edtDocSubject, "edtDocSubject", "Subject:"},
        {Dlg.edtAuthor, "edtAuthor", "Author:"},
        {Dlg.edtKeywords, "edtKeywords", "Keywords:"},
        {Dlg.edtCreator, "edtCreator", "Creator:"},
        {Dlg.edtProducer, "edtProducer", "Producer:"},
        {Dlg.edtVersion, "edtVersion", "PDF Version:"},
        {Dlg.edtNoPages, "edtNoPages", "No. of Pages:"},
        {Dlg.chkEnableEncryption, "chkEnableEncryption", "Encrypt Document"},
        {Dlg.edtOwnerPassword, "edtOwnerPassword", "Owner Password:"},
        {Dlg.edtConfirmOwnerPassword, "edtConfirmOwnerPassword", "Confirm Owner Password:"},
        {Dlg.edtUserPassword, "edtUserPassword", "User Password:"},
        {Dlg.edtConfirmUserPassword, "edtConfirmUserPassword", "Confirm User Password:"},
        {Dlg.rgEncryptionLevel, "rgEncryptionLevel", " Encryption Level "},
        {Dlg.grpUserPermissions, "grpUserPermissions", " User Permissions "},
        {Dlg.cbPageLayout, "cbPageLayout", "Page Layout"},
        {Dlg.cbPageMode, "cbPageMode", "Page Mode"},
        {Dlg.cbPageTransitionEffect, "cbPageTransitionEffect", "Page Transition Effect:"},
        {Dlg.edtDur, "edtDur", "Transition Duration:"},
        {Dlg.grpPresentationPages, "grpPresentationPages", " Presentation Page Range "},
        {Dlg.rbAllPages, "rbAllPages", "All Pages"},
        {Dlg.rbPages, "rbPages", "Pages:"},
        {Dlg.grpViewerPreferences, "grpViewerPreferences", " Viewer Preferences "},
        {Dlg.chkEmailAfterSave, "chkEmailAfterSave", "Email After Save"},
        {Dlg.edtTo, "edtTo", "To:"},
        {Dlg.edtCC, "edtCC", "CC:"},
        {Dlg.edtBCC, "edtBCC", "BCC:"},
        {Dlg.edtFrom, "edtFrom", "From:"},
        {Dlg.chkCompressDoc, "chkCompressDoc", "Compress Document"},
        {Dlg.cbCompType, "cbCompType", "Compression Type"},
        {Dlg.cbCompLevel, "cbCompLevel", "Compression Level"},
        {Dlg.btnOK, "btnOK", "OK"},
        {Dlg.btnCancel, "btnCancel", "Cancel"},
    };
    for (const auto& c : controls) {
        EXPECT_EQ(c.Control->objectName(), c.Name);
        EXPECT_EQ(CaptionOf(c.Control), c.Caption) << c.Name;
    }
    // These controls have no caption checked. Looking each one up by its own object name must give
    // back the same widget, so a missing or shared name shows up as a different widget.
    for (QWidget* control : std::initializer_list<QWidget*>{Dlg.edtHost, Dlg.edtUserID, Dlg.edtPassword,
                                                            Dlg.edtSubject, Dlg.memoBody})
        EXPECT_EQ(Dlg.findChild<QWidget*>(control->objectName()), control);
    EXPECT_EQ(Dlg.edtPresentationPages->toolTip(),
              "Enter page numbers and/or page ranges separated by commas. For example, 1,3,5-12");
    // Every password field, the mail password included, echoes as password and masks with '*'
    // through its style hint.
    for (QLineEdit* password : {Dlg.edtOwnerPassword, Dlg.edtConfirmOwnerPassword, Dlg.edtUserPassword,
                                Dlg.edtConfirmUserPassword, Dlg.edtPassword}) {
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        EXPECT_EQ(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password),
                  '*');
    }
    // OK is the default button, so Return in a single-line field presses it.
    EXPECT_TRUE(Dlg.btnOK->isDefault());
}

TEST_F(SettingsDlgTest, ListsAreFilledInOrderAndDesignStateIsSet) {
    const struct {
        QComboBox* List;
        QStringList Items;
    } lists[] = {
        {Dlg.cbPageLayout, {"None", "Single Page", "One Column", "Two Column Left", "Two Column Right"}},
        {Dlg.cbPageMode, {"None", "Use Outlines", "Use Thumbs", "Full Screen", "Use Attachments"}},
        {Dlg.cbPageTransitionEffect,
         {"None", "Split Horizontal Inward", "Split Horizontal Outward", "Split Vertical Inward",
          "Split Vertical Outward", "Blinds Horizontal", "Blinds Vertical", "Box Inward", "Box Outward",
          "Wipe Left To Right", "Wipe Bottom To Top", "Wipe Right To Left", "Wipe Top To Bottom", "Dissolve",
          "Glitter Left To Right", "Glitter Top To Bottom", "Glitter Top-Left To Bottom-Right"}},
        {Dlg.cbCompType, {"Flate", "Runlength"}},
        {Dlg.cbCompLevel, {"None", "Fastest", "Normal", "Maximum"}},
    };
    // The lists must hold exactly these captions in this order. Later tests rely on list
    // positions, such as Dissolve at 13 and the compression levels at 0 to 3.
    for (const auto& l : lists)
        EXPECT_EQ(ItemTexts(l.List), l.Items) << l.List->objectName().toStdString();
    EXPECT_EQ(ItemTexts(Dlg.chklstUserPermissions),
              QStringList({"Print", "Modify", "Copy", "Annotation", "Form Fill", "Accessebility",
                           "Document Assembly", "High Resolution Printing"}));
    EXPECT_EQ(ItemTexts(Dlg.chklstViewerPreferences),
              QStringList({"Hide Toolbars", "Hide Menu Bar", "Hide Window UI", "Fit Window", "Center Window",
                           "Display Document Title"}));
    // Three level buttons in two columns. Index 2 is the AES choice, and it is also the start
    // selection checked below.
    ASSERT_EQ(Dlg.rgEncryptionLevel->Count(), 3);
    EXPECT_EQ(Dlg.rgEncryptionLevel->Button(0)->text(), "40 Bit");
    EXPECT_EQ(Dlg.rgEncryptionLevel->Button(1)->text(), "128 Bit");
    EXPECT_EQ(Dlg.rgEncryptionLevel->Button(2)->text(), "256-bit AES");
    EXPECT_EQ(Dlg.rgEncryptionLevel->Columns(), 2);

    EXPECT_EQ(Dlg.rgEncryptionLevel->ItemIndex(), 2);
    EXPECT_EQ(Dlg.cbPageLayout->currentIndex(), 0);
    EXPECT_EQ(Dlg.cbPageMode->currentIndex(), 0);
    EXPECT_EQ(Dlg.cbPageTransitionEffect->currentIndex(), 0);
    EXPECT_TRUE(Dlg.chkOpenAfterSave->isChecked());
    EXPECT_TRUE(Dlg.rbAllPages->isChecked());
    EXPECT_TRUE(Dlg.chkCompressDoc->isChecked());
    // Before any document is shown, the encryption, mail and compression groups all start disabled
    // and greyed.
    for (QWidget* group :
         {Dlg.grpEncryption, Dlg.grpConnection, Dlg.grpAddresses, Dlg.grpMessage, Dlg.grpCompressionType})
        ExpectGroupEnabled(group, false);
}

TEST_F(SettingsDlgTest, ShownForAnUnencryptedDocument) {
    // Three pages, so the page-count field must read 3.
    AddPages(Doc, 3);
    Doc.SetPDFVersion(pvPDF13);
    Doc.Info().SetTitle(u"Rapport annuel");
    Doc.Info().SetSubject(u"Finances");
    Doc.Info().SetAuthor(u"Zoë");
    Doc.Info().SetKeywords(u"bilan");
    Doc.Info().SetCreator(u"Writer");
    // The last tab is made current beforehand, to show that showing the dialog switches back to
    // the General tab.
    Dlg.PageControl->setCurrentWidget(Dlg.tsCompress);
    Show();

    EXPECT_EQ(Dlg.PageControl->currentWidget(), Dlg.tsGeneral);
    EXPECT_EQ(Dlg.edtTitle->text(), "Rapport annuel");
    EXPECT_EQ(Dlg.edtDocSubject->text(), "Finances");
    EXPECT_EQ(Dlg.edtAuthor->text(), QString::fromUtf8("Zoë"));
    EXPECT_EQ(Dlg.edtKeywords->text(), "bilan");
    EXPECT_EQ(Dlg.edtCreator->text(), "Writer");
    // No producer was set on the document, yet the field shows this fixed text.
    EXPECT_EQ(Dlg.edtProducer->text(), "Norvalis Quillkit V2.5");
    EXPECT_EQ(Dlg.edtVersion->text(), "1.3 (Acrobat 4.x)");
    EXPECT_EQ(Dlg.edtNoPages->text(), "3");
    // The transition duration starts at 1.
    EXPECT_EQ(Dlg.edtDur->text(), "1");

    EXPECT_FALSE(Dlg.chkEnableEncryption->isChecked());
    for (QLineEdit* field :
         {Dlg.edtOwnerPassword, Dlg.edtConfirmOwnerPassword, Dlg.edtUserPassword, Dlg.edtConfirmUserPassword})
        EXPECT_TRUE(field->text().isEmpty());
    // Encryption is off for this document, so the box stays unticked, the password fields stay
    // empty and the group stays greyed.
    ExpectGroupEnabled(Dlg.grpEncryption, false);

    EXPECT_TRUE(Dlg.chkCompressDoc->isChecked());
    EXPECT_EQ(Dlg.cbCompType->currentText(), "Flate");
    // An unencrypted new document shows Flate at the Fastest level with the compression group
    // enabled.
    EXPECT_EQ(Dlg.cbCompLevel->currentText(), "Fastest");
    ExpectGroupEnabled(Dlg.grpCompressionType, true);
    EXPECT_FALSE(Dlg.chkEmailAfterSave->isChecked());
    // Showing an ordinary document raises no message at all.
    EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(SettingsDlgTest, OpenAfterSaveShowsTheDocumentsSetting) {
    // The sequence false, true, false flips the value each round, so a state left over from the
    // previous showing cannot pass.
    for (const bool open : {false, true, false}) {
        Doc.SetOpenAfterSave(open);
        // show() on a widget that is already visible does nothing. Hiding first makes the next
        // Show read the document again.
        Dlg.hide();
        Show();
        EXPECT_EQ(Dlg.chkOpenAfterSave->isChecked(), open);
        ASSERT_TRUE(PressOK());
        EXPECT_EQ(Doc.OpenAfterSave(), open);
    }
}

TEST_F(SettingsDlgTest, EncryptingANewDocumentStartsWithEveryPermission) {
    Show();
    // A new document shows all 8 permissions ticked. Ticking the encryption box and pressing OK
    // then writes the full permission set.
    EXPECT_EQ(Ticks(Dlg.chklstUserPermissions), std::vector<bool>(8, true));
    Dlg.chkEnableEncryption->click();
    ASSERT_TRUE(PressOK());
    EXPECT_TRUE(Doc.Encryption().Enabled());
    EXPECT_EQ(Doc.Encryption().UserPermissions(), TkpUserPermissions::All());
}

TEST_F(SettingsDlgTest, VersionFieldNamesTheVersionUpTo15) {
    const std::pair<TkpPDFVersion, const char*> cases[] = {
        {pvPDF10, "1.0 (Acrobat 1.x)"}, {pvPDF11, "1.1 (Acrobat 2.x)"}, {pvPDF12, "1.2 (Acrobat 3.x)"},
        {pvPDF13, "1.3 (Acrobat 4.x)"}, {pvPDF14, "1.4 (Acrobat 5.x)"}, {pvPDF15, "1.5 (Acrobat 6.x)"},
    };
    // Each round reshows the same dialog and checks the fixed text for one version up to 1.5.
    for (const auto& [version, text] : cases) {
        Doc.SetPDFVersion(version);
        Dlg.hide();
        Show();
        EXPECT_EQ(Dlg.edtVersion->text(), text);
    }
    // 1.6 leaves whatever the field showed.
    Doc.SetPDFVersion(pvPDF16);
    Dlg.hide();
    Show();
    // This passes only because the loop ended on 1.5 with the same dialog. The field keeps its
    // previous text for 1.6.
    EXPECT_EQ(Dlg.edtVersion->text(), "1.5 (Acrobat 6.x)");
}

TEST_F(SettingsDlgTest, ListsShowTheDocumentsPageLayoutAndModeWithoutChangingThem) {
    Doc.SetPageLayout(plTwoColumnLeft);
    Doc.SetPageMode(pmUseThumbs);
    Show();
    // Showing sets both lists from the document without writing anything to it.
    EXPECT_EQ(Dlg.cbPageLayout->currentText(), "Two Column Left");
    EXPECT_EQ(Dlg.cbPageMode->currentText(), "Use Thumbs");
    EXPECT_EQ(Doc.PageLayout(), plTwoColumnLeft);
    EXPECT_EQ(Doc.PageMode(), pmUseThumbs);

    // Only the mode list is changed. OK writes the new mode, and the layout stays at two columns
    // left.
    Choose(Dlg.cbPageMode, "Full Screen");
    ASSERT_TRUE(PressOK());
    EXPECT_EQ(Doc.PageLayout(), plTwoColumnLeft);
    EXPECT_EQ(Doc.PageMode(), pmFullScreen);
}

TEST_F(SettingsDlgTest, ViewerPreferencesAreReadAndWrittenEachIntoItsOwnItem) {
    Doc.ViewerPreferences().SetHideToolbar(true);
    Doc.ViewerPreferences().SetCenterWindow(true);
    Show();
    // Items follow the list order: Hide Toolbars is item 0 and Center Window is item 4.
    EXPECT_EQ(Ticks(Dlg.chklstViewerPreferences),
              std::vector<bool>({true, false, false, false, true, false}));

    // Item 3 is Fit Window. It is the only tick the user adds, and the two read from the document
    // stay ticked.
    Tick(Dlg.chklstViewerPreferences, 3);
    ASSERT_TRUE(PressOK());
    const TkpPDFViewerPreferences& p = Doc.ViewerPreferences();
    // What was shown comes back unchanged; unticked items clear nothing.
    EXPECT_TRUE(p.HideToolbar());
    EXPECT_FALSE(p.HideMenubar());
    EXPECT_FALSE(p.HideWindowUI());
    EXPECT_TRUE(p.FitWindow());
    EXPECT_TRUE(p.CenterWindow());
    EXPECT_FALSE(p.DisplayDocTitle());
}

TEST_F(SettingsDlgTest, ShownForAnEncryptedDocumentOfItsOwner) {
    TkpPDFEncryptionSettings& e = Doc.Encryption();
    e.SetEnabled(true);
    e.SetLevel(el128bit);
    e.SetOwnerPassword("propri\xE9taire"); // Windows-1252
    e.SetUserPassword("lecteur");
    // In list order these are positions 0, 2, 4 and 7, which is the tick pattern expected below.
    e.SetUserPermissions({P::AllowPrint, P::AllowCopy, P::AllowFormFill, P::AllowHighResPrint});
    Show();

    EXPECT_TRUE(Dlg.chkEnableEncryption->isChecked());
    ExpectGroupEnabled(Dlg.grpEncryption, true);
    // The owner password is stored in a single-byte encoding. The field shows the accented text,
    // and OK stores back the same bytes.
    EXPECT_EQ(Dlg.edtOwnerPassword->text(), QString::fromUtf8("propriétaire"));
    EXPECT_EQ(Dlg.edtConfirmOwnerPassword->text(), QString::fromUtf8("propriétaire"));
    EXPECT_EQ(Dlg.edtUserPassword->text(), "lecteur");
    EXPECT_EQ(Dlg.edtConfirmUserPassword->text(), "lecteur");
    // The 128-bit level is button 1.
    EXPECT_EQ(Dlg.rgEncryptionLevel->ItemIndex(), 1);
    EXPECT_EQ(Ticks(Dlg.chklstUserPermissions),
              std::vector<bool>({true, false, true, false, true, false, false, true}));

    // OK writes back what it showed.
    ASSERT_TRUE(PressOK());
    EXPECT_EQ(e.OwnerPassword(), "propri\xE9taire");
    EXPECT_EQ(e.UserPassword(), "lecteur");
    EXPECT_EQ(e.Level(), el128bit);
    EXPECT_EQ(e.UserPermissions(),
              TkpUserPermissions({P::AllowPrint, P::AllowCopy, P::AllowFormFill, P::AllowHighResPrint}));
}

TEST_F(SettingsDlgTest, EachPermissionItemStandsForItsPermission) {
    const P members[] = {P::AllowPrint,    P::AllowModify,        P::AllowCopy,        P::AllowAnnotation,
                         P::AllowFormFill, P::AllowAccessibility, P::AllowDocAssembly, P::AllowHighResPrint};
    // Each pass ticks only item i and expects a set holding only members[i]. This pins the
    // item-to-permission mapping for all eight positions.
    for (int i = 0; i < 8; ++i) {
        Show();
        // setChecked rather than click: from the second pass the document is already encrypted, so
        // showing ticks the box, and a click would untick it.
        Dlg.chkEnableEncryption->setChecked(true);
        for (int j = 0; j < 8; ++j)
            Tick(Dlg.chklstUserPermissions, j, j == i);
        ASSERT_TRUE(PressOK());
        EXPECT_EQ(Doc.Encryption().UserPermissions(), TkpUserPermissions({members[i]})) << i;
    }
}

TEST_F(SettingsDlgTest, MismatchedPasswordsKeepTheDialogOpenAndWriteNothing) {
    const struct {
        const char* Owner[2];
        const char* User[2];
        const char* Message;
        QLineEdit* TkpPDFSettingsDlg::*Focused;
    } cases[] = {
        {{"Secret", "secret"},
         {"u", "u"},
         "The Owner Passwords do not match.\r\nPlease re-enter.",
         &TkpPDFSettingsDlg::edtOwnerPassword},
        {{"o", "o"},
         {"u1", "u2"},
         "The User Passwords do not match.\r\nPlease re-enter.",
         &TkpPDFSettingsDlg::edtUserPassword},
    };
    for (const auto& c : cases) {
        Boxes.Shown.clear();
        Dlg.hide();
        Show();
        Dlg.chkEnableEncryption->click();
        Dlg.edtOwnerPassword->setText(c.Owner[0]);
        Dlg.edtConfirmOwnerPassword->setText(c.Owner[1]);
        Dlg.edtUserPassword->setText(c.User[0]);
        Dlg.edtConfirmUserPassword->setText(c.User[1]);
        // The title is changed as well, so the test can show that nothing outside encryption was
        // written either.
        Dlg.edtTitle->setText("New title");

        EXPECT_FALSE(PressOK());
        EXPECT_TRUE(Dlg.isVisible());
        ASSERT_EQ(Boxes.Shown.size(), 1u);
        EXPECT_EQ(Boxes.Shown[0].Kind, mkError);
        EXPECT_EQ(Boxes.Shown[0].Text, c.Message);
        // The error switches to the Security tab and focuses the first field of the mismatched
        // pair.
        EXPECT_EQ(Dlg.PageControl->currentWidget(), Dlg.tsSecurity);
        EXPECT_EQ(Dlg.focusWidget(), Dlg.*c.Focused);
        // Encryption, title and open-after-save all keep their earlier values, so the password
        // check runs before any write to the document.
        EXPECT_FALSE(Doc.Encryption().Enabled());
        EXPECT_TRUE(Doc.Info().Title().empty());
        EXPECT_FALSE(Doc.OpenAfterSave());
    }
}

TEST_F(SettingsDlgTest, ANewlyProtectedDocumentGetsAES256) {
    Show();
    // A document that was never encrypted shows the AES choice, and OK stores it as AES-256.
    EXPECT_EQ(Dlg.rgEncryptionLevel->ItemIndex(), 2);
    Dlg.chkEnableEncryption->click();
    Dlg.edtUserPassword->setText("reader");
    Dlg.edtConfirmUserPassword->setText("reader");
    ASSERT_TRUE(PressOK());
    EXPECT_TRUE(Doc.Encryption().Enabled());
    EXPECT_EQ(Doc.Encryption().Level(), elAES256bit);
}

// The group has no place of its own for AES-128: an input protected with it shows as AES and keeps its
// method unless another level is chosen.
TEST_F(SettingsDlgTest, AnAES128DocumentKeepsItsMethod) {
    const struct {
        int Chosen; // -1: as shown
        TkpPDFEncryptionLevel Level;
    } cases[] = {{-1, elAES128bit}, {1, el128bit}, {0, el40bit}};
    for (const auto& c : cases) {
        TkpPDFEncryptionSettings& e = Doc.Encryption();
        e.SetEnabled(true);
        e.SetLevel(elAES128bit);
        e.SetOwnerPassword("owner");
        // No hide is needed before Show here: PressOK in the previous round already hid the
        // dialog.
        Show();
        // AES-128 has no button of its own, so it shows on the AES button at index 2.
        EXPECT_EQ(Dlg.rgEncryptionLevel->ItemIndex(), 2);
        if (c.Chosen >= 0)
            Dlg.rgEncryptionLevel->SetItemIndex(c.Chosen);
        ASSERT_TRUE(PressOK());
        EXPECT_EQ(e.Level(), c.Level) << c.Chosen;
    }
}

TEST_F(SettingsDlgTest, AnEmptyOwnerPasswordKeepsThePreviousOne) {
    Doc.Encryption().SetOwnerPassword("earlier");
    Show();
    // The stored owner password is not put into the field. On OK the empty owner pair matches, and
    // the earlier password is kept rather than cleared.
    EXPECT_TRUE(Dlg.edtOwnerPassword->text().isEmpty());
    Dlg.chkEnableEncryption->click();
    ExpectGroupEnabled(Dlg.grpEncryption, true);
    Dlg.edtUserPassword->setText("reader");
    Dlg.edtConfirmUserPassword->setText("reader");
    Dlg.rgEncryptionLevel->SetItemIndex(1);
    ASSERT_TRUE(PressOK());

    const TkpPDFEncryptionSettings& e = Doc.Encryption();
    EXPECT_TRUE(e.Enabled());
    EXPECT_EQ(e.OwnerPassword(), "earlier");
    EXPECT_EQ(e.UserPassword(), "reader");
    EXPECT_EQ(e.Level(), el128bit);
    // No message is raised: both password pairs match, the owner pair being empty on both sides.
    EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(SettingsDlgTest, TransitionGoesToThePagesOfTheRange) {
    const struct {
        bool AllPages;
        const char* Pages;
        // Touched lists, for pages 1 to 5, whether the page must get a /Trans entry.
        std::vector<bool> Touched;
    } cases[] = {
        {true, "", {true, true, true, true, true}},
        {false, "2,4-5", {false, true, false, true, true}},
    };
    for (const auto& c : cases) {
        // A fresh document per case, so transitions written in the first case cannot show up in
        // the second.
        TkpPDFDocument doc;
        AddPages(doc, 5);
        Dlg.hide();
        Dlg.SetDocument(&doc);
        Dlg.show();
        Choose(Dlg.cbPageTransitionEffect, "Dissolve");
        // A transition shows the pages one by one.
        EXPECT_EQ(Dlg.cbPageLayout->currentText(), "Single Page");
        Choose(Dlg.cbPageLayout, "One Column");
        // Choosing another layout while a transition is set is turned back to Single Page.
        EXPECT_EQ(Dlg.cbPageLayout->currentText(), "Single Page");
        Dlg.edtDur->setText("2");
        if (c.AllPages)
            Dlg.rbAllPages->click();
        else {
            Dlg.rbPages->click();
            Dlg.edtPresentationPages->setText(c.Pages);
        }
        ASSERT_TRUE(PressOK());

        // 13 is the position of Dissolve in the effect list and 2 is the duration. The expected
        // text comes from the same builder the dialog is checked against.
        const std::string dissolve = doc.ObjectToText(BuildTransition(13, 2).get(), 0);
        for (int page = 1; page <= 5; ++page) {
            TkpPDFDictObject* dict = doc.PageDictionary(page);
            const bool touched = c.Touched[static_cast<size_t>(page - 1)];
            // With range "2,4-5", pages 1 and 3 must have no /Trans entry at all, and pages 2, 4
            // and 5 must have one.
            ASSERT_EQ(dict->GetValue("/Trans") != nullptr, touched) << page;
            if (!touched)
                continue;
            EXPECT_EQ(doc.ObjectToText(dict->GetValue("/Trans"), 0), dissolve);
            EXPECT_EQ(static_cast<TkpPDFNameObject*>(
                          static_cast<TkpPDFDictObject*>(dict->GetValue("/Trans"))->GetValue("/S"))
                          ->Value,
                      "/Dissolve");
            // The duration typed as "2" is stored on each touched page as the real number 2.0.
            EXPECT_EQ(AsType<TkpPDFRealObject>(dict->GetValue("/Dur"))->Value, 2.0);
        }
        // The forced Single Page layout is also what OK writes to the document.
        EXPECT_EQ(doc.PageLayout(), plSinglePage);
    }
}

TEST_F(SettingsDlgTest, AnInvalidPageRangeIsReportedAndTheDialogStaysOpen) {
    AddPages(Doc, 5);
    Show();
    Choose(Dlg.cbPageTransitionEffect, "Box Inward");
    Dlg.rbPages->click();
    Dlg.edtPresentationPages->setText("2,9");
    // The duration is cleared to show that an empty value is replaced by 1 before the page range
    // is checked.
    Dlg.edtDur->clear();
    EXPECT_FALSE(PressOK());
    EXPECT_TRUE(Dlg.isVisible());
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Kind, mkError);
    // Page 9 is past the 5 pages, and the message names that number.
    EXPECT_EQ(Boxes.Shown[0].Text, "Invalid page number (9)");
    // An empty duration became 1; the steps after the transition wrote nothing.
    EXPECT_EQ(Dlg.edtDur->text(), "1");
    // OK stops at the range error. The layout and the compression settings, written after the
    // transition, keep their defaults, even though the compression box starts ticked.
    EXPECT_EQ(Doc.PageLayout(), plNone);
    EXPECT_FALSE(Doc.Compression().Enabled);
}

TEST_F(SettingsDlgTest, CompressionTypeAndLevel) {
    Show();
    Choose(Dlg.cbCompType, "Runlength");
    // Runlength has no level, so the level list is disabled and shows None. OK then stores method
    // 1 and level 0.
    EXPECT_FALSE(Dlg.cbCompLevel->isEnabled());
    EXPECT_EQ(Dlg.cbCompLevel->currentText(), "None");
    ASSERT_TRUE(PressOK());
    EXPECT_TRUE(Doc.Compression().Enabled);
    EXPECT_EQ(Doc.Compression().Method, 1);
    EXPECT_EQ(Doc.Compression().Level, 0);

    Dlg.show();
    Choose(Dlg.cbCompType, "Flate");
    EXPECT_TRUE(Dlg.cbCompLevel->isEnabled());
    // Switching back to Flate re-enables the level list and selects Maximum, not the None shown
    // for Runlength.
    EXPECT_EQ(Dlg.cbCompLevel->currentText(), "Maximum");
    // The list's positions stand for these levels.
    const std::pair<const char*, uint8_t> levels[] = {
        {"None", 0}, {"Fastest", 1}, {"Normal", 2}, {"Maximum", 3}};
    // Each round reshows the dialog and picks one level. This pins list position to stored level
    // (None 0 through Maximum 3), with method 0 for Flate.
    for (const auto& [item, level] : levels) {
        Dlg.show();
        Choose(Dlg.cbCompLevel, item);
        ASSERT_TRUE(PressOK());
        EXPECT_EQ(Doc.Compression().Method, 0) << item;
        EXPECT_EQ(Doc.Compression().Level, level) << item;
    }
}

TEST_F(SettingsDlgTest, UntickingCompressionDisablesItsGroupAndWritesNothing) {
    Show();
    Dlg.chkCompressDoc->click();
    ExpectGroupEnabled(Dlg.grpCompressionType, false);
    ASSERT_TRUE(PressOK());
    // With the box unticked, OK leaves compression off on the document.
    EXPECT_FALSE(Doc.Compression().Enabled);
}

TEST_F(SettingsDlgTest, KeyFiltersOfTheDurationAndPagesFields) {
    Show();
    // The duration field starts at "1", and a letter is rejected.
    QTest::keyClicks(Dlg.edtDur, "a");
    EXPECT_EQ(Dlg.edtDur->text(), "1");
    // Only digits are accepted, so of "2x.-5" only 2 and 5 are appended: "1" becomes "125".
    QTest::keyClicks(Dlg.edtDur, "2x.-5");
    EXPECT_EQ(Dlg.edtDur->text(), "125");
    QTest::keyClick(Dlg.edtDur, Qt::Key_Backspace);
    EXPECT_EQ(Dlg.edtDur->text(), "12");

    ASSERT_TRUE(Dlg.rbAllPages->isChecked());
    // A non-digit is dropped and leaves the All Pages choice alone. A digit switches to Pages and
    // gives the field a white background.
    QTest::keyClicks(Dlg.edtPresentationPages, "x");
    EXPECT_TRUE(Dlg.edtPresentationPages->text().isEmpty());
    EXPECT_TRUE(Dlg.rbAllPages->isChecked());
    QTest::keyClicks(Dlg.edtPresentationPages, "3");
    EXPECT_TRUE(Dlg.rbPages->isChecked());
    EXPECT_FALSE(Dlg.rbAllPages->isChecked());
    EXPECT_EQ(BaseColor(Dlg.edtPresentationPages), QColor(Qt::white));
    // Commas, digits and dashes are kept; the space, the letter and the semicolon are dropped. The
    // field ends as "3,5-7".
    QTest::keyClicks(Dlg.edtPresentationPages, ",5-7 a;");
    EXPECT_EQ(Dlg.edtPresentationPages->text(), "3,5-7");

    // Choosing all pages again empties the field.
    Dlg.rbAllPages->click();
    EXPECT_TRUE(Dlg.edtPresentationPages->text().isEmpty());
    // Even a Backspace on the empty field selects Pages.
    QTest::keyClick(Dlg.edtPresentationPages, Qt::Key_Backspace);
    EXPECT_TRUE(Dlg.rbPages->isChecked());
}

TEST_F(SettingsDlgTest, MailSettingsAreStoredOnTheDocument) {
    Show();
    Dlg.chkEmailAfterSave->click();
    // Ticking Email After Save enables and recolours all three mail groups.
    for (QWidget* group : {Dlg.grpConnection, Dlg.grpAddresses, Dlg.grpMessage})
        ExpectGroupEnabled(group, true);
    Dlg.edtHost->setText("smtp.example.org");
    Dlg.edtUserID->setText("anna");
    Dlg.edtPassword->setText("pw");
    // Recipients are split on commas and spaces. The quoted part stays whole without its quotes,
    // which gives three entries.
    Dlg.edtTo->setText(R"(bob@example.org, "Carl Dupont <carl@example.org>" dan@example.org)");
    Dlg.edtCC->setText("eve@example.org");
    Dlg.edtBCC->clear();
    Dlg.edtFrom->setText("anna@example.org");
    Dlg.edtSubject->setText("Le dossier");
    Dlg.memoBody->setPlainText("Bonjour,\nvoici le dossier.");
    // A body set on the document before OK is kept. The memo text is appended after it as one
    // element, newline included.
    Doc.EMailInfo().Body = {"earlier"};
    ASSERT_TRUE(PressOK());

    EXPECT_TRUE(Doc.EMailAfterSave());
    const TkpEMailInfo& m = Doc.EMailInfo();
    EXPECT_EQ(m.Host, "smtp.example.org");
    EXPECT_EQ(m.UserID, "anna");
    EXPECT_EQ(m.Password, "pw");
    EXPECT_EQ(m.FromAddress, "anna@example.org");
    EXPECT_EQ(m.Subject, "Le dossier");
    // The earlier body entry stays first, and the memo text follows as a single string.
    EXPECT_EQ(m.Body, std::vector<std::string>({"earlier", "Bonjour,\nvoici le dossier."}));
    EXPECT_EQ(m.RecipientList, std::vector<std::string>(
                                   {"bob@example.org", "Carl Dupont <carl@example.org>", "dan@example.org"}));
    EXPECT_EQ(m.CCList, std::vector<std::string>({"eve@example.org"}));
    EXPECT_TRUE(m.BCCList.empty());

    // Shown again, the box is unticked and OK switches mail off.
    Dlg.show();
    // The document now has mail switched on, yet the box shows unticked and the groups greyed. OK
    // from this state stores mail as off.
    EXPECT_FALSE(Dlg.chkEmailAfterSave->isChecked());
    for (QWidget* group : {Dlg.grpConnection, Dlg.grpAddresses, Dlg.grpMessage})
        ExpectGroupEnabled(group, false);
    ASSERT_TRUE(PressOK());
    EXPECT_FALSE(Doc.EMailAfterSave());
}

// The state after a protected file was opened with its user password: a reading-side handler that was not
// given the owner password, and settings locked by it.
void OpenWithUserPassword(TkpCustomPDFDocument& Doc) {
    // Encryption settings are built as a writer would build them, then read back through a
    // decrypting handler into the document's own settings.
    TkpPDFEncryptionSettings written;
    written.SetEnabled(true);
    written.SetLevel(el128bit);
    written.SetOwnerPassword("owner");
    written.SetUserPassword("user");
    written.SetUserPermissions({P::AllowPrint, P::AllowCopy});
    const TkpPDFEncryption encryption("Output1.pdf", written, "D:20240101");
    auto decrypt = std::make_unique<TkpPDFDecrypt>();
    decrypt->ReadEncryptDictionary(*encryption.EncryptDictionary(), encryption.FileIDArray().get(),
                                   Doc.Encryption());
    // Only the user password is given. A fatal assertion here returns only from this helper, not
    // from the calling test.
    ASSERT_TRUE(decrypt->Authenticate(Doc.Encryption(), "user"));
    Doc.SetSecurityHandler(std::move(decrypt));
    // Authentication with the user password leaves the document without owner rights.
    ASSERT_FALSE(Doc.IsOwner());
}

TEST_F(SettingsDlgTest, SettingsOfADocumentOpenedWithItsUserPasswordCannotBeChanged) {
    OpenWithUserPassword(Doc);
    Show();
    // Although the document is encrypted, a non-owner sees the box unticked and the group greyed.
    EXPECT_FALSE(Dlg.chkEnableEncryption->isChecked());
    ExpectGroupEnabled(Dlg.grpEncryption, false);
    EXPECT_TRUE(Dlg.edtOwnerPassword->text().isEmpty());
    // The user password, the 128-bit level (button 1) and the permissions read back (Print and
    // Copy, positions 0 and 2) are still shown.
    EXPECT_EQ(Dlg.edtUserPassword->text(), "user");
    EXPECT_EQ(Dlg.rgEncryptionLevel->ItemIndex(), 1);
    EXPECT_EQ(Ticks(Dlg.chklstUserPermissions),
              std::vector<bool>({true, false, true, false, false, false, false, false}));

    // Clicking the box gives one information message and leaves the box unticked and the group
    // disabled.
    Dlg.chkEnableEncryption->click();
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Kind, mkInformation);
    EXPECT_EQ(Boxes.Shown[0].Text, "Only the owner can change the encryption settings");
    EXPECT_FALSE(Dlg.chkEnableEncryption->isChecked());
    ExpectGroupEnabled(Dlg.grpEncryption, false);

    // The rest of the settings can still be changed; the protection stays as it was read.
    Dlg.edtTitle->setText("Copie");
    ASSERT_TRUE(PressOK());
    EXPECT_EQ(Doc.Info().Title(), u"Copie");
    const TkpPDFEncryptionSettings& e = Doc.Encryption();
    EXPECT_TRUE(e.Enabled());
    EXPECT_FALSE(e.OwnerAccess());
    EXPECT_EQ(e.UserPassword(), "user");
    EXPECT_EQ(e.UserPermissions(), TkpUserPermissions({P::AllowPrint, P::AllowCopy}));
    // OK adds no message to the one from the click.
    EXPECT_EQ(Boxes.Shown.size(), 1u);
}

TEST_F(SettingsDlgTest, LockedSettingsEndTheOKHandlerAtTheFirstEncryptionWrite) {
    // Locked settings on a document that is nonetheless its owner's: the box can be ticked, the write fails.
    Doc.Encryption().SetOwnerAccess(false);
    Show();
    Dlg.chkEnableEncryption->click();
    Dlg.edtTitle->setText("New title");
    // The owner-access flag is off, so the first encryption write fails. The title and
    // compression, written later, keep their defaults.
    EXPECT_FALSE(PressOK());
    EXPECT_TRUE(Dlg.isVisible());
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Kind, mkError);
    EXPECT_EQ(Boxes.Shown[0].Text, "User cannot change encryption settings");
    EXPECT_FALSE(Doc.Encryption().Enabled());
    EXPECT_TRUE(Doc.Info().Title().empty());
    EXPECT_FALSE(Doc.Compression().Enabled);
}

// Runs Script on the settings dialog once it is shown modally, from the event loop of its exec().
void WhenShown(std::function<void(TkpPDFSettingsDlg&)> Script) {
    // A zero-delay single shot runs only once an event loop processes it, here the one inside
    // exec() started by ShowSettingsDialog.
    QTimer::singleShot(0, [Script = std::move(Script)] {
        auto* dialog = qobject_cast<TkpPDFSettingsDlg*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no settings dialog is shown";
            return;
        }
        // The script must close the dialog (OK, Cancel or reject), or exec() does not return.
        Script(*dialog);
    });
}

class SettingsDialogHookTest : public SettingsDlgTest {
protected:
    void SetUp() override {
        SettingsDlgTest::SetUp();
        // The hook that lets the document show the dialog is installed after the message-box
        // recorder and is removed before it in TearDown.
        InstallSettingsDialog();
    }
    void TearDown() override {
        SetSettingsDialogHook(nullptr);
        SettingsDlgTest::TearDown();
    }
};

TEST_F(SettingsDialogHookTest, TheDocumentShowsAFreshDialogAndGetsItsResult) {
    AddPages(Doc, 2);
    WhenShown([](TkpPDFSettingsDlg& d) {
        EXPECT_EQ(d.edtNoPages->text(), "2");
        d.edtTitle->setText("Chosen");
        d.btnOK->click();
    });
    // OK makes ShowSettingsDialog return mrOK, and the title typed in the dialog reaches the
    // document.
    EXPECT_EQ(Doc.ShowSettingsDialog(), mrOK);
    EXPECT_EQ(Doc.Info().Title(), u"Chosen");

    WhenShown([](TkpPDFSettingsDlg& d) {
        d.edtTitle->setText("Dropped");
        d.btnCancel->click();
    });
    // Cancel returns mrCancel and drops the typed title, so the title from the first showing
    // stays.
    EXPECT_EQ(Doc.ShowSettingsDialog(), mrCancel);
    EXPECT_EQ(Doc.Info().Title(), u"Chosen");

    // reject() also ends the dialog as a cancel.
    WhenShown([](TkpPDFSettingsDlg& d) { d.reject(); });
    EXPECT_EQ(Doc.ShowSettingsDialog(), mrCancel);
}

TEST_F(SettingsDialogHookTest, ASetupDialogIsLentTheDocumentForOneShowing) {
    Doc.SetSetupDialog(&Dlg);
    WhenShown([this](TkpPDFSettingsDlg& d) {
        // With a setup dialog set, that same dialog is shown and is bound to the document during
        // the showing.
        EXPECT_EQ(&d, &Dlg);
        EXPECT_EQ(d.Document(), &Doc);
        d.edtAuthor->setText("Given");
        d.btnOK->click();
    });
    EXPECT_EQ(Doc.ShowSettingsDialog(), mrOK);
    EXPECT_EQ(Doc.Info().Author(), u"Given");
    // After the showing the dialog no longer points at the document.
    EXPECT_EQ(Dlg.Document(), nullptr);
}

// Saves through the dialog: what the user chose there is what independent tools find in the file.
class SaveThroughTheDialogTest : public SettingsDialogHookTest {
protected:
    void SetUp() override {
        SettingsDialogHookTest::SetUp();
        // The open hook only records file names, so the effect of Open After Save can be checked
        // without opening anything.
        SetOpenFileHook([this](const std::string& FileName) { Opened.push_back(FileName); });
        TDocumentBuilder build(Doc);
        const uint32_t font = build.AddFont()->ObjectNumber;
        // Three text pages share one font, so the word on each page can be found again in the
        // extracted text.
        for (const char* text : {"Alpha", "Beta", "Gamma"})
            build.AddTextPage(text, font);
    }
    void TearDown() override {
        SetOpenFileHook(nullptr);
        SettingsDialogHookTest::TearDown();
    }

    TScratchFolder Folder;
    std::vector<std::string> Opened;
};

TEST_F(SaveThroughTheDialogTest, OKWritesTheChosenSettings) {
    WhenShown([](TkpPDFSettingsDlg& d) {
        d.edtTitle->setText(QString::fromUtf8("Bilan 2024 – été"));
        d.edtAuthor->setText("Anna");
        d.chkOpenAfterSave->setChecked(true);
        d.chkEnableEncryption->click();
        for (QLineEdit* field : {d.edtOwnerPassword, d.edtConfirmOwnerPassword})
            field->setText("proprio");
        for (QLineEdit* field : {d.edtUserPassword, d.edtConfirmUserPassword})
            field->setText("lecteur");
        // Button 1 is the 128-bit level. The external check below expects security revision 3 for
        // it.
        d.rgEncryptionLevel->SetItemIndex(1);
        // Every permission starts ticked; Print and Copy stay.
        for (int i = 0; i < d.chklstUserPermissions->count(); ++i)
            Tick(d.chklstUserPermissions, i, i == 0 || i == 2);
        Choose(d.cbPageMode, "Use Outlines");
        Choose(d.cbPageTransitionEffect, "Dissolve");
        d.edtDur->setText("2");
        Tick(d.chklstViewerPreferences, 0); // Hide Toolbars
        Tick(d.chklstViewerPreferences, 3); // Fit Window
        Choose(d.cbCompType, "Runlength");
        d.btnOK->click();
    });
    // SaveToFile shows the settings dialog through the hook, and the script above answers it.
    const std::string file = Folder.File("bilan.pdf");
    Doc.SaveToFile(file, naUnchanged);

    // Opened with the user password, the file must pass qpdf's check and show the typed title,
    // author, page count and the text of every page.
    EXPECT_EQ(QpdfCheck(file, "lecteur").Status, 0) << QpdfCheck(file, "lecteur").Output;
    EXPECT_EQ(PdfInfoField(file, "Title", "lecteur"), "Bilan 2024 – été");
    EXPECT_EQ(PdfInfoField(file, "Author", "lecteur"), "Anna");
    EXPECT_EQ(PdfInfoField(file, "Pages", "lecteur"), "3");
    const std::string text = PdfToText(file, "lecteur");
    for (const char* page : {"Alpha", "Beta", "Gamma"})
        EXPECT_NE(text.find(page), std::string::npos) << page;

    const std::string encryption =
        RunTool("qpdf --password=proprio --show-encryption " + ShellQuote(file)).Output;
    // Supplied with the owner password, qpdf must report revision 3, recognise the owner password
    // and show the user password.
    EXPECT_NE(encryption.find("R = 3"), std::string::npos) << encryption;
    EXPECT_NE(encryption.find("Supplied password is owner password"), std::string::npos) << encryption;
    EXPECT_NE(encryption.find("User password = lecteur"), std::string::npos) << encryption;
    // Only Print and Copy were left ticked, so only printing and extraction are allowed.
    for (const char* line :
         {"print low resolution: allowed", "extract for any purpose: allowed", "modify other: not allowed",
          "modify annotations: not allowed", "print high resolution: not allowed"})
        EXPECT_NE(encryption.find(line), std::string::npos) << line << "\n" << encryption;

    const std::string catalog = RunTool("qpdf --password=proprio --show-object=1 " + ShellQuote(file)).Output;
    // Single Page comes from the chosen transition, not from the layout list, which was left
    // alone.
    EXPECT_NE(catalog.find("/PageLayout /SinglePage"), std::string::npos) << catalog;
    EXPECT_NE(catalog.find("/PageMode /UseOutlines"), std::string::npos) << catalog;
    const std::string json = RunTool("qpdf --password=proprio --json " + ShellQuote(file)).Output;
    // Counts every occurrence by searching again one character past each hit.
    auto count = [&json](const std::string& Needle) {
        size_t n = 0;
        for (size_t at = json.find(Needle); at != std::string::npos; at = json.find(Needle, at + 1))
            ++n;
        return n;
    };
    // Each ticked preference appears once. Dissolve appears on all three pages, and the Runlength
    // filter appears exactly three times.
    EXPECT_EQ(count("\"/HideToolbar\": true"), 1u);
    EXPECT_EQ(count("\"/FitWindow\": true"), 1u);
    EXPECT_EQ(count("\"/S\": \"/Dissolve\""), 3u);
    EXPECT_EQ(count("\"/Filter\": \"/RunLengthDecode\""), 3u);

    // "Open After Save" was ticked.
    EXPECT_EQ(Opened, std::vector<std::string>({file}));
}

TEST_F(SaveThroughTheDialogTest, CancelWritesNothing) {
    WhenShown([](TkpPDFSettingsDlg& d) {
        d.edtTitle->setText("Dropped");
        d.btnCancel->click();
    });
    const std::string file = Folder.File("cancelled.pdf");
    // Cancel makes SaveToFile return without throwing and without writing anything. The folder
    // stays empty, the title unchanged and the open hook uncalled.
    EXPECT_NO_THROW(Doc.SaveToFile(file, naUnchanged));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::is_empty(Folder.Path()));
    EXPECT_TRUE(Doc.Info().Title().empty());
    EXPECT_TRUE(Opened.empty());
}

} // namespace
