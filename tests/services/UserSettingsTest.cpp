/*
 * Checks the settings container and its storage locations against literal expected values: what is
 * written as XML and read back, what is dropped once the hardware token differs, and how locations
 * form titles, URLs and folder history. Most tests build their own containers and files in a
 * temporary folder. The options-file test instead works on the shared object behind
 * SettingsContainer() and on the user SID override, so it resets the override and clears the
 * locations at its end. Counts are mostly asserted before list elements are used, so a short list
 * stops the test instead of giving a bad pointer.
 */
#include "platform/flExceptions.h"
#include "services/flSettingsContainer.h"
#include "services/flUtilities.h"

#include "QtPrint.h"
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

TEST(UserSettings, LocationsAndRecentFilesSurviveARestart)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/frlkeep.appdata";
    {
        // The writing container lives only in this block. Reading is done by a second one, so a
        // value can come back only through the file.
        TSettingsContainer s;
        // Authentication is left unset for this location; the reload below expects 1 for it, while
        // the second location must keep its explicit 2.
        TFileStorageItem* local = s.StorageLocations.Add();
        local->Title = "Local files";
        local->UUID = "ADA64915-FB41-4A5D-BAE9-8BC5A37785FE";
        local->LocationID = 273;
        local->LastFile = "/home/anna/db.frld";
        TFileStorageItem* web = s.StorageLocations.Add();
        web->Title = "Office WebDAV";
        web->UUID = "0A1B";
        web->LocationID = 276;
        web->Host = "dav.example";
        web->Port = 8443;
        web->Path = "/dbs";
        web->Username = "anna";
        // The ampersand and angle brackets would break the XML if they were written raw, so this
        // value proves that escaping and unescaping match.
        web->Password = "p & <w>";
        web->ServerType = stWebDAVs;
        web->Passive = true;
        // Fractions such as .5 and .75 are exact in binary, so the reloaded times can be compared
        // with plain equality.
        web->TokenExpires = 45678.5;
        web->Authentication = 2;
        web->SortColumn = 3;
        TFileStorageItem* backup = s.BackupLocations.Add();
        backup->Title = "Backups";
        backup->UUID = "81491C30-7EB5-444B-9C83-47B2C0A76F47";
        backup->LocationID = 513;
        TMRUItem* mru = s.MRUItems.Add();
        mru->UUID = "DB-1";
        mru->FileName = "db.frld";
        mru->Location = flDropbox;
        mru->FileStorageUUID = "0A1B";
        mru->Path = "Dropbox://db.frld";
        mru->Opened = 46000.75;
        mru->Size = 12345;
        mru->IsFavorited = true;
        mru->LastNodeFinger = "N1";
        mru->LastItemFinger = "I1";
        s.SitesToIgnoreStatic = {"intranet.example"};
        s.CustomBrowsers = {"Lynx=/usr/bin/lynx"};
        s.TrustedURIs = {"/home/anna/"};
        // Both application lists are filled only to show that they stay out of the XML;
        // AppsToIgnore is empty again after the reload.
        s.AppsToIgnore = {"game"};
        s.AppsToPrevent = {"spy"};
        s.AddOnPassword = "addon";
        s.IsValidAddOnPassword = true;
        s.AzureRefreshToken = "refresh";
        // The access token and the id token must not outlive the session, whereas the two refresh
        // tokens are expected back from the file.
        s.AzureAccessToken = "access";
        s.OidcIdToken = "idtoken";
        s.OidcRefreshToken = "oidc-refresh";
        // Servers.Xml holds ready-made markup, which has to return character for character.
        s.Servers.Xml = "<ci><p name=\"Host\" kind=\"18\">ftp.example</p></ci>";
        s.SaveToFile(file);
        // The text is inspected as well, because a reload alone would not show a member that is
        // written but ignored by the reader.
        const QByteArray xml = s.BuildXml();
        EXPECT_FALSE(xml.contains("AppsToIgnore"));
        EXPECT_FALSE(xml.contains("AppsToPrevent"));
        EXPECT_FALSE(xml.contains("AzureAccessToken"));
        // An integer is written as digits under kind 1, an enum value by its identifier under kind
        // 3.
        EXPECT_TRUE(xml.contains("<p name=\"Authentication\" kind=\"1\">2</p>"));
        EXPECT_TRUE(xml.contains("<p name=\"Location\" kind=\"3\">flDropbox</p>"));
        EXPECT_TRUE(xml.contains("<p name=\"ServerType\" kind=\"3\">stWebDAVs</p>"));
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The mask strips the file type bits. 0600 lets only the owner read and write the file, which
    // holds passwords and refresh tokens.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TSettingsContainer r;
    ASSERT_TRUE(r.LoadFromFile(file));
    ASSERT_EQ(r.StorageLocations.Count(), 2);
    const TFileStorageItem* web = r.StorageLocations.Items(1);
    EXPECT_EQ(web->Title, "Office WebDAV");
    EXPECT_EQ(web->LocationID, 276u);
    EXPECT_EQ(web->Port, 8443);
    EXPECT_EQ(web->Password, "p & <w>");
    EXPECT_EQ(web->ServerType, stWebDAVs);
    EXPECT_TRUE(web->Passive);
    EXPECT_EQ(web->TokenExpires, 45678.5);
    EXPECT_EQ(web->Authentication, 2);
    EXPECT_EQ(web->SortColumn, 3);
    EXPECT_EQ(r.StorageLocations.Items(0)->Authentication, 1);
    EXPECT_EQ(r.StorageLocations.Items(0)->LastFile, "/home/anna/db.frld");
    ASSERT_EQ(r.BackupLocations.Count(), 1);
    // The lookup ignores the case of the UUID and covers the backup locations as well as the
    // storage locations.
    EXPECT_EQ(r.FindStorageLocation("81491c30-7eb5-444b-9c83-47b2c0a76f47"), r.BackupLocations.Items(0));
    EXPECT_EQ(r.FindStorageLocation("0a1b"), web);
    EXPECT_EQ(r.FindStorageLocation("none"), nullptr);
    ASSERT_EQ(r.MRUItems.Count(), 1);
    const TMRUItem* mru = r.MRUItems.Items(0);
    EXPECT_EQ(mru->Location, flDropbox);
    EXPECT_EQ(mru->Opened, 46000.75);
    EXPECT_EQ(mru->Size, 12345);
    EXPECT_TRUE(mru->IsFavorited);
    EXPECT_EQ(mru->LastItemFinger, "I1");
    EXPECT_EQ(r.MRUItems.FindByDisplayName("dropbox://DB.frld"), mru);
    EXPECT_EQ(r.MRUItems.FindItem("0A1B", "Dropbox://db.frld"), mru);
    // FindItem needs both the storage UUID and the path to match; the right path under another
    // UUID finds nothing.
    EXPECT_EQ(r.MRUItems.FindItem("other", "Dropbox://db.frld"), nullptr);
    EXPECT_EQ(r.SitesToIgnoreStatic, QStringList{"intranet.example"});
    EXPECT_EQ(r.CustomBrowsers, QStringList{"Lynx=/usr/bin/lynx"});
    EXPECT_EQ(r.TrustedURIs, QStringList{"/home/anna/"});
    EXPECT_TRUE(r.AppsToIgnore.isEmpty());
    EXPECT_EQ(r.AzureRefreshToken, "refresh");
    EXPECT_EQ(r.AzureAccessToken, "");
    EXPECT_EQ(r.OidcIdToken, "");
    EXPECT_EQ(r.OidcRefreshToken, "oidc-refresh");
    EXPECT_TRUE(r.IsValidAddOnPassword);
    EXPECT_EQ(r.Servers.Xml, "<ci><p name=\"Host\" kind=\"18\">ftp.example</p></ci>");
}

// Compares the complete output, so the order of the elements is fixed too. Empty lists still get
// an element, while the refresh tokens, which are stored when set, leave no trace when empty.
TEST(UserSettings, EmptySettingsXml)
{
    TSettingsContainer s;
    s.AppsToIgnore = {"never written"};
    EXPECT_EQ(QString::fromUtf8(s.BuildXml()),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><TSettingsContainer>"
              "<p name=\"Version\" kind=\"1\">0</p>"
              "<p name=\"Servers\" kind=\"7\"></p>"
              "<p name=\"SitesToIgnoreStatic\" kind=\"7\"></p>"
              "<p name=\"CustomBrowsers\" kind=\"7\"></p>"
              "<p name=\"GenTemplates\" kind=\"7\"></p>"
              "<p name=\"IsValidAddOnPassword\" kind=\"3\">False</p>"
              "<p name=\"TrustedURIs\" kind=\"7\"></p>"
              "<p name=\"OidcProviders\" kind=\"7\"></p>"
              "<p name=\"StorageLocations\" kind=\"7\"></p>"
              "<p name=\"BackupLocations\" kind=\"7\"></p>"
              "<p name=\"MRUItems\" kind=\"7\"></p>"
              "</TSettingsContainer>");
    // A stored empty list clears the list on load.
    TSettingsContainer r;
    // Filled beforehand so that the empty element has something to clear. If the writer skipped
    // empty lists, "old" would survive the load.
    r.SitesToIgnoreStatic = {"old"};
    r.ApplyXml(s.BuildXml());
    EXPECT_TRUE(r.SitesToIgnoreStatic.isEmpty());
}

TEST(UserSettings, HardwareTokenBindsTheFileToTheUser)
{
    // The expected token is a literal because saved files carry it: a changed derivation would
    // make them look like another user's and cost them their passwords and tokens.
    EXPECT_EQ(HardwareTokenOf("S-1-22-1-1000"), "ace393a5a3d65d6dba3b3597d3f190b88593c9f6");
    TSettingsContainer s;
    s.AddOnPassword = "addon";
    s.IsValidAddOnPassword = true;
    s.AzureRefreshToken = "r";
    s.OidcRefreshToken = "o";
    s.StorageLocations.Add()->Title = "kept";
    s.CheckHardwareToken("aaaa"); // first binding: nothing to compare with
    EXPECT_EQ(s.AddOnPassword, "addon");
    s.CheckHardwareToken("aaaa");
    EXPECT_TRUE(s.IsValidAddOnPassword);
    s.CheckHardwareToken("bbbb"); // a file of another user or machine
    // The container takes over the new token while dropping the secrets bound to the old one, so a
    // further check with "bbbb" would match.
    EXPECT_EQ(s.HardwareToken, "bbbb");
    EXPECT_FALSE(s.IsValidAddOnPassword);
    EXPECT_EQ(s.AddOnPassword, "");
    EXPECT_EQ(s.AzureRefreshToken, "");
    EXPECT_EQ(s.OidcRefreshToken, "");
    EXPECT_TRUE(s.Modified());
    // Only secrets are tied to the token; the location titled "kept" stays.
    EXPECT_EQ(s.StorageLocations.Count(), 1);

    // Adding b, a, b gives a, b: the keys are kept sorted and a duplicate is ignored. They are not
    // part of the XML, so they last no longer than the container.
    s.AddTrustedKey("b");
    s.AddTrustedKey("a");
    s.AddTrustedKey("b");
    EXPECT_EQ(s.TrustedKeys, (QStringList{"a", "b"}));
    EXPECT_TRUE(s.IsTrustedKey("a"));
    EXPECT_FALSE(s.IsTrustedKey("c"));
    EXPECT_FALSE(s.BuildXml().contains("TrustedKeys"));
}

TEST(UserSettings, SettingsFileBesideTheOptionsFile)
{
    QTemporaryDir dir;
    const QString options = dir.path() + "/frlkeep.cfg";
    EXPECT_EQ(UserSettingsFileName(options), dir.path() + "/frlkeep.appdata");
    // Must come before the load, which derives the hardware token from this SID.
    SetUserSidOverride("S-1-22-1-1000");
    TSettingsContainer& s = SettingsContainer();
    // There is no file yet, so the load reports false, but it still binds the container to the
    // current user.
    EXPECT_FALSE(LoadUserSettings(options));
    EXPECT_EQ(s.HardwareToken, HardwareTokenOf("S-1-22-1-1000"));
    s.MRUItems.Add()->Path = "/a.frld";
    s.StorageLocations.Add()->Title = "Local";
    s.AddOnPassword = "addon";
    // With true the recent files are saved too. Both lists are then emptied in memory, so the
    // count after the load can only come from the file.
    SaveUserSettings(options, true);
    s.MRUItems.Clear();
    s.StorageLocations.Clear();
    EXPECT_TRUE(LoadUserSettings(options));
    EXPECT_EQ(s.MRUItems.Count(), 1);
    EXPECT_EQ(s.AddOnPassword, "addon");
    // With false the recent files are removed from memory as well as from the file, as the later
    // load by the other user confirms with a count of 0.
    SaveUserSettings(options, false);
    EXPECT_EQ(s.MRUItems.Count(), 0);

    // Loaded by another user: the add-on password is dropped, the locations stay.
    SetUserSidOverride("S-1-22-1-2000");
    EXPECT_TRUE(LoadUserSettings(options));
    EXPECT_EQ(s.AddOnPassword, "");
    EXPECT_EQ(s.StorageLocations.Count(), 1);
    EXPECT_EQ(s.MRUItems.Count(), 0);
    // A null string ends the override. The container is shared by the whole process, so leftovers
    // would reach later tests.
    SetUserSidOverride(QString());
    s.StorageLocations.Clear();
}

TEST(FileStorage, TitlesAndUrls)
{
    TFileStorageItems items;
    EXPECT_EQ(items.FindUniqueTitle("Dropbox"), "Dropbox");
    items.Add()->Title = "Dropbox";
    items.Add()->Title = "dropbox (2)";
    // "Dropbox" and "dropbox (2)" are both taken when case is ignored, so the number moves on to
    // 3. The result keeps the spelling that was asked for.
    EXPECT_EQ(items.FindUniqueTitle("DROPBOX"), "DROPBOX (3)");
    EXPECT_EQ(items.FindByTitle("DROPBOX (2)"), items.Items(1));

    TFileStorageItem item;
    item.Host = "example";
    item.Path = "/data/";
    item.ServerType = stWebDAVs;
    // Port 0 means that no port is written, and the slash at the end of the path is not doubled
    // before the file name.
    EXPECT_EQ(item.CombineURL("db.frld"), "davs://example/data/db.frld");
    item.Port = 2121;
    item.ServerType = stFTPES;
    EXPECT_EQ(item.CombineURL("db.frld"), "ftpes://example:2121/data/db.frld");
    item.ServerType = stFTPS;
    EXPECT_EQ(item.CombineURL("db.frld"), "ftps://example:2121/data/db.frld");
    item.ServerType = stFTP;
    EXPECT_EQ(item.CombineURL("db.frld"), "ftp://example:2121/data/db.frld");
    item.Path = "";
    item.Port = 0;
    item.ServerType = stHTTPS;
    // With an empty path a single slash joins host and file name.
    EXPECT_EQ(item.CombineURL("db.frld"), "https://example/db.frld");
    // A base folder typed with the host: the port stands after the host name, before the folder.
    item.Host = "127.0.0.1/dav";
    item.Path = "dbs";
    item.Port = 39214;
    item.ServerType = stWebDAVs;
    EXPECT_EQ(item.CombineURL("Family.frle"), "davs://127.0.0.1:39214/dav/dbs/Family.frle");
    item.Port = 0;
    item.ServerType = stWebDAV;
    EXPECT_EQ(item.CombineURL("Family.frle"), "dav://127.0.0.1/dav/dbs/Family.frle");
    item.Host = "[::1]/remote.php/dav/";
    item.Port = 8443;
    // The colons inside the brackets belong to the IPv6 address and must not be taken for a port.
    // An empty file name yields the folder URL with its closing slash.
    EXPECT_EQ(item.CombineURL(""), "dav://[::1]:8443/remote.php/dav/dbs/");
    item.Path = "";
    item.Port = 0;

    TFileStorageItem* web = items.Add();
    web->LocationID = 276;
    web->Host = "files.example";
    web->Path = "dbs";
    web->ServerType = stSFTP;
    EXPECT_EQ(items.FindByURL("SFTP://FILES.example/dbs/x.frld"), web);
    // Host, path and server type are unchanged; the different location id alone stops the URL from
    // matching.
    web->LocationID = 277;
    EXPECT_EQ(items.FindByURL("sftp://files.example/dbs/x.frld"), nullptr);
}

TEST(FileStorage, FolderNavigation)
{
    TFileStorageItem item;
    item.Path = "/data/sub";
    // Before the first Navigate the current folder is the configured Path.
    EXPECT_EQ(item.GetCurrentPath(), "/data/sub");
    EXPECT_FALSE(item.CanGoBack());
    item.Navigate("/data/sub/x");
    item.GoBack();
    item.Navigate("/data/sub/x"); // the back list already ends with the current folder
    EXPECT_EQ(item.HistoryBack(), QStringList{"/data/sub"});
    // Going back had opened a forward step; navigating anew discards it.
    EXPECT_FALSE(item.CanGoForward());
    item.GoBack();
    EXPECT_EQ(item.GetCurrentPath(), "/data/sub");
    EXPECT_TRUE(item.CanGoForward());
    item.GoForward();
    EXPECT_EQ(item.GetCurrentPath(), "/data/sub/x");
    item.GoUp();
    EXPECT_EQ(item.GetCurrentPath(), "/data/sub");
    EXPECT_FALSE(item.CanGoForward());
    item.Navigate("/");
    // A copy taken before GoUp, so the comparison shows that the call at the root adds no history
    // entry.
    const QStringList back = item.HistoryBack();
    item.GoUp(); // at the root nothing happens
    EXPECT_EQ(item.GetCurrentPath(), "/");
    EXPECT_EQ(item.HistoryBack(), back);
}

TEST(FileStorage, LocationIdTables)
{
    // Ids 279 and 282 share image 6, and 275, which has no image, gives -1.
    const struct {
        uint32_t id;
        int image;
    } images[] = {{1, 0},   {273, 1}, {274, 2}, {276, 3},  {277, 4},  {278, 5}, {279, 6},
                  {282, 6}, {280, 7}, {281, 8}, {511, 9}, {513, 10}, {275, -1}};
    for (const auto& c : images) EXPECT_EQ(StorageLocationImageIndex(c.id), c.image) << c.id;
    const struct {
        uint32_t id;
        TFileLocation kind;
    } kinds[] = {{273, flLocal},       {274, flFRDServer}, {276, flInternet}, {277, flDropbox}, {278, flGoogleDrive},
                 {279, flOneDrive},    {282, flOneDrive},  {280, flBoxNet},   {281, flHiDrive}};
    for (const auto& c : kinds) EXPECT_EQ(LocationIdToFileLocation(c.id), c.kind) << c.id;
    // 513 has an image but no file location kind, so the conversion must throw. The explicit try
    // block allows the message to be compared, and ADD_FAILURE reports a call that returns
    // normally.
    try {
        LocationIdToFileLocation(513);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Unknown storage location id.");
    }
}

} // namespace
