#pragma once
// The editor of an auto-complete sequence: one row per element, element buttons and menus,
// moves, delete and clear.
#include "services/flLangTexts.h"

#include <QDialog>
#include <QString>
#include <QWidget>

class QAction;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class TfrmCreateTemplate : public QDialog {
    Q_OBJECT
public:
    // AFieldNames: the entry's custom field names, one per line.
    explicit TfrmCreateTemplate(const QString& AFieldNames, QWidget* parent = nullptr);
    void LoadSequence(const QString& ASequence);
    // The elements of all rows joined in row order.
    QString Sequence() const;
    // Adds an element after the selected row (at the end when none) and selects it.
    void AddElement(const QString& AElement);
    // The hint of the first button or menu item that stands for the element; empty when none.
    QString Describe(const QString& AElement) const;
    void UpdateActionsState();

    QTreeWidget* lvTemplate = nullptr;
    QPushButton *bbnUser = nullptr, *bbnTab = nullptr, *bbnPass = nullptr, *bbnEnter = nullptr,
                *btnClear = nullptr, *btnSpace = nullptr, *btnTOTP = nullptr;
    QToolButton *btCustomField = nullptr, *btAdditional = nullptr;
    QMenu *pmCustomFields = nullptr, *pmAdditional = nullptr, *pmDelay = nullptr;
    QPushButton *btnOK = nullptr, *btnClose = nullptr;
    QAction *acMoveUp = nullptr, *acMoveDown = nullptr, *acDelete = nullptr, *acClear = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void UpdateTexts();
    TLangTexts siLang{QStringLiteral("TfrmCreateTemplate"), &LangDispatcher()};
    void Renumber();
    void MoveSelected(int delta);
    QTreeWidgetItem* SelectedRow() const;
};

// Edits a sequence; true on OK, and the sequence then holds the edited text. The modal-dialog
// counter is raised meanwhile.
bool ExecuteSequenceEditor(QString& ASequence, const QString& AFieldNames);
