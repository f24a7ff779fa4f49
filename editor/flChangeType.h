#pragma once
// Converts entries of an open database into another kind, carrying their values by fixed rules
// and letting the user map the old custom-field names onto the new kind's fields.
#include "services/flLangTexts.h"
#include "model/flInfoItems.h"

#include <QDialog>
#include <exception>
#include <functional>
#include <memory>
#include <vector>
#include <QWidget>

class IEntryEditingView;
class IManager;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

class TfrmChangeType : public QDialog {
    Q_OBJECT
public:
    TLangTexts siLang{QStringLiteral("TfrmChangeType"), &LangDispatcher()};
    // The texts that depend on the entries, again after a change of language.
    void UpdateTexts();
    TfrmChangeType(IEntryEditingView* view, std::vector<TInfo2Item*> items, QWidget* parent = nullptr);
    ~TfrmChangeType() override;

    QLabel* imgIcon = nullptr;
    QLabel* lblDescription = nullptr;
    QLabel* lblType = nullptr;
    QComboBox* cbNewType = nullptr;
    QComboBox* cbTemplates = nullptr;
    QTableWidget* vleFieldNames = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    IEntryEditingView* FCurrentFrame;
    std::vector<TInfo2Item*> FItems;
    std::unique_ptr<TInfo2Item> FTempItem;
    bool FMultiTypes = false;

    void cbNewTypeChange();
    void cbTemplatesChange();
    // The scratch entry's field names, sorted, each once.
    QStringList PickList() const;
    // Sets the target name of a mapping row; false when the grid has no row of that name.
    bool SetMapping(const QString& oldName, const QString& newName);
    // Converts every entry not yet of the chosen kind; a server database sends each through the
    // manager first (after reading the server's copy when its view waits to be read again) and
    // leaves an entry whose update was refused unchanged. False when one was refused or a
    // question was closed.
    bool ConvertItems(IManager* manager);
    // Some entry was converted.
    bool FConverted = false;
    // What ended the conversion at OK; raised again once the dialog is closed.
    std::exception_ptr FFailure;

protected:
    void done(int result) override;

public:

private:
    TInfoClass ChosenKind() const;
    const TInfo2Item* ChosenTemplate() const;
    void UpdateConvertButton();
    void ConvertOne(TInfo2Item& entry, TInfoClass kind, const TInfo2Item* templ);
};

// True when "Convert" was chosen. An empty list does nothing and gives false.
bool ExecuteChangeType(IEntryEditingView* view, const std::vector<TInfo2Item*>& items);

// Called with the form once it is shown (tests drive it from here).
void SetChangeTypeShownHook(std::function<void(TfrmChangeType&)> hook);
