#pragma once
// The hints and confirmations the user can switch off ("do not show again"). Code addresses a
// warning by its index, shows it while Checked is false and sets Checked when asked to.
#include <QString>
#include <memory>
#include <vector>

class TWarnings;
class TLangTexts;

class TWarningEntry {
public:
    explicit TWarningEntry(TWarnings* collection = nullptr) : FCollection(collection) {}
    // Every property except Description.
    void Assign(const TWarningEntry& source);
    // The title, or the collection's standard item name when it is empty.
    QString DisplayName() const;
    TWarnings* Collection() const { return FCollection; }

    QString Title;
    QString Text;
    int ImageIndex = 0;
    bool Checked = false;
    int HelpContext = 0;
    int Delay = 5;
    bool ShowCheckBox = false;
    QString CheckBoxText;
    QString LearnMoreText;
    QString Description;

private:
    TWarnings* FCollection;
};

class TWarnings {
public:
    TWarnings() = default;
    TWarnings(const TWarnings&) = delete;
    TWarnings& operator=(const TWarnings&) = delete;
    TWarningEntry* Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    TWarningEntry* Items(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    TWarningEntry* operator[](int index) const { return Items(index); }
    int IndexOf(const TWarningEntry* entry) const;

private:
    std::vector<std::unique_ptr<TWarningEntry>> FItems;
};

// Indexes the callers rely on.
enum : int {
    wnNoDatabase = 0, wnWeakPassword = 1, wnFtpSecurity = 2, wnExtractAttachment = 3, wnWeakMasterPassword = 4,
    wnRootFolder = 5, wnDatabaseSize = 6, wnCopiedToClipboard = 7, wnLockedState = 8, wnServerDisconnected = 9,
    wnMovingFolders = 10, wnServerOffline = 11, wnRecycleBin = 12
};

class TWarningStorage {
public:
    // Holds the thirteen warnings with their English texts.
    TWarningStorage();
    TWarnings& Warnings() { return FWarnings; }
    const TWarnings& Warnings() const { return FWarnings; }
    // Takes titles, texts, descriptions and learn-more texts from the language data.
    void Translate(const TLangTexts& texts);

private:
    TWarnings FWarnings;
};
