#pragma once
// Named fields of an entry (custom and standard fields) and TAN lists, with their XML elements.
#include "platform/flDateTime.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

class TInfo2Item;
class TXmlNode;
class QObject;
class TPswFields;
class TTANItems;

enum TFieldType : int32_t {
    ftText, ftPassword, ftMemo, ftDate, ftNumber, ftBoolean, ftDecimal, ftEmail, ftURL, ftIBAN, ftCardNumber,
    ftProtected
};

enum TFieldKind : int32_t {
    fkCustom, fkUser, fkPass, fkURL, fkComments, fkImportance, fkExpiryDate, fkCategory, fkTags
};

// Overwrites a stored secret before it is released. A text still shared with a copy is left to
// the last holder, which wipes it then (wiping a private copy would leave the shared one intact).
void WipeStored(QString& stored);

// Day number meaning "no date" in date fields and expiry dates.
constexpr int32_t kNoDate = 2147483647;

// A date field's stored text (a whole day number, days since 1899-12-30) as a date in the
// chosen language's short format; empty for a text that is no whole number or no day between
// 1 and kNoDate (both excluded), as a date field that holds no date.
QString DayNumberToDateText(QStringView value);

class TPlainText;
class TProtectedValueReader;

class TPswField {
public:
    explicit TPswField(TPswFields* collection);
    TPswField(const TPswField&) = delete;
    TPswField& operator=(const TPswField&) = delete;
    ~TPswField();

    // Copies name, protected value, visibility, input id, kind and type.
    void AssignTo(TPswField& dest) const;
    void Assign(const TPswField& source) { source.AssignTo(*this); }

    // Plain value, decrypted with the owning entry's second-password key where that applies.
    QString GetValue() const;
    // GetValue into a reader's plain text (many values read in a row).
    void ReadValue(TProtectedValueReader& reader, TPlainText& plain) const;
    void SetValue(const QString& plain);
    // The value in protected form, as stored.
    const QString& StoredValue() const { return FValue; }
    void SetStoredValue(const QString& stored) { FValue = stored; }

    // Display text: dates in the chosen language's short date format, IBANs and card numbers
    // grouped.
    QString AsString() const;
    bool IsThisNameExists(const QString& name) const;

    const QString& Name() const { return FName; }
    void SetName(const QString& name) { FName = name; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool visible) { FVisible = visible; }
    int32_t TabOrder() const { return FTabOrder; }
    void SetTabOrder(int32_t order) { FTabOrder = order; }
    const QString& InputId() const { return FInputId; }
    void SetInputId(const QString& id) { FInputId = id; }
    TFieldType Type_() const { return FType; }
    void SetType_(TFieldType type) { FType = type; }
    // Editor control while the editor is open; not owned.
    QObject* Control() const { return FControl; }
    void SetControl(QObject* control) { FControl = control; }
    TFieldKind Kind() const { return FKind; }
    // A standard kind also fixes name and type; fkCustom leaves them.
    void SetKind(TFieldKind kind);
    // Stores the kind without renaming (readers).
    void SetKindDirect(TFieldKind kind) { FKind = kind; }

    TPswFields* Collection() const { return FCollection; }
    int Index() const;

    // Differing type, name, value and input id (not visibility, kind or tab order).
    int CountDifferences(const TPswField& other) const;

private:
    friend class TPswFields;
    friend class TInfo2Item;
    const TInfo2Item* KeyOwner() const;

    QString FValue;
    QString FName;
    bool FVisible = true;
    int32_t FTabOrder = 0;
    QString FInputId;
    TFieldType FType = ftText;
    QObject* FControl = nullptr;
    TFieldKind FKind = fkCustom;
    TPswFields* FCollection;
};

class TPswFields {
public:
    explicit TPswFields(TInfo2Item* owner = nullptr) : FOwner(owner) {}
    TPswFields(const TPswFields&) = delete;
    TPswFields& operator=(const TPswFields&) = delete;
    ~TPswFields() = default;

    TInfo2Item* Owner() const { return FOwner; }

    TPswField* Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    TPswField* GetItems(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    void SetItems(int index, const TPswField& value) { GetItems(index)->Assign(value); }
    TPswField* operator[](int index) const { return GetItems(index); }
    void Delete(int index);
    // Moves a field to another place; the field object stays the same.
    void Move(int from, int to);
    void Clear();
    // Brings the list to exactly count fields: removes from the end, appends new fields.
    void Resize(int count);
    void Assign(const TPswFields& source);

    TPswField* Find(const QString& name) const;
    int IndexOf(const QString& name) const;
    TPswField* FindByInputId(const QString& inputId) const;
    // Raises Exception "Field \"%s\" not found." for a missing name.
    TPswField* GetField(const QString& name) const;
    void SetField(const QString& name, const TPswField& value);
    // Names, each followed by CR LF.
    QString FieldNames() const;
    QString GetUniqueItemName(const QString& baseName) const;

    // The list as files: one line per field, folder (with trailing "/") followed by the name.
    QString GetFiles() const;
    void AddFiles(const QString& text);

    // Reads the child "customfields" of the node (an entry's element).
    void LoadFromXml(const TXmlNode* node);
    // Appends the "customfields" element as UTF-8; nothing for an empty list.
    void SaveToXml(QByteArray& stream) const;
    // The same element appended to a text (for writers that build a whole document as text).
    void AppendXml(QString& out) const;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    TInfo2Item* FOwner;
    std::vector<std::unique_ptr<TPswField>> FItems;
};

class TTANItem {
public:
    explicit TTANItem(TTANItems* collection) : FCollection(collection) {}
    TTANItem(const TTANItem&) = delete;
    TTANItem& operator=(const TTANItem&) = delete;
    ~TTANItem();

    QString GetValue() const;
    void SetValue(const QString& plain);
    void AssignTo(TTANItem& dest) const;
    void Assign(const TTANItem& source) { source.AssignTo(*this); }
    int CountDifferences(const TTANItem& other) const;

    TTANItems* Collection() const { return FCollection; }

    QString SNumber;
    QString Value; // protected form (built-in key)
    TDateTime Used = 0;
    int64_t Amount = 0; // currency: 1/10000 units
    QString Comment;
    QString CCode;

private:
    TTANItems* FCollection;
};

// Two-decimal amount text of the "tans" element: at least 8 characters, comma separator.
QString FormatTANAmount(int64_t amount);
// Reads such an amount (leading blanks, either separator); 0 when unreadable.
int64_t ParseTANAmount(const QString& text);

class TTANItems {
public:
    TTANItems() = default;
    TTANItems(const TTANItems&) = delete;
    TTANItems& operator=(const TTANItems&) = delete;

    // A new TAN numbered GetLastNumber.
    TTANItem* Add();
    int Count() const { return static_cast<int>(FItems.size()); }
    TTANItem* GetItems(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    void SetItems(int index, const TTANItem& value) { GetItems(index)->Assign(value); }
    TTANItem* operator[](int index) const { return GetItems(index); }
    void Delete(int index);
    void Clear();
    void Assign(const TTANItems& source);

    QString GetLastNumber() const;
    TTANItem* Find(const QString& number) const;
    TTANItem* GetFirstTAN() const;
    TTANItem* GetActiveTAN() const;
    void SetActiveTAN(TTANItem* tan) { FActiveTAN = tan; }
    bool IsUnique(const QString& plainValue) const;

    // Reads the child "tans" of the node (an entry's element).
    void LoadFromXml(const TXmlNode* node);
    // Appends the "tans" element as UTF-8; nothing for an empty list.
    void SaveToXml(QByteArray& stream) const;
    void AppendXml(QString& out) const;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<TTANItem>> FItems;
    TTANItem* FActiveTAN = nullptr;
};
