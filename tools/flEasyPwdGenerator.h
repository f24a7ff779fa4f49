#pragma once
// The primary-password generator: the first character of every word of a phrase, each letter as
// itself in either case or as one of two symbols of the conversion table ("leets.cfg" in the data
// folder, editable on the second page).
#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;
class TPasswordEditXP;
class TLangTexts;
class TXMLCfgFile;

// One row per letter "A" to "Z": the letter, Leet 1 and Leet 2 (character 0: no symbol).
struct TLeetRow {
    QChar Letter, Leet1, Leet2;
};
using TLeetTable = std::array<TLeetRow, 26>;
const TLeetTable& BuiltInLeetTable();
// The table of the run (loaded from and saved to "leets.cfg" by the generator).
TLeetTable& CurrentLeetTable();
// The table from the file's section "LEETS" over the built-in values, and back.
void LoadLeetTable(const TXMLCfgFile& file, TLeetTable& table);
void SaveLeetTable(TXMLCfgFile& file, const TLeetTable& table);
QString LeetFileName();

// Styles: 0 random case letters and symbols, 1 original case and Leet 1, 2 original case and
// Leet 2, 3 original case only. Style 0 draws from the cryptographic source.
void PhraseToPassword(const QString& APhrase, int AStyle, QString& APassword, QString& ATemplate,
                      const TLeetTable& table = CurrentLeetTable());
// The same with style 0's choices from firstChoice (true: the first of the two outcomes).
void PhraseToPassword(const QString& APhrase, int AStyle, QString& APassword, QString& ATemplate,
                      const TLeetTable& table, const std::function<bool()>& firstChoice);
// The password the example line shows for a phrase: style 0 with the choices alternating,
// the second outcome first, so the example is the same every time the dialog opens.
QString ExamplePassword(const QString& phrase, const TLeetTable& table = CurrentLeetTable());

class TfrmEasyPwdGenerator : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEasyPwdGenerator(QWidget* owner = nullptr);
    ~TfrmEasyPwdGenerator() override;

    void btnGenerateClick();
    void edtPasswordChange();
    void btnRestoreLEETClick();
    void UpdateActions();
    void FillGrid();
    // The example line: the active language's phrase and the password the rule makes of it.
    void UpdateExample();

    QTabWidget* PageControl;
    QWidget *TabSheetXP1, *TabSheetXP2;
    QLineEdit* edtPhrase;
    QComboBox* cbTemplateStyle;
    QPushButton* btnGenerate;
    TPasswordEditXP* edtPassword;
    QLineEdit* edtTemplate;
    QLabel *Image1, *lblSecsToCrack, *lblExampleLine;
    QTableWidget* Grid;
    QPushButton *btnCancel, *btnRestoreLEET, *btnOk;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void GridSetEditText(int row, int column);
    std::unique_ptr<TLangTexts> siLang;
    std::unique_ptr<TXMLCfgFile> FLeetFile;
    bool FFilling = false;
};

bool GeneratePrimaryPassword(QString& APassword, QString& ATemplate);
// The quality text and bar of a password (both empty for an empty one); the password is wiped.
void ShowPasswordQuality(QString& password, QLabel* text, QLabel* bar, int barWidth);
