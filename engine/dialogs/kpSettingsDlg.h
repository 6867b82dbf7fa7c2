// The settings dialog "Document Settings and Preferences", in which the user edits a document component's
// information, encryption, view, mail and compression settings before a save, and the hook that shows it.
#pragma once

#include "kpBaseDlg.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

extern const char* const SPasswordsDoNotMatch; // "The %s Passwords do not match.\r\nPlease re-enter."
extern const char* const SOnlyOwnerCanChangeEncryption;

class TkpPDFSettingsDlg : public TkpBaseDlg {
    Q_OBJECT
public:
    explicit TkpPDFSettingsDlg(QWidget* Parent = nullptr);

    // Event handlers.
    void FormCreate();
    void FormShow() override;
    void btnOKClick();
    void chkEnableEncryptionClick();
    void chkEmailAfterSaveClick();
    void chkCompressDocClick();
    void cbCompTypeChange();
    // Key handlers get the typed character and drop it by setting it to 0.
    void edtDurKeyPress(QChar& Key);
    void edtPresentationPagesKeyPress(QChar& Key);
    void rbAllPagesClick();
    void rbPagesClick();
    void cbPageTransitionEffectChange();
    void cbPageLayoutChange();

    QTabWidget* PageControl;
    QWidget* tsGeneral;
    QWidget* tsSecurity;
    QWidget* tsView;
    QWidget* tsEmail;
    QWidget* tsCompress;

    // General
    QCheckBox* chkOpenAfterSave;
    QLineEdit* edtTitle;
    QLineEdit* edtDocSubject;
    QLineEdit* edtAuthor;
    QLineEdit* edtKeywords;
    QLineEdit* edtCreator;
    QLineEdit* edtProducer;
    QLineEdit* edtVersion;
    QLineEdit* edtNoPages;

    // Security
    QCheckBox* chkEnableEncryption;
    QGroupBox* grpEncryption;
    QLineEdit* edtOwnerPassword;
    QLineEdit* edtConfirmOwnerPassword;
    QLineEdit* edtUserPassword;
    QLineEdit* edtConfirmUserPassword;
    TkpRadioGroup* rgEncryptionLevel;
    QGroupBox* grpUserPermissions;
    QListWidget* chklstUserPermissions;

    // View
    QComboBox* cbPageLayout;
    QComboBox* cbPageMode;
    QComboBox* cbPageTransitionEffect;
    QLineEdit* edtDur;
    QGroupBox* grpPresentationPages;
    QRadioButton* rbAllPages;
    QRadioButton* rbPages;
    QLineEdit* edtPresentationPages;
    QGroupBox* grpViewerPreferences;
    QListWidget* chklstViewerPreferences;

    // Email
    QCheckBox* chkEmailAfterSave;
    QGroupBox* grpConnection;
    QLineEdit* edtHost;
    QLineEdit* edtUserID;
    QLineEdit* edtPassword;
    QGroupBox* grpAddresses;
    QLineEdit* edtTo;
    QLineEdit* edtCC;
    QLineEdit* edtBCC;
    QLineEdit* edtFrom;
    QGroupBox* grpMessage;
    QLineEdit* edtSubject;
    QPlainTextEdit* memoBody;

    // Compress
    QCheckBox* chkCompressDoc;
    QGroupBox* grpCompressionType;
    QComboBox* cbCompType;
    QComboBox* cbCompLevel;

    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void CreateControls();
    QLabel* NewLabel(QWidget* Parent);

    // Captions set by FormCreate, each with its control.
    std::vector<std::pair<QWidget*, const char*>> FCaptions;
};

// The settings dialog as the engine shows it: the document's SetupDialog when it has one, else a new
// TkpPDFSettingsDlg, shown modally for Document. Returns the modal result (mrOK, mrCancel).
int ExecuteSettingsDialog(TkpCustomPDFDocument& Document);

// Installs ExecuteSettingsDialog as the engine's settings dialog hook. Needs a QApplication to be running
// when a dialog is shown.
void InstallSettingsDialog();
