#include "services/flToolkitDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLayout>
#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <memory>

namespace {

// The columns of the toolkit's file-system model.
constexpr int kSizeColumn = 1;
constexpr int kTypeColumn = 2;
constexpr int kDateColumn = 3;

// The dialog's file list as the toolkit lists it, with the size and date texts made anew in the
// default locale (the toolkit makes them in the system's).
class TFileDialogModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole && (index.column() == kSizeColumn || index.column() == kDateColumn)) {
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel())) {
                const QModelIndex source = mapToSource(index);
                if (index.column() == kDateColumn) {
                    const QDateTime modified = files->lastModified(source);
                    return modified.isValid() ? QLocale().toString(modified, QLocale::ShortFormat) : QString();
                }
                if (!files->isDir(source))
                    return QLocale().formattedDataSize(files->size(source));
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

class TFileDialogWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QFileDialog*>(watched))
                FitFileDialogToLanguage(*dialog);
        return false;
    }
};

} // namespace

// The widest value the list holds in a column (of its first rows; the view measures only those
// laid out, which the toolkit's delayed layout may not have done yet).
static int ValuesWidth(const QTreeView* view, int column)
{
    const QAbstractItemModel* model = view->model();
    const QModelIndex root = view->rootIndex();
    int widest = 0;
    for (int r = 0, rows = std::min(model->rowCount(root), 500); r < rows; ++r)
        widest = std::max(widest, view->sizeHintForIndex(model->index(r, column, root)).width());
    return widest;
}

// Each column at least as wide as its header; the date column also as wide as a date with the
// widest digits, the size and type columns as their longest value listed ("403 octets",
// "document CSV"), so that none is cut. The name column gives way, down to its header and the
// width of short names, so that the others stay within the list at the dialog's size (the last
// one is stretched over what is left), and where even that is too little the dialog widens: at
// the opening always, later only when a value made a column widen, so that a name column the
// user widened stays.
static void FitFileColumns(QTreeView* view, bool opening)
{
    QHeaderView* header = view->header();
    const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 8;
    const QString widest =
        QLocale().toString(QDateTime(QDate(2028, 12, 28), QTime(23, 58, 58)), QLocale::ShortFormat);
    bool widened = false;
    int others = 0;
    for (const int column : {kSizeColumn, kTypeColumn, kDateColumn}) {
        int need = header->sectionSizeHint(column);
        if (column == kDateColumn)
            need = std::max(need, view->fontMetrics().horizontalAdvance(widest) + margins);
        else
            need = std::max(need, ValuesWidth(view, column));
        if (header->sectionSize(column) < need) {
            header->resizeSection(column, need);
            widened = true;
        }
        const bool stretched = header->stretchLastSection() && header->visualIndex(column) == header->count() - 1;
        if (!header->isSectionHidden(column))
            others += stretched ? need : header->sectionSize(column);
    }
    if (!opening && !widened)
        return;
    int viewport = view->viewport()->width();
    // The names listed whole too, as far as a short name goes.
    const int name = std::max(header->sectionSizeHint(0),
                              std::min(ValuesWidth(view, 0), 200));
    if (name + others > viewport) {
        // Even a name column as narrow as its header leaves too little: the dialog widens by what
        // is missing, within the screen.
        QWidget* window = view->window();
        const QScreen* screen = window->screen();
        const int most = screen ? screen->availableGeometry().width() : window->width();
        const int grow = std::min(name + others - viewport, std::max(0, most - window->width()));
        if (grow > 0) {
            window->resize(window->width() + grow, window->height());
            viewport += grow;
        }
    }
    if (header->sectionSize(0) > viewport - others || header->sectionSize(0) < name)
        header->resizeSection(0, std::max(name, viewport - others));
}

// The "Files of type" box as wide as its longest filter ("… *.frl8 *.frlx)") and the places panel
// as wide as its longest place, without a scroll bar: the toolkit's opening size suits English
// only. The dialog widens for them, within the screen.
static void FitFilterAndPlaces(QFileDialog& dialog)
{
    const QScreen* screen = dialog.screen();
    const int most = screen ? screen->availableGeometry().width() : 1024;
    if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        int widest = 0;
        for (int i = 0; i < types->count(); ++i)
            widest = std::max(widest, types->fontMetrics().horizontalAdvance(types->itemText(i)));
        QStyleOptionComboBox option;
        option.initFrom(types);
        const QSize text(widest, types->fontMetrics().height());
        const int need = types->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, types).width();
        types->setMinimumWidth(std::min(need, most * 2 / 3));
    }
    auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
    if (places && splitter && splitter->indexOf(places) == 0 && splitter->count() == 2) {
        int need = static_cast<QAbstractItemView*>(places)->sizeHintForColumn(0) + 2 * places->frameWidth() +
                   places->verticalScrollBar()->sizeHint().width();
        need = std::min(need, most / 3);
        const QList<int> sizes = splitter->sizes();
        if (sizes.size() == 2 && sizes[0] < need) {
            const int grow = std::min(need - sizes[0], std::max(0, most - dialog.width()));
            dialog.resize(dialog.width() + grow, dialog.height());
            splitter->setSizes({need, std::max(0, sizes[0] + sizes[1] + grow - need)});
        }
    }
    if (QLayout* layout = dialog.layout())
        layout->activate();
    if (dialog.width() < dialog.minimumSizeHint().width())
        dialog.resize(std::min(dialog.minimumSizeHint().width(), most), dialog.height());
}

void FitFileDialogToLanguage(QFileDialog& dialog)
{
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view)
        return; // a native dialog
    if (!dialog.proxyModel())
        dialog.setProxyModel(new TFileDialogModel(&dialog));
    FitFilterAndPlaces(dialog);
    FitFileColumns(view, true);
    // The toolkit lists a folder and finds the types of its files on threads of its own: the
    // columns widen again as those values arrive, once per turn of the event loop.
    if (dialog.property("flFitsColumns").toBool())
        return;
    dialog.setProperty("flFitsColumns", true);
    auto queued = std::make_shared<bool>(false);
    auto refit = [view, queued] {
        if (*queued)
            return;
        *queued = true;
        QTimer::singleShot(0, view, [view, queued] {
            *queued = false;
            if (view->isVisible())
                FitFileColumns(view, false);
        });
    };
    QObject::connect(dialog.proxyModel(), &QAbstractItemModel::dataChanged, view, refit);
    QObject::connect(dialog.proxyModel(), &QAbstractItemModel::rowsInserted, view, refit);
    QObject::connect(dialog.proxyModel(), &QAbstractItemModel::layoutChanged, view, refit);
    QObject::connect(dialog.proxyModel(), &QAbstractItemModel::modelReset, view, refit);
}

void FitFileDialogsToLanguage()
{
    static QPointer<TFileDialogWatch> watch;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (watch || !app)
        return;
    watch = new TFileDialogWatch(app);
    app->installEventFilter(watch);
}
