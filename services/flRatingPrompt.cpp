/*
 * Builds a three-card dialog and moves the user through it by the score picked on the first card.
 * The scale's button group holds the score, and UpdateButtons() derives the state of the Back and
 * Next buttons from it and from the current card, so it has to run after each change of either.
 * Next() picks the second or third card by the score, and Back() returns to the first. The link
 * buttons on those cards open a page and set FResult, which ShowRatingPrompt() hands to its caller
 * once the dialog closes.
 */
#include "services/flRatingPrompt.h"

#include "services/flAbout.h"
#include "services/flNamedObjects.h"
#include "services/flResources.h"
#include "services/flTaskDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <cerrno>

namespace {

// Shared by all prompts in the process. While it is empty, StartBrowser() falls back to
// TMessageBox.
TfrmRatingPrompt::TWarning GWarning;

// A button with an empty address is hidden rather than left out, so its pointer stays valid for
// the connections made later in the constructor.
QPushButton* LinkButton(const char* name, const QString& url, QWidget* parent)
{
    auto* b = Make<QPushButton>(parent, name);
    b->setToolTip(url); // the button's hint holds its address
    b->setVisible(!url.isEmpty());
    return b;
}

QLabel* WrappedLabel(const char* name, QWidget* parent)
{
    auto* l = Make<QLabel>(parent, name);
    l->setWordWrap(true);
    return l;
}

} // namespace

// Passing an empty function brings the built-in message box back.
void TfrmRatingPrompt::SetWarningHandler(TWarning handler)
{
    GWarning = std::move(handler);
}

// The order matters towards the end: BuildScale() needs both panels' layouts and FScale, and
// UpdateButtons() needs the cards and the buttons.
TfrmRatingPrompt::TfrmRatingPrompt(QWidget* owner) : TfrmDialogTemplate(owner)
{
    setObjectName(QStringLiteral("frmRatingPrompt"));
    const TMakerInfo& maker = MakerInfo();

    CardPanel1 = new QStackedWidget(this);
    CardPanel1->setObjectName(QStringLiteral("CardPanel1"));

    Card1 = new QWidget(CardPanel1);
    Card1->setObjectName(QStringLiteral("Card1"));
    auto* c1 = new QVBoxLayout(Card1);
    Label1 = WrappedLabel("Label1", Card1);
    lblPrevent = WrappedLabel("lblPrevent", Card1);
    imgPrevent = new QLabel(Card1);
    imgPrevent->setObjectName(QStringLiteral("imgPrevent"));
    Panel8 = new QWidget(Card1);
    Panel8->setObjectName(QStringLiteral("Panel8"));
    auto* p8 = new QVBoxLayout(Panel8);
    p8->setContentsMargins(0, 0, 0, 0);
    pnlButtons = new QWidget(Panel8);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    // A plain QWidget takes no focus by Tab or click, so the panel has to ask for it.
    pnlButtons->setFocusPolicy(Qt::StrongFocus);
    // Giving the panel as parent installs the layout on it; BuildScale() fetches it back through
    // layout().
    new QHBoxLayout(pnlButtons);
    pnlLabels = new QWidget(Panel8);
    pnlLabels->setObjectName(QStringLiteral("pnlLabels"));
    new QHBoxLayout(pnlLabels);
    Panel3 = new QWidget(Panel8);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto* p3 = new QHBoxLayout(Panel3);
    Label8 = new QLabel(Panel3);
    Label8->setObjectName(QStringLiteral("Label8"));
    Label9 = new QLabel(Panel3);
    Label9->setObjectName(QStringLiteral("Label9"));
    p3->addWidget(Label8);
    p3->addStretch();
    p3->addWidget(Label9);
    p8->addWidget(pnlButtons);
    p8->addWidget(pnlLabels);
    p8->addWidget(Panel3);
    c1->addWidget(imgPrevent);
    c1->addWidget(Label1);
    c1->addWidget(lblPrevent);
    c1->addWidget(Panel8);
    c1->addStretch();

    Card2 = new QWidget(CardPanel1);
    Card2->setObjectName(QStringLiteral("Card2"));
    auto* c2 = new QVBoxLayout(Card2);
    Label4 = WrappedLabel("Label4", Card2);
    Label5 = WrappedLabel("Label5", Card2);
    btnCapterra = LinkButton("btnCapterra", maker.CapterraURL, Card2);
    btnFirefox = LinkButton("btnFirefox", maker.FirefoxURL, Card2);
    btnChrome = LinkButton("btnChrome", maker.ChromeURL, Card2);
    btnEdge = LinkButton("btnEdge", maker.EdgeURL, Card2);
    btnTrustpilot = LinkButton("btnTrustpilot", maker.TrustpilotURL, Card2);
    for (QWidget* w : {static_cast<QWidget*>(Label4), static_cast<QWidget*>(Label5),
                       static_cast<QWidget*>(btnCapterra), static_cast<QWidget*>(btnFirefox),
                       static_cast<QWidget*>(btnChrome), static_cast<QWidget*>(btnEdge),
                       static_cast<QWidget*>(btnTrustpilot)})
        c2->addWidget(w);
    c2->addStretch();

    Card3 = new QWidget(CardPanel1);
    Card3->setObjectName(QStringLiteral("Card3"));
    auto* c3 = new QVBoxLayout(Card3);
    Label6 = WrappedLabel("Label6", Card3);
    Label7 = WrappedLabel("Label7", Card3);
    btnSupport = LinkButton("btnSupport", maker.SupportURL, Card3);
    c3->addWidget(Label6);
    c3->addWidget(Label7);
    c3->addWidget(btnSupport);
    c3->addStretch();

    CardPanel1->addWidget(Card1);
    CardPanel1->addWidget(Card2);
    CardPanel1->addWidget(Card3);
    // The stretch of 1 gives spare height to the cards, while the button row added later keeps its
    // own height.
    FormLayout()->addWidget(CardPanel1, 1);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* p1 = new QHBoxLayout(Panel1);
    p1->addStretch();
    btnBack = new QPushButton(Panel1);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnNext = new QPushButton(Panel1);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    // Enter presses this button while it is enabled.
    btnNext->setDefault(true);
    btnCancel = new QPushButton(Panel1);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    p1->addWidget(btnBack);
    p1->addWidget(btnNext);
    p1->addWidget(btnCancel);
    FormLayout()->addWidget(Panel1);

    // The group is exclusive by default, so at most one score is checked at a time.
    FScale = new QButtonGroup(this);
    connect(btnNext, &QPushButton::clicked, this, &TfrmRatingPrompt::Next);
    connect(btnBack, &QPushButton::clicked, this, &TfrmRatingPrompt::Back);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The link handlers ask MakerInfo() again at the click instead of capturing the local
    // reference.
    connect(btnCapterra, &QPushButton::clicked, this, [this] { OpenLink(MakerInfo().CapterraURL); });
    connect(btnTrustpilot, &QPushButton::clicked, this, [this] { OpenLink(MakerInfo().TrustpilotURL); });
    connect(btnSupport, &QPushButton::clicked, this, [this] { OpenLink(MakerInfo().SupportURL); });
    connect(btnFirefox, &QPushButton::clicked, this,
            [this] { StartBrowser({QStringLiteral("firefox"), QStringLiteral("firefox-esr")}, MakerInfo().FirefoxURL); });
    connect(btnChrome, &QPushButton::clicked, this, [this] {
        // Names are tried in this order, so Chromium is started when neither Chrome name is found.
        StartBrowser({QStringLiteral("google-chrome"), QStringLiteral("google-chrome-stable"),
                      QStringLiteral("chromium")},
                     MakerInfo().ChromeURL);
    });
    connect(btnEdge, &QPushButton::clicked, this, [this] {
        StartBrowser({QStringLiteral("microsoft-edge"), QStringLiteral("microsoft-edge-stable")}, MakerInfo().EdgeURL);
    });

    CardPanel1->setCurrentWidget(Card1);
    BuildScale();
    // The caption of btnNext depends on the current card, so it has to be chosen anew when the
    // language changes.
    siLang.OnChangeLanguage = [this] { UpdateButtons(); };
    siLang.Attach(this);
    // With the first card shown and no score picked, this leaves both Back and Next disabled.
    UpdateButtons();
}

void TfrmRatingPrompt::showEvent(QShowEvent* event)
{
    TfrmDialogTemplate::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored; they must not move the focus again.
    if (event->spontaneous())
        return;
    setWindowTitle(QApplication::applicationDisplayName());
    // 96 dpi counts as scale 1, which also stands when there is no primary screen.
    qreal scale = 1.0;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        scale = screen->logicalDotsPerInchY() / 96.0;
    // At 120 dpi the scale is 1.25, so the icon is 60 pixels wide and the margin above it 15.
    const int side = qRound(48 * scale);
    imgPrevent->setPixmap(ResourcePixmap(QStringLiteral("MAINICON"), QSize(side, side)));
    imgPrevent->setContentsMargins(0, qRound(12 * scale), 0, 0);
    if (pnlButtons->isEnabled())
        pnlButtons->setFocus();
    UpdateButtons();
}

// Fills both panels once; a second call would otherwise add ten more radio buttons with ids
// already in use.
void TfrmRatingPrompt::BuildScale()
{
    if (FScaleBuilt)
        return;
    FScaleBuilt = true;
    auto* buttons = static_cast<QHBoxLayout*>(pnlButtons->layout());
    auto* labels = static_cast<QHBoxLayout*>(pnlLabels->layout());
    for (int i = 1; i <= 10; ++i) {
        auto* radio = new QRadioButton(pnlButtons);
        radio->setObjectName(QStringLiteral("rbScore%1").arg(i));
        radio->setProperty("tag", i);
        radio->setContentsMargins(8, 0, 8, 0);
        // The id is the score itself, which lets Score() read it straight from the group. Ids
        // start at 1, leaving 0 free for "none".
        FScale->addButton(radio, i);
        // Radio buttons and number labels get the same stretch in their two rows, so that each
        // number stands below its button.
        buttons->addWidget(radio, 1, Qt::AlignHCenter);
        auto* label = new QLabel(QString::number(i), pnlLabels);
        label->setAlignment(Qt::AlignCenter);
        label->setContentsMargins(10, 0, 6, 0);
        labels->addWidget(label, 1);
    }
    // idClicked follows clicks, not setChecked(); code that checks a button itself must call
    // UpdateButtons() afterwards.
    connect(FScale, &QButtonGroup::idClicked, this, [this](int) { UpdateButtons(); });
}

int TfrmRatingPrompt::Score() const
{
    // checkedId() gives -1 while nothing is checked, which is turned into 0 here.
    const int id = FScale->checkedId();
    return id > 0 ? id : 0;
}

void TfrmRatingPrompt::UpdateButtons()
{
    const bool first = CardPanel1->currentWidget() == Card1;
    btnBack->setEnabled(!first);
    // The choice on the first card stays checked while another card is shown, so the button
    // remains enabled there as the finish button.
    btnNext->setEnabled(Score() > 0);
    btnNext->setText(siLang.Tx(first ? QStringLiteral("txtNext") : QStringLiteral("txtFinish")));
}

void TfrmRatingPrompt::Next()
{
    if (CardPanel1->currentWidget() == Card1) {
        // A score of 9 or 10 leads to Card2, 8 and below to Card3. Zero does not get here by a
        // click, since the button is disabled without a score.
        CardPanel1->setCurrentWidget(Score() >= 9 ? Card2 : Card3);
        UpdateButtons();
        return;
    }
    accept();
}

// The score is kept, so the user can change it and be led to the other card by the next step.
void TfrmRatingPrompt::Back()
{
    CardPanel1->setCurrentWidget(Card1);
    UpdateButtons();
}

void TfrmRatingPrompt::OpenLink(const QString& url)
{
    OpenURLWithDesktop(url);
    FResult = true;
}

void TfrmRatingPrompt::StartBrowser(const QStringList& programs, const QString& url)
{
    FResult = true;
    QString program;
    // When no name is found, program is left empty by the last search, and the test below goes on
    // to the warning.
    for (const QString& name : programs) {
        program = QStandardPaths::findExecutable(name);
        if (!program.isEmpty())
            break;
    }
    // The address is passed as one argument without a shell, so characters such as & in it need no
    // quoting.
    if (!program.isEmpty() && QProcess::startDetached(program, {url}))
        return;
    // The same "not found" text serves for a missing browser and for one that could not be
    // started.
    const QString text = qt_error_string(ENOENT);
    if (GWarning)
        GWarning(this, text);
    else
        TMessageBox::warning(this, QApplication::applicationDisplayName(), text);
}

bool ShowRatingPrompt()
{
    // exec() holds the modal-dialog counter up.
    TfrmRatingPrompt prompt(nullptr);
    // The return code of exec() is not used: cancelling after a link button was pressed still
    // gives true, and finishing without pressing one gives false.
    prompt.exec();
    return prompt.Result();
}
