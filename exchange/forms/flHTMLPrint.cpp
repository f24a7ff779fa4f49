/*
 * Runs the modal dialog that turns a password database, or one folder of it, into a paged report
 * that can be previewed, printed or written to PDF. The entry functions at the end consume an
 * exchange grant, build the form, preset it and run it; the first show fills the entry list and
 * generates the report. Later changes to the controls restart a one-shot timer, whose timeout
 * collects a fresh settings snapshot and lays the pages out again. Preview and printer both draw
 * through the report's PaintPage and differ just in pixels per point. Loading code raises FLoading
 * so that filling the controls neither starts the timer nor writes options back.
 */
#include "exchange/forms/flHTMLPrint.h"

#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flIniFile.h"
#include "services/flNamedObjects.h"
#include "services/flOptions.h"
#include "services/flTaskDialog.h"
#include "services/flUtilities.h"
#include "services/flUtilitiesForms.h"
#include "shell/flDatabaseToolSeams.h"
#include "shell/flEditingSeams.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

// The page on screen at the zoom.
class TReportPreview : public QWidget {
public:
    // The report is held by reference, so pages produced by a later Generate appear at the next
    // repaint without handing anything over. The form has to call Relayout after a change of Scale
    // or page size.
    TReportPreview(const TReport& report, QWidget* parent) : QWidget(parent), FReport(report) {}
    int Page = 0;
    qreal Scale = 1; // zoom / 100
    // Page sizes are in points, 72 to the inch. At 96 dpi and a Scale of 1.5 this gives 1.5 * 96 /
    // 72 = 2 pixels per point.
    qreal PixelsPerPoint() const { return Scale * logicalDpiX() / 72.0; }
    void Relayout()
    {
        const QSizeF page = FReport.PageSize() * PixelsPerPoint();
        // The extra 16 pixels leave a border of 8 on each side of the paper, matching the
        // translate(8, 8) in paintEvent. Change both together or the page is cut off or sits off
        // centre.
        setFixedSize(page.toSize() + QSize(16, 16));
        // A regenerated report often has the same page size, and an unchanged fixed size causes no
        // repaint, so the repaint is requested explicitly.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        const QSizeF page = FReport.PageSize() * PixelsPerPoint();
        // From here on the origin is the corner of the paper, so PaintPage works in page
        // coordinates exactly as it does on a printer.
        p.translate(8, 8);
        p.fillRect(QRectF(QPointF(0, 0), page), Qt::white);
        p.setPen(Qt::gray);
        p.drawRect(QRectF(QPointF(0, 0), page));
        FReport.PaintPage(p, Page, PixelsPerPoint());
    }

private:
    const TReport& FReport;
};

namespace {

// Ini section shared by the font keys and by the form settings restored in showEvent and saved in
// hideEvent.
const char* const kPrintSection = "PrintLayout";

QCheckBox* Check(const char* name, QWidget* parent, QLayout* layout)
{
    auto* c = Make<QCheckBox>(parent, name);
    layout->addWidget(c);
    return c;
}

// The spin box clamps what it is given: a stored margin of 5 shows as 10, and 10 is what
// SavePrintLayout then writes back.
QSpinBox* Margin(const char* name, QWidget* parent)
{
    auto* s = Make<QSpinBox>(parent, name);
    s->setRange(10, 100);
    return s;
}

// The label itself stores the choice: its font and its WindowText colour are what Settings,
// ReadFont and WriteFont work with. The object name doubles as the prefix of the ini keys, so
// renaming a label orphans its stored font.
QLabel* FontLabel(const char* name, QWidget* parent)
{
    auto* l = Make<QLabel>(parent, name);
    l->setCursor(Qt::PointingHandCursor);
    l->setFrameShape(QFrame::StyledPanel);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(9);
    l->setFont(f);
    // The sample shows the font as printed, on paper: black unless chosen otherwise, whatever the
    // theme (a dark theme's light text colour would print almost invisibly).
    QPalette p = l->palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(p);
    // A QLabel does not paint its own background by default; without this the white Window colour
    // would not show.
    l->setAutoFillBackground(true);
    return l;
}

QColor LabelColor(const QLabel* l) { return l->palette().color(QPalette::WindowText); }

void SetLabelColor(QLabel* l, const QColor& c)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

// Delphi colours are BGR integers.
int ToBgr(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }
// Red sits in the lowest byte, so 255 is pure red and 0xFF0000 is pure blue. Bits above the lower
// 24 are masked away, which keeps each component within 0 to 255.
QColor FromBgr(int v) { return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }

// Restores one sample label from keys such as pnlTitle.Size. A missing name or size keeps what the
// label already has, a missing colour means black, and a missing style flag means off because the
// styles are cleared first. The font is assigned last, so an exception on the way leaves the
// label's old font in place, though its colour may already have changed.
void ReadFont(TFLIniFile& ini, QLabel* label)
{
    const QString n = label->objectName();
    const QString s = QString::fromUtf8(kPrintSection);
    QFont f = label->font();
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    SetLabelColor(label, FromBgr(ini.ReadInteger(s, n + QStringLiteral(".Color"), ToBgr(Qt::black))));
    f.setFamily(ini.ReadString(s, n + QStringLiteral(".Name"), f.family()));
    const int size = ini.ReadInteger(s, n + QStringLiteral(".Size"), qRound(f.pointSizeF()));
    // QFont rejects point sizes of zero or less, so such a stored value is ignored and the label
    // keeps its size.
    if (size > 0) f.setPointSize(size);
    if (ini.ReadBool(s, n + QStringLiteral(".Bold"), false)) f.setBold(true);
    if (ini.ReadBool(s, n + QStringLiteral(".Italic"), false)) f.setItalic(true);
    if (ini.ReadBool(s, n + QStringLiteral(".Underline"), false)) f.setUnderline(true);
    if (ini.ReadBool(s, n + QStringLiteral(".StrikeOut"), false)) f.setStrikeOut(true);
    label->setFont(f);
}

// Writes the keys that ReadFont expects, so both must change together. Sizes are stored as whole
// points: 9.5 becomes 10. A font defined in pixels reports a point size of -1, which ReadFont
// later skips.
void WriteFont(TFLIniFile& ini, const QLabel* label)
{
    const QString n = label->objectName();
    const QString s = QString::fromUtf8(kPrintSection);
    const QFont& f = label->font();
    ini.WriteInteger(s, n + QStringLiteral(".Color"), ToBgr(LabelColor(label)));
    ini.WriteString(s, n + QStringLiteral(".Name"), f.family());
    ini.WriteInteger(s, n + QStringLiteral(".Size"), qRound(f.pointSizeF()));
    ini.WriteBool(s, n + QStringLiteral(".Bold"), f.bold());
    ini.WriteBool(s, n + QStringLiteral(".Italic"), f.italic());
    ini.WriteBool(s, n + QStringLiteral(".Underline"), f.underline());
    ini.WriteBool(s, n + QStringLiteral(".StrikeOut"), f.strikeOut());
}

// The cast gives null when the current view is absent or does not support entry editing; RunReport
// checks for that before building a form.
IEntryEditingView* ActiveEditingView() { return dynamic_cast<IEntryEditingView*>(CurrentView()); }

} // namespace

// Hands out a reference to a function-local static, so a caller can install a replacement for the
// print dialog that applies to all instances of the form. While it is empty, btnPrintClick shows
// the real QPrintDialog; a false result counts as cancelled.
std::function<bool(QWidget*, QPrinter&)>& TfrmHTMLReport::PrintDialogProbe()
{
    static std::function<bool(QWidget*, QPrinter&)> probe;
    return probe;
}
// Replacement for the save dialog in acExportExecute. It receives the suggested path and returns
// the chosen one; an empty string means cancelled.
std::function<QString(QWidget*, const QString&)>& TfrmHTMLReport::PdfFileDialogProbe()
{
    static std::function<QString(QWidget*, const QString&)> probe;
    return probe;
}
// When set, it receives the path of a finished PDF in place of the desktop's default viewer.
std::function<void(const QString&)>& TfrmHTMLReport::OpenFileProbe()
{
    static std::function<void(const QString&)> probe;
    return probe;
}
// The font is passed in and out: it arrives as the label's current font and is taken over when the
// function returns true.
std::function<bool(QWidget*, QFont&)>& TfrmHTMLReport::FontDialogProbe()
{
    static std::function<bool(QWidget*, QFont&)> probe;
    return probe;
}

// Runs once at construction and again on a language change. The header height depends on the label
// text and font, so it is measured again after the text is set.
void TfrmHTMLReport::UpdateTexts()
{
    if (auto* columns = qobject_cast<QStandardItemModel*>(hdrPasswords->model()))
        columns->setHorizontalHeaderLabels({siLang.Tx(QStringLiteral("txtName"))});
    hdrPasswords->setFixedHeight(hdrPasswords->sizeHint().height());
}

// Widgets are built first and connected afterwards, so the initial check states set while building
// do not reach ParamsChanged. The report itself is generated on first show, after the caller has
// preset the form.
TfrmHTMLReport::TfrmHTMLReport(IEntryEditingView* view, QWidget* owner) : QDialog(owner), FView(view)
{
    setObjectName(QStringLiteral("frmHTMLReport"));
    setProperty("HelpKeyword", QStringLiteral("print"));
    setSizeGripEnabled(true);
    auto* main = new QVBoxLayout(this);

    auto* bar = Make<QToolBar>(this, "ToolBar");
    auto action = [&](const char* name) {
        QAction* a = bar->addAction(QString());
        a->setObjectName(QString::fromUtf8(name));
        return a;
    };
    acFirst = action("acFirst");
    acPrior = action("acPrior");
    acNext = action("acNext");
    acLast = action("acLast");
    bar->addSeparator();
    acZoomOut = action("acZoomOut");
    acZoomIn = action("acZoomIn");
    btnZoom = Make<QToolButton>(bar, "btnZoom");
    btnZoom->setPopupMode(QToolButton::InstantPopup);
    auto* zoomMenu = new QMenu(btnZoom);
    // A fixed percentage goes through SetZoom, which leaves the fit modes; the two entries added
    // below go through SetZoomMode, where 1 fits the whole page and 2 fits the width.
    for (int z : {25, 50, 75, 100, 125, 150, 200})
        connect(zoomMenu->addAction(QStringLiteral("%1 %").arg(z)), &QAction::triggered, this, [this, z] { SetZoom(z); });
    QAction* pageFit = zoomMenu->addAction(QString());
    pageFit->setObjectName(QStringLiteral("acPageFit"));
    connect(pageFit, &QAction::triggered, this, [this] { SetZoomMode(1); });
    QAction* pageWidth = zoomMenu->addAction(QString());
    pageWidth->setObjectName(QStringLiteral("acPageWidth"));
    connect(pageWidth, &QAction::triggered, this, [this] { SetZoomMode(2); });
    btnZoom->setMenu(zoomMenu);
    bar->addWidget(btnZoom);
    bar->addSeparator();
    acExport = action("acExport");
    acViewContent = action("acViewContent");
    acViewContent->setCheckable(true);
    acViewContent->setChecked(true);
    acViewLayout = action("acViewLayout");
    acViewLayout->setCheckable(true);
    main->addWidget(bar);

    auto* split = Make<QSplitter>(this, "Splitter");
    PreviewScroll = Make<QScrollArea>(split, "PreviewScroll");
    // The preview refers to the form's own FReport, so GeneratePrintOut, printing and PDF export
    // all work on one set of pages.
    GDIPages = new TReportPreview(FReport, PreviewScroll);
    GDIPages->setObjectName(QStringLiteral("GDIPages"));
    PreviewScroll->setWidget(GDIPages);
    PreviewScroll->setAlignment(Qt::AlignHCenter);
    split->addWidget(PreviewScroll);

    // Content panel
    pnlContent = Make<QWidget>(split, "pnlContent");
    {
        auto* l = new QVBoxLayout(pnlContent);
        auto* grp = Make<QGroupBox>(pnlContent, "grpEntries");
        auto* g = new QVBoxLayout(grp);
        rbPrintAll = Make<QRadioButton>(grp, "rbPrintAll");
        rbPrintSelected = Make<QRadioButton>(grp, "rbPrintSelected");
        rbPrintAll->setChecked(true);
        cbGroup = Make<QComboBox>(grp, "cbGroup");
        chkRecursive = Make<QCheckBox>(grp, "chkRecursive");
        auto* listBox = new QWidget(grp);
        auto* listLayout = new QVBoxLayout(listBox);
        listLayout->setContentsMargins(0, 0, 0, 0);
        listLayout->setSpacing(0);
        // QListWidget has no header of its own, so a lone QHeaderView stands above it. Its model
        // has no rows and one column, just enough to give it a clickable section.
        hdrPasswords = new QHeaderView(Qt::Horizontal, listBox);
        hdrPasswords->setObjectName(QStringLiteral("hdrPasswords"));
        auto* columns = new QStandardItemModel(0, 1, hdrPasswords);
        hdrPasswords->setModel(columns);
        hdrPasswords->setSectionResizeMode(QHeaderView::Stretch);
        hdrPasswords->setSectionsClickable(true);
        hdrPasswords->setHighlightSections(false);
        // A scroll area's minimum would make the lone header several lines high.
        hdrPasswords->setFixedHeight(hdrPasswords->sizeHint().height());
        connect(hdrPasswords, &QHeaderView::sectionClicked, this, [this] { SortListByName(); });
        lvPasswords = Make<QListWidget>(listBox, "lvPasswords");
        lvPasswords->setContextMenuPolicy(Qt::ActionsContextMenu);
        listLayout->addWidget(hdrPasswords);
        listLayout->addWidget(lvPasswords, 1);
        // Check all, uncheck all, invert.
        const char* checkNames[] = {"acCheckAll", "acUncheckAll", "acInvertSelection"};
        for (int kind = 0; kind < 3; ++kind) {
            auto* a = new QAction(lvPasswords);
            a->setObjectName(QString::fromLatin1(checkNames[kind]));
            // Kind 0 checks, 1 unchecks and 2 flips each row. Every changed row emits itemChanged
            // and restarts the timer, so checking 500 rows still leads to one regeneration.
            connect(a, &QAction::triggered, this, [this, kind] {
                for (int i = 0; i < lvPasswords->count(); ++i) {
                    QListWidgetItem* item = lvPasswords->item(i);
                    const bool on = kind == 0 ? true : kind == 1 ? false : item->checkState() != Qt::Checked;
                    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
                }
            });
            lvPasswords->addAction(a);
        }
        auto* separator = new QAction(lvPasswords);
        separator->setSeparator(true);
        lvPasswords->addAction(separator);
        auto* styles = new QActionGroup(lvPasswords);
        styles->setExclusive(true);
        // The position in this array is cast to TListStyle below and indexes acListStyle, so the
        // order has to match the enum.
        const char* styleNames[] = {"acStyleIcons", "acStyleSmallIcons", "acStyleList", "acStyleDetails"};
        for (int i = 0; i < 4; ++i) {
            QAction* a = acListStyle[i] = new QAction(styles);
            a->setObjectName(QString::fromLatin1(styleNames[i]));
            a->setCheckable(true);
            connect(a, &QAction::triggered, this, [this, i] { SetListStyle(TListStyle(i)); });
            lvPasswords->addAction(a);
        }
        // Has to follow the loop above: SetListStyle uses the list, the header and the filled
        // acListStyle array.
        SetListStyle(lsDetails);
        // The item index is what Options().PrintSortColumn and the report settings carry, so the
        // order of the items is part of the stored format. A change in their number also needs the
        // upper bound of 8 further down to change.
        cbSortColumn = Make<QComboBox>(grp, "cbSortColumn");
        // Nine sort columns; their texts come with the language.
        for (int i = 0; i < 9; ++i) cbSortColumn->addItem(QString());
        // Index 0 stands for a sort order of 1 and index 1 for -1; the handler below, Settings and
        // the initial selection all rely on this mapping.
        cbSortOrder = Make<QComboBox>(grp, "cbSortOrder");
        cbSortOrder->addItem(QString());
        cbSortOrder->addItem(QString());
        g->addWidget(rbPrintAll);
        g->addWidget(rbPrintSelected);
        g->addWidget(cbGroup);
        g->addWidget(chkRecursive);
        g->addWidget(listBox, 1);
        auto* sort = new QHBoxLayout;
        sort->addWidget(cbSortColumn);
        sort->addWidget(cbSortOrder);
        g->addLayout(sort);
        l->addWidget(grp, 1);
        grpFields = Make<QGroupBox>(pnlContent, "grpFields");
        grpFields->setCheckable(true);
        grpFields->setChecked(false);
        auto* inner = new QWidget(grpFields);
        auto* fl = new QGridLayout(inner);
        auto* col = new QVBoxLayout;
        chkPrintFolders = Check("chkPrintFolders", inner, col);
        ckboxType = Check("ckboxType", inner, col);
        ckboxUrl = Check("ckboxUrl", inner, col);
        ckboxUser = Check("ckboxUser", inner, col);
        ckboxPass = Check("ckboxPass", inner, col);
        ckboxCreation = Check("ckboxCreation", inner, col);
        ckboxExpiry = Check("ckboxExpiry", inner, col);
        ckboxCategory = Check("ckboxCategory", inner, col);
        ckboxImportance = Check("ckboxImportance", inner, col);
        auto* col2 = new QVBoxLayout;
        ckboxCustomFields = Check("ckboxCustomFields", inner, col2);
        ckboxComment = Check("ckboxComment", inner, col2);
        ckboxLastAccessed = Check("ckboxLastAccessed", inner, col2);
        ckboxTANs = Check("ckboxTANs", inner, col2);
        ckboxAttachments = Check("ckboxAttachments", inner, col2);
        ckboxTags = Check("ckboxTags", inner, col2);
        ckboxAuthor = Check("ckboxAuthor", inner, col2);
        ckboxDescription = Check("ckboxDescription", inner, col2);
        // The description cannot be switched off: the box is checked and disabled, LoadPrintLayout
        // checks it again, and Settings passes no flag for it to the report.
        ckboxDescription->setChecked(true);
        ckboxDescription->setEnabled(false);
        fl->addLayout(col, 0, 0);
        fl->addLayout(col2, 0, 1);
        auto* gl = new QVBoxLayout(grpFields);
        gl->addWidget(inner);
        // An unchecked group box folds its content away. The boxes keep their states while hidden
        // and Settings still reads them, so folding does not drop fields from the report.
        inner->setVisible(false);
        connect(grpFields, &QGroupBox::toggled, inner, &QWidget::setVisible);
        l->addWidget(grpFields);
    }
    split->addWidget(pnlContent);

    // Layout panel
    pnlLayout = Make<QWidget>(split, "pnlLayout");
    {
        auto* l = new QVBoxLayout(pnlLayout);
        auto* general = Make<QGroupBox>(pnlLayout, "grpGeneral");
        auto* g = new QFormLayout(general);
        edTitle = Make<QLineEdit>(general, "edTitle");
        g->addRow(new QLabel(edTitle->parentWidget()), edTitle);
        rbPortrait = Make<QRadioButton>(general, "rbPortrait");
        rbPortrait->setChecked(true);
        rbLandscape = Make<QRadioButton>(general, "rbLandscape");
        g->addRow(rbPortrait);
        g->addRow(rbLandscape);
        auto* box = new QVBoxLayout;
        chkPrintDateTime = Check("chkPrintDateTime", general, box);
        chkPrintAppName = Check("chkPrintAppName", general, box);
        chkPrintFileName = Check("chkPrintFileName", general, box);
        chkPrintPageNumbers = Check("chkPrintPageNumbers", general, box);
        g->addRow(box);
        l->addWidget(general);
        auto* margins = Make<QGroupBox>(pnlLayout, "grpMargins");
        auto* m = new QFormLayout(margins);
        seLeft = Margin("seLeft", margins);
        seRight = Margin("seRight", margins);
        seTop = Margin("seTop", margins);
        seBottom = Margin("seBottom", margins);
        m->addRow(new QLabel(seLeft->parentWidget()), seLeft);
        m->addRow(new QLabel(seRight->parentWidget()), seRight);
        m->addRow(new QLabel(seTop->parentWidget()), seTop);
        m->addRow(new QLabel(seBottom->parentWidget()), seBottom);
        l->addWidget(margins);
        auto* fonts = Make<QGroupBox>(pnlLayout, "grpFonts");
        auto* f = new QFormLayout(fonts);
        pnlTitle = FontLabel("pnlTitle", fonts);
        // These sizes, 16 for the title, 12 for groups and the 9 set in FontLabel for entries, are
        // also the fallbacks when the ini file holds no size.
        QFont tf = pnlTitle->font();
        tf.setPointSize(16);
        pnlTitle->setFont(tf);
        pnlGroups = FontLabel("pnlGroups", fonts);
        QFont gf = pnlGroups->font();
        gf.setPointSize(12);
        pnlGroups->setFont(gf);
        pnlEntries = FontLabel("pnlEntries", fonts);
        f->addRow(new QLabel(pnlTitle->parentWidget()), pnlTitle);
        f->addRow(new QLabel(pnlGroups->parentWidget()), pnlGroups);
        f->addRow(new QLabel(pnlEntries->parentWidget()), pnlEntries);
        // QLabel has no clicked signal, so the form watches the samples itself and reacts in
        // eventFilter.
        for (QLabel* lab : {pnlTitle, pnlGroups, pnlEntries}) lab->installEventFilter(this);
        l->addWidget(fonts);
        l->addStretch();
    }
    split->addWidget(pnlLayout);
    pnlLayout->setVisible(false);
    // The preview takes the surplus width when the dialog grows, while the side panels keep
    // theirs.
    split->setStretchFactor(0, 1);
    main->addWidget(split, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnPrint = Make<QPushButton>(this, "btnPrint");
    btnPrint->setDefault(true);
    btnCancel = Make<QPushButton>(this, "btnCancel");
    buttons->addWidget(btnPrint);
    buttons->addWidget(btnCancel);
    main->addLayout(buttons);

    TimerGenerate = Make<QTimer>(this, "TimerGenerate");
    // Starting a running timer restarts it, so typing a ten-letter title causes one regeneration,
    // a second after the last letter. The collection is looked up when the timer fires, not when
    // it is started.
    TimerGenerate->setSingleShot(true);
    TimerGenerate->setInterval(1000);
    connect(TimerGenerate, &QTimer::timeout, this, [this] { GeneratePrintOut(GetPrintCollection()); });

    connect(acFirst, &QAction::triggered, this, [this] { SetCurrentPage(0); });
    connect(acPrior, &QAction::triggered, this, [this] { SetCurrentPage(CurrentPage() - 1); });
    connect(acNext, &QAction::triggered, this, [this] { SetCurrentPage(CurrentPage() + 1); });
    connect(acLast, &QAction::triggered, this, [this] { SetCurrentPage(FReport.PageCount() - 1); });
    connect(acZoomIn, &QAction::triggered, this, &TfrmHTMLReport::ZoomIn);
    connect(acZoomOut, &QAction::triggered, this, &TfrmHTMLReport::ZoomOut);
    connect(acExport, &QAction::triggered, this, &TfrmHTMLReport::acExportExecute);
    // Switching one panel on switches the other off. The resulting toggled(false) just hides that
    // panel and touches nothing else, so the two handlers do not call each other in a loop, and
    // both panels can be off at once.
    connect(acViewContent, &QAction::toggled, this, [this](bool on) {
        pnlContent->setVisible(on);
        if (on) acViewLayout->setChecked(false);
    });
    connect(acViewLayout, &QAction::toggled, this, [this](bool on) {
        pnlLayout->setVisible(on);
        if (on) acViewContent->setChecked(false);
    });
    connect(btnPrint, &QPushButton::clicked, this, &TfrmHTMLReport::btnPrintClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The clicked signal is not emitted by setChecked, so presetting the radio buttons from code
    // does not fill the list; showEvent calls rbPrintAllClick itself for that.
    connect(rbPrintAll, &QRadioButton::clicked, this, &TfrmHTMLReport::rbPrintAllClick);
    connect(rbPrintSelected, &QRadioButton::clicked, this, &TfrmHTMLReport::rbPrintAllClick);
    // Like clicked, activated comes from user input alone. Selecting a folder with setCurrentIndex
    // leaves the list as it is until cbGroupChange runs.
    connect(cbGroup, &QComboBox::activated, this, &TfrmHTMLReport::cbGroupChange);
    connect(chkRecursive, &QCheckBox::clicked, this, [this] {
        if (cbGroup->isEnabled()) cbGroupChange();
    });
    connect(lvPasswords, &QListWidget::itemChanged, this, &TfrmHTMLReport::ParamsChanged);
    // Unlike activated, currentIndexChanged is also emitted for changes made by code, hence the
    // FLoading test. The sort choices go into the options at once, which is why SavePrintLayout
    // does not handle them.
    connect(cbSortColumn, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (FLoading) return;
        Options().PrintSortColumn = i;
        ParamsChanged();
    });
    connect(cbSortOrder, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (FLoading) return;
        Options().PrintSortOrder = i == 0 ? 1 : -1;
        ParamsChanged();
    });
    // Boxes that affect the report; ckboxDescription is left out because its state is fixed. A new
    // field box belongs here as well as in LoadPrintLayout, SavePrintLayout and Settings.
    for (QCheckBox* c : {chkPrintFolders, ckboxType, ckboxUrl, ckboxUser, ckboxPass, ckboxCreation, ckboxExpiry,
                         ckboxCategory, ckboxImportance, ckboxCustomFields, ckboxComment, ckboxLastAccessed, ckboxTANs,
                         ckboxAttachments, ckboxTags, ckboxAuthor, chkPrintDateTime, chkPrintAppName, chkPrintFileName,
                         chkPrintPageNumbers})
        connect(c, &QCheckBox::toggled, this, &TfrmHTMLReport::ParamsChanged);
    for (QSpinBox* s : {seLeft, seRight, seTop, seBottom})
        connect(s, &QSpinBox::valueChanged, this, &TfrmHTMLReport::ParamsChanged);
    connect(edTitle, &QLineEdit::textChanged, this, &TfrmHTMLReport::ParamsChanged);
    // One of the pair is enough: the radio buttons exclude each other, so a change of orientation
    // toggles this one in either direction.
    connect(rbLandscape, &QRadioButton::toggled, this, &TfrmHTMLReport::ParamsChanged);

    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();

    // FormCreate
    if (QScreen* screen = QApplication::primaryScreen()) {
        const QRect work = screen->availableGeometry();
        resize(work.width() * 8 / 10, work.height() * 8 / 10);
        // Centres the dialog on the usable screen area. It has to follow resize, because rect()
        // must already have the new size: on a 1920 x 1040 area the dialog becomes 1536 x 832.
        move(work.center() - rect().center());
    }
    if (FView && FView->WorkingFile()) {
        const TPassFile* db = FView->WorkingFile();
        // The combo items carry collection pointers as their data, which GetPrintCollection and
        // cbGroupChange cast back to TInfo2Items. They are valid as long as the database keeps
        // those folders.
        FillFolderCombo(*db, cbGroup, GetRootFolderName(),
                        [db](const TInfo2Item& item) { return GetEntryImageIndex(db, item); });
        cbGroup->setCurrentIndex(0);
    }
    // Without the flag, selecting the stored values would write options back and start the timer.
    // A stored order of 0 or less selects index 1, and a stored column of 12 is limited to 8.
    FLoading = true;
    cbSortOrder->setCurrentIndex(Options().PrintSortOrder <= 0 ? 1 : 0);
    cbSortColumn->setCurrentIndex(qBound(0, Options().PrintSortColumn, 8));
    FLoading = false;
    // Starts in fit-to-width mode; the percentage is worked out by ApplyZoom once the first report
    // has pages.
    FZoomMode = 2;
}

// The body runs before members and child widgets are destroyed, so the report is emptied while the
// preview that refers to it still exists.
TfrmHTMLReport::~TfrmHTMLReport() { FReport.Clear(); }

// Copies the stored options into the controls. The entry functions call it before the dialog is
// shown, since the first report is generated in showEvent from whatever the controls hold then.
// The sort choices are not part of it; the constructor sets them.
void TfrmHTMLReport::LoadPrintLayout()
{
    FLoading = true;
    const TOptionValues& o = Options();
    edTitle->setText(o.PrintTitle);
    seLeft->setValue(o.PrintLeft);
    seTop->setValue(o.PrintTop);
    seRight->setValue(o.PrintRight);
    seBottom->setValue(o.PrintBottom);
    rbLandscape->setChecked(o.PrintLandscape);
    // Both lines are needed: a checked exclusive radio button ignores setChecked(false), so
    // returning to portrait works by checking this one.
    rbPortrait->setChecked(!o.PrintLandscape);
    chkPrintDateTime->setChecked(o.PrintDateTime);
    chkPrintAppName->setChecked(o.PrintAppName);
    chkPrintFileName->setChecked(o.PrintFileName);
    chkPrintPageNumbers->setChecked(o.PrintPageNumbers);
    chkPrintFolders->setChecked(o.PrintFolders);
    ckboxImportance->setChecked(o.PrintImportance);
    ckboxPass->setChecked(o.PrintPassword);
    ckboxCreation->setChecked(o.PrintCreationDate);
    ckboxExpiry->setChecked(o.PrintExpiryDate);
    ckboxUser->setChecked(o.PrintUserName);
    ckboxUrl->setChecked(o.PrintURL);
    ckboxComment->setChecked(o.PrintComment);
    ckboxCategory->setChecked(o.PrintCategory);
    ckboxTags->setChecked(o.PrintTags);
    ckboxAuthor->setChecked(o.PrintAuthor);
    ckboxCustomFields->setChecked(o.PrintCustomFields);
    ckboxTANs->setChecked(o.PrintTANs);
    ckboxAttachments->setChecked(o.PrintAttachments);
    ckboxType->setChecked(o.PrintType);
    ckboxLastAccessed->setChecked(o.PrintLastAccessed);
    ckboxDescription->setChecked(true);
    if (TFLIniFile* ini = OptionsIniFile()) {
        for (QLabel* l : {pnlTitle, pnlGroups, pnlEntries}) {
            // Caught per label, so a failure while reading one font does not keep the others from
            // loading.
            try {
                ReadFont(*ini, l);
            } catch (...) {
            }
        }
    }
    FLoading = false;
}

// Counterpart of LoadPrintLayout, writing to the shared options and, for the fonts, to the ini
// file. It runs on hide and again after exec returns, whichever way the dialog was closed, so
// Cancel keeps layout changes too.
void TfrmHTMLReport::SavePrintLayout()
{
    TOptionValues& o = Options();
    o.PrintTitle = edTitle->text();
    o.PrintLeft = seLeft->value();
    o.PrintTop = seTop->value();
    o.PrintRight = seRight->value();
    o.PrintBottom = seBottom->value();
    o.PrintLandscape = rbLandscape->isChecked();
    o.PrintDateTime = chkPrintDateTime->isChecked();
    o.PrintAppName = chkPrintAppName->isChecked();
    o.PrintFileName = chkPrintFileName->isChecked();
    o.PrintPageNumbers = chkPrintPageNumbers->isChecked();
    o.PrintFolders = chkPrintFolders->isChecked();
    o.PrintDescription = ckboxDescription->isChecked();
    o.PrintImportance = ckboxImportance->isChecked();
    o.PrintPassword = ckboxPass->isChecked();
    o.PrintCreationDate = ckboxCreation->isChecked();
    o.PrintExpiryDate = ckboxExpiry->isChecked();
    o.PrintUserName = ckboxUser->isChecked();
    o.PrintURL = ckboxUrl->isChecked();
    o.PrintComment = ckboxComment->isChecked();
    o.PrintCategory = ckboxCategory->isChecked();
    o.PrintTags = ckboxTags->isChecked();
    o.PrintAuthor = ckboxAuthor->isChecked();
    o.PrintCustomFields = ckboxCustomFields->isChecked();
    o.PrintTANs = ckboxTANs->isChecked();
    o.PrintAttachments = ckboxAttachments->isChecked();
    o.PrintType = ckboxType->isChecked();
    o.PrintLastAccessed = ckboxLastAccessed->isChecked();
    if (TFLIniFile* ini = OptionsIniFile()) {
        for (QLabel* l : {pnlTitle, pnlGroups, pnlEntries}) {
            try {
                WriteFont(*ini, l);
            } catch (...) {
            }
        }
    }
}

// FShown limits this work to the first show. The presets made by the entry functions take effect
// here: rbPrintAllClick fills the list from the chosen folder and applies FItemArray.
void TfrmHTMLReport::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (FShown) return;
    FShown = true;
    if (TFLIniFile* ini = OptionsIniFile()) RestoreFormSettings(*ini, this, QString::fromUtf8(kPrintSection));
    rbPrintAllClick();
    // rbPrintAllClick has just started the timer; stopping it avoids generating the same report a
    // second time one second later.
    TimerGenerate->stop();
    GeneratePrintOut(GetPrintCollection());
}

void TfrmHTMLReport::hideEvent(QHideEvent* event)
{
    if (TFLIniFile* ini = OptionsIniFile()) SaveFormSettings(*ini, this, QString::fromUtf8(kPrintSection));
    SavePrintLayout();
    QDialog::hideEvent(event);
}

// The release of any mouse button over a sample label opens the font choice and is consumed; other
// events take the normal path.
bool TfrmHTMLReport::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease)
        for (QLabel* l : {pnlTitle, pnlGroups, pnlEntries})
            if (watched == l) {
                FontLabelClick(l);
                return true;
            }
    return QDialog::eventFilter(watched, event);
}

// Changes the font of one sample but not its colour. On cancel the label stays untouched and no
// regeneration is scheduled.
void TfrmHTMLReport::FontLabelClick(QLabel* label)
{
    QFont font = label->font();
    bool ok = false;
    if (FontDialogProbe())
        ok = FontDialogProbe()(this, font);
    else
        font = QFontDialog::getFont(&ok, label->font(), this, QString(), QFontDialog::ScalableFonts);
    if (!ok) return;
    label->setFont(font);
    // The timer is started directly because ParamsChanged ignores calls made outside a signal, and
    // an event filter is not one.
    if (!FLoading) TimerGenerate->start();
}

// Gives the root collection for "print all", otherwise the folder selected in the combo, falling
// back to the root when the item carries no pointer. The result is null without an open database,
// and GeneratePrintOut then does nothing.
TInfo2Items* TfrmHTMLReport::GetPrintCollection() const
{
    TPassFile* db = FView ? FView->WorkingFile() : nullptr;
    if (!db) return nullptr;
    if (rbPrintAll->isChecked()) return &db->Passwords();
    auto* c = static_cast<TInfo2Items*>(cbGroup->currentData().value<void*>());
    return c ? c : &db->Passwords();
}

// Slot shared by the controls that affect the report. Calling it directly has no effect because
// sender() is null then; the sort lambdas may call it since they run while a signal is being
// delivered to this form.
void TfrmHTMLReport::ParamsChanged()
{
    if (FLoading || !sender()) return;
    TimerGenerate->start();
}

// In "print all" mode the list is emptied and disabled, so no entry counts as checked and the
// report has to go by the All flag. Switching back to "selected" rebuilds the list from the combo,
// which discards check marks set by hand.
void TfrmHTMLReport::rbPrintAllClick()
{
    const bool selected = rbPrintSelected->isChecked();
    cbGroup->setEnabled(selected);
    chkRecursive->setEnabled(selected);
    lvPasswords->setEnabled(selected);
    if (selected)
        cbGroupChange();
    else
        lvPasswords->clear();
    if (!FLoading) TimerGenerate->start();
}

// The position of each text matters: type, creation date, expiry, login, URL and full location. An
// entry without an expiry date gets the word for none, an expired one a prefix before the date.
QStringList TfrmHTMLReport::EntryDetailTexts(const TInfo2Item& entry)
{
    QString expiry;
    if (entry.EDate() == double(kNoDate))
        expiry = LangText("TfrmHTMLReport", "txtNone");
    else if (entry.Expired())
        expiry = LangText("TfrmHTMLReport", "txtExpiredOn") + ExpiryDateToStr(entry);
    else
        expiry = ExpiryDateToStr(entry);
    return {InfoClassToStr(entry.InfoClass()), DateTimeToDisplayStr(entry.CDate()), expiry, entry.GetLogin(),
            entry.GetURL(), GetRootFolderName() + entry.GetLocation()};
}

// Adds one row per readable entry. Folders get no row; with the recursive box set their content is
// added at the point where the folder stands, otherwise they are skipped.
void TfrmHTMLReport::ListFolder(TInfo2Items& collection)
{
    for (const auto& owned : collection) {
        TInfo2Item* item = owned.get();
        if (item->IsGroup()) {
            if (chkRecursive->isChecked()) ListFolder(item->SubItems());
            continue;
        }
        if (!item->CanRead(true)) continue;
        // Passing the list to the constructor inserts the row at once, so the calls that follow
        // would emit itemChanged; cbGroupChange blocks the list's signals for that reason.
        auto* node = new QListWidgetItem(item->ID(), lvPasswords);
        // The raw pointer identifies the entry: Settings collects these addresses and compares
        // against them. The row does not own the entry.
        node->setData(Qt::UserRole, QVariant::fromValue<void*>(item));
        node->setData(DetailTextsRole, EntryDetailTexts(*item));
        node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
        // With no preselection all rows start checked. Otherwise a row is checked when FItemArray
        // holds the entry itself or the folder directly containing it.
        bool checked = FItemArray.empty();
        const TInfo2Item* folder = item->Collection() ? item->Collection()->Owner() : nullptr;
        for (const TInfo2Item* chosen : FItemArray)
            if (chosen == item || (folder && chosen == folder)) checked = true;
        node->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        if (FView) node->setIcon(FView->imlMainSmall(GetEntryImageIndex(FView->WorkingFile(), *item)));
    }
}

// Rebuilds the list for the selected folder. With signals blocked, filling 300 rows does not start
// the timer 300 times; it is started once at the end.
void TfrmHTMLReport::cbGroupChange()
{
    const QSignalBlocker block(lvPasswords);
    lvPasswords->clear();
    // A new list is in folder order until the header is clicked again.
    hdrPasswords->setSortIndicatorShown(false);
    // SortListByName flips the order before sorting, so starting from descending makes the first
    // click sort ascending.
    FNameOrder = Qt::DescendingOrder;
    if (auto* c = static_cast<TInfo2Items*>(cbGroup->currentData().value<void*>())) ListFolder(*c);
    if (!FLoading) TimerGenerate->start();
}

// Qt keeps view properties that were set explicitly when the view mode changes, so flow, wrapping
// and the rest are set on each call instead of being left to the mode's defaults.
void TfrmHTMLReport::SetListStyle(TListStyle style)
{
    FListStyle = style;
    const bool icons = style == lsIcons;
    lvPasswords->setViewMode(icons ? QListView::IconMode : QListView::ListMode);
    const int side = icons ? 32 : 16;
    lvPasswords->setIconSize(QSize(side, side));
    // Icons and small icons run in rows, the list in columns, the details one per line.
    lvPasswords->setFlow(style == lsIcons || style == lsSmallIcons ? QListView::LeftToRight : QListView::TopToBottom);
    lvPasswords->setWrapping(style != lsDetails);
    lvPasswords->setResizeMode(QListView::Adjust);
    // Keeps the rows from being dragged around, which icon mode would otherwise allow.
    lvPasswords->setMovement(QListView::Static);
    hdrPasswords->setVisible(style == lsDetails);
    // Also keeps the menu in step when the style is set from code. The actions are connected
    // through triggered, which setChecked does not emit, so this does not call back into
    // SetListStyle.
    acListStyle[style]->setChecked(true);
}

// Reorders the rows on screen only. The report is not regenerated, because Settings passes the
// checked entries on as an unordered set and the report has sort settings of its own.
void TfrmHTMLReport::SortListByName()
{
    FNameOrder = FNameOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    hdrPasswords->setSortIndicatorShown(true);
    hdrPasswords->setSortIndicator(0, FNameOrder);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    // Digits compare as characters, so "10" comes before "2".
    collator.setNumericMode(false);
    const QSignalBlocker block(lvPasswords);
    std::vector<QListWidgetItem*> items;
    while (lvPasswords->count()) items.push_back(lvPasswords->takeItem(0));
    // Equal names keep their current relative order in both directions. The comparison must stay
    // strict, since accepting c == 0 would break the ordering std::stable_sort requires.
    std::stable_sort(items.begin(), items.end(), [&](const QListWidgetItem* a, const QListWidgetItem* b) {
        const int c = collator.compare(a->text(), b->text());
        return FNameOrder == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    for (QListWidgetItem* item : items) lvPasswords->addItem(item);
}

// Takes a snapshot of all controls for one Generate call. Colours and fonts come from the sample
// labels, and the time is fixed here once for the whole report.
TReportSettings TfrmHTMLReport::Settings() const
{
    TReportSettings s;
    s.Title = edTitle->text();
    s.Landscape = !rbPortrait->isChecked();
    s.MarginLeft = seLeft->value();
    s.MarginTop = seTop->value();
    s.MarginRight = seRight->value();
    s.MarginBottom = seBottom->value();
    s.PrintDateTime = chkPrintDateTime->isChecked();
    s.PrintAppName = chkPrintAppName->isChecked();
    s.PrintFileName = chkPrintFileName->isChecked();
    s.PrintPageNumbers = chkPrintPageNumbers->isChecked();
    s.PrintFolders = chkPrintFolders->isChecked();
    s.Type = ckboxType->isChecked();
    s.URL = ckboxUrl->isChecked();
    s.User = ckboxUser->isChecked();
    s.Pass = ckboxPass->isChecked();
    s.Creation = ckboxCreation->isChecked();
    s.Expiry = ckboxExpiry->isChecked();
    s.Category = ckboxCategory->isChecked();
    s.Importance = ckboxImportance->isChecked();
    s.CustomFields = ckboxCustomFields->isChecked();
    s.Comment = ckboxComment->isChecked();
    s.LastAccessed = ckboxLastAccessed->isChecked();
    s.TANs = ckboxTANs->isChecked();
    s.Attachments = ckboxAttachments->isChecked();
    s.Tags = ckboxTags->isChecked();
    s.Author = ckboxAuthor->isChecked();
    s.SortColumn = cbSortColumn->currentIndex();
    s.SortOrder = cbSortOrder->currentIndex() == 0 ? 1 : -1;
    s.All = rbPrintAll->isChecked();
    s.Recursive = chkRecursive->isChecked();
    QSet<const TInfo2Item*> checked;
    for (int i = 0; i < lvPasswords->count(); ++i)
        if (lvPasswords->item(i)->checkState() == Qt::Checked)
            checked.insert(static_cast<const TInfo2Item*>(lvPasswords->item(i)->data(Qt::UserRole).value<void*>()));
    // The lambda holds its own copy of the set, so check marks changed later do not affect a
    // report already being built. Entries match by address.
    s.EntryChecked = [checked](const TInfo2Item& e) { return checked.contains(&e); };
    s.TitleFont = pnlTitle->font();
    s.GroupFont = pnlGroups->font();
    s.EntryFont = pnlEntries->font();
    s.TitleColor = LabelColor(pnlTitle);
    s.GroupColor = LabelColor(pnlGroups);
    s.EntryColor = LabelColor(pnlEntries);
    s.AppTitle = QApplication::applicationName();
    s.DatabaseName = FView ? FView->CurrentFile().DisplayFileName : QString();
    s.Now = QDateTime::currentDateTime();
    return s;
}

// Lays the report out again from the current controls, then brings page number, zoom and buttons
// in line with the new page count.
void TfrmHTMLReport::GeneratePrintOut(TInfo2Items* collection)
{
    if (!collection) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setEnabled(false);
    // Restores the cursor and the enabled state on leaving the scope, even when Generate throws;
    // otherwise the dialog would stay disabled under a wait cursor.
    struct TRestore {
        TfrmHTMLReport* F;
        ~TRestore()
        {
            F->setEnabled(true);
            QApplication::restoreOverrideCursor();
        }
    } restore{this};
    FReport.Generate(*collection, Settings());
    // The new report may be shorter: with index 4 shown and 2 pages left, index 1 is shown.
    // Without pages the index is 0.
    GDIPages->Page = qBound(0, GDIPages->Page, qMax(0, FReport.PageCount() - 1));
    ApplyZoom();
    UpdateNavigation();
}

// ---- preview ----

int TfrmHTMLReport::CurrentPage() const { return GDIPages->Page; }

// Limits the index itself, so the callers can pass CurrentPage() - 1 or PageCount() - 1 unchecked.
// A repaint suffices, since the widget's size does not depend on the page number.
void TfrmHTMLReport::SetCurrentPage(int page)
{
    GDIPages->Page = qBound(0, page, qMax(0, FReport.PageCount() - 1));
    GDIPages->update();
    UpdateNavigation();
}

void TfrmHTMLReport::UpdateNavigation()
{
    // Counted from 1 here: with 3 pages and index 2 this is 3, so Next and Last are disabled.
    const int page = CurrentPage() + 1;
    acFirst->setEnabled(page > 1);
    acPrior->setEnabled(page > 1);
    acNext->setEnabled(page < FReport.PageCount());
    acLast->setEnabled(page < FReport.PageCount());
    // The buttons work between 25 and 200, but a fit mode can produce 10 to 400. At 300, zooming
    // in is disabled and zooming out still works.
    acZoomIn->setEnabled(FZoom < 200);
    acZoomOut->setEnabled(FZoom > 25);
    btnZoom->setText(QStringLiteral("%1%2 %").arg(FZoom < 100 ? QStringLiteral(" ") : QString()).arg(FZoom));
}

void TfrmHTMLReport::ApplyZoom()
{
    // In a fit mode the percentage follows the viewport and page size. Without pages, or in mode
    // 0, FZoom stays as it is.
    if (FZoomMode && FReport.PageCount() > 0) {
        // Covers the preview's border of 16 pixels plus a little slack, which helps keep a fitted
        // page from bringing up scroll bars.
        const QSize area = PreviewScroll->viewport()->size() - QSize(20, 20);
        const QSizeF page = FReport.PageSize() * (logicalDpiX() / 72.0);
        // Page size here is in pixels at 100 %. A page 600 points wide takes 800 pixels at 96 dpi;
        // in a viewport of 1020 pixels that leaves 1000 / 800, so 125 %. Mode 1 also takes the
        // height into account and uses the smaller ratio.
        qreal z = area.width() / page.width();
        if (FZoomMode == 1) z = qMin(z, area.height() / page.height());
        FZoom = qBound(10, int(z * 100), 400);
    }
    GDIPages->Scale = FZoom / 100.0;
    GDIPages->Relayout();
    UpdateNavigation();
}

void TfrmHTMLReport::SetZoom(int percent)
{
    // The mode is cleared first, otherwise ApplyZoom would replace the requested percentage with
    // the fitted one.
    FZoomMode = 0;
    FZoom = percent;
    ApplyZoom();
}

void TfrmHTMLReport::SetZoomMode(int mode)
{
    FZoomMode = mode;
    ApplyZoom();
}

void TfrmHTMLReport::ZoomIn()
{
    if (FZoom >= 200) return;
    // Integer division rounds down to a multiple of 25: 100 becomes 125, and a fitted 126 becomes
    // 151 / 25 * 25 = 150.
    SetZoom(qMin(200, (FZoom + 25) / 25 * 25));
}

void TfrmHTMLReport::ZoomOut()
{
    if (FZoom <= 25) return;
    // From 150 this gives 125, from a fitted 126 it gives 101 / 25 * 25 = 100. From 30 the
    // division yields 0, which the lower limit raises to 25.
    SetZoom(qMax(25, (FZoom - 25) / 25 * 25));
}

// ---- printing and PDF ----

void TfrmHTMLReport::ExportPDF(const QString& fileName)
{
    fl::AtomicFileWriter file(fileName, true);
    FReport.WritePdf(file.device());
    // Comes last, so when WritePdf throws the file is not committed. The exception goes on to the
    // caller, which shows the message.
    file.commit();
}

// Prints exactly what the controls say now: the pending timer is stopped and the report
// regenerated at once, so a late timeout cannot replace the pages while the print dialog runs its
// event loop. The form stays open afterwards, whether printing succeeded or not.
void TfrmHTMLReport::btnPrintClick()
{
    TimerGenerate->stop();
    GeneratePrintOut(GetPrintCollection());
    try {
        QPrinter printer(QPrinter::HighResolution);
        // Zero margins and full page put the origin at the corner of the paper; the margins chosen
        // in the form already reach the report through Settings. Setting this before the dialog
        // makes it open with the right orientation.
        printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                          rbLandscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait,
                                          QMarginsF(0, 0, 0, 0)));
        printer.setFullPage(true);
        printer.setDocName(windowTitle());
        bool ok = false;
        if (PrintDialogProbe()) {
            ok = PrintDialogProbe()(this, printer);
        } else {
            QPrintDialog dialog(&printer, this);
            ok = dialog.exec() == QDialog::Accepted;
        }
        if (!ok) return;
        if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
            // "Print to file" goes through our own secret writer.
            ExportPDF(printer.outputFileName());
            return;
        }
        // The report is laid out on A4: the printed pages are the previewed ones.
        printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                          rbLandscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait,
                                          QMarginsF(0, 0, 0, 0)));
        printer.setFullPage(true);
        QPainter p;
        if (!p.begin(&printer)) throw Exception(siLang.Tx(QStringLiteral("txtPrinterStart")));
        // Same formula as the preview at 100 %, with the printer's resolution: 600 dpi gives about
        // 8.33 pixels per point.
        const qreal ppp = printer.logicalDpiX() / 72.0;
        for (int i = 0; i < FReport.PageCount(); ++i) {
            // begin() has already opened the first page, so a new one is requested from the second
            // on; otherwise the printout would start with a blank sheet.
            if (i && !printer.newPage()) throw Exception(siLang.Tx(QStringLiteral("txtPrinterPage")));
            FReport.PaintPage(p, i, ppp);
        }
        // Some failures show up only when the job is closed, so both the result of end() and the
        // printer state are checked.
        if (!p.end() || printer.printerState() == QPrinter::Error)
            throw Exception(siLang.Tx(QStringLiteral("txtPrintFailed")));
    } catch (const Exception& e) {
        MessageDlg(this, QApplication::applicationName(), e.Message(), TDialogIcon::Warning, tcbOk);
    } catch (const std::exception& e) {
        MessageDlg(this, QApplication::applicationName(), QString::fromUtf8(e.what()), TDialogIcon::Warning, tcbOk);
    }
}

void TfrmHTMLReport::acExportExecute()
{
    // A clear-text report belongs with the user's documents, not beside the program.
    QString name = GetFolderName(*GetPrintCollection());
    // A slash in the folder name would be read as a directory separator: "Mail/Web" is suggested
    // as "Mail_Web.pdf".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString suggested = GetUserFilesFolder() + QLatin1Char('/') + name + QStringLiteral(".pdf");
    QString file;
    if (PdfFileDialogProbe())
        file = PdfFileDialogProbe()(this, suggested);
    else
        file = QFileDialog::getSaveFileName(this, siLang.Tx(QStringLiteral("txtExportPDF")), suggested,
                                            siLang.Tx(QStringLiteral("txtPDFFilter")));
    // An empty name means the dialog was cancelled.
    if (file.isEmpty()) return;
    try {
        ExportPDF(file);
    } catch (const Exception& e) {
        MessageDlg(this, QApplication::applicationName(), e.Message(), TDialogIcon::Warning, tcbOk);
        return;
    }
    // Reached only after ExportPDF has returned without an exception, so a failed export is not
    // opened.
    if (OpenFileProbe())
        OpenFileProbe()(file);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

// ---- entry routines ----

namespace {

// Common frame of the three entry functions. prepare must run before exec, because the first show
// reads the presets to fill the list and generate the report. It is called before this function
// returns, so callers may capture their locals by reference.
void RunReport(IEntryEditingView* view, const std::function<void(TfrmHTMLReport&)>& prepare)
{
    if (!view || !view->WorkingFile()) return;
    TModalDialogGuard modal;
    TfrmHTMLReport form(view, nullptr);
    prepare(form);
    form.exec();
    form.SavePrintLayout();
}

// Selects the combo item whose data is the given collection, or the first item when there is none.
// The list is not refilled here; that happens on first show.
void SelectGroup(TfrmHTMLReport& form, const void* collection)
{
    const int index = FindComboItemByData(form.cbGroup, collection);
    form.cbGroup->setCurrentIndex(index >= 0 ? index : 0);
}

} // namespace

void ExecutePrintEntries(TInfo2Items* collection)
{
    IEntryEditingView* view = ActiveEditingView();
    // The grant is consumed before the collection is tested, so a call with a null collection uses
    // it up as well.
    if (!ConsumeExchangeGrant(view, TExchangeGrant::Print) || !collection) return;
    RunReport(view, [&](TfrmHTMLReport& f) {
        f.LoadPrintLayout();
        SelectGroup(f, collection);
        // For the root collection the form stays on its default of printing everything. Any other
        // folder is printed as a selection, subfolders included.
        if (collection != &view->WorkingFile()->Passwords()) {
            f.chkRecursive->setChecked(true);
            f.rbPrintSelected->setChecked(true);
        }
    });
}

void ExecutePrintSelectedEntries(const std::vector<TInfo2Item*>& items)
{
    IEntryEditingView* view = ActiveEditingView();
    if (!ConsumeExchangeGrant(view, TExchangeGrant::Print)) return;
    RunReport(view, [&](TfrmHTMLReport& f) {
        // Has to be set before the form is shown: ListFolder uses it to decide which rows start
        // checked.
        f.FItemArray = items;
        f.LoadPrintLayout();
        f.chkRecursive->setChecked(true);
        f.rbPrintSelected->setChecked(true);
        // A single folder is opened itself; for entries, the folder of the first one is selected.
        // The null test comes first because the later branches dereference the item.
        if (items.size() == 1 && !items[0])
            f.cbGroup->setCurrentIndex(0);
        else if (items.size() == 1 && items[0]->IsGroup())
            SelectGroup(f, &items[0]->SubItems());
        else if (!items.empty() && items[0])
            SelectGroup(f, items[0]->Collection());
    });
}

void ExecutePrintFavorites(IEntryEditingView* view)
{
    if (!ConsumeExchangeGrant(view, TExchangeGrant::Print)) return;
    RunReport(view, [&](TfrmHTMLReport& f) {
        TPassFile* db = view->WorkingFile();
        // Favorites that are no longer found or cannot be read are left out.
        for (const QString& finger : db->Favorites)
            if (TInfo2Item* item = db->FindItem(finger); item && item->CanRead(true)) f.FItemArray.push_back(item);
        f.LoadPrintLayout();
        // Favorites can lie in any folder, so the list starts from the first combo item and
        // descends into subfolders, with the check marks picking the entries.
        f.chkRecursive->setChecked(true);
        f.rbPrintSelected->setChecked(true);
        f.cbGroup->setCurrentIndex(0);
        // Unchecking hides the content panel through its toggled handler, and disabling the action
        // keeps it hidden, so the selection stays as prepared.
        f.acViewContent->setChecked(false);
        f.acViewContent->setEnabled(false);
    });
}
