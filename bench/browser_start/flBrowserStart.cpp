// The client's start as far as its first browser page, for browser_bench's fresh-process figure:
// a program that links what the client links and starts as its main does (the parts registered,
// the web engine loaded on first use through the web module), opens the browser on the address
// given, and writes "shown" once the page of the window's tab has loaded. A data folder given
// after the address stands for the user's (the browser's profile kept there from earlier runs);
// without one every run is the first.
#include "apps/client/flClientParts.h"
#include "bench/BenchGuiApp.h"
#include "shell/flBrowserSeams.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

// The page of the active tab, found by name: this program does not link the engine, the module
// does.
QObject* ActivePage()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() != QLatin1String("frmBrowser")) continue;
        auto* tabs = w->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
        QWidget* sheet = tabs ? tabs->currentWidget() : nullptr;
        QObject* view = sheet ? sheet->findChild<QObject*>(QStringLiteral("Browser")) : nullptr;
        if (!view) return nullptr;
        for (QObject* child : view->children())
            if (child->inherits("QWebEnginePage")) return child;
    }
    return nullptr;
}

// Told by the page when a load ends.
class TLoadWatch : public QObject {
    Q_OBJECT
public:
    bool Succeeded = false;
    bool Ended = false;
public Q_SLOTS:
    void LoadFinished(bool ok)
    {
        Ended = true;
        Succeeded = ok;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fputs("usage: browser_start <address> [<data folder>]\n", stderr);
        return 2;
    }
    // As the client's main: the engine, loaded later, shares the application's contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RegisterClientParts();
    int code = 1;
    {
        TBenchGuiApp app(argc, argv);
        if (argc == 3) SetDataFolder(QString::fromLocal8Bit(argv[2]));
        const QUrl url(QString::fromLocal8Bit(argv[1]));
        // The stand-in loads the module, which opens the window and starts the page.
        if (OpenBrowserUri(url.toString())) {
            QObject* page = ActivePage();
            TLoadWatch watch;
            if (page && QObject::connect(page, SIGNAL(loadFinished(bool)), &watch, SLOT(LoadFinished(bool)))) {
                QElapsedTimer t;
                t.start();
                // The first load that ends on the address (the page's own redirects excepted).
                while (t.elapsed() < 60000) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                    if (watch.Ended && page->property("url").toUrl() == url) break;
                    watch.Ended = false;
                }
                if (watch.Ended && watch.Succeeded) {
                    std::fputs("shown\n", stdout);
                    std::fflush(stdout);
                    code = 0;
                }
            }
        }
        CloseBrowserWindow();
    }
    ResetClientParts();
    return code;
}

#include "flBrowserStart.moc"
