#pragma once
// The prompt that confirms a new entry for the password of encrypted files another program
// hands over: description, password, files and the folder it goes to.
#include "services/flDialogTemplate.h"

#include <cstdint>

class QComboBox;
class QPushButton;
class TInfo2Item;
class TInfo2Items;
class TPasswordEditXP;
class QLineEdit;

class TfrmStorePassword : public TfrmDialogTemplate {
    Q_OBJECT
public:
    explicit TfrmStorePassword(QWidget* owner = nullptr);

    // Shows the entry and selects the target folder (the root when it is not listed).
    void LoadEntry(TInfo2Item* entry, TInfo2Items* target);
    // Writes the edits back into the entry; the selected folder, or null when none is selected.
    TInfo2Items* SaveEntry();

    QLabel* lblMainInstruction;
    QLabel* Label1;
    QLineEdit* PassIDEdit;
    QLabel* labPass;
    TPasswordEditXP* PassEdit;
    QLabel* Label3;
    TPasswordEditXP* edtFiles;
    QLabel* Label2;
    QComboBox* cbGroup;
    QPushButton* btnAdvanced;
    QPushButton* bbnOk;
    QPushButton* bbnCancel;

protected:
    void showEvent(QShowEvent* event) override; // FormShow

private:
    TLangTexts siLang{QStringLiteral("TfrmStorePassword"), &LangDispatcher()};
    void btnAdvancedClick();
    void ShowEntry();

    TInfo2Item* FInfoItem = nullptr;
};

// Lets the user confirm the entry and choose its folder; true on "Add", the entry then holds the
// edits and target the chosen folder. The main window hides meanwhile; afterwards the calling
// program's window (an X11 window id, 0 for none) is asked to the front.
bool ExecuteStorePassword(uint32_t hWndParent, TInfo2Item* entry, TInfo2Items*& target);
