/*
 * Shows a web page beside the list of an entry's fields and carries values between the two. A
 * script injected into the page answers JSON commands (read, write, probe, drop) through
 * TWebFormBridge, which matches each reply to its handler by number. Filling and learning both
 * read the page into a TWebDocument, work on rows made from the dialog's copy of the entry and
 * store them back into that copy; filling then sends the changed values to the page. SaveEntry
 * carries the copy into the entry once the dialog is accepted. LoadEntry must run before the
 * dialog is shown.
 */
#include "editor/webform/flEditWebFormData.h"

#include "editor/flCustomFieldEdit.h"
#include "editor/flEditorCallouts.h"
#include "model/flInfoItems.h"
#include "platform/flExceptions.h"
#include "platform/flWebEngineSandbox.h"
#include "services/_langman.h"
#include "services/flModalDialogs.h"
#include "services/flDialogTemplate.h"
#include "services/flIconCatalogue.h"
#include "services/flNamedObjects.h"
#include "services/flTaskDialog.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QChildEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace {
// Empty unless SetWebFormShownHook was called; EditWebFormData runs it once for each dialog, from
// inside the dialog's event loop.
std::function<void(TfrmEditWebFormData&)> GShownHook;
// The payload is the row number as decimal text: mimeData writes it and eventFilter hands it to
// DropRowAt.
const QString kRowMime = QStringLiteral("application/x-ferrolock-webform-row");

// Runs in a script world of its own: the page's scripts cannot call the channel, and every value
// travels as JSON data.
const char kPageScript[] = R"JS(
(function () {
  if (window.__flWebForm) return;
  window.__flWebForm = true;
  function inputsOf(form) {
    var out = [];
    for (var i = 0; i < form.elements.length; i++)
      if (form.elements[i].tagName === 'INPUT') out.push(form.elements[i]);
    return out;
  }
  function describe(e) {
    return { name: String(e.getAttribute('name') || ''), type: String(e.type || ''), value: String(e.value || '') };
  }
  function read() {
    var forms = [];
    for (var f = 0; f < document.forms.length; f++) forms.push({ inputs: inputsOf(document.forms[f]).map(describe) });
    return { url: String(location.href), title: String(document.title), forms: forms };
  }
  function at(cmd) {
    var e = document.elementFromPoint(cmd.x, cmd.y);
    return e && e.tagName === 'INPUT' ? e : null;
  }
  function set(e, type, value) {
    if (type) e.type = type;
    e.value = value;
    e.dispatchEvent(new Event('input', { bubbles: true }));
    e.dispatchEvent(new Event('change', { bubbles: true }));
  }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    var bridge = channel.objects.flBridge;
    bridge.command.connect(function (json) {
      var cmd = JSON.parse(json);
      var reply = { id: cmd.id };
      try {
        if (cmd.op === 'read') {
          reply.document = read();
        } else if (cmd.op === 'write') {
          // Only into the document the values were meant for.
          if (String(location.href) !== cmd.url) throw new Error('The page has changed.');
          cmd.changes.forEach(function (c) {
            var form = document.forms[c.form];
            var e = form ? inputsOf(form)[c.input] : null;
            if (e) set(e, c.type, c.value);
          });
        } else if (cmd.op === 'probe') {
          var p = at(cmd);
          if (p) reply.input = describe(p);
        } else if (cmd.op === 'drop') {
          var d = at(cmd);
          if (d) { if (cmd.type) d.type = cmd.type; d.setAttribute('value', cmd.value); set(d, null, cmd.value); reply.dropped = true; }
        }
      } catch (err) {
        reply.error = String(err && err.message ? err.message : err);
      }
      bridge.report(JSON.stringify(reply));
    });
    bridge.report(JSON.stringify({ ready: true }));
  });
})();
)JS";

// Tells the dialog about main-frame navigations and refused windows through two callbacks, either
// of which may be empty.
class TWebFormPage : public QWebEnginePage {
public:
    TWebFormPage(QWebEngineProfile* profile, QObject* parent, std::function<void(const QUrl&)> navigating,
                 std::function<void()> refused)
        : QWebEnginePage(profile, parent), FNavigating(std::move(navigating)), FRefused(std::move(refused))
    {
    }

protected:
    // New windows are refused.
    QWebEnginePage* createWindow(WebWindowType) override
    {
        if (FRefused)
            FRefused();
        // With nullptr the engine opens nothing, and the current page stays where it is.
        return nullptr;
    }
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        // Frames inside the page navigate too; only the main frame's address is reported. The
        // decision to accept stays with the base class.
        if (isMainFrame && FNavigating)
            FNavigating(url);
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

private:
    std::function<void(const QUrl&)> FNavigating;
    std::function<void()> FRefused;
};
} // namespace

// The rows of the list: one per field of the dialog's copy.
class TWebFormRowModel : public QAbstractTableModel {
public:
    explicit TWebFormRowModel(QObject* parent) : QAbstractTableModel(parent) {}
    // Not owned. It has to be set before Reload, and its field at position i belongs to Rows[i].
    TInfo2Item* Item = nullptr;
    // A snapshot: after the item's fields have changed, Reload has to run before the list shows
    // it.
    std::vector<TWebFormRow> Rows;

    void Reload()
    {
        // The reset also clears the view's selection, which is why RefreshList remembers the
        // selected row and sets it again.
        beginResetModel();
        Rows = Item ? WebFormRows(*Item) : std::vector<TWebFormRow>();
        endResetModel();
    }
    // A tree view asks for children under each row too; 0 for a valid parent keeps the list flat.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(Rows.size()); }
    int columnCount(const QModelIndex&) const override { return 3; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // All captions are one text with a line for each column, so section 1 takes the second
        // line. A missing line gives an empty caption.
        return LangText("TfrmEditWebFormData", "lvForm.Columns").split(u'\n').value(section);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(Rows.size()))
            return {};
        const TWebFormRow& row = Rows[index.row()];
        if (role == Qt::DisplayRole) {
            switch (index.column()) {
            case 0: return row.Caption();
            case 1: return row.InputId;
            // The type is not kept in the row but read from the item's field at the same position,
            // so rows and fields must keep the same order and count.
            default: return TdmStorage::FieldTypeToStr(Item->Fields()[index.row()]->Type_());
            }
        }
        if (role == Qt::DecorationRole && index.column() == 0)
            return CatalogueIcon(TIconSet::Main, TdmStorage::FieldKindToImageIndex(row.Kind));
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return QAbstractTableModel::flags(index) | Qt::ItemIsDragEnabled;
    }
    QStringList mimeTypes() const override { return {kRowMime}; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        // A selected row arrives as one index for each of its columns, all with the same row
        // number, so the first one is enough. The caller takes over the returned object.
        if (indexes.isEmpty())
            return nullptr;
        auto* data = new QMimeData;
        data->setData(kRowMime, QByteArray::number(indexes.first().row()));
        return data;
    }
    // With copy as the only action, the view does not try to remove the dragged row after the
    // drop.
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
};

// ---------------------------------------------------------------------------------------------

void TWebFormBridge::Send(QJsonObject command, TReply reply)
{
    // The handler is stored before the command goes out, so a reply finds it however early it
    // comes. Before the page's script has reported ready, commands wait in FQueued: a read and a
    // write sent then keep their numbers and go out in that order.
    const int id = FNextId++;
    command.insert(QStringLiteral("id"), id);
    FPending[id] = std::move(reply);
    if (FReady)
        emit this->command(QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));
    else
        FQueued.push_back(command);
}

// Called when a load starts and when the dialog goes. Handlers still waiting are dropped without
// being called, so no caller may count on getting a reply. FNextId goes on counting, so a late
// reply from the old page cannot match a command sent to the new one.
void TWebFormBridge::Reset()
{
    FReady = false;
    FPending.clear();
    FQueued.clear();
}

void TWebFormBridge::report(const QString& json)
{
    const QJsonObject reply = QJsonDocument::fromJson(json.toUtf8()).object();
    // The script sends this message once its channel is connected; only from then on does anyone
    // listen to the command signal.
    if (reply.value(QStringLiteral("ready")).toBool()) {
        FReady = true;
        std::vector<QJsonObject> queued;
        // The queue is emptied before the commands go out. As FReady is already set, anything sent
        // meanwhile goes straight to the page and does not touch the list being walked.
        queued.swap(FQueued);
        for (const QJsonObject& command : queued)
            emit this->command(QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));
        emit pageReady();
        return;
    }
    const auto it = FPending.find(reply.value(QStringLiteral("id")).toInt());
    // A reply to a command from before the last Reset has no handler any more and is ignored.
    if (it == FPending.end())
        return;
    // The handler is moved out and its entry removed before the call, because it may call Send
    // itself, as the fill does from its read reply, and so change FPending.
    TReply handler = std::move(it->second);
    FPending.erase(it);
    if (handler)
        handler(reply);
}

// ---------------------------------------------------------------------------------------------

TfrmEditWebFormData::TfrmEditWebFormData(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmEditWebFormData"));
    setProperty("HelpKeyword", QStringLiteral("upd-webform"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // 96 dots per inch count as scale 1. At 144 the scale is 1.5 and the minimum size 1200 by 900.
    const double scale = logicalDpiX() / 96.0;
    setMinimumSize(int(800 * scale), int(600 * scale));
    // Three quarters of the free screen area each way: 1920 by 1040 gives 1440 by 780. The minimum
    // size set above still holds on a small screen.
    if (QScreen* s = screen())
        resize(s->availableGeometry().size() * 3 / 4);

    auto* root = new QVBoxLayout(this);
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto action = [this](const char* name, int image) {
        auto* a = Named(new QAction(CatalogueIcon(TIconSet::Main, image), QString(), this), name);
        return a;
    };
    acLoginPage = action("acLoginPage", 38);
    acBack = action("acBack", 91);
    acBack->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    acForward = action("acForward", 92);
    acForward->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
    acStop = action("acStop", 20);
    acFillReal = action("acFillReal", 62);
    acEditField = action("acEditField", 7);
    acUpdate = action("acUpdate", 41);
    acNavigate = action("acNavigate", 38);
    acCopyName = action("acCopyName", 21);
    acCopyValue = action("acCopyValue", 21);
    // acNavigate is left out because it has its own button beside the address; the two copy
    // actions are in the list's context menu.
    for (QAction* a : {acLoginPage, acBack, acForward, acStop, acFillReal, acEditField, acUpdate})
        ToolBar1->addAction(a);
    root->addWidget(ToolBar1);
    // The address band.
    auto* address = new QHBoxLayout;
    auto* lblAddress = new QLabel(this);
    lblAddress->setObjectName(QStringLiteral("lblAddress"));
    address->addWidget(lblAddress);
    edtURL = new QLineEdit(this);
    edtURL->setObjectName(QStringLiteral("edtURL"));
    address->addWidget(edtURL, 1);
    auto* navigate = new QToolButton(this);
    navigate->setDefaultAction(acNavigate);
    navigate->setToolButtonStyle(Qt::ToolButtonIconOnly);
    address->addWidget(navigate);
    root->addLayout(address);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    root->addWidget(Label2);

    auto* splitter = new QSplitter(this);
    FProfile = new QWebEngineProfile(this); // no storage name: off the record
    WebBrowser1 = new QWebEngineView(splitter);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    // The first callback writes to Label1, which is created further down, so nothing may be loaded
    // before the constructor has got that far.
    auto* page = new TWebFormPage(
        FProfile, WebBrowser1, [this](const QUrl& url) { Label1->setText(url.toString()); },
        [this] { emit NewWindowRefused(); });
    WebBrowser1->setPage(page);
    FBridge = new TWebFormBridge(this);
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("flBridge"), FBridge);
    // The channel's transport exists only in the script world named here, so the script below has
    // to be given the same world.
    page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    channelScript.open(QIODevice::ReadOnly);
    QWebEngineScript script;
    script.setName(QStringLiteral("flWebForm"));
    // The channel library comes first in the same source, because the page script uses its
    // QWebChannel class as soon as it runs.
    script.setSourceCode(QString::fromUtf8(channelScript.readAll()) + QString::fromUtf8(kPageScript));
    // At this point the document has been parsed, so its forms can be read, though images and the
    // like may still be loading.
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    // Only the top document gets the script: one ready message comes for each page, and forms
    // inside frames are neither read nor filled.
    script.setRunsOnSubFrames(false);
    page->scripts().insert(script);

    lvForm = new QTreeView(splitter);
    lvForm->setObjectName(QStringLiteral("lvForm"));
    lvForm->setRootIsDecorated(false);
    lvForm->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvForm->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvForm->setDragEnabled(true);
    lvForm->setDragDropMode(QAbstractItemView::DragOnly);
    lvForm->setContextMenuPolicy(Qt::ActionsContextMenu);
    lvForm->addAction(acCopyName);
    lvForm->addAction(acCopyValue);
    FModel = new TWebFormRowModel(this);
    // This gives the list its selection model, so the connection to selectionChanged further down
    // has to come after it.
    lvForm->setModel(FModel);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setCollapsible(0, false);
    // width() is already that of the resize above; the page gets three quarters, matching the
    // stretch factors.
    splitter->setSizes({width() * 3 / 4, width() / 4});
    root->addWidget(splitter, 1);

    auto* bottom = new QHBoxLayout;
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setMinimumWidth(100);
    // With the Ignored policy a long address is cut off at the label's edge and does not force the
    // dialog wider.
    Label1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    btnOK = new QPushButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    bottom->addWidget(Label1, 1);
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    root->addLayout(bottom);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // A single shot one second after the last start. Each address change starts it anew, so a run
    // of quick changes ends in one fill.
    Timer1->setInterval(1000);
    Timer1->setSingleShot(true);

    FTempItem = std::make_unique<TInfo2Item>(nullptr);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(acLoginPage, &QAction::triggered, this, &TfrmEditWebFormData::acLoginPageExecute);
    connect(acBack, &QAction::triggered, WebBrowser1, &QWebEngineView::back);
    connect(acForward, &QAction::triggered, WebBrowser1, &QWebEngineView::forward);
    connect(acStop, &QAction::triggered, WebBrowser1, &QWebEngineView::stop);
    connect(acNavigate, &QAction::triggered, this, &TfrmEditWebFormData::acNavigateExecute);
    connect(edtURL, &QLineEdit::returnPressed, this, &TfrmEditWebFormData::acNavigateExecute);
    // A fill asked for by the user may show messages and may ask about another site; the automatic
    // ones stay silent.
    connect(acFillReal, &QAction::triggered, this, [this] { FillWebForm(false); });
    connect(acUpdate, &QAction::triggered, this, &TfrmEditWebFormData::UpdateWebForm);
    connect(acEditField, &QAction::triggered, this, &TfrmEditWebFormData::acEditFieldExecute);
    connect(acCopyName, &QAction::triggered, this, &TfrmEditWebFormData::acCopyNameExecute);
    connect(acCopyValue, &QAction::triggered, this, &TfrmEditWebFormData::acCopyValueExecute);
    connect(lvForm, &QTreeView::doubleClicked, this, &TfrmEditWebFormData::acEditFieldExecute);
    connect(Timer1, &QTimer::timeout, this, [this] { FillWebForm(true); });
    connect(page, &QWebEnginePage::loadStarted, this, [this] {
        // The script of the old page is going away, so its open commands are dropped and new ones
        // wait for the next ready message.
        FBridge->Reset();
        acStop->setEnabled(true);
    });
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        edtURL->setText(url.toString());
        // Some pages change their address by script without a new load; the timer brings a fill
        // for those too.
        Timer1->start();
    });
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool) {
        acStop->setEnabled(false);
        Label1->setText(WebBrowser1->url().toString());
        // The fill is tried whatever the result of the load. If the script has not reported yet,
        // the read waits in the bridge's queue.
        FillWebForm(true);
    });
    connect(page, &QWebEnginePage::linkHovered, this, [this](const QString& url) {
        // The signal comes with an empty address when the pointer leaves a link; the last text
        // then stays.
        if (!url.isEmpty())
            Label1->setText(url);
    });
    // The page's own actions follow its history, so the toolbar's copies take their state from
    // them. Both begin disabled below.
    connect(page->action(QWebEnginePage::Back), &QAction::changed, this,
            [this, page] { acBack->setEnabled(page->action(QWebEnginePage::Back)->isEnabled()); });
    connect(page->action(QWebEnginePage::Forward), &QAction::changed, this,
            [this, page] { acForward->setEnabled(page->action(QWebEnginePage::Forward)->isEnabled()); });
    connect(lvForm->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const bool selected = SelectedRow() >= 0;
        for (QAction* a : {acCopyName, acCopyValue, acEditField})
            a->setEnabled(selected);
    });
    for (QAction* a : {acBack, acForward, acStop, acCopyName, acCopyValue, acEditField})
        a->setEnabled(false);
    edtURL->installEventFilter(this);
    // The engine may add the widget that shows the page later, so the view is watched for new
    // children, while those already there are taken on now.
    WebBrowser1->installEventFilter(this);
    for (QObject* child : WebBrowser1->children())
        WatchDrops(child);
    siLang.OnChangeLanguage = [this] { UpdateTexts(); };
    siLang.Attach(this);
    UpdateTexts();
}

void TfrmEditWebFormData::UpdateTexts()
{
    // The page title becomes part of the caption once a fill has stored it in FWndTitle.
    setWindowTitle(FPageFilled ? siLang.Tx(QStringLiteral("txtWindowTitle")) + FWndTitle
                               : siLang.Tx(QStringLiteral("txtTitle")));
    // The captions are looked up on demand, so after a change of language the view has to be told
    // to fetch columns 0 to 2 again.
    emit FModel->headerDataChanged(Qt::Horizontal, 0, FModel->columnCount(QModelIndex()) - 1);
}

TfrmEditWebFormData::~TfrmEditWebFormData()
{
    // Handlers guard themselves with a QPointer, but that is still set while this destructor runs.
    // Stopping the timer and dropping the handlers keeps them from reaching a dialog half taken
    // down.
    Timer1->stop();
    FBridge->Reset();
    // The page goes before its profile.
    delete WebBrowser1->page();
}

// Drag events go to the widget under the pointer, which is a child of the view and not the view
// itself. Children that are no widgets are passed over.
void TfrmEditWebFormData::WatchDrops(QObject* child)
{
    if (auto* widget = qobject_cast<QWidget*>(child)) {
        widget->setAcceptDrops(true);
        widget->installEventFilter(this);
    }
}

bool TfrmEditWebFormData::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtURL && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // While the address has the focus, Enter navigates instead of saving.
        btnOK->setDefault(event->type() == QEvent::FocusOut);
        btnOK->setAutoDefault(event->type() == QEvent::FocusOut);
    } else if (watched == WebBrowser1 && event->type() == QEvent::ChildAdded) {
        WatchDrops(static_cast<QChildEvent*>(event)->child());
    } else if (watched != edtURL && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
        // The enter and move events both derive from QDropEvent, so one cast serves for the two.
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData()->hasFormat(kRowMime)) {
            drag->acceptProposedAction();
            // Returning true keeps the drag from the engine, which would offer it to the page.
            // Drags of any other format go on to the page as usual.
            return true;
        }
    } else if (watched != edtURL && event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->mimeData()->hasFormat(kRowMime)) {
            drop->acceptProposedAction();
            auto* widget = static_cast<QWidget*>(watched);
            // The position is relative to the child widget that got the drop; DropRowAt expects it
            // relative to the view.
            DropRowAt(drop->mimeData()->data(kRowMime).toInt(),
                      widget->mapTo(WebBrowser1, drop->position().toPoint()));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmEditWebFormData::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once, but only the first time loads the login page. It is
    // not done in the constructor because the entry is not known there.
    if (FShown)
        return;
    FShown = true;
    Label1->setText(siLang.Tx(QStringLiteral("txtPleaseWait")));
    acLoginPageExecute();
}

// The item is not owned and must outlive the dialog. From here on the list, the field editor and
// the fills work on FTempItem, so cancelling leaves the entry as it was.
void TfrmEditWebFormData::LoadEntry(TInfo2Item* item)
{
    FInfoItem = item;
    LoadWebFormItem(*item, *FTempItem);
    FModel->Item = FTempItem.get();
    RefreshList();
}

void TfrmEditWebFormData::SaveEntry()
{
    SaveWebFormItem(*FTempItem, *FInfoItem, FWndTitle, FPageFilled);
}

void TfrmEditWebFormData::RefreshList()
{
    // The row number has to be read before Reload clears the selection. It is set again only if it
    // still exists: with row 2 selected and two rows left, nothing is selected.
    const int selected = SelectedRow();
    FModel->Reload();
    if (selected >= 0 && selected < FModel->rowCount({}))
        lvForm->setCurrentIndex(FModel->index(selected, 0));
}

// The result is -1 when nothing is selected, and callers test for it before using it as an index.
int TfrmEditWebFormData::SelectedRow() const
{
    const QModelIndexList rows = lvForm->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TfrmEditWebFormData::Navigate(const QString& url)
{
    Label1->setText(url);
    // fromUserInput completes what a user types: an address without a scheme gets one.
    WebBrowser1->setUrl(QUrl::fromUserInput(url));
}

void TfrmEditWebFormData::acLoginPageExecute()
{
    // Without LoadEntry there is no entry and so no address to open.
    if (FInfoItem)
        Navigate(FInfoItem->GetURL());
}

void TfrmEditWebFormData::acNavigateExecute()
{
    if (!edtURL->text().trimmed().isEmpty())
        Navigate(edtURL->text().trimmed());
}

// The callbacks run later, when the page's script answers, and neither runs if Reset comes first.
// The second one may be empty; the first must be set.
void TfrmEditWebFormData::ReadPage(std::function<void(const TWebDocument&)> then,
                                   std::function<void(const QString&)> failed)
{
    FBridge->Send(QJsonObject{{QStringLiteral("op"), QStringLiteral("read")}},
                  [then = std::move(then), failed = std::move(failed)](const QJsonObject& reply) {
                      if (reply.contains(QStringLiteral("error"))) {
                          if (failed)
                              failed(reply.value(QStringLiteral("error")).toString());
                          return;
                      }
                      then(WebDocumentFromJson(reply.value(QStringLiteral("document")).toObject()));
                  });
}

// Works in two round trips. The first reads the page, and its reply checks the address, fills the
// model and updates the rows; the second writes the changed inputs back. FillFinished tells the
// outcome, unless a new load drops the handlers in between.
void TfrmEditWebFormData::FillWebForm(bool automatic)
{
    // The replies come through the event loop, when the dialog may already be gone; the pointer is
    // then null and the handler returns at once.
    QPointer<TfrmEditWebFormData> self(this);
    auto failed = [self, automatic](const QString& message) {
        if (!self)
            return;
        if (!automatic)
            MessageDlg(self, QApplication::applicationDisplayName(), message, TDialogIcon::Warning);
        emit self->FillFinished(false);
    };
    ReadPage([self, automatic, failed](const TWebDocument& read) {
        if (!self)
            return;
        TfrmEditWebFormData& form = *self;
        // The address compared is the one the script reported together with the forms, not the one
        // in the address line, which the user may have edited.
        if (!WebFormURLMatches(*form.FInfoItem, read.URL)) {
            // Automatic fills stay on the entry's own site; elsewhere the user decides.
            if (automatic ||
                MessageDlg(&form, QApplication::applicationDisplayName(),
                           form.siLang.Tx(QStringLiteral("txtOtherSite"))
                               .arg(read.URL),
                           TDialogIcon::Question, tcbYes | tcbNo) != mrYes) {
                emit form.FillFinished(false);
                return;
            }
        }
        // The model that was read is constant; the fill needs one of its own in which to mark the
        // changed inputs.
        TWebDocument document = read;
        // The title and the flag belong together: SaveEntry passes both on, and UpdateTexts uses
        // them for the caption.
        form.FWndTitle = document.Title;
        form.FPageFilled = true;
        form.UpdateTexts();
        // Rows are made afresh from the copy, so values changed in the field editor are used. The
        // fill may link rows to inputs, and storing them back keeps those names for the list and
        // for SaveEntry.
        std::vector<TWebFormRow> rows = WebFormRows(*form.FTempItem);
        ::FillWebForm(document, rows, form.FInfoItem->Template());
        StoreWebFormRows(rows, *form.FTempItem);
        form.RefreshList();
        QJsonObject command = WebDocumentChangesToJson(document);
        command.insert(QStringLiteral("op"), QStringLiteral("write"));
        // The script compares this address with its own before writing. If the user has moved on
        // while the question was open, it reports an error and writes nothing.
        command.insert(QStringLiteral("url"), document.URL);
        form.FBridge->Send(command, [self, failed](const QJsonObject& reply) {
            if (!self)
                return;
            if (reply.contains(QStringLiteral("error")))
                return failed(reply.value(QStringLiteral("error")).toString());
            emit self->FillFinished(true);
        });
    }, failed);
}

// The reverse of a fill: nothing is written to the page, and the input names learned go into the
// dialog's copy. The whole list is reloaded, so the indexes of the changed rows are not needed.
void TfrmEditWebFormData::UpdateWebForm()
{
    QPointer<TfrmEditWebFormData> self(this);
    ReadPage([self](const TWebDocument& document) {
        if (!self)
            return;
        std::vector<TWebFormRow> rows = WebFormRows(*self->FTempItem);
        ::UpdateWebForm(document, rows);
        StoreWebFormRows(rows, *self->FTempItem);
        self->RefreshList();
        emit self->UpdateFinished();
    });
}

// Works in two steps: probe asks which input lies at the point, DropRowOnInput decides on its new
// value and type, and drop writes them. The row number comes from drag data, so it is checked
// first.
void TfrmEditWebFormData::DropRowAt(int row, const QPoint& at)
{
    if (row < 0 || row >= int(FModel->Rows.size()))
        return;
    // Taken by value, because a fill may reload the model's rows before the reply comes.
    const TWebFormRow dropped = FModel->Rows[row];
    // The script looks up elements in page units, which zooming makes larger on the screen. At
    // zoom 1.5 a drop at 300, 150 becomes 200, 100.
    const double zoom = WebBrowser1->page()->zoomFactor();
    const int x = int(at.x() / zoom), y = int(at.y() / zoom);
    QPointer<TfrmEditWebFormData> self(this);
    FBridge->Send(QJsonObject{{QStringLiteral("op"), QStringLiteral("probe")}, {QStringLiteral("x"), x},
                              {QStringLiteral("y"), y}},
                  [self, dropped, x, y](const QJsonObject& reply) {
                      if (!self)
                          return;
                      // The script leaves this out when the element at the point is no input, so
                      // there is nothing to drop on.
                      if (!reply.contains(QStringLiteral("input")))
                          return void(emit self->DropFinished(false));
                      const QJsonObject found = reply.value(QStringLiteral("input")).toObject();
                      TWebInput input{found.value(QStringLiteral("name")).toString(),
                                      found.value(QStringLiteral("type")).toString(),
                                      found.value(QStringLiteral("value")).toString()};
                      DropRowOnInput(input, dropped);
                      // The element is looked up again by its point, as no reference to it can
                      // travel in JSON.
                      QJsonObject command{{QStringLiteral("op"), QStringLiteral("drop")},
                                          {QStringLiteral("x"), x},
                                          {QStringLiteral("y"), y},
                                          {QStringLiteral("value"), input.Value}};
                      // Without a type in the command the script leaves the input's type alone.
                      if (input.TypeChanged)
                          command.insert(QStringLiteral("type"), input.Type);
                      self->FBridge->Send(command, [self](const QJsonObject& done) {
                          // The script sets this only if it found an input at the point again; a
                          // missing value counts as false.
                          if (self)
                              emit self->DropFinished(done.value(QStringLiteral("dropped")).toBool());
                      });
                  });
}

void TfrmEditWebFormData::acEditFieldExecute()
{
    const int row = SelectedRow();
    // The row number serves as the field's index, as the list has one row for each field of the
    // copy.
    if (row < 0 || row >= FTempItem->Fields().Count())
        return;
    // The editor changes the copy's field directly, so the list has to be rebuilt to show it.
    if (ExecuteCustomFieldEditor(FTempItem->Fields()[row]))
        RefreshList();
    lvForm->setFocus();
}

void TfrmEditWebFormData::acCopyNameExecute()
{
    const int row = SelectedRow();
    // Copies the placeholder, such as "<USER>", which can be typed into a page for UpdateWebForm
    // to recognise.
    if (row >= 0)
        CopyFieldToClipboardCallout(this, nullptr, 0, FModel->Rows[row].Caption());
}

void TfrmEditWebFormData::acCopyValueExecute()
{
    const int row = SelectedRow();
    if (row >= 0)
        CopyFieldToClipboardCallout(this, nullptr, 0, FModel->Rows[row].Value);
}

// Returns true only when the dialog was accepted and the entry written. A missing entry or a
// cancelled dialog gives false, and an engine that refuses to run throws before any dialog is
// made.
bool EditWebFormData(TInfo2Item* AItem)
{
    if (!AItem)
        return false;
    // An engine that cannot sandbox its pages would end the program as the editor starts it.
    if (const QString why = fl::WebEngineRefusal(); !why.isEmpty())
        throw Exception(why);
    TModalDialogGuard modal;
    TfrmEditWebFormData form(nullptr);
    form.LoadEntry(AItem);
    CenterOnMainForm(&form);
    // The zero timer fires once exec runs its event loop, so the hook sees a dialog already on
    // show. With the form as its context, the call is dropped if the form goes first.
    if (GShownHook)
        QTimer::singleShot(0, &form, [&form] { GShownHook(form); });
    if (form.exec() != QDialog::Accepted)
        return false;
    form.SaveEntry();
    return true;
}

void RegisterWebFormEditor()
{
    SetWebFormEditor(&EditWebFormData);
}

// Passing an empty function removes the hook.
void SetWebFormShownHook(std::function<void(TfrmEditWebFormData&)> hook)
{
    GShownHook = std::move(hook);
}
