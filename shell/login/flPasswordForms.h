#pragma once
// What the password dialogs and wizards of the upper layers share: a dialog that asks for one
// password (the masked edit with its eye, the keyboard link, OK and Cancel), and the pages,
// headings, button bar and key-file chooser of the wizards that set a database's protection.
#include "services/flDialogTemplate.h"

#include <utility>

class QDialog;
class QFileDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class TPasswordEditXP;

class TfrmPasswordDialog : public TfrmDialogTemplate {
    Q_OBJECT
public:
    explicit TfrmPasswordDialog(QWidget* owner = nullptr);
    // Nothing typed outlives the dialog.
    ~TfrmPasswordDialog() override;

    TPasswordEditXP* edbPassword = nullptr;
    QToolButton* btnEye = nullptr;
    TVirtualKeyboardLink* lblVKbd = nullptr;
    QPushButton* bbnOk = nullptr;
    QPushButton* bbnCancel = nullptr;

    // Shows or masks the typed password; the eye's Tag is 1 while it is masked.
    void edbPasswordRightButtonClick();

protected:
    // The masked edit and its eye, which the dialog lays out as it wants.
    void CreatePasswordEdit(QWidget* body);
    // The bottom row: the keyboard link, then OK (the default) and Cancel, which rejects.
    QHBoxLayout* CreateButtonRow(QWidget* body);

private:
    void UpdateEye(bool masked);
};

// A named page of a wizard's card panel and its vertical layout.
QVBoxLayout* AddWizardCard(QStackedWidget* cards, const char* name, QWidget*& card);
// The top of a wizard page: the heading in larger bold type and the wrapped text below it; both
// take their texts by name from the language data.
std::pair<QLabel*, QLabel*> AddWizardHeading(QVBoxLayout* page, const char* titleName, const char* textName);
// The bottom row of a wizard: the keyboard link (shown once a keyboard is registered), then Back,
// Next (the default) and Cancel, which rejects.
QHBoxLayout* AddWizardButtons(QDialog* form, TVirtualKeyboardLink*& vkbd, QPushButton*& back, QPushButton*& next,
                              QPushButton*& cancel);
// Runs an open dialog for one existing key file: the proposed file in, the chosen one out;
// false when cancelled.
bool ExecKeyFileDialog(QFileDialog& dialog, QString& fileName);
