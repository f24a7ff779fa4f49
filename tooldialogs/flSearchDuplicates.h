#pragma once
// "Search Duplicate Entries": entries of one database that share a user name, a password or a
// URL, in groups, with edit, open, delete and a CSV export of the list.
#include "model/flFields.h"
#include "services/flLangTexts.h"
#include <QAbstractItemModel>
#include <QHash>
#include <QDialog>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>
#include <QWidget>

class IEntryEditingView;
class QAction;
class QCheckBox;
class QRadioButton;
class QTreeView;
class TInfo2Item;
class TPassFile;

struct TDuplicateCriteria {
    bool UserName = false;
    bool Password = false;
    bool URL = false;
    // AND: every checked criterion equal; OR: any.
    bool AndMode = true;
    bool Any() const { return UserName || Password || URL; }
};

struct TDuplicateGroup {
    QString Header;
    std::vector<TInfo2Item*> Rows;
};

// Numbers the distinct stored passwords (without regard to case) in the order the headers meet
// them; the password itself is never shown.
class TDuplicateHeaders {
public:
    explicit TDuplicateHeaders(const TDuplicateCriteria& criteria) : FCriteria(criteria) {}
    QString GroupHeader(const TInfo2Item& entry);
    int PasswordNumber(const QString& storedPassword);

private:
    TDuplicateCriteria FCriteria;
    QStringList FPasswords;
    QHash<QString, int> FIndex; // case-folded password -> 1-based number
};

// The entries a search compares: depth first in tree order, every entry whose password may be
// read; expired ones left out when hideExpired.
std::vector<TInfo2Item*> CollectDuplicateCandidates(const TPassFile& database, bool hideExpired);

// The groups as the pairwise rounds build them (each entry compared with every later one not
// yet placed), found through buckets of equal stored values. cancelled(i) is asked before
// round i; true ends the search with the groups so far.
std::vector<TDuplicateGroup> FindDuplicateGroups(const std::vector<TInfo2Item*>& entries,
                                                 const TDuplicateCriteria& criteria,
                                                 const std::function<bool(int)>& cancelled = {});

// One line of the export: fields joined by ";", quoted where a field holds a blank, a control
// character, a double quote or ";", ending in CR LF.
QByteArray DuplicateCsvLine(const QStringList& fields);

class TDuplicatesModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum { colDescription, colType, colUserName, colURL, colCreated, colExpires, colAccessed, colFrequency,
           colAttachments, colCount };
    TDuplicatesModel(IEntryEditingView* view, QObject* parent);

    void SetGroups(std::vector<TDuplicateGroup> groups);
    void Clear() { SetGroups({}); }
    const std::vector<TDuplicateGroup>& Groups() const { return FGroups; }
    int RowCount() const;
    // The entry of a row index; null for a group header.
    TInfo2Item* EntryAt(const QModelIndex& index) const;
    // Every row of these entries goes; groups left empty go too.
    void RemoveEntries(const std::vector<TInfo2Item*>& entries);
    // The rows of one entry shown anew.
    void RefreshEntry(const TInfo2Item* entry);
    // Rows inside each group by the column; a failing comparison counts as equal.
    void SortRows(int column, bool ascending);

    static QString CellText(const TInfo2Item& entry, int column);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    IEntryEditingView* FView;
    std::vector<TDuplicateGroup> FGroups;
};

class TfrmSearhDuplicates : public QDialog {
    Q_OBJECT
public:
    TfrmSearhDuplicates(IEntryEditingView* view, QWidget* parent = nullptr);

    QCheckBox* chkUserName;
    QCheckBox* chkPassword;
    QCheckBox* chkURL;
    QRadioButton* rbAND;
    QRadioButton* rbOR;
    QTreeView* lvPasswords;
    TDuplicatesModel* Model;
    QAction* acFind;
    QAction* acModify;
    QAction* acDelete;
    QAction* acOpenURL;
    QAction* acSelectAll;
    QAction* acExport;
    QAction* acClose;

    bool FModified = false;
    QString ExportFileName;

    void acFindExecute();
    // Shows every group open (after the model was reset).
    // Opens every group but the collapsed ones; each group header spans the whole row.
    void ExpandGroups(const QSet<QString>& collapsed = {});
    // Runs a change that resets the model and brings back the groups the user had closed and
    // the scroll position.
    void KeepingExpansion(const std::function<void()>& change);
    void acModifyExecute();
    void acDeleteExecute();
    void acOpenURLExecute();
    void acExportExecute();
    void UpdateActions();
    // Entries of the selected rows, each once, in list order.
    std::vector<TInfo2Item*> SelectedEntries() const;
    // The export itself (created 0600 through a temporary file, then renamed).
    void SaveToCsv(const QString& fileName) const;
    void HeaderClicked(int column);

    // Tests answer the questions and the save dialog instead of the user.
    static std::function<bool(QWidget* owner, const QString& text)>& ConfirmProbe();
    static std::function<QString(QWidget* owner, const QString& proposed)>& SaveDialogProbe();
    // The remembered sort: column and direction for the run of the program.
    static int& SortColumn();
    static bool& SortAscending();

    TLangTexts siLang{QStringLiteral("TfrmSearhDuplicates"), &LangDispatcher()};

protected:
    void showEvent(QShowEvent* event) override;

private:
    IEntryEditingView* FCurrentFrame;
    bool FSearchedOnShow = false;
};

// True when entries changed.
bool ExecuteSearchDuplicates(IEntryEditingView* view);
