// The actions and the cards of the manager: the location tree, Home with Recent and Favorites,
// the file cards and the card that adds storage locations.
#include "server/flManager.h"
#include "server/flManagerInternal.h"
#include "server/flServerForms.h"

#include "services/flIconCatalogue.h"
#include "shell/flMainFrame.h"

#include <QAction>
#include <QEvent>
#include <QActionGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QtMath>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// A Getting-started button: its icon beside its text, which takes a second line where one line
// would not fit, so that the three buttons share their row also in languages with longer names.
class TGettingStartedButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    // The caption whole, on two lines where it has more than one word: broken where the longer
    // line is shortest.
    QSize sizeHint() const override { return minimumSizeHint(); }
    // Measures every place where the caption can break into two lines and keeps the least width.
    // With words 40, 50 and 30 wide and a space of 4, one line takes 128; breaking after the first
    // word takes max(40, 84) = 84, after the second max(94, 30) = 94, so the result is 84. A
    // single word skips the loop and keeps its full width.
    QSize minimumSizeHint() const override
    {
        const QStringList words = text().split(u' ', Qt::SkipEmptyParts);
        int best = TextWidth();
        for (qsizetype i = 1; i < words.size(); ++i)
            best = std::min(best, std::max(Advance(words.mid(0, i).join(u' ')), Advance(words.mid(i).join(u' '))));
        return SizeFor(best);
    }

protected:
    // The style draws the frame with text and icon removed from the option, because its own label
    // drawing would keep the caption on one line. Icon and caption are then drawn here as one
    // centred block, the caption broken to the room the button really has.
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString caption = option.text;
        option.text.clear();
        option.icon = QIcon();
        painter.drawControl(QStyle::CE_PushButton, option);
        const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        const QStringList lines = Lines(caption, area.width() - iconSize().width() - kIconGap);
        int textWidth = 0;
        for (const QString& line : lines) textWidth = std::max(textWidth, Advance(line));
        // A single word can be wider than the room left, as Lines never splits words. The cap
        // keeps the block's width within the contents area, so the icon does not slide out to the
        // left.
        textWidth = std::min(textWidth, area.width() - iconSize().width() - kIconGap);
        const int blockWidth = iconSize().width() + kIconGap + textWidth;
        // With an area 200 wide, an icon of 24, the gap of 6 and text of 90, the block is 120 wide
        // and starts 40 from the area's left edge. The max keeps a block wider than the area at
        // the left edge.
        const int left = area.left() + std::max(0, (area.width() - blockWidth) / 2);
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        painter.drawPixmap(QPoint(left, area.top() + (area.height() - iconSize().height()) / 2),
                           icon().pixmap(iconSize(), devicePixelRatio(), mode));
        const QRect textRect(left + iconSize().width() + kIconGap, area.top(), textWidth, area.height());
        style()->drawItemText(&painter, textRect, Qt::AlignLeft | Qt::AlignVCenter, option.palette, isEnabled(),
                              lines.join(u'\n'), QPalette::ButtonText);
    }

private:
    static constexpr int kIconGap = 6;
    // Whole pixels that hold the text as drawn, fractions of a pixel rounded up.
    int Advance(const QString& s) const { return qCeil(QFontMetricsF(font()).horizontalAdvance(s)); }
    int TextWidth() const { return Advance(text()); }
    // Gives the contents' size to the style, which adds the frame and margins of its push buttons,
    // so the result matches what SE_PushButtonContents takes off again when painting.
    QSize SizeFor(int textWidth) const
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        // As high for one line as for two: the row keeps its height when a language breaks a caption.
        const QSize contents(iconSize().width() + kIconGap + textWidth,
                             std::max(iconSize().height(), 2 * fontMetrics().lineSpacing()));
        return style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, this);
    }
    // The caption on one line where it fits in WIDTH, else its words filled line by line.
    QStringList Lines(const QString& caption, int width) const
    {
        if (Advance(caption) <= width) return {caption};
        QStringList lines;
        QString line;
        for (const QString& word : caption.split(u' ', Qt::SkipEmptyParts)) {
            const QString longer = line.isEmpty() ? word : line + u' ' + word;
            // A word is added while the line still fits. The test for an empty line lets a word
            // that is too wide stand on a line of its own instead of first storing an empty line.
            // Unlike the size hint, this can give more than two lines when the button is very
            // narrow.
            if (!line.isEmpty() && Advance(longer) > width) {
                lines << line;
                line = word;
            } else {
                line = longer;
            }
        }
        if (!line.isEmpty()) lines << line;
        return lines;
    }
};

// The Home tab's buttons stand in a row while their texts fit side by side (on two lines where
// need be), else one below the other: a language with longer names never pushes the last button
// past the window's edge.
class TButtonRowFlow : public QObject {
public:
    // The panel is the parent, so this object lives as long as the panel it watches and nobody has
    // to keep a pointer to it.
    TButtonRowFlow(QWidget* panel, QBoxLayout* layout) : QObject(panel), FPanel(panel), FLayout(layout)
    {
        panel->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Resize covers a new panel width. LayoutRequest covers buttons whose size hints changed,
        // for example after a new caption. Returning false below lets the panel still handle the
        // event itself.
        if (watched == FPanel && (e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest ||
                                  e->type() == QEvent::Show))
            Update();
        return false;
    }

private:
    void Update()
    {
        const QMargins m = FLayout->contentsMargins();
        // The row gives every button the same width: the widest text decides.
        int widest = 0, count = 0;
        // Only direct children count, so buttons nested deeper in the panel would not widen the
        // row. The hint is asked for instead of the current width, since the buttons' Ignored
        // policy lets the layout squeeze them below what their text needs.
        for (QPushButton* b : FPanel->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
            widest = std::max(widest, b->minimumSizeHint().width());
            ++count;
        }
        // Three buttons whose widest needs 150, with spacing 6 and no side margins, need 3 * 150 +
        // 2 * 6 = 462: a panel 462 wide keeps the row, one of 461 stacks them. A negative spacing,
        // Qt's sign for no uniform value, counts as 0.
        const int needed = m.left() + m.right() + count * widest + std::max(0, count - 1) * std::max(0, FLayout->spacing());
        const auto direction = FPanel->width() >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // Setting a direction invalidates the layout, which brings a LayoutRequest back to this
        // filter. Acting on a real change alone lets that round come to an end.
        if (FLayout->direction() != direction) FLayout->setDirection(direction);
    }
    QWidget* FPanel;
    QBoxLayout* FLayout;
};

// The tool buttons of a file card, kept to its right edge: when the card is narrower than the row
// they wrap onto a further line, so a language with longer names never widens the card at the
// cost of the location tree beside it.
class TWrappingToolRow : public QLayout {
public:
    TWrappingToolRow() = default;
    // A QLayout subclass has to delete its own items. This frees the layout items but not the tool
    // buttons in them, which belong to their parent widget.
    ~TWrappingToolRow() override
    {
        while (QLayoutItem* item = TWrappingToolRow::takeAt(0)) delete item;
    }
    void addItem(QLayoutItem* item) override { FItems.append(item); }
    int count() const override { return int(FItems.size()); }
    // An index out of range gives a null pointer, which is how Qt finds the end when it walks a
    // layout's items.
    QLayoutItem* itemAt(int index) const override { return FItems.value(index); }
    // QList::takeAt requires a valid index, while Qt's layout contract expects null for a bad one,
    // hence the check. The caller owns the item it gets.
    QLayoutItem* takeAt(int index) override { return index >= 0 && index < FItems.size() ? FItems.takeAt(index) : nullptr; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of Arrange: the same line breaking as in setGeometry, but nothing is moved. Both
    // must go through the same code, or the height reserved would not match the lines placed. The
    // rectangle's height of 0 does not matter, as Arrange breaks by width alone.
    int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }
    // The preferred size is that of a single line. Items 40, 60 and 50 wide with a gap of 4 give
    // 158 plus the margins; the height is that of the tallest item.
    QSize sizeHint() const override
    {
        int width = 0, height = 0;
        for (const QLayoutItem* item : Shown()) {
            width += item->sizeHint().width() + (width > 0 ? Gap() : 0);
            height = qMax(height, item->sizeHint().height());
        }
        const QMargins m = contentsMargins();
        return {width + m.left() + m.right(), height + m.top() + m.bottom()};
    }
    // The least width is that of the widest single item, not of the row. This is what allows the
    // card to become narrower than its buttons side by side, and so makes them wrap.
    QSize minimumSize() const override
    {
        QSize widest;
        for (const QLayoutItem* item : Shown()) widest = widest.expandedTo(item->sizeHint());
        const QMargins m = contentsMargins();
        return widest + QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        Arrange(rect, true);
    }

private:
    // The item of a hidden widget reports itself empty. Leaving it out here keeps it from taking
    // room or a gap, in the size hints as well as in the arrangement.
    QList<QLayoutItem*> Shown() const
    {
        QList<QLayoutItem*> shown;
        for (QLayoutItem* item : FItems)
            if (!item->isEmpty()) shown.append(item);
        return shown;
    }
    int Gap() const { return qMax(0, spacing()); }
    // Places the items line by line, each line flush right; gives the height they take.
    int Arrange(const QRect& rect, bool place) const
    {
        const QRect area = rect.marginsRemoved(contentsMargins());
        const QList<QLayoutItem*> items = Shown();
        int top = area.top();
        // Each pass settles one line: the inner loop finds the items from first up to end that
        // fit, then they are placed, and the next line starts at end.
        for (qsizetype first = 0; first < items.size();) {
            qsizetype end = first;
            int width = 0, height = 0;
            while (end < items.size()) {
                const QSize hint = items[end]->sizeHint();
                const int wider = width + (end > first ? Gap() : 0) + hint.width();
                // The first item of a line is taken even when it is wider than the area; without
                // that condition end would stay at first and the outer loop would never finish. In
                // an area 110 wide, items of 40, 60 and 50 with a gap of 4 break after the second:
                // 40 + 4 + 60 = 104 fits, 158 does not.
                if (end > first && wider > area.width()) break;
                width = wider;
                height = qMax(height, hint.height());
                ++end;
            }
            if (place) {
                // QRect::right() is the last pixel inside, so 1 is added to get the edge. For an
                // area starting at 8 and 110 wide, a line of 104 starts at 117 + 1 - 104 = 14 and
                // ends exactly at the edge, 118.
                int x = area.right() + 1 - width;
                for (qsizetype i = first; i < end; ++i) {
                    const QSize hint = items[i]->sizeHint();
                    // Items lower than the tallest one in their line are centred on it.
                    items[i]->setGeometry(QRect(QPoint(x, top + (height - hint.height()) / 2), hint));
                    x += hint.width() + Gap();
                }
            }
            // The gap also separates lines, but is left out after the last one so that the
            // reported height has no empty strip at the end.
            top += height + (end < items.size() ? Gap() : 0);
            first = end;
        }
        return top - area.top() + contentsMargins().top() + contentsMargins().bottom();
    }
    QList<QLayoutItem*> FItems;
};

// Selected nodes in bold, and rows high enough for the storage pictures.
class TLocationDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(qMax(s.height(), 30));
        return s;
    }

protected:
    // The base class prepares its option through this method before drawing, so changing the font
    // here is enough and paint needs no override.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->state & QStyle::State_Selected) option->font.setBold(true);
    }
};

// Builds the list shared by Recent, Favorites and the file cards. The model is a child of the
// view, because setModel does not take ownership.
QTreeView* NewList(QWidget* parent, const QString& name, TFileListModel::TKind kind)
{
    auto* list = new QTreeView(parent);
    list->setObjectName(name);
    list->setModel(new TFileListModel(kind, list));
    list->setRootIsDecorated(false);
    // Lets the view measure one row and use its height for the rest, which is fast on long lists
    // but requires that the rows really are equally high.
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Clicks and the sort arrow are switched on without setSortingEnabled, so a header click does
    // not sort by itself: the handlers connected to sectionClicked decide what happens.
    list->header()->setSectionsClickable(true);
    list->header()->setSortIndicatorShown(true);
    list->header()->setStretchLastSection(true);
    list->setIconSize(kind == TFileListModel::lkRecent ? QSize(32, 16) : QSize(16, 16));
    return list;
}

} // namespace

// Registers an action under its name in FActions and runs its code through Guarded. The function
// is captured by value, since the reference passed in is gone by the time the action is triggered.
QAction* TfrmManager::NewAction(const QString& name, const std::function<void()>& run)
{
    auto* a = new QAction(this);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, run] { Guarded(run); });
    FActions.insert(name, a);
    return a;
}

// Has to run before CreateFileCard and CreateAddStorageCard, which look these actions up by name
// and read their icons. The lambdas read members such as FPopupRow and FActiveLocation when
// triggered, so they act on the row or location current at that moment.
void TfrmManager::CreateActions()
{
    NewAction(QStringLiteral("acRenameLocation"), [this] { RenameLocation(FPopupRow); });
    // Sign in only leaves the offline state: the server card's sign-on frame does the rest.
    NewAction(QStringLiteral("acServerLogin"), [this] { SetServerOffline(false); });
    NewAction(QStringLiteral("acServerLogoff"), [this] { LogoffServer(); });
    // The certificate of the last server check; nothing before the first connection.
    NewAction(QStringLiteral("acServerCertificate"), [this] { FClient->CertChainEngine().ViewCertLastVerified(this, true, QString()); });
    NewAction(QStringLiteral("acServerModify"), [this] { ChangePassword(); });
    NewAction(QStringLiteral("acServerAccount"), [this] { ShowServerAccount(); });
    NewAction(QStringLiteral("acRemoveLocation"), [this] { RemoveLocation(FPopupRow); });
    NewAction(QStringLiteral("acEditLocation"), [this] { EditLocation(FPopupRow); });
    NewAction(QStringLiteral("acRemoveRecent"), [this] { RemoveRecentItem(); });
    NewAction(QStringLiteral("acAddToFavorites"), [this] { AddToFavorites(true); });
    NewAction(QStringLiteral("acRemoveFromFavorites"), [this] { AddToFavorites(false); });
    NewAction(QStringLiteral("acOpen"), [this] { OpenSelectedFile(ActiveFileList()); });
    NewAction(QStringLiteral("acNewDatabase"), [this] {
        if (TfrmMain* main = MainWindow()) main->CreateNewDatabase(FActiveLocation);
    });
    NewAction(QStringLiteral("acDelete"), [this] { DeleteSelectedFile(); });
    NewAction(QStringLiteral("acRename"), [] {});
    // Back, Forward and Up differ only in the step they make on the location item; NavigateLocal
    // receives that step as a function.
    NewAction(QStringLiteral("acBack"), [this] { NavigateLocal([](TFileStorageItem& l) { l.GoBack(); }); })
        ->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    NewAction(QStringLiteral("acForward"), [this] { NavigateLocal([](TFileStorageItem& l) { l.GoForward(); }); })
        ->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    NewAction(QStringLiteral("acUp"), [this] { NavigateLocal([](TFileStorageItem& l) { l.GoUp(); }); })
        ->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    NewAction(QStringLiteral("acRefresh"), [this] { RefreshLocationStorage(FActiveLocation, true); });

    const std::pair<const char*, uint32_t> adders[] = {
        {"acAddInternet", LocationIdInternet}, {"acAddDropbox", LocationIdDropbox},
        {"acAddGoogleDrive", LocationIdGoogleDrive}, {"acAddOneDrive", LocationIdOneDrive},
        {"acAddOneDrive4B", LocationIdOneDrive4B}, {"acAddBox", LocationIdBox}, {"acAddHiDrive", LocationIdHiDrive},
    };
    for (const auto& [name, id] : adders) {
        // A plain copy, because C++17 does not allow a lambda to capture a structured binding.
        const uint32_t locationId = id;
        // The cloud services' names are not translated; the Internet server's caption is text.
        QAction* a = NewAction(QString::fromLatin1(name), [this, locationId] {
            if (locationId == LocationIdInternet) AddInternetLocation();
            else AddCloudLocation(locationId);
        });
        if (locationId != LocationIdInternet) a->setText(CloudBaseTitle(locationId));
        a->setIcon(CatalogueIcon(TIconSet::Storage, StorageLocationImageIndex(locationId)));
        a->setProperty("locationId", uint(locationId));
    }
}

void TfrmManager::CreateLocationTree()
{
    vtLocations = new TLocationTreeView(splMain);
    vtLocations->setObjectName(QStringLiteral("vtLocations"));
    auto* model = new TLocationTreeModel(vtLocations);
    model->OnRenamed = [this](int row) { LocationTitleChanged(LocationModel()->Node(row)->Data); };
    vtLocations->setModel(model);
    vtLocations->setItemDelegate(new TLocationDelegate(vtLocations));
    vtLocations->setHeaderHidden(true);
    vtLocations->setRootIsDecorated(false);
    vtLocations->setSelectionMode(QAbstractItemView::SingleSelection);
    // Renaming in place starts with the platform's edit key only; a click or double click just
    // selects.
    vtLocations->setEditTriggers(QAbstractItemView::EditKeyPressed);
    vtLocations->setContextMenuPolicy(Qt::CustomContextMenu);
    vtLocations->setIconSize(QSize(20, 20));
    // While FChanging is set, a moving focus does not count as a choice of location, so changes
    // made to the tree under that flag do not switch locations.
    vtLocations->OnFocusChanged = [this](int row, int) {
        if (!FChanging) Guarded([this, row] { LocationChanged(row); });
    };
    connect(vtLocations, &QWidget::customContextMenuRequested, this, &TfrmManager::ShowLocationPopup);
}

void TfrmManager::CreateHomeCard()
{
    tsWelcome = new QWidget(pcCards);
    tsWelcome->setObjectName(QStringLiteral("tsWelcome"));
    auto* layout = new QVBoxLayout(tsWelcome);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* started = NewCaption(tsWelcome, QStringLiteral("lblGettingStarted"), 2);
    layout->addWidget(started);

    // Three equal buttons: each takes a third of the panel.
    auto* buttons = new QWidget(tsWelcome);
    buttons->setObjectName(QStringLiteral("pnlButtons"));
    auto* bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(0, 4, 0, 8);
    const struct {
        const char* Name;
        const char* Action;
        int Image;
    } defs[] = {
        {"btnEnterpriseServer", "acConnectToServer", 2},
        {"btnNewDatabase", "acNewList", 9},
        {"btnOpenDatabase", "acOpenDatabase", 1},
    };
    for (const auto& d : defs) {
        auto* b = new TGettingStartedButton(CatalogueIcon(TIconSet::Storage, d.Image), QString(), buttons);
        b->setObjectName(QString::fromLatin1(d.Name));
        b->setProperty("action", QString::fromLatin1(d.Action));
        b->setIconSize(QSize(24, 24));
        b->setMinimumHeight(44);
        // The row itself decides whether the buttons fit side by side (TButtonRowFlow).
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The pointer refers to a string literal, so the lambda may keep it after the local table
        // is gone.
        const char* action = d.Action;
        connect(b, &QPushButton::clicked, this, [this, action] { RunMainAction(action); });
        bl->addWidget(b, 1);
    }
    // No pointer is kept: the new object belongs to the panel. It is created after the buttons and
    // their layout, both of which it uses.
    new TButtonRowFlow(buttons, bl);
    layout->addWidget(buttons);

    pcRecent = new QTabWidget(tsWelcome);
    pcRecent->setObjectName(QStringLiteral("pcRecent"));
    tsRecent = new QWidget(pcRecent);
    tsRecent->setObjectName(QStringLiteral("tsRecent"));
    tsFavorites = new QWidget(pcRecent);
    tsFavorites->setObjectName(QStringLiteral("tsFavorites"));
    vtRecent = NewList(tsRecent, QStringLiteral("vtRecent"), TFileListModel::lkRecent);
    // Favorites uses the same model kind as Recent, which also gives it the wider icons.
    vtFavorites = NewList(tsFavorites, QStringLiteral("vtFavorites"), TFileListModel::lkRecent);
    for (auto [page, list] : {std::pair{tsRecent, vtRecent}, std::pair{tsFavorites, vtFavorites}}) {
        auto* l = new QVBoxLayout(page);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(list);
        QTreeView* view = list;
        connect(list, &QAbstractItemView::activated, this, [this] {
            // Both steps share one Guarded call, so if taking over the selected row throws,
            // nothing is opened.
            Guarded([this] {
                SelectRecentFile();
                OpenChosenFile();
            });
        });
        connect(list, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& pos) { ShowRecentPopup(view, pos); });
        connect(list->header(), &QHeaderView::sectionClicked, this,
                [this, view](int column) { RecentHeaderClicked(view, column); });
    }
    pcRecent->addTab(tsRecent, QString());
    pcRecent->addTab(tsFavorites, QString());
    // Connected after the tabs were added: the first addTab makes its page current and emits
    // currentChanged, which would otherwise run RecentPageChanged while the card is still being
    // built.
    connect(pcRecent, &QTabWidget::currentChanged, this, [this](int page) { Guarded([this, page] { RecentPageChanged(page); }); });
    layout->addWidget(pcRecent, 1);
    pcCards->addWidget(tsWelcome);
}

// Builds one file card and hands its list and filter edit back through the reference parameters.
// The name matters beyond lookup: tsFLServer gets the account buttons, and the filter button and
// menu derive their names from it. With localToolbar the card also sets the member cbLocalPath, so
// only one card should ask for it.
QWidget* TfrmManager::CreateFileCard(const QString& name, QTreeView*& list, QLineEdit*& filter, bool localToolbar)
{
    auto* card = new QWidget(pcCards);
    card->setObjectName(name);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 8, 8, 8);
    // The local card's row holds its path box, which takes the room there is; the others' rows
    // hold buttons only.
    QHBoxLayout* localBar = localToolbar ? new QHBoxLayout : nullptr;
    // The shared pointer lets the code below add buttons without knowing which layout it has. The
    // path box goes through localBar, since a stretch factor is a feature of the box layout.
    QLayout* bar = localBar ? static_cast<QLayout*>(localBar) : new TWrappingToolRow;
    auto tool = [card, bar](QAction* a) {
        auto* b = new QToolButton(card);
        b->setDefaultAction(a);
        b->setAutoRaise(true);
        // Decided once, when the button is made: an action needs its icon by then, or its button
        // shows text.
        b->setToolButtonStyle(a->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
        bar->addWidget(b);
        return b;
    };
    if (localToolbar) {
        tool(Action(QStringLiteral("acBack")));
        tool(Action(QStringLiteral("acForward")));
        tool(Action(QStringLiteral("acUp")));
        cbLocalPath = new QComboBox(card);
        cbLocalPath->setObjectName(QStringLiteral("cbLocalPath"));
        cbLocalPath->setEditable(true);
        // Pressing Enter passes the path to LocalPathEntered and does not add it to the drop-down
        // by itself.
        cbLocalPath->setInsertPolicy(QComboBox::NoInsert);
        cbLocalPath->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(cbLocalPath->lineEdit(), &QLineEdit::returnPressed, this, [this] { Guarded([this] { LocalPathEntered(); }); });
        localBar->addWidget(cbLocalPath, 1);
        auto* browse = new QToolButton(card);
        browse->setObjectName(QStringLiteral("btnBrowseLocalPath"));
        browse->setText(QStringLiteral("..."));
        connect(browse, &QToolButton::clicked, this, [this] { Guarded([this] { BrowseLocalPath(); }); });
        bar->addWidget(browse);
    }
    // The session and the signed-on user's account on the server card.
    if (card->objectName() == QLatin1String("tsFLServer"))
        for (const char* account :
             {"acServerLogin", "acServerLogoff", "acServerModify", "acServerAccount", "acServerCertificate"})
            tool(Action(QString::fromLatin1(account)));
    // Overrides the style chosen by the helper, so Refresh shows its text even if the action has
    // an icon.
    tool(Action(QStringLiteral("acRefresh")))->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* filterButton = new QToolButton(card);
    filterButton->setObjectName(name + QStringLiteral("Filter"));
    filterButton->setAutoRaise(true);
    filterButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(filterButton);
    menu->setObjectName(name + QStringLiteral("FilterMenu"));
    auto* group = new QActionGroup(menu);
    for (int tag = 0; tag < 4; ++tag) {
        QAction* item = menu->addAction(QString());
        item->setCheckable(true);
        item->setData(tag);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, tag] { Guarded([this, tag] { SetFileFilterMode(tag); }); });
    }
    // The filter mode is one member for the whole manager, while every file card has its own menu.
    // Setting the marks just before the menu opens shows a mode chosen on another card too.
    // setChecked does not emit triggered, so this does not set the mode again.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction* item : menu->actions()) item->setChecked(item->data().toInt() == FFileFilterMode);
    });
    filterButton->setMenu(menu);
    bar->addWidget(filterButton);
    layout->addLayout(bar);

    filter = new QLineEdit(card);
    QAction* clear = filter->addAction(CatalogueIcon(TIconSet::Main, 63), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("acClearFilter"));
    QLineEdit* edit = filter;
    connect(clear, &QAction::triggered, edit, [edit] { edit->clear(); });
    // The icon follows whether there is text, and FilterTextChanged learns which card's edit
    // changed. Clearing goes the same way: clear() emits textChanged, which restores the icon for
    // the empty state.
    connect(filter, &QLineEdit::textChanged, this, [this, edit, clear] {
        clear->setIcon(CatalogueIcon(TIconSet::Main, edit->text().isEmpty() ? 63 : 135));
        FilterTextChanged(edit);
    });
    layout->addWidget(filter);

    list = NewList(card, QString(), TFileListModel::lkFiles);
    for (int c : {1, 4, 5}) list->setColumnHidden(c, true);
    QTreeView* view = list;
    connect(list, &QAbstractItemView::activated, this, [this, view] { Guarded([this, view] { OpenSelectedFile(view); }); });
    connect(list, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) { ShowFilePopup(view, pos); });
    connect(list->header(), &QHeaderView::sectionClicked, this,
            [this, view](int column) { Guarded([this, view, column] { FileListHeaderClicked(view, column); }); });
    // The selection model came into being with setModel in NewList. Giving the view another model
    // later would replace it, and this connection would have to be made anew.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
    layout->addWidget(list, 1);
    pcCards->addWidget(card);
    return card;
}

void TfrmManager::CreateAddStorageCard()
{
    tsAddStorage = new QWidget(pcCards);
    tsAddStorage->setObjectName(QStringLiteral("tsAddStorage"));
    auto* layout = new QVBoxLayout(tsAddStorage);
    layout->setContentsMargins(16, 12, 16, 12);
    // The order here is the order of the buttons on the card, and the names must match those
    // registered in CreateActions.
    for (const char* name : {"acAddInternet", "acAddDropbox", "acAddGoogleDrive", "acAddOneDrive", "acAddOneDrive4B",
                             "acAddBox", "acAddHiDrive"}) {
        QAction* a = Action(QString::fromLatin1(name));
        auto* b = new QToolButton(tsAddStorage);
        // Drops the leading "ac", so acAddBox gives btnAddBox.
        b->setObjectName(QStringLiteral("btn") + QString::fromLatin1(name).mid(2));
        // The button takes its text and icon from the action and follows later changes to them, so
        // a new caption is set on the action alone.
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setIconSize(QSize(24, 24));
        b->setMinimumHeight(40);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(b);
    }
    // Takes up the spare height below, which keeps the buttons together at the top.
    layout->addStretch(1);
    pcCards->addWidget(tsAddStorage);
}
