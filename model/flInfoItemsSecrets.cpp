/*
 * Decrypts an entry's stored texts on demand, encrypts new ones and moves values from one second
 * password to another. The password, and the fields of icPassword and icCustom items, may be under
 * a second key, which CachedKey finds by FHash in a shared cache; login, URL and comment do
 * without it. CheckSecondKey fills that cache, so it has to run before values under a second key
 * are read or re-encrypted. A link takes password and login from its master through Effective.
 */
#include "model/flInfoItems.h"

#include "model/FileFunctions.h"
#include "model/flPassFile.h"
#include "model/flProtectedValues.h"

#include <QStringDecoder>

namespace {

bool IsPasswordOrCustom(TInfoClass kind)
{
    return kind == icPassword || kind == icCustom;
}

// A decryption under a second-password key that only passes for the right key: whole blocks,
// a final block whose count is at most 15 and whose padding is zero, and valid UTF-8.
bool StrictTestDecryption(const QString& stored, const TKey128& key)
{
    QByteArray cipher;
    try {
        cipher = Base64Decode(stored.toLatin1());
    } catch (...) {
        return false;
    }
    // AES works on blocks of 16 bytes, so 32 bytes can pass while 24 cannot be a whole ciphertext.
    if (cipher.isEmpty() || cipher.size() % 16 != 0)
        return false;
    QByteArray plain;
    try {
        plain = AESCryptBytes(cipher, key.data(), 16, etAES_ECB, false);
    } catch (...) {
        return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder does its work only when the result is turned into a QString, so this line has to
    // come before hasError is asked.
    QString text = decoder.decode(plain);
    const bool valid = !decoder.hasError();
    WipeString(text);
    WipeBytes(plain);
    return valid;
}

} // namespace

// ---- protected values ----

bool TInfo2Item::CachedKey(TKey128& key) const
{
    // False both without a second password and when its key has not been entered yet. On success
    // the caller holds a copy of the key and has to wipe it.
    return !FHash.isEmpty() && SecondPassKeyCache().Find(FHash, key);
}

const TInfo2Item* TInfo2Item::Effective() const
{
    if (!FIsLink)
        return this;
    // A missing master also makes the link answer for itself, so the result is never null.
    const TInfo2Item* master = GetMasterItem();
    // A link to a link (or to itself) answers for itself, so a cycle cannot recurse.
    if (master && master != this && !master->FIsLink)
        return master;
    return this;
}

QString TInfo2Item::GetPass() const
{
    const TInfo2Item* e = Effective();
    // Recurses once at most, because Effective returns only a master that is no link. FSecondEye
    // below is then set on the master.
    if (e != this)
        return e->GetPass();
    TKey128 key;
    QString plain;
    QString stored = StoredPass();
    if (CachedKey(key)) {
        plain = DecryptProtectedString(stored, &key);
        WipeKey128(key);
    } else {
        plain = DecryptProtectedString(stored);
    }
    WipeString(stored);
    // Something is stored, yet nothing comes out and no hash is known. The mark makes
    // CheckSecondKey test the stored value even on a folder.
    if (FHash.isEmpty() && plain.isEmpty() && !FStored.IsEmpty(TStoredTexts::tsPass))
        FSecondEye = true;
    return plain;
}

// Follows GetPass step by step, including the FSecondEye mark, but lets the reader put the text
// into the caller's TPlainText.
void TInfo2Item::ReadPass(TProtectedValueReader& reader, TPlainText& plain) const
{
    const TInfo2Item* e = Effective();
    if (e != this)
        return e->ReadPass(reader, plain);
    TKey128 key;
    QString stored = StoredPass();
    if (CachedKey(key)) {
        reader.Read(stored, &key, plain);
        WipeKey128(key);
    } else {
        reader.Read(stored, nullptr, plain);
    }
    WipeString(stored);
    if (FHash.isEmpty() && plain.IsEmpty() && !FStored.IsEmpty(TStoredTexts::tsPass))
        FSecondEye = true;
}

void TInfo2Item::SetPass(const QString& plain)
{
    QString stored;
    // A link stores an empty password, since reading goes to its master.
    if (!FIsLink) {
        TKey128 key;
        if (CachedKey(key)) {
            stored = EncryptProtectedString(plain, &key);
            WipeKey128(key);
        } else {
            stored = EncryptProtectedString(plain);
        }
    }
    FStored.Set(TStoredTexts::tsPass, stored);
    WipeString(stored);
}

QString TInfo2Item::GetLogin() const
{
    const TInfo2Item* e = Effective();
    // Decrypted without a second key even when the item has a hash, matching SetLogin.
    return DecryptProtectedString(e->StoredLogin());
}

void TInfo2Item::SetLogin(const QString& plain)
{
    FStored.Set(TStoredTexts::tsLogin, FIsLink ? QString() : EncryptProtectedString(plain));
}

QString TInfo2Item::GetURL() const
{
    // URL and comment belong to the item itself, so a link shows its own and not its master's.
    return DecryptProtectedString(StoredURL());
}

void TInfo2Item::SetURL(const QString& plain)
{
    FStored.Set(TStoredTexts::tsURL, EncryptProtectedString(plain));
}

QString TInfo2Item::GetComment() const
{
    return DecryptProtectedString(StoredComment());
}

void TInfo2Item::SetComment(const QString& plain)
{
    FStored.Set(TStoredTexts::tsComment, EncryptProtectedString(plain));
}

bool TInfo2Item::HasLogin() const
{
    // Looks only at whether something is stored, so no key is needed.
    return !Effective()->FStored.IsEmpty(TStoredTexts::tsLogin);
}

bool TInfo2Item::HasPass() const
{
    return !Effective()->FStored.IsEmpty(TStoredTexts::tsPass);
}

// Returns null without a second password or while its key is not cached. Only the local key is
// wiped here; the copy passes to the caller.
std::unique_ptr<TKey128> TInfo2Item::GetSecondKey() const
{
    TKey128 key;
    if (!Effective()->CachedKey(key))
        return nullptr;
    auto copy = std::make_unique<TKey128>(key);
    WipeKey128(key);
    return copy;
}

bool TInfo2Item::IsSecondKeyAvailable() const
{
    const TInfo2Item* e = Effective();
    // An item without a hash needs no second key and counts as available.
    return e->FHash.isEmpty() || SecondPassKeyCache().Contains(e->FHash);
}

bool TInfo2Item::FieldSecondKey(TKey128& key) const
{
    return IsPasswordOrCustom(FInfoClass) && CachedKey(key);
}

// ---- second password ----

bool TInfo2Item::CheckSecondKey(const QString& password)
{
    QString hash;
    TKey128 key{};
    try {
        MakeSecondPassKey(password, hash, key);
        bool result = true;
        // With a known hash, comparing hashes settles it, and the key is cached only on a match.
        // Without one, the key has to prove itself on a stored value.
        if (!FHash.isEmpty()) {
            result = FHash.compare(hash, Qt::CaseInsensitive) == 0;
            if (result)
                SecondPassKeyCache().Add(hash, key);
        } else if (!FIsGroup || FSecondEye) {
            // The password serves as the sample, or else the first field that is not empty. With
            // no sample the result stays true, but neither cache nor hash changes, so true alone
            // does not mean that a key is cached.
            QString probe = StoredPass();
            if (probe.isEmpty() && IsPasswordOrCustom(FInfoClass)) {
                for (const auto& field : FFields) {
                    if (!field->StoredValue().isEmpty()) {
                        probe = field->StoredValue();
                        break;
                    }
                }
            }
            if (!probe.isEmpty()) {
                // Acceptance never rests on "no error" alone: a wrong key must fail the strict test.
                result = StrictTestDecryption(probe, key);
                if (result) {
                    SecondPassKeyCache().Add(hash, key);
                    // The item adopts the hash only after the test, and from then on CachedKey
                    // finds the key by it.
                    FHash = hash;
                }
                WipeString(probe);
            }
        }
        WipeKey128(key);
        return result;
    } catch (...) {
        WipeKey128(key);
        return false;
    }
}

bool TInfo2Item::ModifySecondKey(const QString& newHash, const TKey128& newKey)
{
    try {
        // An empty hash removes the second password: values are encrypted without a second key and
        // newKey is ignored.
        const TKey128* target = newHash.isEmpty() ? nullptr : &newKey;
        TKey128 oldKey;
        const bool hasOld = CachedKey(oldKey);
        auto rekey = [&](QString& stored) {
            // An empty value stays empty; encrypting it could make HasPass report a password that
            // is not there.
            if (stored.isEmpty())
                return;
            QString plain = hasOld ? DecryptProtectedString(stored, &oldKey) : DecryptProtectedString(stored);
            QString renewed = EncryptProtectedString(plain, target);
            WipeString(plain);
            WipeString(stored);
            stored = renewed;
        };
        QString pass = StoredPass();
        rekey(pass);
        FStored.Set(TStoredTexts::tsPass, pass);
        WipeString(pass);
        // The item's own fields: a link's master keeps its values under its own key.
        if (IsPasswordOrCustom(FInfoClass)) {
            for (const auto& field : FFields)
                rekey(field->FValue);
        }
        if (hasOld)
            WipeKey128(oldKey);
        // Set last, because the old key is looked up by the old hash and the values have to be
        // under the new key before the hash names it.
        FHash = newHash;
        return true;
    } catch (...) {
        return false;
    }
}

bool TInfo2Item::ModifySecondKey(const QString& newPassword)
{
    QString hash;
    TKey128 key{};
    try {
        MakeSecondPassKey(newPassword, hash, key);
    } catch (...) {
        WipeKey128(key);
        return false;
    }
    // The derived key is wiped whether or not the change succeeded.
    const bool result = ModifySecondKey(hash, key);
    WipeKey128(key);
    return result;
}

// ---------------------------------------------------------------------------------------------

QString GetStoredPassword(const TInfo2Item* entry)
{
    // Returns the password in its stored, still encrypted form; an empty string stands for no
    // entry, no right to read or a missing second key.
    if (!entry)
        return QString();
    const TInfo2Item* source = entry;
    if (entry->IsLink()) {
        const TInfo2Item* master = entry->GetMasterItem();
        if (master && master != entry && !master->IsLink())
            source = master;
    }
    // The right to read is asked of the entry itself, while the key check follows a link to its
    // master, whose value is returned.
    if (!entry->CanRead(false) || !entry->IsSecondKeyAvailable())
        return QString();
    return source->StoredPass();
}
