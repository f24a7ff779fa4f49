#pragma once
// The global custom fields of a database, edited on a copy that goes back only on OK.
#include "services/flLangTexts.h"
#include "model/flFields.h"

#include <QDialog>
#include <QWidget>

class QAction;
class QPushButton;
class QToolBar;
class QTreeView;
class TFieldListModel;
class TPassFile;

class TfrmGlobalFields : public QDialog {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmGlobalFields"), &LangDispatcher()};
    explicit TfrmGlobalFields(QWidget* owner = nullptr);
    ~TfrmGlobalFields() override;

    // The working copy takes the database's fields; masked as the database asks.
    void LoadFrom(const TPassFile& database);
    void StoreTo(TPassFile& database) const;
    // Rebuilds the list keeping the selected field.
    void FillList();
    TPswField* SelectedField() const;
    void SelectField(const TPswField* field);
    bool Masked() const;
    void SetMasked(bool masked);

    TPswFields FFields;
    TFieldListModel* FModel;
    QTreeView* lvFields;
    QToolBar* ToolBar1;
    QToolBar* ToolBar2;
    QAction* acAdd;
    QAction* acEDit;
    QAction* acDelete;
    QAction* acUp;
    QAction* acDown;
    QAction* acHide;
    QPushButton* bbnOk;
    QPushButton* bbnCancel;

public slots:
    void UpdateActions();
    void acAddExecute();
    void acEDitExecute();
    void acDeleteExecute();
    void acUpExecute();
    void acDownExecute();
    void acHideExecute();

private:
    void MoveSelected(int delta);
};

// Edits the database's global fields; true on OK (the caller marks the database modified).
bool ExecuteGlobalFields(TPassFile* APassFile);
