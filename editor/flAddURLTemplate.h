#pragma once
// Proposes a URL pattern to associate with an entry: the URL's directory, its domain, or a mask
// of the user's own.
#include "model/flEstimateQuality.h"
#include "services/flLangTexts.h"
#include <QDialog>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfrmAddURLTemplate : public QDialog {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmAddURLTemplate"), &LangDispatcher()};
    explicit TfrmAddURLTemplate(QWidget* owner = nullptr);

    // Fills the choices from the entry's URL.
    void Prepare(const QString& AURL);
    // The chosen pattern (may be empty for an empty custom mask).
    QString Result() const;

    QLabel* Label4;
    QRadioButton* rbExact;
    QRadioButton* rbMask;
    QRadioButton* rbCustomMask;
    QLineEdit* edtCustomMask;
    QPushButton* btnOK;
    QPushButton* btnCancel;

public slots:
    void rbClick();
};

// True on OK, with the chosen pattern in AMask.
bool EditURLAssociation(const QString& AURL, QString& AMask);
