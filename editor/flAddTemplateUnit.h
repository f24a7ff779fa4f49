#pragma once
// The list of a database's auto-complete sequences: add and edit through the shell's sequence
// editor, delete, and "Clear all" back to the built-in sequence (and the program's default).
#include "services/flDialogTemplate.h"

#include <QStringList>

#include <QAbstractListModel>

class IEntryEditingView;
class QAction;
class QPushButton;
class QToolBar;
class QTreeView;

// The built-in sequence; it can be neither edited nor deleted in the list.
inline const QString DefaultAutoCompleteSequence = QStringLiteral("<USER><TAB><PASS><ENTER>");

// The sequences, one per row, in the order shown.
class TSequenceListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const QStringList& Lines() const { return FLines; }
    void SetLines(const QStringList& lines);
    void Append(const QString& line);
    void Replace(int row, const QString& line);
    void Remove(int row);

private:
    QStringList FLines;
};

class TfrmAddTemplate : public TfrmDialogTemplate {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmAddTemplate"), &LangDispatcher()};
    explicit TfrmAddTemplate(QWidget* owner = nullptr);

    void SetSequences(const QStringList& sequences);
    QStringList Sequences() const;
    // The selected sequence's row; -1 when none.
    int SelectedRow() const;
    void SelectRow(int row);

    // Custom field names, one per line, offered by the sequence editor as placeholders.
    QString CustomFields;

    QTreeView* ListBoxTemplates;
    TSequenceListModel* FSequences;
    QToolBar* ToolBar1;
    QAction* acAdd;
    QAction* acEdit;
    QAction* acDelete;
    QAction* acClear;
    QPushButton* bbnOk;
    QPushButton* bbnCancel;

public slots:
    void UpdateActions();
    void bbnAddClick();
    void bbnEditClick();
    void bbnRemoveClick();
    void bbnClearAllClick();
    void ListBoxTemplatesDblClick();

private:
    // The sequence editor on one line; false when cancelled.
    bool EditSequence(QString& sequence);
};

// The body of the view's auto-complete sequences command: nothing while the top bar stands for
// the main window or without a working database; otherwise edits the database's list and, on
// OK, writes it back and marks the database modified. True on OK.
bool ExecuteAutoSequences(IEntryEditingView* view);
