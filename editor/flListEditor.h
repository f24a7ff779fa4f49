#pragma once
// A small editor of a list of text lines (categories, ignored websites): add, replace, delete,
// clear, load from and save to a text file.
#include "model/flEstimateQuality.h"
#include "services/flLangTexts.h"
#include <QDialog>
#include <QStringList>
#include <QWidget>
#include <functional>

class IEntryEditingView;
class QAction;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolBar;

// Lines trimmed (characters up to the blank at both ends), empty ones and repeats (letter case
// ignored) dropped, the rest sorted without regard to case.
QStringList TidyList(const QStringList& lines);
// A text file's lines: UTF-8 with or without byte-order mark, else the ANSI code page; any line
// end. Raises Exception with the system's text when the file cannot be read.
QStringList LoadListFile(const QString& fileName);
// The lines as UTF-8, one per line. Raises Exception when the file cannot be written.
void SaveListFile(const QString& fileName, const QStringList& lines);

class TfrmIgnoreSites : public QDialog {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmIgnoreSites"), &LangDispatcher()};
    explicit TfrmIgnoreSites(QWidget* owner = nullptr);
    ~TfrmIgnoreSites() override;

    // The list box takes a tidied copy of the lines.
    void SetLines(const QStringList& lines);
    QStringList Lines() const;
    // The selected line; empty when none.
    QString SelectedLine() const;
    bool HasSelection() const;

    // Replaces the list by the file's lines, tidied; on error shows it and keeps the list.
    void LoadFromFile(const QString& fileName);
    void SaveToFile(const QString& fileName);

    QLabel* Label1;
    QListWidget* lbList;
    QLineEdit* edtSite;
    QToolBar* ToolBar1;
    QAction* acAdd;
    QAction* acReplace;
    QAction* acDelete;
    QAction* acClear;
    QAction* acLoadFromFile;
    QAction* acSaveToFile;
    QPushButton* btnOk;
    QPushButton* bbnCancel;

    // The file types offered to load and save a list.
    QString FileFilter() const;
    // Stands in for the file dialogs in tests: the start (folder) and whether it saves in, the
    // chosen file out (empty: cancelled).
    static std::function<QString(QWidget* owner, const QString& start, bool save)>& FileDialogProbe();

public slots:
    void UpdateActions();
    void acAddExecute();
    void acReplaceExecute();
    void acDeleteExecute();
    void acClearExecute();
    void acLoadFromFileExecute();
    void acSaveToFileExecute();
    void lbListClick();

private:
    bool EditLineIsNew() const;
    void ShowError(const QString& text);
};

// Edits the list in place; on OK AList takes the lines in their shown order and ASelected the
// selected line when there is one. True on OK.
bool ExecuteListEditor(QStringList& AList, const QString& ACaption, const QString& ALabel, QString& ASelected,
                       const QString& AHelpKeyword);

// The category box of an entry or folder dialog: the list editor on the view's
// database categories; on OK the box shows the edited list and the chosen line. An edited list
// marks the database modified, since it is kept even when the dialog is cancelled.
bool EditDatabaseCategories(IEntryEditingView* view, QComboBox* box, const QString& caption);
