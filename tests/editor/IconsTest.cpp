// Web site icons through the icon cache, and the icon picker over a database's custom icons.
#include "EditorTestEnv.h"
#include "tests/fakes/FakeHttpServer.h"
#include "tests/support/FileBytes.h"

#include "editor/flImagesEditor.h"
#include "editor/flNewModPasswordFiles.h"
#include "services/flOptions.h"
#include "services/flUtilitiesClipboard.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

namespace {

// Encodes a solid square as PNG in memory. The format is passed by name because a QBuffer has no
// file suffix from which QImage::save could infer one.
QByteArray Png(QColor colour, int side = 16)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    return buf.data();
}

// Gives each test a local HTTP server in place of the favicon service. The reply is built from
// favicon and status at the moment a request arrives, so a test can change either between two
// calls, as the 404 case does.
class IconsTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // BaseUrl is read only after a successful start. A failed assertion here leaves SetUp and
        // keeps the test body from running.
        ASSERT_TRUE(server.Start());
        SetFaviconServiceURL(server.BaseUrl());
        SetEditorFileHooks(hooks);
    }
    void TearDown() override
    {
        SetFaviconServiceURL(DefaultFaviconServiceURL);
        // The observer and hooks that tests install capture locals of the test body by reference,
        // and those locals are gone by now. Unsetting them here keeps later code from calling into
        // them.
        SetIconChangeObserver(nullptr);
        SetIconPickerHooks({});
        SetEditorFileHooks({});
        EditorTest::TearDown();
    }
    TInfo2Item* Entry(const QString& url)
    {
        TInfo2Item* e = db->Passwords().AddEntry(icPassword);
        e->SetURL(url);
        return e;
    }
    // Runs the picker; the script drives the shown dialog and closes it.
    bool Picker(std::function<void(TfrmImageLstEditor&)> script, int& index, bool& custom, QString& name,
                bool& rebuild)
    {
        // The zero timer is queued before the blocking call below and fires once the dialog's
        // event loop runs. Capturing script by reference works because ExecuteIconPicker is still
        // on the stack at that moment.
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* form = qobject_cast<TfrmImageLstEditor*>(w); form && form->isVisible()) {
                    script(*form);
                    // An ASSERT inside a script returns from the script alone, possibly before it
                    // has closed the dialog. Rejecting here ends the modal loop, so the test fails
                    // instead of hanging.
                    if (form->isVisible())
                        form->reject();
                }
        });
        return ExecuteIconPicker(&view, index, custom, name, rebuild, false);
    }

    // favicon and status are declared before server because its handler reads them through this:
    // members are built in order and destroyed in reverse, so both outlive the server.
    QByteArray favicon = Png(Qt::red);
    int status = 200;
    fltest::FakeHttpServer server{[this](const fltest::FakeHttpRequest&) {
        fltest::FakeHttpReply reply;
        reply.Status = status;
        reply.Body = status == 200 ? favicon : QByteArray();
        return reply;
    }};
    TEditorFileHooks hooks;
};

} // namespace

// Both hosts reduce to example.com. The first call downloads the picture, caches it and adds one
// icon to the database; the second finds the fresh cache file and returns the same index.
TEST_F(IconsTest, OneCacheFileAndIconPerBaseDomainFetchedOncePerDay)
{
    TInfo2Item* a = Entry("https://www.example.com/login");
    TInfo2Item* b = Entry("http://mail.example.com/");
    const int ia = AssignWebsiteIcon(&view, a);
    const int ib = AssignWebsiteIcon(&view, b);
    ASSERT_GE(ia, 0);
    EXPECT_EQ(ia, ib);
    EXPECT_EQ(db->IconItems().Count(), 1);
    EXPECT_EQ(db->IconItems().Items(ia)->Name, "example.com");
    // AssignWebsiteIcon writes the icon into the entry itself, not just into the database's list,
    // so the two entries must carry the same index and name.
    for (TInfo2Item* e : {a, b}) {
        EXPECT_TRUE(e->ImageCustom());
        EXPECT_EQ(e->ImageIndex(), ia);
        EXPECT_EQ(e->ImageName(), "example.com");
    }
    QStringList cached = QDir(IconCacheFolder()).entryList(QDir::Files);
    // The cache file ends in .ico although the server sent PNG bytes; the name says nothing about
    // the format inside.
    EXPECT_EQ(cached, QStringList{"example.com.ico"});
    // The second entry came within the day: only the first one asked the service.
    EXPECT_EQ(server.Requests.size(), 1);

    // A day later the file is fetched again, once.
    const QString cache = IconCacheFolder() + "example.com.ico";
    QFile f(cache);
    // setFileTime needs an open file. ReadWrite keeps the cached bytes, where WriteOnly alone
    // would truncate them.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // 25 hours are 90,000 seconds, just past the 86,400 of a day, so the file counts as out of
    // date.
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-25 * 3600), QFileDevice::FileModificationTime));
    f.close();
    // The new download reuses the icon of that name, hence the unchanged index. It also renews the
    // cache file, so the call for b asks nobody and the total rises from 1 to 2 only.
    EXPECT_EQ(AssignWebsiteIcon(&view, a), ia);
    EXPECT_EQ(AssignWebsiteIcon(&view, b), ia);
    EXPECT_EQ(server.Requests.size(), 2);
}

TEST_F(IconsTest, AddressesThatGetNoIcon)
{
    const char* urls[] = {"HTTPS://www.example.org/", "ftp://example.org/", "  ", "example.org", "Www.example.org"};
    for (const char* url : urls) {
        SCOPED_TRACE(url);
        EXPECT_EQ(AssignWebsiteIcon(&view, Entry(QString::fromLatin1(url))), -1);
    }
    EXPECT_TRUE(server.Requests.isEmpty());
    // The address itself is of the accepted form, so the -1 comes from the null view. The count of
    // one request further down shows that this call sent none either.
    EXPECT_EQ(AssignWebsiteIcon(nullptr, Entry("https://example.org")), -1);

    // A failed download gives -1 and is not tried again that day.
    status = 404;
    TInfo2Item* e = Entry("https://broken.example.net/");
    EXPECT_EQ(AssignWebsiteIcon(&view, e), -1);
    EXPECT_EQ(AssignWebsiteIcon(&view, e), -1);
    EXPECT_EQ(server.Requests.size(), 1);
    // A failed download leaves both the entry and the database's icon list as they were.
    EXPECT_FALSE(e->ImageCustom());
    EXPECT_EQ(db->IconItems().Count(), 0);
}

// AssignWebsiteIcon may be called from a worker thread, but the change to the icons has to happen
// on the GUI thread. The observer notes the thread it is called on to prove it.
TEST_F(IconsTest, AWorkerThreadOnlyDownloads)
{
    QList<QThread*> changedOn;
    SetIconChangeObserver([&] { changedOn << QThread::currentThread(); });
    TInfo2Item* e = Entry("https://www.example.com/");
    // -2 is neither an index nor the -1 of a failure, so a call that did not run would show up.
    int result = -2;
    QThread* worker = QThread::create([&] { result = AssignWebsiteIcon(&view, e); });
    worker->start();
    // The GUI thread keeps its events going, as the dialogs that start such threads do.
    while (!worker->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Joins the thread before it is deleted, as destroying a running QThread is fatal. result is
    // also read only after this point.
    worker->wait();
    delete worker;
    EXPECT_EQ(result, 0);
    // Comparing the whole list checks two things: there was exactly one change notice, and it came
    // on the GUI thread.
    EXPECT_EQ(changedOn, QList<QThread*>{QThread::currentThread()});
    EXPECT_EQ(e->ImageName(), "example.com");
}

// On a local database the picker's changes reach the icon collection only with OK. Deleting hides
// an icon instead of removing it, so an index stored elsewhere keeps its meaning: with position 1
// deleted, 2 is still icon3.
TEST_F(IconsTest, PickerDeleteKeepsPositionsAndCancelKeepsIcons)
{
    AddCustomIcons(3);
    int index = 1;
    bool custom = true, rebuild = true;
    QString name;
    // Delete the second: positions of the others stay, it stays hidden in the collection.
    Answer = mrYes;
    ASSERT_TRUE(Picker(
        [](TfrmImageLstEditor& f) {
            // The dialog opens on the tab and the icon given by the values passed in, here custom
            // and index 1.
            EXPECT_EQ(f.PageControl->currentWidget(), f.tsCustom);
            EXPECT_EQ(f.SelectedCustomIndex(), 1);
            f.btnDelete->click();
            ASSERT_EQ(f.lvCustom->count(), 2);
            // List rows and collection positions differ once an icon is hidden: rows 0 and 1 now
            // stand for positions 0 and 2. UserRole carries the position, so choosing row 1 gives
            // back index 2.
            EXPECT_EQ(f.lvCustom->item(1)->data(Qt::UserRole).toInt(), 2);
            f.lvCustom->setCurrentRow(1);
            f.bbnOk->click();
        },
        index, custom, name, rebuild));
    EXPECT_TRUE(custom);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(name, "icon3");
    EXPECT_TRUE(rebuild);
    ASSERT_EQ(db->IconItems().Count(), 3);
    EXPECT_TRUE(db->IconItems().Items(1)->Hidden);
    EXPECT_FALSE(db->IconItems().Items(2)->Hidden);

    // Cancel after an import and a clear leaves the database's icons and the values alone.
    const QString file = dir.filePath("new.png");
    WriteAll(file, Png(Qt::green));
    hooks.OpenFiles = [&](QWidget*, const QString&, const QString&, bool) { return QStringList{file}; };
    SetEditorFileHooks(hooks);
    EXPECT_FALSE(Picker(
        [](TfrmImageLstEditor& f) {
            f.ImportFromFiles();
            // Two visible icons plus the imported one; the hidden icon is not listed.
            EXPECT_EQ(f.lvCustom->count(), 3);
            f.ClearAll();
            EXPECT_EQ(f.lvCustom->count(), 0);
            f.bbnCancel->click();
        },
        index, custom, name, rebuild));
    EXPECT_EQ(index, 2);
    // rebuild came in as true from the first run, so the picker must have reset it, even on
    // Cancel.
    EXPECT_FALSE(rebuild);
    EXPECT_EQ(db->IconItems().Count(), 3);

    // Standard icons are picked by position.
    custom = false;
    index = 5;
    ASSERT_TRUE(Picker([](TfrmImageLstEditor& f) {
        EXPECT_EQ(f.PageControl->currentWidget(), f.tsStandard);
        f.lvDefault->setCurrentRow(7);
        f.bbnOk->click();
    }, index, custom, name, rebuild));
    EXPECT_FALSE(custom);
    EXPECT_EQ(index, 7);
    // name still held "icon3" from the first run; choosing a standard icon empties it.
    EXPECT_TRUE(name.isEmpty());
}

TEST_F(IconsTest, PickerImportLimitAndExportNames)
{
    AddCustomIcons(3);
    // The base name of this file, "family", becomes the prefix of the exported files.
    view.Cur.DisplayFileName = dir.filePath("family.frle");
    // A PNG padded to the size asked for.
    auto padded = [&](const char* name, qint64 size) {
        QByteArray data = Png(Qt::blue);
        // PNG readers stop at the end chunk, so the zeros change the file size but not the
        // picture. size must be at least that of the encoded picture.
        data.append(QByteArray(size - data.size(), '\0'));
        const QString path = dir.filePath(QString::fromLatin1(name));
        WriteAll(path, data);
        return path;
    };
    // The two files sit on either side of the limit: exactly kMaxIconFileSize is accepted, one
    // byte more is refused.
    const QString fits = padded("fits.ico", kMaxIconFileSize);
    const QString over = padded("over.png", kMaxIconFileSize + 1);
    QStringList files{fits, over};
    hooks.OpenFiles = [&](QWidget*, const QString&, const QString&, bool) { return files; };
    QTemporaryDir out;
    hooks.BrowseFolder = [&](QWidget*, const QString&, const QString&) { return out.path(); };
    SetEditorFileHooks(hooks);
    int index = 0;
    bool custom = false, rebuild = false;
    QString name;
    ASSERT_TRUE(Picker(
        [&](TfrmImageLstEditor& f) {
            f.ImportFromFiles();
            // The export runs before OK and still writes four files, so it works on the dialog's
            // own list with the fresh import in it.
            f.ExportAll();
            f.lvCustom->setCurrentRow(0);
            f.bbnOk->click();
        },
        index, custom, name, rebuild));
    // The first file came in under its name without ".ico"; the second was refused.
    ASSERT_EQ(db->IconItems().Count(), 4);
    EXPECT_EQ(db->IconItems().Items(3)->Name, "fits");
    ASSERT_FALSE(Messages.isEmpty());
    // The refusal of the second file is reported with the system's text for EFBIG. It is still the
    // last message, so the export after it reported nothing.
    EXPECT_EQ(Messages.last(), QString::fromLocal8Bit(std::strerror(EFBIG)));
    QStringList written = QDir(out.path()).entryList(QDir::Files);
    EXPECT_EQ(written, QStringList({"family_ico_1.png", "family_ico_2.png", "family_ico_3.png", "family_ico_4.png"}));
    QImage first(out.filePath("family_ico_1.png"));
    EXPECT_EQ(first.size(), QSize(32, 32));
}

TEST_F(IconsTest, PickerFromUrlAndIconFiles)
{
    // The first hook answers the question for an address, the second names an icon file and a
    // picture in it. Pictures count from 0, so index 1 is the blue one of 32 pixels.
    SetIconPickerHooks({[](QString& url) {
                            url = "https://shop.example.com/cart";
                            return true;
                        },
                        [&](QString& file, int& index) {
                            file = dir.filePath("multi.ico");
                            index = 1;
                            return true;
                        }});
    // An icon file with two pictures.
    {
        QImage one(16, 16, QImage::Format_ARGB32), two(32, 32, QImage::Format_ARGB32);
        one.fill(Qt::red);
        two.fill(Qt::blue);
        // Qt writes one picture per file; a multi-picture file is put together by hand.
        QByteArray p1 = Png(Qt::red, 16), p2 = Png(Qt::blue, 32);
        // ICO header: reserved 0, type 1 for icons, 2 pictures, each a little-endian 16-bit
        // number. The length is given because the literal contains zero bytes.
        QByteArray ico("\0\0\1\0\2\0", 6);
        // One directory entry of 16 bytes: width, height, two zero bytes, 1 plane, 32 bits per
        // pixel, then size and offset as 32-bit numbers, lowest byte first. A size of 300 would be
        // written as 2C 01 00 00.
        auto entry = [](int side, qint64 size, qint64 offset) {
            QByteArray e;
            e.append(char(side)).append(char(side)).append('\0').append('\0');
            e.append("\1\0\x20\0", 4);
            for (int i = 0; i < 4; ++i)
                e.append(char((size >> (8 * i)) & 0xFF));
            for (int i = 0; i < 4; ++i)
                e.append(char((offset >> (8 * i)) & 0xFF));
            return e;
        };
        // The pictures follow the header of 6 bytes and two entries of 16, so the first starts at
        // 38 and the second at 38 plus the first one's size.
        ico += entry(16, p1.size(), 6 + 32);
        ico += entry(32, p2.size(), 6 + 32 + p1.size());
        ico += p1 + p2;
        WriteAll(dir.filePath("multi.ico"), ico);
    }
    int index = 0;
    bool custom = false, rebuild = false;
    QString name;
    ASSERT_TRUE(Picker(
        [&](TfrmImageLstEditor& f) {
            f.ImportFromURL();
            EXPECT_EQ(f.SelectedCustomIndex(), 0); // the new icon is selected
            f.ImportFromURL(); // the same domain again: reused, downloaded anew
            f.ImportIcons();
            f.PageControl->setCurrentWidget(f.tsCustom);
            f.lvCustom->setCurrentRow(1);
            f.bbnOk->click();
        },
        index, custom, name, rebuild));
    // Unlike AssignWebsiteIcon, the picker downloads again on the same day, but the icon of that
    // domain is reused, so two icons remain instead of three.
    EXPECT_EQ(server.Requests.size(), 2);
    ASSERT_EQ(db->IconItems().Count(), 2);
    EXPECT_EQ(db->IconItems().Items(0)->Name, "example.com");
    // The name is the file's base name, an underscore and the picture's index. The 32 pixel size
    // below confirms that the second picture was taken.
    EXPECT_EQ(db->IconItems().Items(1)->Name, "multi_1");
    EXPECT_EQ(db->IconItems().Items(1)->GetBitmap().size(), QSize(32, 32));
    EXPECT_EQ(Options().LastIconFile, dir.filePath("multi.ico"));
    EXPECT_TRUE(custom);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(name, "multi_1");
}

// With a server database the picker asks the controller at each import or delete, without waiting
// for OK. That is why the refused run, which ends in Cancel, sends its requests too.
TEST_F(IconsTest, PickerOnAServerDatabaseUploadsAndDeletesThroughTheController)
{
    AddCustomIcons(2);
    view.Cur.Location = flFRDServer;
    const QString file = dir.filePath("bank.png");
    WriteAll(file, Png(Qt::darkGreen));
    hooks.OpenFiles = [&](QWidget*, const QString&, const QString&, bool) { return QStringList{file}; };
    SetEditorFileHooks(hooks);
    int index = 0;
    bool custom = true, rebuild = false;
    QString name;
    Answer = mrYes;
    // Accepted: the import goes up by name, the delete too.
    ASSERT_TRUE(Picker(
        [](TfrmImageLstEditor& f) {
            f.ImportFromFiles();
            EXPECT_EQ(f.lvCustom->count(), 3);
            f.lvCustom->setCurrentRow(0);
            f.btnDelete->click();
            f.lvCustom->setCurrentRow(0);
            f.bbnOk->click();
        },
        index, custom, name, rebuild));
    EXPECT_EQ(manager.Requests, std::vector<int>({0x19330, 0x19332}));
    // The upload goes by the file's name with its suffix, the delete by the name of the icon.
    EXPECT_EQ(manager.IconNames, QStringList({"bank.png", "icon1"}));
    ASSERT_EQ(db->IconItems().Count(), 3);
    EXPECT_TRUE(db->IconItems().Items(0)->Hidden);

    // Refused: the server's text is shown, the import is dropped and the delete changes nothing.
    manager.Requests.clear();
    manager.IconAnswer = false;
    Messages.clear();
    EXPECT_FALSE(Picker(
        [](TfrmImageLstEditor& f) {
            f.ImportFromFiles();
            // The list starts with two visible icons, as the one deleted in the first run is
            // hidden. The refused import must not add a third.
            EXPECT_EQ(f.lvCustom->count(), 2);
            f.lvCustom->setCurrentRow(0);
            f.btnDelete->click();
            EXPECT_EQ(f.lvCustom->count(), 2);
            f.bbnCancel->click();
        },
        index, custom, name, rebuild));
    EXPECT_EQ(manager.Requests, std::vector<int>({0x19330, 0x19332}));
    // One message for the refused import and one for the refused delete.
    EXPECT_EQ(Messages.filter(manager.Response).size(), 2);
    EXPECT_EQ(db->IconItems().Count(), 3);
}
