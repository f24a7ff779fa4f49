#pragma once
// The wizard that gives another user or group of the enterprise server rights on one entry for a
// period, optionally sealing it behind the approval of a supervisor. It only fills the record;
// the caller sends it.
#include "services/flDialogTemplate.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QTreeView>
#include <QVariant>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class TFRDAccessRights;
class TInfo2Item;
class TPassFile;
class TFLServerData;
class TFLServerUser;

// Rows of text with one payload each, sortable by any column (locale-aware, case-sensitive).
class TTextRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct TRow {
        QStringList Texts;
        int Kind = 0; // wizard: 0 user, 1 group
        QString Id;
        int Image = -1;
    };
    explicit TTextRowsModel(QStringList headers, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;
    void Append(TRow row);
    void RemoveRows(std::vector<int> rows);
    const TRow& Row(int row) const { return FRows.at(static_cast<size_t>(row)); }
    bool ContainsId(const QString& id) const;
    void SetHeaders(QStringList headers);

private:
    QStringList FHeaders;
    std::vector<TRow> FRows;
};

// Typing selects the first row whose first column begins with the typed text (without regard to
// case); keys typed within 2000 ms of the last one extend the text.
class TIncrementalTreeView : public QTreeView {
public:
    using QTreeView::QTreeView;
    void keyboardSearch(const QString& search) override;

private:
    QString FTyped;
    QElapsedTimer FLastKey;
};

class TfrmGrantAccess : public TfrmDialogTemplate {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmGrantAccess"), &LangDispatcher()};
    // The step buttons and the lists' headers, again after a change of language.
    void UpdateTexts();
    TfrmGrantAccess(TInfo2Item* entry, const TFLServerData* directory, QWidget* owner = nullptr);

    TInfo2Item* FEntry;
    const TFLServerUser* FMyUser = nullptr;

    QStackedWidget* CardPanel1 = nullptr;
    QWidget* cardShare = nullptr;
    QWidget* cardSeal = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* lblObject = nullptr;
    QLabel* lblType = nullptr;
    QCheckBox* chkValidFrom = nullptr;
    QDateEdit* dtValidFrom = nullptr;
    QCheckBox* chkExpiryDate = nullptr;
    QDateEdit* dtExpiryDate = nullptr;
    QTreeView* vtUsers = nullptr;
    TTextRowsModel* UsersModel = nullptr;
    QCheckBox* chkUse = nullptr;
    QCheckBox* chkRead = nullptr;
    QCheckBox* chkModify = nullptr;
    QCheckBox* chkDelete = nullptr;
    QCheckBox* chkSeal = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QComboBox* cbUser2 = nullptr;
    QPushButton* btnSealAdd = nullptr;
    QPushButton* btnSealDelete = nullptr;
    QTreeView* lvSealApprovers = nullptr;
    TTextRowsModel* ApproversModel = nullptr;
    QPushButton* btnBack = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnCancel = nullptr;
    QString HelpKeyword = QStringLiteral("grant-access");

    // The selected row of vtUsers; -1 when none.
    int SelectedRecipient() const;
    void SelectRecipient(int row);
    void btnNextClick();
    void btnBackClick();
    void btnSealAddClick();
    void btnSealDeleteClick();
    // Writes the choices into the record ("Finish").
    void WriteRights(TFRDAccessRights& rights) const;
    void UpdateButtons();

private:
    void FillDirectory(const TFLServerData* directory);
    void EnterSealCard();
    const TFLServerData* FDirectory;
};

// True on "Finish" with the record filled; the caller sends it with IManager::AddPermission.
// When the signed-in user is missing from the server's directory "Finish" warns and the wizard
// stays open (the record would have no issuer).
bool ExecuteGrantAccess(TInfo2Item* entry, TFRDAccessRights& rights);
