#pragma once
// The password generator dialog: the standard page (characters from the moving mouse over the
// random-character matrix), the advanced page (weighted classes or a list of characters,
// templates, rounds ranked by quality) and the passphrase page. The file tools program uses a
// smaller build of the same form (standard page only, no options, no database).
#include "services/flLangTexts.h"
#include "tools/flRandomPassRules.h"

#include <QDialog>
#include <QPointer>
#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QWidget;
class TInfo2Item;
class TMatrixBox;
class TPassFile;
class TPasswordEditXP;

enum class TRandPassBuild { Client, FileTools };

// Pages of PageControl1 ("PwdGeneratorTab" stores the index).
enum TRandPassPage { rpStandard = 0, rpAdvanced = 1, rpPassphrase = 2 };

class TfrmRandPass : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRandPass(QWidget* parent = nullptr, TRandPassBuild build = TRandPassBuild::Client);
    ~TfrmRandPass() override;

    TRandPassBuild Build() const { return FBuild; }

    // ---- state ----
    QString FPassword;
    TMatrixBox* MatrixGenerator = nullptr;
    bool Moving = false;
    bool FWeighting = false;
    std::array<QSpinBox*, kGenClassCount> FWeights{};
    std::array<QCheckBox*, kGenClassCount> FWeightChecks{};
    TInfo2Item* FItem = nullptr;
    int FRounds = 10;

    // ---- controls ----
    QTabWidget* PageControl1;
    QWidget* tsStandard;
    QWidget* tsAdvanced;
    QWidget* tsPassphrase;
    QWidget* pnlGenerator;
    QCheckBox *chkLowercase, *chkUpperCase, *chkBoxNumbers, *chkSpecialChr;
    QSpinBox* MaxCharEd;
    QCheckBox* chkExcludeBad;
    QLineEdit* edtExcludeBad;
    QCheckBox* chkSP;
    QLabel* lblSPWarning;
    TPasswordEditXP* edtPassword;
    QToolButton* sbtnShowText;
    QPushButton* btnCopyToClipboard;
    QPushButton* btnClear;
    QLabel* lblPQual;

    QComboBox* cbTemplate;
    QPushButton* btnSaveTemplate;
    QPushButton* btnDeleteTemplate;
    QRadioButton* rbUseOnly;
    QLineEdit* edtUseOnly;
    QRadioButton* rbUseWeight;
    QCheckBox *chkLower, *chkUpper, *chkNumbers, *chkSpecial, *chkAdditional;
    QSpinBox *trLower, *trUpper, *trNumbers, *trSpecial, *trAdditional;
    QLineEdit* edtAdditional;
    QCheckBox* chkForceAll;
    QSpinBox* seMaxLength2;
    QCheckBox* chkExclude2;
    QLineEdit* edtExcludeBad2;
    QCheckBox* chkNoConsequtive;
    QCheckBox* chkCheckDictionary;
    QToolButton* btnGenerate;
    QMenu* popRounds;
    TPasswordEditXP* edtPassword2;
    QToolButton* sbtnShowText2;
    QPushButton* btnCopyToClipboard2;
    QLabel* lblPQual2;
    QLabel* Image5;

    QSpinBox* seWords;
    QLineEdit* edtWordSep;
    QComboBox* cbLanguage;
    QCheckBox* chkCapitalize;
    QPlainTextEdit* memPassphrase;
    QPushButton* btnGenPhrase;
    QPushButton* btnClearPhrase;
    QPushButton* btnCopyPhrase;

    QPushButton* btnOK;
    QPushButton* btnCancel;

    // ---- handlers ----
    void FormShowSteps();
    void CheckBoxClick();
    void chkSPClick();
    void MaxCharEdChange();
    void MatrixMouseMove(int x, int y);
    void edtPasswordChange();
    void edtPassword2Change();
    void sbtnShowTextClick();
    void sbtnShowText2Click();
    void btnCopyToClipboardClick();
    void btnCopyToClipboard2Click();
    void btnClearClick();
    void PageControl1Change();
    void cbTemplateChange();
    void rbUseClick();
    void chkSymbolsClick();
    void trCaseChange(QSpinBox* sender);
    void btnGenerateClick();
    void popRoundsPopup();
    void RoundsClick(int tag);
    void btnSaveTemplateClick();
    void btnDeleteTemplateClick();
    void btnGenPhraseClick();
    void btnClearPhraseClick();
    void btnCopyPhraseClick();
    void memPassphraseChange();
    void PopulateTemplates();
    void UpdateControls();

    // Options of the client build, once at opening.
    void ApplyOptions();
    // Stores the results of OK into the options (client build); returns the result text.
    QString CloseWithOK();

    // The advanced settings shown by the controls, and back.
    TGenSettings AdvancedSettings() const;
    void SetAdvancedSettings(const TGenSettings& s);
    // The template names of cbTemplate, in order.
    QStringList TemplateNames() const;
    // The options file's (and the policy-free) exclusion text of the advanced page for this run.
    static QString& AdvancedExclusionText();

    TLangTexts siLang{QStringLiteral("TfrmRandPass"), &LangDispatcher()};
    // The texts that follow the state (show/hide, the copy button, the built-in templates).
    void UpdateTexts();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateStandardPage();
    void CreateAdvancedPage();
    void CreatePassphrasePage();
    void ShowGeneratorError(const QString& message);
    // Hands the text to the host's clipboard copy and wipes it.
    void CopySecret(QString& text);
    TPassFile* Database() const;
    bool DatabaseModifiable() const;

    TRandPassBuild FBuild;
    bool FShown = false;
};

// Opens the generator; true on OK with the result in Password. parent may be nullptr (the
// dialog is then a window of its own); entry may be nullptr (OK then reads "Copy to Clipboard").
bool ExecuteRandPass(QWidget* parent, QString& Password, TInfo2Item* Entry = nullptr);

// The file tools program's generator: standard page only, no options and no database.
// Password: the current password in, the result out. True on OK.
bool ExecuteFileToolsRandPass(QString& Password);

// The word list of a language choice (0 mixed, 1 English, 2 German) in the program's folder,
// or in the folder set here (empty: the program's folder again).
QString WordListPath(int language);
void SetWordListFolder(const QString& folder);
