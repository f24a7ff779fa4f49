#pragma once
// The menus data module: the translated key names that the keys and shortcut texts show. They
// are copied into program-wide variables when the module is made and on every language change.
#include <QObject>
#include <QString>
#include <memory>

class TLangTexts;

// Program-wide key names ("Alt+", "Ctrl+", "Shift+" keep their "+").
extern QString strSmkcAlt, strSmkcCtrl, strSmkcShift, strSmkcDel, strSmkcIns, strSmkcDown, strSmkcRight,
    strSmkcUp, strSmkcLeft, strSmkcHome, strSmkcEnd, strSmkcPgDn, strSmkcPgUp, strSmkcSpace, strSmkcEnter,
    strSmkcEsc, strSmkcTab, strSmkcBkSp;

class TdmMenus : public QObject {
    Q_OBJECT
public:
    TdmMenus();
    ~TdmMenus() override;
    // Copies the 18 key names of the active language into the program-wide variables.
    void LoadKeyNames();

private:
    std::unique_ptr<TLangTexts> FTexts;
};

// The module of the run, made on first use.
TdmMenus& dmMenus();
