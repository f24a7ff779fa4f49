#pragma once
// The small dialog in which the user names a generator template before it is saved.
#include "services/flDialogTemplate.h"

#include <QStringList>

class QComboBox;
class QDialogButtonBox;
class QPushButton;

class TfrmSaveTemplate : public TfrmDialogTemplate {
    Q_OBJECT
public:
    explicit TfrmSaveTemplate(QWidget* owner = nullptr);

    QLabel* Label1;
    QComboBox* cbTemplate;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    // OK only while the trimmed name is not blank.
    void UpdateActions();

    TLangTexts siLang{QStringLiteral("TfrmSaveTemplate"), &LangDispatcher()};
};

// templateNames: the generator's list (its first three are the built-in choices, not offered);
// name: the proposed name in, the trimmed chosen name out. True on OK.
bool ExecuteSaveTemplate(const QStringList& templateNames, QString& name, QWidget* owner = nullptr);
