/*
 * Connects the program's windows and lists to the desktop: it stores and restores window
 * placement, passes hot keys and window titles to the X11 layer, fills folder combo boxes, exports
 * models as delimited text, converts icon pictures and fits tree columns to their texts. Most
 * functions stand alone and work on the widget or data passed in. Column fitting is the exception:
 * after the first pass, an event filter owned by the view repeats it as the view is shown or
 * resized, until the view is hidden. Folder combo rows carry raw pointers into the database, so
 * they must not outlive the lists they point to.
 */
#include "platform/flProductName.h"
#include "services/flUtilitiesForms.h"

#include "model/FileFunctions.h"
#include "model/flIconItems.h"
#include "model/flInfoItems.h"
#include "model/flPassFile.h"
#include "platform/flExceptions.h"
#include "platform/flFileUtils.h"
#include "platform/flX11HotKeys.h"
#include "platform/flX11Windows.h"
#include "services/flIniFile.h"

#include <QCoreApplication>
#include "services/flOptions.h"
#include "services/flTaskDialog.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QBuffer>
#include <QImageReader>
#include <QMessageBox>
#include <QScreen>
#include <QEvent>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A maximized, minimized or full-screen window reports its special size in geometry(), so the size
// it would return to is used instead. normalGeometry() can be invalid, in which case the current
// geometry has to do.
QRect NormalRect(const QWidget* form)
{
    if (form->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
        const QRect normal = form->normalGeometry();
        if (normal.isValid()) return normal;
    }
    return form->geometry();
}

bool OnSomeMonitor(const QRect& rect)
{
    for (const QScreen* s : QGuiApplication::screens())
        if (s->geometry().intersects(rect)) return true;
    return false;
}

QRect VirtualDesktop()
{
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->virtualGeometry() : QRect();
}

} // namespace

// PosRight and PosBottom hold the width and height, not the edges; RestoreFormSettings reads them
// the same way. ShowCmd is 0 for normal, 1 for minimized and 2 for maximized or full screen.
// Minimized is tested first, so a maximized window that was then minimized is stored as 1.
void SaveFormSettings(TFLIniFile& ini, const QWidget* form, const QString& section)
{
    const QRect r = NormalRect(form);
    int showCmd = 0;
    if (form->windowState() & Qt::WindowMinimized) showCmd = 1;
    else if (form->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) showCmd = 2;
    ini.WriteInteger(section, QStringLiteral("ShowCmd"), showCmd);
    ini.WriteInteger(section, QStringLiteral("PosLeft"), r.left());
    ini.WriteInteger(section, QStringLiteral("PosTop"), r.top());
    ini.WriteInteger(section, QStringLiteral("PosRight"), r.width());
    ini.WriteInteger(section, QStringLiteral("PosBottom"), r.height());
}

void RestoreFormSettings(TFLIniFile& ini, QWidget* form, const QString& section)
{
    try {
        const QRect current = NormalRect(form);
        // The form's present rectangle is the default for each missing key, so an empty section
        // leaves a form that already fits the desktop where it is.
        int left = ini.ReadInteger(section, QStringLiteral("PosLeft"), current.left());
        int top = ini.ReadInteger(section, QStringLiteral("PosTop"), current.top());
        QScreen* screen = QGuiApplication::screenAt(current.center());
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (!screen) throw Exception(QStringLiteral("No screen."));
        const QRect work = screen->availableGeometry();
        const int width = std::min(ini.ReadInteger(section, QStringLiteral("PosRight"), current.width()), work.width());
        const int height = std::min(ini.ReadInteger(section, QStringLiteral("PosBottom"), current.height()), work.height());
        const QRect desktop = VirtualDesktop();
        // The right and bottom edges are pulled in first and the left and top edges last, so the
        // top left corner wins if both cannot fit. On a desktop 1920 wide starting at 0, left 1800
        // with width 400 becomes 1520.
        if (left + width > desktop.x() + desktop.width()) left = desktop.x() + desktop.width() - width;
        if (top + height > desktop.y() + desktop.height()) top = desktop.y() + desktop.height() - height;
        left = std::max(left, desktop.x());
        top = std::max(top, desktop.y());
        QRect rect(left, top, width, height);
        // With monitors of different sizes, a rectangle inside the bounding desktop can still lie
        // in a gap that no screen covers.
        if (!OnSomeMonitor(rect)) rect.moveTo(50, 50);
        form->setGeometry(rect);
        const int showCmd = ini.ReadInteger(section, QStringLiteral("ShowCmd"), 0);
        // Only 2 sets a state again. A window stored as minimized comes back in normal size, so it
        // does not start out of sight, and one stored from full screen comes back maximized.
        Qt::WindowStates state = form->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
        if (showCmd == 2) state |= Qt::WindowMaximized;
        form->setWindowState(state);
    } catch (const std::exception& e) {
        TMessageBox::warning(QApplication::activeWindow(), QApplication::applicationDisplayName(),
                             QStringLiteral("RestoreFormSettings (%1): %2").arg(section, QString::fromUtf8(e.what())));
    }
}

void BringWindowToFront(QWidget* window)
{
    if (!OnSomeMonitor(window->frameGeometry())) window->move(50, 50);
    window->raise();
    window->activateWindow();
}

// UnregisterShortCutHotKey passes on the id alone, so ids have to be distinct across all windows
// that register hot keys, not just within one.
bool RegisterShortCutHotKey(QObject* window, uint16_t shortcut, int id)
{
    return fl::TX11HotKeys::Instance().Register(id, shortcut, window);
}

void UnregisterShortCutHotKey(QObject* /*window*/, int id) { fl::TX11HotKeys::Instance().Unregister(id); }

QString HotKeysUnavailableReason() { return fl::TX11HotKeys::Instance().Reason(); }

void PlayResourceSound(const QString& /*name*/)
{
    if (Options().NoSounds) return;
    if (QWidget* active = QApplication::activeWindow()) active->repaint();
    // The desktop's bell stands for the program's sound resources.
    QApplication::beep();
}

// Adds up the widths of the screens regardless of their arrangement: two 1920 wide monitors give
// 3840 even when one stands above the other.
int GetTotalMonitorWidth()
{
    int total = 0;
    for (const QScreen* s : QGuiApplication::screens()) total += s->geometry().width();
    return total;
}

// The layout rectangle is one pixel wide, so the text wraps at each possible word break and the
// result is the height of that tallest layout.
int MeasureTextHeight(const QString& text, const QFont& font)
{
    return QFontMetrics(font).boundingRect(QRect(0, 0, 1, 1), Qt::TextWordWrap, text).height();
}

// Widens only the drop-down list, not the box. The widest of box and item texts gets a quarter on
// top as margin: 200 pixels become 250.
void FitComboDropDownWidth(QComboBox* box)
{
    const QFontMetrics fm(box->font());
    int widest = box->width();
    for (int i = 0; i < box->count(); ++i) widest = std::max(widest, fm.horizontalAdvance(box->itemText(i)));
    box->view()->setMinimumWidth(static_cast<int>(std::lround(widest * 1.25)));
}

namespace {

// Writes the tree depth first, each folder directly followed by its subfolders, with the depth
// stored for indenting. Sorting works on a separate list of pointers, so the order in the database
// stays as it is; folders whose names differ only in case keep their stored order.
void AddFolders(const TInfo2Items& list, int depth, QComboBox* box,
                const std::function<int(const TInfo2Item&)>& imageIndex)
{
    std::vector<const TInfo2Item*> folders;
    for (int i = 0; i < list.Count(); ++i)
        if (list[i]->IsGroup()) folders.push_back(list[i]);
    std::stable_sort(folders.begin(), folders.end(), [](const TInfo2Item* a, const TInfo2Item* b) {
        return a->ID().compare(b->ID(), Qt::CaseInsensitive) < 0;
    });
    for (const TInfo2Item* folder : folders) {
        // The row's data is the address of the folder's list of children, not of the folder
        // itself; FindComboItemByData must be given the same kind of address.
        box->addItem(folder->ID(), QVariant::fromValue<void*>(&folder->SubItems()));
        box->setItemData(box->count() - 1, depth, FolderComboIndentRole);
        box->setItemData(box->count() - 1, imageIndex(*folder), FolderComboImageRole);
        AddFolders(folder->SubItems(), depth + 1, box, imageIndex);
    }
}

} // namespace

void FillFolderCombo(const TPassFile& database, QComboBox* box, const QString& rootName,
                     const std::function<int(const TInfo2Item&)>& imageIndex)
{
    const bool updates = box->updatesEnabled();
    box->setUpdatesEnabled(false);
    box->clear();
    // The imageIndex callback comes from the caller and may throw, so the earlier update setting
    // is put back on this path too; otherwise the box would stay frozen.
    try {
        box->addItem(rootName, QVariant::fromValue<void*>(const_cast<TInfo2Items*>(&database.Passwords())));
        box->setItemData(0, 0, FolderComboIndentRole);
        box->setItemData(0, 4, FolderComboImageRole);
        AddFolders(database.Passwords(), 1, box, imageIndex);
    } catch (...) {
        box->setUpdatesEnabled(updates);
        throw;
    }
    box->setUpdatesEnabled(updates);
}

// Compares addresses only. A null object matches the first row that has no pointer as its data,
// because the conversion then yields null.
int FindComboItemByData(const QComboBox* box, const void* object)
{
    for (int i = 0; i < box->count(); ++i)
        if (box->itemData(i).value<void*>() == object) return i;
    return -1;
}

void GetVisibleWindowTitles(QStringList& titles) { titles = fl::X11WindowTitles(); }

namespace {

// The delimited-text rule: a value with a blank, a control character, a quote or ";" is quoted.
QString CsvValue(const QString& value)
{
    bool quote = false;
    for (QChar c : value)
        if (c.unicode() <= ' ' || c == QLatin1Char('"') || c == QLatin1Char(';')) quote = true;
    if (!quote) return value;
    QString v = value;
    // Inner quotes are doubled before the outer ones are added, so that the outer ones stay
    // single: say "hi" becomes "say ""hi""".
    v.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + v + QLatin1Char('"');
}

QString CsvLine(const QStringList& values)
{
    // A single empty value would otherwise give an empty line, which could not be told from a line
    // without values.
    if (values.size() == 1 && values.first().isEmpty()) return QStringLiteral("\"\"");
    QStringList out;
    for (const QString& v : values) out << CsvValue(v);
    return out.join(QLatin1Char(';'));
}

// Column 0 is left out of the values, but its index is the parent through which child rows are
// reached. Children follow directly after their parent row, with nothing in the text to mark their
// level.
void AppendRows(const QAbstractItemModel* model, const QModelIndex& parent, QString& text)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        QStringList values;
        for (int col = 1; col < model->columnCount(parent); ++col)
            values << model->index(row, col, parent).data(Qt::DisplayRole).toString();
        text += CsvLine(values) + QStringLiteral("\r\n");
        const QModelIndex child = model->index(row, 0, parent);
        if (model->hasChildren(child)) AppendRows(model, child, text);
    }
}

} // namespace

// The header starts at column 1 as the rows do, so titles and values line up. The whole text is
// built in memory first, and the file is written only once the model has been read completely.
void SaveModelToCsvFile(const QAbstractItemModel* model, const QString& fileName, bool secret)
{
    if (!model) throw Exception(QStringLiteral("OnGetText not assigned."));
    QStringList header;
    for (int col = 1; col < model->columnCount(); ++col)
        header << model->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
    QString text = CsvLine(header) + QStringLiteral("\r\n");
    AppendRows(model, QModelIndex(), text);
    fl::AtomicWriteFile(fileName, text.toUtf8(), secret);
}

// The export reads the model, not the view, so collapsed branches and hidden columns are written
// as well. A null tree ends in the same exception as a null model.
void SaveTreeToCsvFile(const QTreeView* tree, const QString& fileName, bool secret)
{
    SaveModelToCsvFile(tree ? tree->model() : nullptr, fileName, secret);
}

// Opens the containing folder without selecting the file. The file itself need not exist, but the
// folder must.
bool ShowFileInExplorer(const QString& path)
{
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (!QFileInfo(folder).isDir()) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void ScaleBitmap(QImage& image, int width, int height)
{
    if (image.isNull() || width <= 0 || height <= 0) return;
    image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

namespace {

// The icon's picture for a square size: the smallest one at least that big (else the biggest),
// scaled to the size.
QImage IconImageAt(const QByteArray& data, int size)
{
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer, "ICO");
    QImage best;
    for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        const QImage image = reader.read();
        if (image.isNull()) continue;
        // For size 64, pictures of 16, 32 and 128 give the 128 one, scaled down; pictures of 16,
        // 32 and 48 give the 48 one, scaled up. Only widths are compared.
        const bool bigEnough = image.width() >= size, bestBigEnough = !best.isNull() && best.width() >= size;
        if (best.isNull() || (bigEnough && (!bestBigEnough || image.width() < best.width())) ||
            (!bigEnough && !bestBigEnough && image.width() > best.width()))
            best = image;
    }
    if (best.isNull() || best.size() == QSize(size, size)) return best;
    return best.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

// The format is chosen by the leading bytes, not by the file extension. The small picture is 16 by
// 16; the large one keeps the size in the file, except for icon files, where it is 64 by 64. Both
// outputs are left untouched when the result is false.
bool LoadIconImageFile(const QString& fileName, QImage& small, QImage& large)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = file.readAll();
    const QByteArray head = data.left(8);
    auto stretched = [](const QImage& image) {
        return image.size() == QSize(16, 16)
                   ? image
                   : image.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    auto load = [&](const char* format) {
        QImage image;
        image.loadFromData(data, format);
        return image;
    };
    QImage s, l;
    if (head.startsWith("BM")) {
        l = load("BMP");
        s = l;
        ScaleBitmap(s, 16, 16);
    } else if (head == QByteArray("\x89PNG\r\n\x1A\n", 8)) {
        l = load("PNG");
        s = stretched(l);
    } else if (head.startsWith("GIF")) {
        l = load("GIF");
        s = stretched(l);
    } else if (head.startsWith("\xFF\xD8")) {
        l = load("JPEG");
        s = stretched(l);
    } else if (head.startsWith(QByteArray("\x00\x00\x01\x00", 4))) {
        s = IconImageAt(data, 16);
        l = IconImageAt(data, 64);
    } else {
        return false;
    }
    if (s.isNull() || l.isNull()) return false;
    small = s.convertToFormat(QImage::Format_ARGB32);
    large = l.convertToFormat(QImage::Format_ARGB32);
    return true;
}

// LargeData is a compressed stream holding an image file. Empty data, a failed decompression or an
// undecodable picture gives a null image instead of an exception. With a width or height of 0 or
// less, the picture keeps its own size, since ScaleBitmap then does nothing.
QImage IconItemToBitmap(const TIconItem& icon, int width, int height)
{
    if (icon.LargeData.isEmpty()) return {};
    try {
        QBuffer source;
        source.setData(icon.LargeData);
        source.open(QIODevice::ReadOnly);
        QBuffer picture;
        picture.open(QIODevice::WriteOnly);
        // An icon is small: a stored stream that inflates beyond this is not one.
        DecompressStream(source, picture, {}, 16 * 1024 * 1024);
        const QByteArray data = picture.data();
        QImage image;
        if (data.startsWith(QByteArray("\x89PNG\r\n\x1A\n", 8))) image.loadFromData(data, "PNG");
        else if (data.startsWith("BM")) image.loadFromData(data, "BMP");
        else image.loadFromData(data);
        if (image.isNull()) return {};
        image = image.convertToFormat(QImage::Format_ARGB32);
        ScaleBitmap(image, width, height);
        return image;
    } catch (const std::exception&) {
        return {};
    }
}

// The title is kept as Qt's application name, from which Qt also derives default QSettings and
// per-application QStandardPaths locations; changing it at run time can move those.
void SetProgramTitle(const QString& title)
{
    QCoreApplication::setApplicationName(title);
}

QString ProgramTitle()
{
    const QString title = QCoreApplication::applicationName();
    return title.isEmpty() ? fl::kProgramTitle : title;
}

namespace {

// A header keeps room for the sort arrow in every section, yet the arrow shows in one: the others
// need only their text.
int HeaderTextNeed(QHeaderView* header, int logical)
{
    if (!header->isSortIndicatorShown() || header->sortIndicatorSection() == logical)
        return header->sectionSizeHint(logical);
    // Switching the arrow off and on is only for measuring, so the header's signals are blocked
    // until the function returns.
    const QSignalBlocker quiet(header);
    header->setSortIndicatorShown(false);
    const int need = header->sectionSizeHint(logical);
    header->setSortIndicatorShown(true);
    return need;
}

void FitColumnsNow(QTreeView* view, int first)
{
    QHeaderView* header = view->header();
    // The section the header stretches is the last one shown; it takes what the others leave.
    int stretched = -1;
    if (header->stretchLastSection())
        for (int v = header->count() - 1; v >= 0 && stretched < 0; --v)
            if (!header->isSectionHidden(header->logicalIndex(v)))
                stretched = header->logicalIndex(v);
    struct TColumn {
        int Logical, Width, Need, Least;
    };
    std::vector<TColumn> columns;
    int total = 0, fixed = 0, stretchedNeed = 0;
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        if (header->isSectionHidden(c))
            continue;
        const int least = HeaderTextNeed(header, c);
        // sizeHintForColumn is protected in QTreeView but public in its base class, hence the
        // cast.
        const int need = std::max(least, static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c));
        // Columns before first and those the user cannot drag keep their width and only reduce the
        // room for the others. The stretched column counts with its need, as its present width is
        // merely what was left over.
        if (c < first || header->sectionResizeMode(c) != QHeaderView::Interactive) {
            fixed += c == stretched ? need : header->sectionSize(c);
        } else if (c == stretched) {
            fixed += need;
            stretchedNeed = need;
        } else {
            // A column starts at its present width or its need, whichever is larger, so a width
            // the user has enlarged is cut only if space runs short.
            columns.push_back({c, std::max(header->sectionSize(c), need), need, least});
            total += columns.back().Width;
        }
    }
    const int room = view->viewport()->width() - fixed;
    // The viewport of a hidden view has no dependable width yet, so nothing is shrunk then; the
    // fit is repeated once the view shows.
    int over = view->isVisible() ? total - room : 0;
    // What a column has beyond its need goes first, then the widest give way down to their header.
    auto giveWay = [&](auto floor) {
        while (over > 0) {
            TColumn* widest = nullptr;
            for (TColumn& col : columns)
                if (col.Width > floor(col) && (!widest || col.Width - floor(col) > widest->Width - floor(*widest)))
                    widest = &col;
            if (!widest)
                return;
            // The column furthest above its floor gives up half its excess, rounded up, so the
            // columns even out. With 50 to save and excesses of 80 and 30, the first gives 40,
            // then 10, leaving 30 each. At least 1 is cut per round, so the loop ends.
            const int cut = std::min(over, std::max(1, (widest->Width - floor(*widest) + 1) / 2));
            widest->Width -= cut;
            over -= cut;
        }
    };
    giveWay([](const TColumn& col) { return col.Need; });
    // If the header widths together still exceed the room, the rest stays and the columns are
    // wider than the viewport.
    giveWay([](const TColumn& col) { return col.Least; });
    for (const TColumn& col : columns)
        if (header->sectionSize(col.Logical) != col.Width)
            header->resizeSection(col.Logical, col.Width);
    // The stretched section keeps the width it was given as its least: its need, so that it
    // takes only what the others leave.
    if (stretchedNeed > 0 && stretched >= first && header->sectionResizeMode(stretched) == QHeaderView::Interactive)
        header->resizeSection(stretched, stretchedNeed);
}

// Keeps a list fitted while the window lays itself out for new texts: when the list shows (it
// was out of sight at the change) and whenever its visible area changes size (panels beside it
// grew with the texts), until the list goes out of sight again.
class TColumnFitWhileShown : public QObject {
public:
    TColumnFitWhileShown(QTreeView* view, int first)
        : QObject(view), FView(view), FViewport(view->viewport()), FFirst(first), FShown(view->isVisible())
    {
        setObjectName(QStringLiteral("flColumnFitWhileShown"));
        view->installEventFilter(this);
        FViewport->installEventFilter(this);
    }
    void SetFirst(int first) { FFirst = first; }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == FView && e->type() == QEvent::Show) {
            FShown = true;
            // Waits for the event loop, so the layout that follows the show event can settle
            // before widths are measured. Using this as context drops the call if the filter is
            // deleted first.
            QTimer::singleShot(0, this, [this] { FitColumnsNow(FView, FFirst); });
        } else if (watched == FView && e->type() == QEvent::Hide && FShown) {
            FView->removeEventFilter(this);
            FViewport->removeEventFilter(this);
            // The object is inside its own event handler here, so deletion has to wait for the
            // event loop.
            deleteLater();
        } else if (watched == FViewport && e->type() == QEvent::Resize && FView->isVisible()) {
            FShown = true;
            FitColumnsNow(FView, FFirst);
        }
        return false;
    }

private:
    QTreeView* FView;
    QWidget* FViewport;
    int FFirst;
    bool FShown;
};

} // namespace

void FitColumnsToTexts(QTreeView* view, int first)
{
    if (!view)
        return;
    // The arrow moves with the sort: the header it moves to gets the room for it.
    if (!view->property("flFitsSortArrow").toBool()) {
        view->setProperty("flFitsSortArrow", true);
        QHeaderView* header = view->header();
        QObject::connect(header, &QHeaderView::sortIndicatorChanged, view, [header](int logical) {
            if (logical >= 0 && logical < header->count() && header->sectionSize(logical) < header->sectionSizeHint(logical))
                header->resizeSection(logical, header->sectionSizeHint(logical));
        });
    }
    FitColumnsNow(view, first);
    // One filter per view is enough: a waiting one just gets the new first column. It is found by
    // object name and dynamic_cast because the class has no Q_OBJECT macro and cannot be searched
    // for by type.
    if (auto* pending = dynamic_cast<TColumnFitWhileShown*>(
            view->findChild<QObject*>(QStringLiteral("flColumnFitWhileShown"), Qt::FindDirectChildrenOnly)))
        pending->SetFirst(first);
    else
        new TColumnFitWhileShown(view, first);
}

// Only widens columns, so wider ones stay as they are, and the view must not be null. A stretched
// last column is skipped because the header sets its width.
void FitColumnsToHeaders(QTreeView* view, int first)
{
    QHeaderView* header = view->header();
    const int last = header->count() - 1;
    for (int c = first; c <= last; ++c) {
        if (header->isSectionHidden(c) || (c == last && header->stretchLastSection()))
            continue;
        if (view->columnWidth(c) < header->sectionSizeHint(c))
            view->setColumnWidth(c, header->sectionSizeHint(c));
    }
}
