#pragma once
// The properties of one folder: name, comment, category, icon, importance, expiry, tags and the
// second password; changed values can be passed on to everything below the folder.
#include "model/flEstimateQuality.h"
#include "services/flLangTexts.h"
#include "platform/flDateTime.h"
#include "model/flInfoItems.h"
#include "model/flKeyTypes.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <QWidget>

class IEntryEditingView;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class TDatePicker;
class TInfo2Item;

// The expiry date that an "Extend" item gives from today's date (midnight): tag 1, 5, 7, 14,
// 91 and 182 count whole days, 30 is one calendar month, 365 twelve months.
TDateTime ExtendExpiryDate(TDateTime today, int tag);

struct TSubtreeCounts {
    int Folders = 0, Passwords = 0, Expired = 0;
};
// Counts over the whole subtree below a folder.
TSubtreeCounts CountSubtree(const TInfo2Item& folder);

class TfrmGroupProps : public QDialog {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmGroupProps"), &LangDispatcher()};
    // The title and the counts again after a change of language.
    void UpdateTexts();
    TfrmGroupProps(IEntryEditingView* view, TInfo2Item* folder, QWidget* parent = nullptr);
    ~TfrmGroupProps() override;

    TInfo2Item* FGroup;
    IEntryEditingView* FCurrentFrame;
    int FImageIndex = -1;
    bool FImageCustom = false;
    QString FImageName;
    bool FMustApplyChanges = false;
    bool FMustChangeCategory = false, FMustChangeTags = false, FMustChangeImportance = false,
         FMustChangeExpiry = false;
    QString FNewSecondPassword;
    bool FMustChangeSecondPassword = false;
    // Today's date; tests give a fixed one.
    std::function<TDateTime()> Today;

    QTabWidget* PageControl1 = nullptr;
    QLineEdit* PassIDEdit = nullptr;
    QLabel* imgIcon = nullptr;
    QPushButton* btnChangeIcon = nullptr;
    QPushButton* btnDefIcon = nullptr;
    QLabel* lblLocation = nullptr;
    QLabel* lblContains = nullptr;
    QPlainTextEdit* memComments = nullptr;
    QComboBox* cbCategory = nullptr;
    QPushButton* btnSelCat = nullptr;
    QComboBox* cbImportance = nullptr;
    TDatePicker* dtExpiresOn = nullptr;
    QToolButton* btnExtend = nullptr;
    QMenu* popExtendExpiry = nullptr;
    QLineEdit* edtTags = nullptr;
    QWidget* tsSecurity = nullptr;
    QFrame* pnlSecondEye = nullptr;
    QCheckBox* chkSecondEye = nullptr;
    QPushButton* btnSecondEye = nullptr;
    QPushButton* bbnOk = nullptr;
    QPushButton* bbnCancel = nullptr;

    // The "Extend" items by tag; -1 ("Never") clears the picker's box.
    void ExpireClick(int tag);
    void chkSecondEyeClick();
    void btnSecondEyeClick();
    void btnDefIconClick();
    void btnChangeIconClick();
    void btnSelCatClick();
    // The close question; false keeps the dialog open.
    bool CloseQuery();
    // Writes the form into the folder (and, when asked, into its subtree).
    void WriteBack();
    // The folder's own values of the form, written into that item.
    void WriteFolderValues(TInfo2Item& target) const;
    // Set for a server folder: OK sends the typed values and stays open when that fails.
    bool FSaveOnServer = false;
    // Another user's version, kept by the user at OK; the folder takes it instead of the form.
    std::unique_ptr<TInfo2Item> FTheirs;

protected:
    void done(int result) override;

private:
    void FillForm();
    void RefreshPicture();
    // Adds a new category to the database's list (and the server's).
    void AddCategory(const QString& category);
    // The OK of a server folder: reads the server's copy first, then sends the typed values.
    bool SaveOnServer();
    bool FSecondEyeBusy = false;
    // The hash and key of FNewSecondPassword, derived once for one OK (the derivation is slow);
    // a new password derives them again.
    void NewSecondPassKey(QString& hash, TKey128& key) const;
    void ForgetNewSecondPassKey();
    mutable QString FNewSecondHash;
    mutable TKey128 FNewSecondKey{};
    mutable bool FNewSecondKeyMade = false;
};

bool ExecuteGroupProperties(QWidget* owner, IEntryEditingView* view, TInfo2Item* folder);

// The second-password dialog for a hash: true on OK with the new password.
using TSecondPasswordDialog = std::function<bool(QWidget* owner, const QString& currentHash, QString& password)>;
// Tests: replaces ExecuteSecondPassword (null: that again).
void SetSecondPasswordDialog(TSecondPasswordDialog dialog);
// Runs ExecuteSecondPassword (or the test's dialog).
bool RunSecondPasswordDialog(QWidget* owner, const QString& currentHash, QString& password);

void SetGroupPropsShownHook(std::function<void(TfrmGroupProps&)> hook);
