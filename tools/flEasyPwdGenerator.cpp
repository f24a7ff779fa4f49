/*
 * Turns a phrase into a password by taking the first character of each word and, depending on the
 * style, replacing letters with symbols from a 26-row table. The dialog edits that table in a
 * grid, shows an example and rates the result. The table in use is one object for the whole
 * process: it is loaded from its file when the dialog is constructed, changed directly by grid
 * edits, and saved when the dialog is destroyed. Generating fills the password field, whose change
 * signal leads to the rating and the button states.
 */
#include "tools/flEasyPwdGenerator.h"

#include "model/XMLIniFiles.h"
#include "model/flEstimateQuality.h"
#include "platform/flRandom.h"
#include "platform/flWipe.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/XPStdCtrls.h"
#include "services/flDialogTemplate.h"
#include "services/flNamedObjects.h"
#include "services/flUtilities.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString kSection = QStringLiteral("LEETS");

// Every row gets its letter first, so letters missing from the list, such as F, remain valid rows
// without symbols. Rows are addressed by letter, E being row 4, and the other functions rely on
// that order.
TLeetTable MakeBuiltIn()
{
    TLeetTable t;
    for (int i = 0; i < 26; ++i) t[size_t(i)] = {QChar(u'A' + i), QChar(0), QChar(0)};
    const struct {
        char L, One, Two;
    } symbols[] = {{'A', '4', '@'}, {'B', '8', 0},   {'C', '[', '<'}, {'D', ')', 0},  {'E', '3', '&'}, {'G', '6', '9'},
                   {'H', '#', 0},   {'I', '!', '1'}, {'K', 'X', 0},   {'L', '1', 0},  {'O', '0', 0},   {'R', '2', 0},
                   {'S', '5', '$'}, {'T', '7', '+'}, {'X', '%', 0},   {'Z', '2', 0}};
    for (const auto& s : symbols) {
        TLeetRow& r = t[size_t(s.L - 'A')];
        r.Leet1 = QChar(s.One);
        r.Leet2 = QChar(s.Two);
    }
    return t;
}

// Blank text yields the null character, which means "no symbol" throughout the table.
QChar FirstSymbol(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? QChar(0) : t.at(0);
}

// A blank symbol counts as absent too, so it can never end up in a password.
bool Present(QChar c) { return !c.isNull() && !QString(c).trimmed().isEmpty(); }

} // namespace

const TLeetTable& BuiltInLeetTable()
{
    static const TLeetTable table = MakeBuiltIn();
    return table;
}

// Starts as a copy of the built-in table, so edits leave the original intact for restoring.
TLeetTable& CurrentLeetTable()
{
    static TLeetTable table = BuiltInLeetTable();
    return table;
}

QString LeetFileName() { return DataFolder() + QStringLiteral("/leets.cfg"); }

// Letters always come from the built-in table and never from the file, which keeps row and letter
// in step. A symbol the file does not name falls back to the built-in one.
void LoadLeetTable(const TXMLCfgFile& file, TLeetTable& table)
{
    const TLeetTable& builtIn = BuiltInLeetTable();
    for (size_t i = 0; i < 26; ++i) {
        const TLeetRow& b = builtIn[i];
        const QString letter(b.Letter);
        table[i].Letter = b.Letter;
        table[i].Leet1 = FirstSymbol(file.ReadString(kSection, letter + u'1', b.Leet1.isNull() ? QString() : QString(b.Leet1)));
        table[i].Leet2 = FirstSymbol(file.ReadString(kSection, letter + u'2', b.Leet2.isNull() ? QString() : QString(b.Leet2)));
    }
}

void SaveLeetTable(TXMLCfgFile& file, const TLeetTable& table)
{
    // No symbol is stored as an empty text, which reads back as none.
    for (const TLeetRow& r : table) {
        file.WriteString(kSection, QString(r.Letter) + u'1', r.Leet1.isNull() ? QString() : QString(r.Leet1));
        file.WriteString(kSection, QString(r.Letter) + u'2', r.Leet2.isNull() ? QString() : QString(r.Leet2));
    }
}

void PhraseToPassword(const QString& APhrase, int AStyle, QString& APassword, QString& ATemplate,
                      const TLeetTable& table)
{
    PhraseToPassword(APhrase, AStyle, APassword, ATemplate, table, [] { return fl::RandomBelow(2) == 0; });
}

// Replaces the random choice with a strict alternation, so the same phrase and table always give
// the same example. The first call returns false: with the built-in table "Big dogs eat apples"
// gives b, ), & and 4.
QString ExamplePassword(const QString& phrase, const TLeetTable& table)
{
    bool first = true;
    QString password, templ;
    PhraseToPassword(phrase, 0, password, templ, table, [&first] { return first = !first; });
    return password;
}

// Each word adds one character to the password and one to the template, or nothing to either, so
// both always have equal length. With the built-in table and style 1, "Big dogs eat 2 apples"
// gives 8)324 and the template 111O1. firstChoice is called only in style 0, once for each word
// that starts with a letter.
void PhraseToPassword(const QString& APhrase, int AStyle, QString& APassword, QString& ATemplate,
                      const TLeetTable& table, const std::function<bool()>& firstChoice)
{
    APassword.clear();
    ATemplate.clear();
    QString text = APhrase;
    // Blanks and all line break forms become one separator, so words and lines are treated alike.
    // A tab does not separate; it is only trimmed at the ends of a word.
    text.replace(u' ', u'\n');
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    for (const QString& line : text.split(u'\n')) {
        // Trimmed of every character up to the blank, as the line rule says.
        qsizetype b = 0, e = line.size();
        while (b < e && line.at(b).unicode() <= 32) ++b;
        while (e > b && line.at(e - 1).unicode() <= 32) --e;
        // Repeated separators produce empty pieces, which are passed over here.
        if (b == e) continue;
        const QChar c = line.at(b);
        // Only a to z are raised to upper case, because the result must index the 26 rows; a word
        // starting with an accented letter is dropped by the range test below.
        const char16_t u = (c >= u'a' && c <= u'z') ? char16_t(c.unicode() - 32) : c.unicode();
        if (u >= u'0' && u <= u'9') {
            APassword += c;
            ATemplate += u'O';
            continue;
        }
        if (u < u'A' || u > u'Z') continue;
        const TLeetRow& r = table[size_t(u - u'A')];
        const bool has1 = Present(r.Leet1), has2 = Present(r.Leet2);
        const QChar upper(u), lower = QChar(u).toLower();
        switch (AStyle) {
        case 0: {
            const bool first = firstChoice();
            // Without a first symbol the choice is between upper and lower case, even if the row
            // has a second symbol; style 2 would still use that one.
            if (!has1) {
                APassword += first ? upper : lower;
                ATemplate += first ? u'G' : u'k';
            } else if (!has2) {
                APassword += first ? r.Leet1 : lower;
                ATemplate += first ? u'1' : u'k';
            } else {
                APassword += first ? r.Leet1 : r.Leet2;
                ATemplate += first ? u'1' : u'2';
            }
            break;
        }
        // Styles 1 and 2 use their own symbol column and keep the typed character where that
        // column is empty.
        case 1:
            APassword += has1 ? r.Leet1 : c;
            ATemplate += has1 ? u'1' : u'O';
            break;
        case 2:
            APassword += has2 ? r.Leet2 : c;
            ATemplate += has2 ? u'2' : u'O';
            break;
        default:
            APassword += c;
            ATemplate += u'O';
            break;
        }
    }
    fl::SecureClear(text);
}

// The order at the end matters: the table is loaded before the grid and the example are built from
// it, and the controls exist before the signals and the language callback that use them. FLeetFile
// is kept as a member because the destructor saves through it.
TfrmEasyPwdGenerator::TfrmEasyPwdGenerator(QWidget* owner)
    : QDialog(owner), siLang(std::make_unique<TLangTexts>(QStringLiteral("TfrmEasyPwdGenerator"), &LangDispatcher()))
{
    setObjectName(QStringLiteral("frmEasyPwdGenerator"));
    setProperty("HelpKeyword", QStringLiteral("master-password-generator"));
    auto* layout = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(PageControl, 1);

    TabSheetXP1 = new QWidget(PageControl);
    TabSheetXP1->setObjectName(QStringLiteral("TabSheetXP1"));
    PageControl->addTab(TabSheetXP1, QString());
    {
        auto* l = new QVBoxLayout(TabSheetXP1);
        QLabel* intro = Make<QLabel>(TabSheetXP1, "lblIntro");
        intro->setWordWrap(true);
        l->addWidget(intro);
        l->addWidget(Make<QLabel>(TabSheetXP1, "lblPhrase"));
        edtPhrase = new QLineEdit(TabSheetXP1);
        edtPhrase->setObjectName(QStringLiteral("edtPhrase"));
        l->addWidget(edtPhrase);
        // Built from the language's phrase, so it takes no caption by name.
        lblExampleLine = Make<QLabel>(TabSheetXP1, "lblExampleLine");
        // Symbols such as < can occur in the example and would be read as markup if Qt guessed the
        // format.
        lblExampleLine->setTextFormat(Qt::PlainText);
        lblExampleLine->setWordWrap(true);
        l->addWidget(lblExampleLine);
        auto* form = new QFormLayout;
        cbTemplateStyle = new QComboBox(TabSheetXP1);
        cbTemplateStyle->setObjectName(QStringLiteral("cbTemplateStyle"));
        // Four empty entries reserve the indexes 0 to 3, which are passed on as the style; index 3
        // keeps the first characters as typed.
        cbTemplateStyle->addItems({QString(), QString(), QString(), QString()});
        form->addRow(Make<QLabel>(TabSheetXP1, "lblTemplateStyle"), cbTemplateStyle);
        btnGenerate = new QPushButton(TabSheetXP1);
        btnGenerate->setObjectName(QStringLiteral("btnGenerate"));
        form->addRow(QString(), btnGenerate);
        edtPassword = new TPasswordEditXP(TabSheetXP1);
        edtPassword->setObjectName(QStringLiteral("edtPassword"));
        edtPassword->SetReadOnly(true);
        edtPassword->SetPasswordCharXP(QLatin1Char('*'));
        form->addRow(Make<QLabel>(TabSheetXP1, "lblPassword"), edtPassword);
        edtTemplate = new QLineEdit(TabSheetXP1);
        edtTemplate->setObjectName(QStringLiteral("edtTemplate"));
        edtTemplate->setReadOnly(true);
        form->addRow(Make<QLabel>(TabSheetXP1, "lblTemplate"), edtTemplate);
        form->addRow(Make<QLabel>(TabSheetXP1, "lblLegend"));
        Image1 = new QLabel(TabSheetXP1);
        Image1->setObjectName(QStringLiteral("Image1"));
        Image1->setFixedHeight(8);
        lblSecsToCrack = new QLabel(TabSheetXP1);
        lblSecsToCrack->setObjectName(QStringLiteral("lblSecsToCrack"));
        auto* q = new QVBoxLayout;
        q->addWidget(Image1);
        q->addWidget(lblSecsToCrack);
        form->addRow(Make<QLabel>(TabSheetXP1, "lblQuality"), q);
        l->addLayout(form);
        l->addStretch(1);
    }

    TabSheetXP2 = new QWidget(PageControl);
    TabSheetXP2->setObjectName(QStringLiteral("TabSheetXP2"));
    PageControl->addTab(TabSheetXP2, QString());
    {
        auto* l = new QVBoxLayout(TabSheetXP2);
        // Two blocks of three columns, letter and two symbols, hold A to M on the left and N to Z
        // on the right.
        Grid = new QTableWidget(13, 6, TabSheetXP2);
        Grid->setObjectName(QStringLiteral("Grid"));
        Grid->verticalHeader()->setVisible(false);
        Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        Grid->setFrameShape(QFrame::NoFrame);
        l->addWidget(Grid);
    }

    auto* bar = new QHBoxLayout;
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnRestoreLEET = new QPushButton(this);
    btnRestoreLEET->setObjectName(QStringLiteral("btnRestoreLEET"));
    btnRestoreLEET->setVisible(false);
    btnOk = new QPushButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    bar->addWidget(btnRestoreLEET);
    bar->addStretch(1);
    bar->addWidget(btnOk);
    bar->addWidget(btnCancel);
    layout->addLayout(bar);

    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnGenerate, &QPushButton::clicked, this, &TfrmEasyPwdGenerator::btnGenerateClick);
    connect(btnRestoreLEET, &QPushButton::clicked, this, &TfrmEasyPwdGenerator::btnRestoreLEETClick);
    connect(edtPassword, &TPasswordEditXP::textChanged, this, &TfrmEasyPwdGenerator::edtPasswordChange);
    connect(edtPhrase, &QLineEdit::textChanged, this, &TfrmEasyPwdGenerator::UpdateActions);
    connect(PageControl, &QTabWidget::currentChanged, this,
            [this] { btnRestoreLEET->setVisible(PageControl->currentWidget() == TabSheetXP2); });
    // Connected before the first FillGrid, which is why filling has to raise FFilling.
    connect(Grid, &QTableWidget::cellChanged, this, &TfrmEasyPwdGenerator::GridSetEditText);

    // The table of the run, reloaded from the file each time the dialog opens.
    FLeetFile = std::make_unique<TXMLCfgFile>(LeetFileName());
    LoadLeetTable(*FLeetFile, CurrentLeetTable());
    PageControl->setCurrentIndex(0);
    cbTemplateStyle->setCurrentIndex(0);
    FillGrid();
    UpdateActions();
    // The strength text is in the active language.
    siLang->OnChangeLanguage = [this] {
        UpdateExample();
        edtPasswordChange();
    };
    siLang->Attach(this);
    UpdateExample();
    // A dialog of fixed size: the user does not resize it.
    setFixedSize(sizeHint().expandedTo(QSize(560, 480)));
}

// Cancelling the dialog does not undo grid edits, since they went straight into the shared table.
// Exceptions from saving are caught because one leaving a destructor would end the program.
TfrmEasyPwdGenerator::~TfrmEasyPwdGenerator()
{
    // Written back whatever the result; a restored table too.
    try {
        SaveLeetTable(*FLeetFile, CurrentLeetTable());
        FLeetFile->Save();
    } catch (...) {
    }
    // The generated password is overwritten where it lives, in the control's own buffer.
    edtPassword->SecureClear();
    for (QLineEdit* e : {edtPhrase, edtTemplate}) {
        QString t = e->text();
        fl::SecureClear(t);
        e->clear();
    }
}

void TfrmEasyPwdGenerator::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    CenterOnMainForm(this);
    // The rating is drawn again here because the bar takes its width from the password field,
    // which has its laid-out size only now.
    edtPasswordChange();
    // Column 0 holds a letter that cannot be selected, so the first symbol cell becomes current.
    Grid->setCurrentCell(0, 1);
    edtPhrase->setFocus();
}

// Safe to call again: setItem deletes the item it replaces. The scope guard lowers FFilling even
// if an exception leaves the loop.
void TfrmEasyPwdGenerator::FillGrid()
{
    FFilling = true;
    auto done = qScopeGuard([this] { FFilling = false; });
    const TLeetTable& t = CurrentLeetTable();
    for (int i = 0; i < 26; ++i) {
        // P is index 15, so it lands in row 2, column 3, with its symbols in columns 4 and 5.
        const int row = i % 13, col = i < 13 ? 0 : 3;
        const TLeetRow& r = t[size_t(i)];
        const QChar cells[3] = {r.Letter, r.Leet1, r.Leet2};
        for (int k = 0; k < 3; ++k) {
            auto* item = new QTableWidgetItem(cells[k].isNull() ? QString() : QString(cells[k]));
            item->setTextAlignment(Qt::AlignCenter);
            if (k == 0) {
                // Letters cannot be selected or edited.
                item->setFlags(Qt::ItemIsEnabled);
                item->setForeground(Qt::gray);
            }
            Grid->setItem(row, col + k, item);
        }
    }
}

// Needed after every change of table or language. Both texts go into one arg call, so a percent
// sign in the phrase is not taken for a placeholder.
void TfrmEasyPwdGenerator::UpdateExample()
{
    const QString phrase = siLang->Tx(QStringLiteral("txtExamplePhrase"));
    lblExampleLine->setText(siLang->Tx(QStringLiteral("txtExample")).arg(phrase, ExamplePassword(phrase)));
}

// Reverses the layout of FillGrid: row 2, column 4 is letter 2 + 13 = 15, P, and 4 % 3 = 1 selects
// its first symbol. Column 5 gives 2, the second.
void TfrmEasyPwdGenerator::GridSetEditText(int row, int column)
{
    // Cells written by the program raise the same signal as user edits and must not be stored
    // back.
    if (FFilling || column == 0 || column == 3) return;
    const int letter = row + (column >= 3 ? 13 : 0);
    TLeetRow& r = CurrentLeetTable()[size_t(letter)];
    const QChar c = FirstSymbol(Grid->item(row, column)->text());
    (column % 3 == 1 ? r.Leet1 : r.Leet2) = c;
    // The cell shows what the table keeps: one character.
    FFilling = true;
    Grid->item(row, column)->setText(c.isNull() ? QString() : QString(c));
    FFilling = false;
    UpdateExample();
}

void TfrmEasyPwdGenerator::btnRestoreLEETClick()
{
    // Replaces the shared table at once; the destructor then saves the restored symbols.
    CurrentLeetTable() = BuiltInLeetTable();
    FillGrid();
    Grid->viewport()->update();
    UpdateExample();
}

void TfrmEasyPwdGenerator::btnGenerateClick()
{
    QString phrase = edtPhrase->text(), password, templ;
    PhraseToPassword(phrase, cbTemplateStyle->currentIndex(), password, templ);
    // A phrase without usable words yields nothing, and the previous password and its template
    // then stay together on screen.
    if (!password.isEmpty()) {
        edtPassword->SetText(password);
        edtTemplate->setText(templ);
    }
    fl::SecureClear(phrase);
    fl::SecureClear(password);
    fl::SecureClear(templ);
    UpdateActions();
}

void TfrmEasyPwdGenerator::edtPasswordChange()
{
    QString password = edtPassword->Text();
    ShowPasswordQuality(password, lblSecsToCrack, Image1, edtPassword->width());
    UpdateActions();
}

// Generating needs a phrase and accepting needs a password, so this has to run after either
// changes.
void TfrmEasyPwdGenerator::UpdateActions()
{
    btnGenerate->setEnabled(!edtPhrase->text().isEmpty());
    btnOk->setEnabled(edtPassword->TextLength() > 0);
}

// The outputs are touched only on acceptance. They are read while form still exists, because its
// destructor clears the fields.
bool GeneratePrimaryPassword(QString& APassword, QString& ATemplate)
{
    TModalDialogGuard modal;
    TfrmEasyPwdGenerator form(MainForm());
    if (form.exec() != QDialog::Accepted) return false;
    APassword = form.edtPassword->Text();
    ATemplate = form.edtTemplate->text();
    return true;
}

// Clears the caller's password after the estimate, hence the non-const reference; pass a string
// that is no longer needed.
void ShowPasswordQuality(QString& password, QLabel* text, QLabel* bar, int barWidth)
{
    int score = 0;
    // Nothing to rate yet: the estimate leaves an empty password's strength unset.
    text->setText(password.isEmpty() ? QString() : TdmStorage::EstimatePasswordString(password, score));
    fl::SecureClear(password);
    // The minimum of 10 keeps the pixmap paintable when the control has no width yet.
    QPixmap picture(qMax(10, barWidth), 8);
    picture.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter p(&picture);
        DrawQualityBar(p, score);
    }
    bar->setPixmap(picture);
}
