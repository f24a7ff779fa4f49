// The web-form data editor in a real web engine: a login page on a loopback server is filled,
// learned and saved; a redirect to another host is not filled; quotes and "</script>" in a value
// arrive unchanged. And the titles of the desktop's windows for the window-title box.
#include "editor/flCustomFieldEdit.h"
#include "editor/flEditorCallouts.h"
#include "editor/webform/flEditWebFormData.h"
#include "model/flInfoItems.h"
#include "services/flTaskDialog.h"
#include "services/flUtilitiesForms.h"
#include "tests/support/LanguageChecks.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <gtest/gtest.h>

// The web engine frees some of its objects through a base of another size and leaves blocks of
// libraries it unloads: in this one program those two checks are off. The web-form functions
// themselves run with every check in the editor suite.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0:detect_leaks=0";
}

namespace {
const QString kHostile = QStringLiteral("a\"b'c</script><script>alert(1)</script>\\u2028&amp;");

// Serves the login page and a redirect to the same page under another host name.
class TLoopbackSite : public QObject {
public:
    TLoopbackSite()
    {
        FServer.listen(QHostAddress::LocalHost);
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = FServer.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    int Port() const { return FServer.serverPort(); }
    QString Url(const QString& host, const QString& path) const
    {
        return QStringLiteral("http://%1:%2%3").arg(host).arg(Port()).arg(path);
    }

private:
    void Answer(QTcpSocket* socket)
    {
        const QByteArray request = socket->readAll();
        const QByteArray path = request.split(' ').value(1);
        QByteArray head = "HTTP/1.1 404 Not Found\r\n", body;
        if (path == "/login") {
            head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n";
            body = "<html><head><title>Sign in</title></head><body>"
                   "<form id=\"search\"><input name=\"q\" type=\"text\"></form>"
                   "<form action=\"/done\" method=\"post\"><input name=\"user\" type=\"text\">"
                   "<input name=\"pass\" type=\"password\"><input name=\"pin\" type=\"text\">"
                   "<input name=\"code\" type=\"number\" style=\"position:absolute;left:300px;top:300px\">"
                   "<input type=\"submit\"></form></body></html>";
        } else if (path == "/redirect") {
            head = "HTTP/1.1 302 Found\r\nLocation: " + Url("localhost", "/login").toUtf8() + "\r\n";
        }
        socket->write(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
                      body);
        socket->disconnectFromHost();
    }
    QTcpServer FServer;
};

// Waits for a signal of the form, at most the given time; false on time-out.
template <class Signal>
bool WaitFor(TfrmEditWebFormData& form, Signal signal, int ms = 30000)
{
    QEventLoop loop;
    bool arrived = false;
    auto c = QObject::connect(&form, signal, &loop, [&] {
        arrived = true;
        loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(c);
    return arrived;
}

// Waits for one fill that changed the page.
bool WaitForFill(TfrmEditWebFormData& form, int ms = 30000)
{
    QEventLoop loop;
    bool filled = false;
    auto c = QObject::connect(&form, &TfrmEditWebFormData::FillFinished, &loop, [&](bool done) {
        if (done) {
            filled = true;
            loop.quit();
        }
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(c);
    return filled;
}

// The page's own view of an input's value (the page's world, as a site would read it).
QString PageValue(TfrmEditWebFormData& form, const QString& name)
{
    QString value = QStringLiteral("<none>");
    QEventLoop loop;
    form.WebBrowser1->page()->runJavaScript(
        QStringLiteral("(function(){var e=document.querySelector('input[name=%1]');return e?e.value:'<none>';})()")
            .arg(name),
        [&](const QVariant& v) {
            value = v.toString();
            loop.quit();
        });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return value;
}

void SetPageValue(TfrmEditWebFormData& form, const QString& name, const QString& value)
{
    QEventLoop loop;
    form.WebBrowser1->page()->runJavaScript(
        QStringLiteral("document.querySelector('input[name=%1]').value='%2';").arg(name, value),
        [&](const QVariant&) { loop.quit(); });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
}

class WebFormDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Root runs of the CI container need the engine's sandbox off; the GPU is not there.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        TTaskDialog::SetPresenter([this](TTaskDialog& d) {
            Messages << d.Text;
            return int(mrNo);
        });
        entry.SetURL(site.Url("127.0.0.1", "/login"));
        entry.SetLogin("alice");
        entry.SetPass(kHostile);
        entry.SetWndTitle("Before");
        TPswField* pin = entry.Fields().Add();
        pin->SetName("PIN");
        pin->SetValue("4711");
    }
    void TearDown() override
    {
        SetWebFormShownHook(nullptr);
        TTaskDialog::SetPresenter(nullptr);
    }
    TLoopbackSite site;
    TInfo2Item entry{nullptr};
    QStringList Messages;
};
} // namespace

TEST_F(WebFormDataTest, LoopbackLoginPageIsFilledLearnedAndSaved)
{
    bool filled = false;
    QString user, pass, query, title, dropped;
    QStringList copied;
    SetCopyFieldToClipboard([&](TInfo2Item* item, int kind, const QString& text) {
        EXPECT_EQ(item, nullptr);
        EXPECT_EQ(kind, 0);
        copied << text;
    });
    bool offTheRecord = false, newWindowRefused = false;
    qsizetype views = 0;
    SetWebFormShownHook([&](TfrmEditWebFormData& form) {
        filled = WaitForFill(form);
        user = PageValue(form, "user");
        pass = PageValue(form, "pass");
        query = PageValue(form, "q");
        title = form.windowTitle();
        // The user types a placeholder into the page and lets the dialog learn it.
        SetPageValue(form, "pin", "<PIN>");
        form.acUpdate->trigger();
        EXPECT_TRUE(WaitFor(form, &TfrmEditWebFormData::UpdateFinished));
        // Dropping the password row on the number input makes it a text input holding "<PASS>".
        form.DropRowAt(1, QPoint(305, 305));
        EXPECT_TRUE(WaitFor(form, &TfrmEditWebFormData::DropFinished));
        dropped = PageValue(form, "code");
        offTheRecord = form.WebBrowser1->page()->profile()->isOffTheRecord();
        // The list's commands on the PIN row: both copies go through the clipboard routine, and
        // a value changed by "Edit field" is saved with the field.
        form.lvForm->setCurrentIndex(form.lvForm->model()->index(2, 0));
        EXPECT_TRUE(form.acEditField->isEnabled());
        form.acCopyName->trigger();
        form.acCopyValue->trigger();
        QTimer::singleShot(0, [] {
            auto* editor = qobject_cast<TfrmEditCustomField*>(QApplication::activeModalWidget());
            if (!editor)
                return;
            editor->edtValue->setText("0815");
            editor->btnOK->click();
        });
        form.acEditField->trigger();
        form.WebBrowser1->page()->runJavaScript("window.open('/login', '_blank');");
        newWindowRefused = WaitFor(form, &TfrmEditWebFormData::NewWindowRefused, 10000);
        views = form.findChildren<QWebEngineView*>().size();
        form.btnOK->click();
    });
    ASSERT_TRUE(EditWebFormData(&entry));
    EXPECT_TRUE(filled);
    EXPECT_EQ(user, "alice");
    EXPECT_EQ(pass, kHostile); // quotes and "</script>" arrive unchanged
    EXPECT_EQ(query, "");      // the search form holds no password input
    EXPECT_EQ(title, "Window title: Sign in");
    EXPECT_EQ(dropped, "<PASS>");
    EXPECT_TRUE(offTheRecord);
    EXPECT_TRUE(newWindowRefused);
    EXPECT_EQ(views, 1);
    EXPECT_EQ(entry.LoginId(), "user");
    EXPECT_EQ(entry.PassId(), "pass");
    EXPECT_EQ(entry.Fields()[0]->InputId(), "pin");
    EXPECT_EQ(entry.WndTitle(), "Sign in");
    EXPECT_EQ(copied, (QStringList{"<PIN>", "4711"}));
    EXPECT_EQ(entry.Fields()[0]->GetValue(), "0815");
    SetCopyFieldToClipboard(nullptr);
    EXPECT_EQ(entry.GetPass(), kHostile);
    EXPECT_TRUE(Messages.isEmpty());
}

TEST_F(WebFormDataTest, RedirectToAnotherHostIsNotFilled)
{
    entry.SetURL(site.Url("127.0.0.1", "/redirect"));
    QString user, pass, address;
    bool anyFill = false;
    SetWebFormShownHook([&](TfrmEditWebFormData& form) {
        QObject::connect(&form, &TfrmEditWebFormData::FillFinished, [&](bool done) { anyFill = anyFill || done; });
        // The load and the timer's second try both pass.
        WaitFor(form, &TfrmEditWebFormData::FillFinished);
        QEventLoop settle;
        QTimer::singleShot(2500, &settle, &QEventLoop::quit);
        settle.exec();
        address = form.WebBrowser1->url().host();
        user = PageValue(form, "user");
        pass = PageValue(form, "pass");
        // A manual fill asks first; "No" leaves the page alone.
        form.acFillReal->trigger();
        WaitFor(form, &TfrmEditWebFormData::FillFinished);
        form.btnOK->click();
    });
    ASSERT_TRUE(EditWebFormData(&entry));
    EXPECT_EQ(address, "localhost");
    EXPECT_FALSE(anyFill);
    EXPECT_EQ(user, "");
    EXPECT_EQ(pass, "");
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].contains("does not belong to the entry's web site"));
    // Nothing filled: the window title and the links stay.
    EXPECT_EQ(entry.WndTitle(), "Before");
    EXPECT_EQ(entry.LoginId(), "");
}

TEST(WindowTitles, VisibleTopLevelWindowsAreListedOnceAndSorted)
{
    QWidget a, b;
    a.setWindowTitle("fl probe window B");
    b.setWindowTitle("fl probe window A");
    a.show();
    b.show();
    QEventLoop wait;
    QTimer::singleShot(500, &wait, &QEventLoop::quit);
    wait.exec();
    QStringList titles;
    GetVisibleWindowTitles(titles);
    const int ia = titles.indexOf("fl probe window A"), ib = titles.indexOf("fl probe window B");
    EXPECT_GE(ia, 0);
    EXPECT_GT(ib, ia);
    QStringList sorted = titles;
    sorted.sort();
    EXPECT_EQ(titles, sorted);
    EXPECT_EQ(titles.removeDuplicates(), 0);
}

TEST(WebFormDataLanguage, TheFormReadsInEveryLanguageAndFollowsAChange)
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    for (int language : fl::test::kBuiltinLanguages) {
        fl::test::TLanguageScope scope(language);
        TfrmEditWebFormData form;
        EXPECT_TRUE(fl::test::AcceleratorClashes(&form).isEmpty()) << language;
        if (language == langGerman) {
            EXPECT_EQ(form.windowTitle(), QStringLiteral("Webformulardaten bearbeiten"));
            EXPECT_EQ(form.btnOK->text(), QStringLiteral("Speichern"));
            EXPECT_EQ(form.lvForm->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Feld"));
        }
    }
    TfrmEditWebFormData form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Edit Web Form Data"));
    {
        fl::test::TLanguageScope scope(langDutch);
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Webformuliergegevens bewerken"));
        EXPECT_EQ(form.btnCancel->text(), QStringLiteral("Annuleren"));
    }
    EXPECT_EQ(form.btnCancel->text(), QStringLiteral("Cancel"));
}
