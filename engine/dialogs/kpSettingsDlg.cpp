/*
 * Runs the document settings dialog: five tab pages of controls for the document's information,
 * encryption, viewing, mail and compression. The controls are built in code, their captions are
 * recorded, and FormCreate then fills every text and list and disables the dependent groups. Each
 * time the dialog is shown, FormShow copies the document's state into the controls. OK checks the
 * passwords and writes the values back, or keeps the dialog open. Check-box and list handlers
 * enable groups or adjust dependent choices, and an event filter limits what can be typed in the
 * duration and page-range fields. ExecuteSettingsDialog, installed as a hook, prefers a dialog the
 * document supplies.
 */
#include "kpSettingsDlg.h"

#include "kpClasses.h"
#include "kpCodePage.h"
#include "kpCstPDFDoc.h"
#include "kpPDFWriter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

// Defined outside the anonymous namespace, so other files can name them. The %s receives SOwner or
// SUser.
const char* const SPasswordsDoNotMatch = "The %s Passwords do not match.\r\nPlease re-enter.";
const char* const SOnlyOwnerCanChangeEncryption = "Only the owner can change the encryption settings";

namespace {

// Resource texts.
const char* const SDialogCaption = "Document Settings and Preferences";
const char* const SGeneral = "General";
const char* const SSecurity = "Security";
const char* const SView = "View";
const char* const SEmail = "Email";
const char* const SCompress = "Compress";
const char* const SOK = "OK";
const char* const SCancel = "Cancel";

const char* const SOpenAfterSave = "Open After Save";
const char* const STitle = "Title:";
const char* const SSubject = "Subject:";
const char* const SAuthor = "Author:";
const char* const SKeywords = "Keywords:";
const char* const SCreator = "Creator:";
const char* const SProducerCaption = "Producer:";
const char* const SVersionCaption = "PDF Version:";
const char* const SNoPages = "No. of Pages:";

const char* const SEncryptDocument = "Encrypt Document";
const char* const SPasswords = " Passwords ";
const char* const SOwnerPassword = "Owner Password:";
const char* const SConfirmOwnerPassword = "Confirm Owner Password:";
const char* const SUserPassword = "User Password:";
const char* const SConfirmUserPassword = "Confirm User Password:";
const char* const SEncryptionLevel = " Encryption Level ";
const char* const S40Bit = "40 Bit";
const char* const S128Bit = "128 Bit";
const char* const S256BitAES = "256-bit AES";

// The levels of the level group, by position; AES-128, read from a protected input, shows as AES.
constexpr TkpPDFEncryptionLevel EncryptionLevelOfItem[] = {el40bit, el128bit, elAES256bit};
// Any level other than the two RC4 ones maps to item 2, the AES item.
int ItemOfEncryptionLevel(TkpPDFEncryptionLevel Level) {
    return Level == el40bit ? 0 : Level == el128bit ? 1 : 2;
}
const char* const SUserPermissions = " User Permissions ";
const char* const UserPermissionItems[] = {"Print",
                                           "Modify",
                                           "Copy",
                                           "Annotation",
                                           "Form Fill",
                                           "Accessebility",
                                           "Document Assembly",
                                           "High Resolution Printing"};
const char* const SOwner = "Owner";
const char* const SUser = "User";

const char* const SNone = "None";
const char* const SPageLayout = "Page Layout";
const char* const PageLayoutItems[] = {SNone, "Single Page", "One Column", "Two Column Left",
                                       "Two Column Right"};
const char* const SPageMode = "Page Mode";
const char* const PageModeItems[] = {SNone, "Use Outlines", "Use Thumbs", "Full Screen", "Use Attachments"};
const char* const SPageTransitionEffect = "Page Transition Effect:";
const char* const TransitionEffectItems[] = {SNone,
                                             "Split Horizontal Inward",
                                             "Split Horizontal Outward",
                                             "Split Vertical Inward",
                                             "Split Vertical Outward",
                                             "Blinds Horizontal",
                                             "Blinds Vertical",
                                             "Box Inward",
                                             "Box Outward",
                                             "Wipe Left To Right",
                                             "Wipe Bottom To Top",
                                             "Wipe Right To Left",
                                             "Wipe Top To Bottom",
                                             "Dissolve",
                                             "Glitter Left To Right",
                                             "Glitter Top To Bottom",
                                             "Glitter Top-Left To Bottom-Right"};
const char* const STransitionDuration = "Transition Duration:";
const char* const SSecs = "secs";
const char* const SPresentationPageRange = " Presentation Page Range ";
const char* const SAllPages = "All Pages";
const char* const SPagesCaption = "Pages:";
const char* const SPageRangeHint =
    "Enter page numbers and/or page ranges separated by commas. For example, 1,3,5-12";
const char* const SViewerPreferences = " Viewer Preferences ";
const char* const ViewerPreferenceItems[] = {"Hide Toolbars", "Hide Menu Bar", "Hide Window UI",
                                             "Fit Window",    "Center Window", "Display Document Title"};

const char* const SEmailAfterSave = "Email After Save";
const char* const SConnection = " Connection ";
const char* const SHost = "Host:";
const char* const SUserID = "User ID:";
const char* const SPassword = "Password:";
const char* const SAddresses = " Addresses ";
const char* const STo = "To:";
const char* const SCC = "CC:";
const char* const SBCC = "BCC:";
const char* const SFrom = "From:";
const char* const SMessage = " Message ";

const char* const SCompressDocument = "Compress Document";
const char* const SCompressionType = "Compression Type";
const char* const CompressionTypeItems[] = {"Flate", "Runlength"};
const char* const SCompressionLevel = "Compression Level";
const char* const CompressionLevelItems[] = {SNone, "Fastest", "Normal", "Maximum"};

// The version field's text for pvPDF10 ... pvPDF15; pvPDF16 leaves the field as it is.
const char* const VersionTexts[] = {"1.0 (Acrobat 1.x)", "1.1 (Acrobat 2.x)", "1.2 (Acrobat 3.x)",
                                    "1.3 (Acrobat 4.x)", "1.4 (Acrobat 5.x)", "1.5 (Acrobat 6.x)"};

// The permission each item of the permission list stands for, in list order.
const TkpUserPermissionsType PermissionOfItem[] = {
    TkpUserPermissionsType::AllowPrint,       TkpUserPermissionsType::AllowModify,
    TkpUserPermissionsType::AllowCopy,        TkpUserPermissionsType::AllowAnnotation,
    TkpUserPermissionsType::AllowFormFill,    TkpUserPermissionsType::AllowAccessibility,
    TkpUserPermissionsType::AllowDocAssembly, TkpUserPermissionsType::AllowHighResPrint};

// The compression level each position of the level list stands for, as the list's texts say: none, zlib's
// fastest, its default and its best.
const uint8_t LevelOfItem[] = {0, 1, 2, 3};

// Positions in the transition, compression-type and compression-level lists, matching the order of
// the item arrays above. For example, CompLevelMaximum, 3, is "Maximum" in CompressionLevelItems.
constexpr int TransitionNone = 0;
constexpr int CompTypeFlate = 0;
constexpr int CompTypeRunlength = 1;
constexpr int CompLevelNone = 0;
constexpr int CompLevelFastest = 1;
constexpr int CompLevelMaximum = 3;

QString Text(const char* Utf8) {
    return QString::fromUtf8(Utf8);
}

QString WideText(const std::u16string& Text) {
    return QString::fromStdU16String(Text);
}

std::u16string FieldWide(const QLineEdit* Field) {
    return Field->text().toStdU16String();
}

// Passwords are bytes in the ANSI code page.
QString PasswordText(const std::string& Bytes) {
    // Decoded from ANSI code-page bytes into the field's text; FieldPassword does the reverse
    // conversion.
    return WideText(AnsiToWide(Bytes));
}

std::string FieldPassword(const QLineEdit* Field) {
    return WideToAnsi(FieldWide(Field));
}

std::string FieldUtf8(const QLineEdit* Field) {
    // The field's text as UTF-8, used for the page range, the duration and the mail fields.
    return Field->text().toStdString();
}

// Takes the array by reference, so each item array is passed without a separate count.
template <size_t N> QStringList Items(const char* const (&Texts)[N]) {
    QStringList list;
    for (const char* text : Texts)
        list << Text(text);
    return list;
}

void FillCheckList(QListWidget* List, const QStringList& Texts) {
    List->clear();
    for (const QString& text : Texts) {
        auto* item = new QListWidgetItem(text, List);
        // Enabled and checkable but not selectable: a click toggles the box without highlighting
        // the row.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

bool IsChecked(const QListWidget* List, int Index) {
    // Index must lie within the list; IsChecked and SetItemChecked do not check it.
    return List->item(Index)->checkState() == Qt::Checked;
}

void SetItemChecked(QListWidget* List, int Index, bool Checked) {
    List->item(Index)->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
}

// Password fields show every character as '*'.
class TkpPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint Hint, const QStyleOption* Option, const QWidget* Widget,
                  QStyleHintReturn* ReturnData) const override {
        // Every other hint is left to the underlying style.
        if (Hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(Hint, Option, Widget, ReturnData);
    }
};

} // namespace

TkpPDFSettingsDlg::TkpPDFSettingsDlg(QWidget* Parent) : TkpBaseDlg(Parent) {
    // Controls first, then texts and defaults: FormCreate reaches every control and every recorded
    // caption.
    CreateControls();
    FormCreate();
}

QLabel* TkpPDFSettingsDlg::NewLabel(QWidget* Parent) {
    return new QLabel(Parent);
}

void TkpPDFSettingsDlg::CreateControls() {
    setObjectName(QStringLiteral("kpPDFSettingsDlg"));
    // Only records the widget and its text. FormCreate later sets each text according to the
    // widget's kind.
    auto caption = [this](QWidget* Widget, const char* TextValue) {
        FCaptions.emplace_back(Widget, TextValue);
    };
    auto named = [](auto* Widget, const char* Name) {
        Widget->setObjectName(QString::fromLatin1(Name));
        return Widget;
    };
    // The label is created on the field's parent page and tied to the field as its buddy, and its
    // caption is recorded like the others.
    auto labelled = [&](QFormLayout* Form, QWidget* Parent, const char* Caption, QWidget* Field) {
        QLabel* label = NewLabel(Parent);
        label->setBuddy(Field);
        caption(label, Caption);
        Form->addRow(label, Field);
    };
    // One style object shared by the three password fields. setStyle does not take ownership, so
    // the dialog parents it and it is deleted with the dialog.
    auto* passwordStyle = new TkpPasswordStyle;
    passwordStyle->setParent(this);

    caption(this, SDialogCaption);
    auto* root = new QVBoxLayout(this);
    PageControl = named(new QTabWidget(this), "PageControl");
    root->addWidget(PageControl);
    auto newPage = [&](const char* Name, const char* Caption) {
        auto* page = named(new QWidget, Name);
        // The tab starts without a title; FormCreate finds the page by indexOf and sets its text.
        PageControl->addTab(page, QString());
        caption(page, Caption);
        return page;
    };

    // General
    tsGeneral = newPage("tsGeneral", SGeneral);
    {
        auto* layout = new QVBoxLayout(tsGeneral);
        chkOpenAfterSave = named(new QCheckBox(tsGeneral), "chkOpenAfterSave");
        caption(chkOpenAfterSave, SOpenAfterSave);
        chkOpenAfterSave->setChecked(true);
        layout->addWidget(chkOpenAfterSave);
        auto* form = new QFormLayout;
        layout->addLayout(form);
        // Each entry holds the member to fill, its object name and its caption, in the form's row
        // order.
        const std::pair<QLineEdit**, std::pair<const char*, const char*>> fields[] = {
            {&edtTitle, {"edtTitle", STitle}},
            {&edtDocSubject, {"edtDocSubject", SSubject}},
            {&edtAuthor, {"edtAuthor", SAuthor}},
            {&edtKeywords, {"edtKeywords", SKeywords}},
            {&edtCreator, {"edtCreator", SCreator}},
            {&edtProducer, {"edtProducer", SProducerCaption}},
            {&edtVersion, {"edtVersion", SVersionCaption}},
            {&edtNoPages, {"edtNoPages", SNoPages}},
        };
        for (const auto& [field, text] : fields) {
            *field = named(new QLineEdit(tsGeneral), text.first);
            labelled(form, tsGeneral, text.second, *field);
        }
        // Shown only: they look like labels on the dialog's own background.
        for (QLineEdit* shown : {edtProducer, edtVersion, edtNoPages}) {
            shown->setReadOnly(true);
            shown->setFocusPolicy(Qt::NoFocus);
            // Given the window's own background colour so that they read as labels.
            SetControlColor(shown, palette().color(QPalette::Window));
        }
        layout->addStretch();
    }

    // Security
    tsSecurity = newPage("tsSecurity", SSecurity);
    {
        auto* layout = new QVBoxLayout(tsSecurity);
        chkEnableEncryption = named(new QCheckBox(tsSecurity), "chkEnableEncryption");
        caption(chkEnableEncryption, SEncryptDocument);
        layout->addWidget(chkEnableEncryption);
        grpEncryption = named(new QGroupBox(tsSecurity), "grpEncryption");
        caption(grpEncryption, SPasswords);
        layout->addWidget(grpEncryption);
        auto* grid = new QGridLayout(grpEncryption);
        auto* form = new QFormLayout;
        // The password form spans both columns of row 0; the level group takes row 1 and the
        // permissions row 2.
        grid->addLayout(form, 0, 0, 1, 2);
        const std::pair<QLineEdit**, std::pair<const char*, const char*>> fields[] = {
            {&edtOwnerPassword, {"edtOwnerPassword", SOwnerPassword}},
            {&edtConfirmOwnerPassword, {"edtConfirmOwnerPassword", SConfirmOwnerPassword}},
            {&edtUserPassword, {"edtUserPassword", SUserPassword}},
            {&edtConfirmUserPassword, {"edtConfirmUserPassword", SConfirmUserPassword}},
        };
        for (const auto& [field, text] : fields) {
            *field = named(new QLineEdit(grpEncryption), text.first);
            (*field)->setEchoMode(QLineEdit::Password);
            (*field)->setStyle(passwordStyle);
            labelled(form, grpEncryption, text.second, *field);
        }
        rgEncryptionLevel = named(new TkpRadioGroup(grpEncryption), "rgEncryptionLevel");
        caption(rgEncryptionLevel, SEncryptionLevel);
        // Two columns with three levels make 2 rows: 40 Bit and 128 Bit in column 0, AES in column
        // 1.
        rgEncryptionLevel->SetColumns(2);
        grid->addWidget(rgEncryptionLevel, 1, 0, 1, 2);
        grpUserPermissions = named(new QGroupBox(grpEncryption), "grpUserPermissions");
        caption(grpUserPermissions, SUserPermissions);
        auto* permissions = new QVBoxLayout(grpUserPermissions);
        chklstUserPermissions = named(new QListWidget(grpUserPermissions), "chklstUserPermissions");
        permissions->addWidget(chklstUserPermissions);
        grid->addWidget(grpUserPermissions, 2, 0, 1, 2);
    }

    // View
    tsView = newPage("tsView", SView);
    {
        auto* layout = new QGridLayout(tsView);
        auto* lists = new QFormLayout;
        layout->addLayout(lists, 0, 0, 1, 2);
        cbPageLayout = named(new QComboBox(tsView), "cbPageLayout");
        labelled(lists, tsView, SPageLayout, cbPageLayout);
        cbPageMode = named(new QComboBox(tsView), "cbPageMode");
        labelled(lists, tsView, SPageMode, cbPageMode);
        cbPageTransitionEffect = named(new QComboBox(tsView), "cbPageTransitionEffect");
        labelled(lists, tsView, SPageTransitionEffect, cbPageTransitionEffect);
        auto* duration = new QHBoxLayout;
        edtDur = named(new QLineEdit(tsView), "edtDur");
        // Routes its key presses through eventFilter, which screens the typed characters.
        edtDur->installEventFilter(this);
        edtDur->setMaximumWidth(80);
        duration->addWidget(edtDur);
        QLabel* secs = NewLabel(tsView);
        caption(secs, SSecs);
        duration->addWidget(secs);
        duration->addStretch();
        QLabel* durationLabel = NewLabel(tsView);
        durationLabel->setBuddy(edtDur);
        caption(durationLabel, STransitionDuration);
        lists->addRow(durationLabel, duration);

        grpPresentationPages = named(new QGroupBox(tsView), "grpPresentationPages");
        caption(grpPresentationPages, SPresentationPageRange);
        auto* range = new QGridLayout(grpPresentationPages);
        rbAllPages = named(new QRadioButton(grpPresentationPages), "rbAllPages");
        caption(rbAllPages, SAllPages);
        rbAllPages->setChecked(true);
        range->addWidget(rbAllPages, 0, 0, 1, 2);
        rbPages = named(new QRadioButton(grpPresentationPages), "rbPages");
        caption(rbPages, SPagesCaption);
        range->addWidget(rbPages, 1, 0);
        edtPresentationPages = named(new QLineEdit(grpPresentationPages), "edtPresentationPages");
        edtPresentationPages->installEventFilter(this);
        range->addWidget(edtPresentationPages, 1, 1);
        range->setRowStretch(2, 1);
        layout->addWidget(grpPresentationPages, 1, 0);

        grpViewerPreferences = named(new QGroupBox(tsView), "grpViewerPreferences");
        caption(grpViewerPreferences, SViewerPreferences);
        auto* preferences = new QVBoxLayout(grpViewerPreferences);
        chklstViewerPreferences = named(new QListWidget(grpViewerPreferences), "chklstViewerPreferences");
        preferences->addWidget(chklstViewerPreferences);
        layout->addWidget(grpViewerPreferences, 1, 1);
    }

    // Email
    tsEmail = newPage("tsEmail", SEmail);
    {
        auto* layout = new QVBoxLayout(tsEmail);
        chkEmailAfterSave = named(new QCheckBox(tsEmail), "chkEmailAfterSave");
        caption(chkEmailAfterSave, SEmailAfterSave);
        layout->addWidget(chkEmailAfterSave);
        auto group = [&](QGroupBox** Group, const char* Name, const char* Caption) {
            *Group = named(new QGroupBox(tsEmail), Name);
            caption(*Group, Caption);
            layout->addWidget(*Group);
            // The form layout of the new group, into which its rows go.
            return new QFormLayout(*Group);
        };
        auto field = [&](QFormLayout* Form, QGroupBox* Group, QLineEdit** Field, const char* Name,
                         const char* Caption) {
            *Field = named(new QLineEdit(Group), Name);
            labelled(Form, Group, Caption, *Field);
        };
        QFormLayout* connection = group(&grpConnection, "grpConnection", SConnection);
        field(connection, grpConnection, &edtHost, "edtHost", SHost);
        field(connection, grpConnection, &edtUserID, "edtUserID", SUserID);
        field(connection, grpConnection, &edtPassword, "edtPassword", SPassword);
        edtPassword->setEchoMode(QLineEdit::Password);
        edtPassword->setStyle(passwordStyle);
        QFormLayout* addresses = group(&grpAddresses, "grpAddresses", SAddresses);
        field(addresses, grpAddresses, &edtTo, "edtTo", STo);
        field(addresses, grpAddresses, &edtCC, "edtCC", SCC);
        field(addresses, grpAddresses, &edtBCC, "edtBCC", SBCC);
        field(addresses, grpAddresses, &edtFrom, "edtFrom", SFrom);
        QFormLayout* message = group(&grpMessage, "grpMessage", SMessage);
        field(message, grpMessage, &edtSubject, "edtSubject", SSubject);
        memoBody = named(new QPlainTextEdit(grpMessage), "memoBody");
        // Spans the whole row of the message form, with no label.
        message->addRow(memoBody);
    }

    // Compress
    tsCompress = newPage("tsCompress", SCompress);
    {
        auto* layout = new QVBoxLayout(tsCompress);
        chkCompressDoc = named(new QCheckBox(tsCompress), "chkCompressDoc");
        caption(chkCompressDoc, SCompressDocument);
        chkCompressDoc->setChecked(true);
        layout->addWidget(chkCompressDoc);
        grpCompressionType = named(new QGroupBox(tsCompress), "grpCompressionType");
        layout->addWidget(grpCompressionType);
        auto* form = new QFormLayout(grpCompressionType);
        cbCompType = named(new QComboBox(grpCompressionType), "cbCompType");
        labelled(form, grpCompressionType, SCompressionType, cbCompType);
        cbCompLevel = named(new QComboBox(grpCompressionType), "cbCompLevel");
        labelled(form, grpCompressionType, SCompressionLevel, cbCompLevel);
        layout->addStretch();
    }

    auto* buttons = new QHBoxLayout;
    root->addLayout(buttons);
    buttons->addStretch();
    btnOK = named(new QPushButton(this), "btnOK");
    caption(btnOK, SOK);
    btnOK->setDefault(true);
    buttons->addWidget(btnOK);
    btnCancel = named(new QPushButton(this), "btnCancel");
    caption(btnCancel, SCancel);
    buttons->addWidget(btnCancel);

    // OK closes with mrOK after btnOKClick, unless that handler resets the result to 0. Cancel has
    // no handler.
    BindModalButton(btnOK, mrOK, [this] { btnOKClick(); });
    BindModalButton(btnCancel, mrCancel);
    // The encryption box answers the user's clicks only: its handler refuses them for a non-owner.
    connect(chkEnableEncryption, &QCheckBox::clicked, this,
            [this] { Guarded([this] { chkEnableEncryptionClick(); }); });
    // Toggled also fires when FormShow changes the box, so the groups follow programmatic changes
    // as well as clicks.
    connect(chkEmailAfterSave, &QCheckBox::toggled, this, [this] { chkEmailAfterSaveClick(); });
    connect(chkCompressDoc, &QCheckBox::toggled, this, [this] { chkCompressDocClick(); });
    // Toggled fires for both the button being unchecked and the one being checked; only the newly
    // checked button runs its handler.
    connect(rbAllPages, &QRadioButton::toggled, this, [this](bool Checked) {
        if (Checked)
            rbAllPagesClick();
    });
    connect(rbPages, &QRadioButton::toggled, this, [this](bool Checked) {
        if (Checked)
            rbPagesClick();
    });
    // Lists report the user's choices only, not the selections made by the handlers.
    connect(cbCompType, &QComboBox::activated, this, [this] { cbCompTypeChange(); });
    connect(cbPageTransitionEffect, &QComboBox::activated, this, [this] { cbPageTransitionEffectChange(); });
    connect(cbPageLayout, &QComboBox::activated, this, [this] { cbPageLayoutChange(); });
}

void TkpPDFSettingsDlg::FormCreate() {
    // The dialog itself gets the title. Tab pages are found by their index, before the other kinds
    // are tried. A TkpRadioGroup is a QGroupBox, so it gets a title; check boxes and radio buttons
    // are QAbstractButtons.
    for (const auto& [widget, text] : FCaptions) {
        const QString value = Text(text);
        if (widget == this)
            setWindowTitle(value);
        else if (const int tab = PageControl->indexOf(widget); tab >= 0)
            PageControl->setTabText(tab, value);
        else if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(value);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->setText(value);
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            group->setTitle(value);
    }
    edtPresentationPages->setToolTip(Text(SPageRangeHint));
    rbPages->setToolTip(Text(SPageRangeHint));

    // SetItems leaves no level selected; the AES default below selects one.
    rgEncryptionLevel->SetItems({Text(S40Bit), Text(S128Bit), Text(S256BitAES)});
    FillCheckList(chklstUserPermissions, Items(UserPermissionItems));
    cbPageLayout->clear();
    cbPageLayout->addItems(Items(PageLayoutItems));
    cbPageMode->clear();
    cbPageMode->addItems(Items(PageModeItems));
    cbPageTransitionEffect->clear();
    cbPageTransitionEffect->addItems(Items(TransitionEffectItems));
    FillCheckList(chklstViewerPreferences, Items(ViewerPreferenceItems));
    cbCompType->clear();
    cbCompType->addItems(Items(CompressionTypeItems));
    cbCompLevel->clear();
    cbCompLevel->addItems(Items(CompressionLevelItems));

    // A newly protected document gets AES-256; the RC4 levels stay for old readers.
    rgEncryptionLevel->SetItemIndex(ItemOfEncryptionLevel(elAES256bit));
    cbPageLayout->setCurrentIndex(0);
    cbPageMode->setCurrentIndex(0);
    cbPageTransitionEffect->setCurrentIndex(0);

    // Every dependent group starts disabled. FormShow and the check-box handlers enable the ones
    // that apply.
    EnableGroup(grpEncryption, false);
    EnableGroup(grpConnection, false);
    EnableGroup(grpAddresses, false);
    EnableGroup(grpMessage, false);
    EnableGroup(grpCompressionType, false);
}

void TkpPDFSettingsDlg::FormShow() {
    // Every showing starts on the General page.
    PageControl->setCurrentWidget(tsGeneral);
    TkpCustomPDFDocument* doc = Document();
    // Without a document the controls keep FormCreate's defaults and whatever an earlier showing
    // left.
    if (!doc)
        return;

    const TkpPDFInfo& info = doc->Info();
    edtTitle->setText(WideText(info.Title()));
    edtDocSubject->setText(WideText(info.Subject()));
    edtAuthor->setText(WideText(info.Author()));
    edtCreator->setText(WideText(info.Creator()));
    edtKeywords->setText(WideText(info.Keywords()));
    edtProducer->setText(Text(OutputProducer));

    // Compression is not read from the document: each showing offers it on, with Flate at
    // "Fastest". setChecked emits nothing when the box is already checked, so the handler is
    // called directly to enable the group.
    chkCompressDoc->setChecked(true);
    chkCompressDocClick();
    cbCompType->setCurrentIndex(CompTypeFlate);
    cbCompLevel->setCurrentIndex(CompLevelFastest);
    chkEmailAfterSave->setChecked(false);
    // Starts cleared; the block below checks it only when an owner password is known.
    chkEnableEncryption->setChecked(false);
    chkOpenAfterSave->setChecked(doc->OpenAfterSave());

    // A document encrypted anew starts with every permission: an OK without a look at the list must not
    // forbid printing and copying.
    for (int i = 0; i < chklstUserPermissions->count(); ++i)
        SetItemChecked(chklstUserPermissions, i, true);
    const TkpPDFEncryptionSettings& encryption = doc->Encryption();
    // Filled when encryption is switched on in the settings or the input file was protected.
    if (encryption.Enabled() || doc->IsEncrypted()) {
        // Empty for a document opened with its user password only: such a user cannot change the settings.
        const std::string owner = encryption.OwnerPassword();
        // Checked only with an owner password; otherwise the box stays clear and the group is
        // disabled below.
        chkEnableEncryption->setChecked(!owner.empty());
        edtOwnerPassword->setText(PasswordText(owner));
        edtConfirmOwnerPassword->setText(PasswordText(owner));
        edtUserPassword->setText(PasswordText(encryption.UserPassword()));
        edtConfirmUserPassword->setText(PasswordText(encryption.UserPassword()));
        // An AES-128 input maps to item 2.
        rgEncryptionLevel->SetItemIndex(ItemOfEncryptionLevel(encryption.Level()));
        const TkpUserPermissions permissions = encryption.UserPermissions();
        for (int i = 0; i < chklstUserPermissions->count(); ++i)
            SetItemChecked(chklstUserPermissions, i, permissions.Contains(PermissionOfItem[i]));
    }
    // Run after the encryption block so that the group follows the box's final state.
    EnableGroup(grpEncryption, chkEnableEncryption->isChecked());

    // Versions from 1.6 on leave the field's previous text, as the table ends at 1.5.
    if (doc->PDFVersion() < pvPDF16)
        edtVersion->setText(Text(VersionTexts[doc->PDFVersion()]));
    edtNoPages->setText(QString::number(doc->PageCount()));
    // The duration is reset to 1 second on each showing.
    edtDur->setText(QStringLiteral("1"));

    // The lists show the document's page layout and mode; showing the dialog changes neither.
    cbPageLayout->setCurrentIndex(doc->PageLayout());
    cbPageMode->setCurrentIndex(doc->PageMode());

    // Each item shows its own switch, in the order OK writes them.
    const TkpPDFViewerPreferences& preferences = doc->ViewerPreferences();
    const bool shown[] = {preferences.HideToolbar(),  preferences.HideMenubar(),
                          preferences.HideWindowUI(), preferences.FitWindow(),
                          preferences.CenterWindow(), preferences.DisplayDocTitle()};
    // shown has six entries, one for each of the list's six items.
    for (int i = 0; i < chklstViewerPreferences->count(); ++i)
        SetItemChecked(chklstViewerPreferences, i, shown[i]);
}

void TkpPDFSettingsDlg::btnOKClick() {
    TkpCustomPDFDocument* doc = Document();
    if (!doc)
        return;

    if (chkEnableEncryption->isChecked()) {
        // Owner first: when both pairs differ, only the owner mismatch is reported. Nothing has
        // been written to the document before this check.
        const std::pair<QLineEdit*, QLineEdit*> pairs[] = {{edtOwnerPassword, edtConfirmOwnerPassword},
                                                           {edtUserPassword, edtConfirmUserPassword}};
        const char* const whose[] = {SOwner, SUser};
        for (size_t i = 0; i < 2; ++i) {
            if (pairs[i].first->text() == pairs[i].second->text())
                continue;
            // For example, "The Owner Passwords do not match." is followed by a line break and
            // "Please re-enter.".
            ShowMessage(mkError, Text(FormatMessage(SPasswordsDoNotMatch, whose[i]).c_str()));
            // The field may sit on a page that is not in front; a hidden field cannot take the focus.
            PageControl->setCurrentWidget(tsSecurity);
            pairs[i].first->setFocus();
            // A result of 0 tells BindModalButton's handler to leave the dialog open.
            SetModalResult(0);
            return;
        }
        TkpPDFEncryptionSettings& encryption = doc->Encryption();
        encryption.SetEnabled(true);
        // A level left as shown keeps the input's method, AES-128 included.
        const int level = std::clamp(rgEncryptionLevel->ItemIndex(), 0, 2);
        // Only a changed item sets a level. For example, an AES-128 document shows item 2; leaving
        // it at 2 keeps AES-128, while choosing item 1 sets el128bit.
        if (level != ItemOfEncryptionLevel(encryption.Level()))
            encryption.SetLevel(EncryptionLevelOfItem[level]);
        // An empty owner field keeps whatever owner password the settings already held.
        if (!edtOwnerPassword->text().isEmpty())
            encryption.SetOwnerPassword(FieldPassword(edtOwnerPassword));
        // Always written, so an empty field gives an empty user password.
        encryption.SetUserPassword(FieldPassword(edtUserPassword));
        // Starts from every permission and takes out each unchecked item.
        TkpUserPermissions permissions = TkpUserPermissions::All();
        for (int i = 0; i < chklstUserPermissions->count(); ++i)
            if (!IsChecked(chklstUserPermissions, i))
                permissions.Exclude(PermissionOfItem[i]);
        encryption.SetUserPermissions(permissions);
    }

    TkpPDFInfo& info = doc->Info();
    info.SetTitle(FieldWide(edtTitle));
    info.SetSubject(FieldWide(edtDocSubject));
    info.SetAuthor(FieldWide(edtAuthor));
    info.SetKeywords(FieldWide(edtKeywords));
    info.SetCreator(FieldWide(edtCreator));

    doc->SetOpenAfterSave(chkOpenAfterSave->isChecked());

    // An empty duration becomes 1 before it is parsed and shows as such if the dialog stays open.
    if (edtDur->text().isEmpty())
        edtDur->setText(QStringLiteral("1"));
    const int effect = cbPageTransitionEffect->currentIndex();
    // A transition is applied only when an effect other than None is chosen. All pages gives the
    // range "1-N", e.g. "1-12" for 12 pages, and the effect is passed as its list position.
    if (effect > TransitionNone) {
        const std::string range = rbAllPages->isChecked() ? "1-" + IntegerToText(doc->PageCount())
                                                          : FieldUtf8(edtPresentationPages);
        // Parsed as a whole number of seconds and passed as a float.
        const int32_t duration = StrToInt(FieldUtf8(edtDur));
        doc->ApplyTransition(range, static_cast<uint8_t>(effect), static_cast<float>(duration));
    }

    // currentIndex is -1 only for an empty list, and then the document keeps its value.
    if (cbPageLayout->currentIndex() >= 0)
        doc->SetPageLayout(static_cast<TkpPageLayout>(cbPageLayout->currentIndex()));
    if (cbPageMode->currentIndex() >= 0)
        doc->SetPageMode(static_cast<TkpPageMode>(cbPageMode->currentIndex()));

    TkpPDFViewerPreferences& preferences = doc->ViewerPreferences();
    void (TkpPDFViewerPreferences::*const setters[])(bool) = {
        &TkpPDFViewerPreferences::SetHideToolbar,  &TkpPDFViewerPreferences::SetHideMenubar,
        &TkpPDFViewerPreferences::SetHideWindowUI, &TkpPDFViewerPreferences::SetFitWindow,
        &TkpPDFViewerPreferences::SetCenterWindow, &TkpPDFViewerPreferences::SetDisplayDocTitle};
    // Only checked items are written, as true; an unchecked item leaves the document's switch as
    // it was.
    for (int i = 0; i < chklstViewerPreferences->count(); ++i)
        if (IsChecked(chklstViewerPreferences, i)) {
            // Taken out of the array first: GCC 12's UBSan misreads "(object.*array[i])()" as out of bounds.
            const auto setter = setters[i];
            (preferences.*setter)(true);
        }

    // With the box cleared, only the flag is turned off and the stored mail fields stay as they
    // are.
    if (chkEmailAfterSave->isChecked()) {
        doc->SetEMailAfterSave(true);
        TkpEMailInfo& mail = doc->EMailInfo();
        mail.Host = FieldUtf8(edtHost);
        mail.UserID = FieldUtf8(edtUserID);
        mail.Password = FieldUtf8(edtPassword);
        mail.FromAddress = FieldUtf8(edtFrom);
        mail.Subject = FieldUtf8(edtSubject);
        // The memo's text is appended to Body as one more entry.
        mail.Body.push_back(memoBody->toPlainText().toStdString());
        // The To, CC and BCC fields are split at their commas into lists.
        mail.RecipientList = SplitCommaText(FieldUtf8(edtTo));
        mail.CCList = SplitCommaText(FieldUtf8(edtCC));
        mail.BCCList = SplitCommaText(FieldUtf8(edtBCC));
    } else {
        doc->SetEMailAfterSave(false);
    }

    // With compression cleared, the document's compression setting is left as it was.
    if (chkCompressDoc->isChecked()) {
        const int level = cbCompLevel->currentIndex();
        // Type 1 for Runlength and 0 otherwise. The level comes from LevelOfItem by position, and
        // is 0 when none is selected.
        doc->SetCompression(cbCompType->currentIndex() == CompTypeRunlength ? 1 : 0,
                            level >= 0 ? LevelOfItem[level] : 0);
    }
}

void TkpPDFSettingsDlg::chkEnableEncryptionClick() {
    // Without a document, or for its owner, the click just enables or disables the encryption
    // group.
    if (!Document() || Document()->IsOwner()) {
        EnableGroup(grpEncryption, chkEnableEncryption->isChecked());
        return;
    }
    ShowMessage(mkInformation, Text(SOnlyOwnerCanChangeEncryption));
    // The click is undone: a user who may not change the settings keeps what the dialog showed.
    chkEnableEncryption->setChecked(!chkEnableEncryption->isChecked());
}

void TkpPDFSettingsDlg::chkEmailAfterSaveClick() {
    const bool enabled = chkEmailAfterSave->isChecked();
    EnableGroup(grpConnection, enabled);
    EnableGroup(grpAddresses, enabled);
    EnableGroup(grpMessage, enabled);
}

void TkpPDFSettingsDlg::chkCompressDocClick() {
    EnableGroup(grpCompressionType, chkCompressDoc->isChecked());
}

void TkpPDFSettingsDlg::cbCompTypeChange() {
    // Flate enables the level list and selects "Maximum"; Runlength disables it and selects
    // "None".
    if (cbCompType->currentIndex() == CompTypeFlate) {
        cbCompLevel->setEnabled(true);
        cbCompLevel->setCurrentIndex(CompLevelMaximum);
    } else if (cbCompType->currentIndex() == CompTypeRunlength) {
        cbCompLevel->setEnabled(false);
        cbCompLevel->setCurrentIndex(CompLevelNone);
    }
}

void TkpPDFSettingsDlg::edtDurKeyPress(QChar& Key) {
    // A null key tells eventFilter to swallow the key press.
    if (!((Key >= u'0' && Key <= u'9') || Key == u'\b'))
        Key = QChar();
}

void TkpPDFSettingsDlg::edtPresentationPagesKeyPress(QChar& Key) {
    // A digit, comma, dash or backspace is accepted and also switches the range to "Pages"; any
    // other key is rejected.
    if ((Key >= u'0' && Key <= u'9') || Key == u',' || Key == u'-' || Key == u'\b') {
        rbPages->setChecked(true);
        rbAllPages->setChecked(false);
    } else {
        Key = QChar();
    }
}

void TkpPDFSettingsDlg::rbAllPagesClick() {
    if (rbAllPages->isChecked())
        edtPresentationPages->clear();
}

void TkpPDFSettingsDlg::rbPagesClick() {
    edtPresentationPages->setEnabled(true);
    SetControlColor(edtPresentationPages, Qt::white);
}

void TkpPDFSettingsDlg::cbPageTransitionEffectChange() {
    // Any effect selects the Single Page layout.
    if (cbPageTransitionEffect->currentIndex() > TransitionNone)
        cbPageLayout->setCurrentIndex(plSinglePage);
}

void TkpPDFSettingsDlg::cbPageLayoutChange() {
    // Picking a layout while an effect is set puts the layout back to Single Page.
    cbPageTransitionEffectChange();
}

bool TkpPDFSettingsDlg::eventFilter(QObject* Watched, QEvent* Event) {
    // Other events and other widgets go to the base class unchanged.
    if (Event->type() != QEvent::KeyPress || (Watched != edtDur && Watched != edtPresentationPages))
        return TkpBaseDlg::eventFilter(Watched, Event);
    // Only keys that type a character (or backspace) are key presses; Tab, Return, Escape, arrows and
    // shortcuts keep their usual meaning.
    const QString typed = static_cast<QKeyEvent*>(Event)->text();
    // A key event's text can hold several characters; the first rejected one swallows the whole
    // event, so none of it is typed.
    for (QChar key : typed) {
        if (!key.isPrint() && key != u'\b')
            continue;
        if (Watched == edtDur)
            edtDurKeyPress(key);
        else
            edtPresentationPagesKeyPress(key);
        if (key.isNull())
            return true;
    }
    // False lets the line edit type the accepted key as usual.
    return false;
}

int ExecuteSettingsDialog(TkpCustomPDFDocument& Document) {
    // A dialog supplied by the document takes precedence. The document is set only for the exec
    // call, so the dialog holds no pointer to it afterwards.
    if (TkpBaseDlg* dialog = Document.SetupDialog()) {
        dialog->SetDocument(&Document);
        const int result = dialog->exec();
        dialog->SetDocument(nullptr);
        return result;
    }
    // Otherwise a new dialog, owned by the active window, is shown and destroyed on return.
    TkpPDFSettingsDlg dialog(QApplication::activeWindow());
    dialog.SetDocument(&Document);
    return dialog.exec();
}

void InstallSettingsDialog() {
    // Makes ExecuteSettingsDialog the engine's settings-dialog hook.
    SetSettingsDialogHook(ExecuteSettingsDialog);
}
