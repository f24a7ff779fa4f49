#include "shell/addon/flAddonUrlIndex.h"

#include "model/flModelUtils.h"
#include "model/flProtectedValues.h"
#include "shell/flShellInterfaces.h"

#include <QHash>
#include <QObject>
#include <QWidget>

namespace {

const char* const kIndexObjectName = "flAddonUrlIndex";

} // namespace

// Lives as a child of the view's widget, so it goes with the view.
class TAddonUrlIndexHolder : public QObject {
public:
    explicit TAddonUrlIndexHolder(QObject* parent) : QObject(parent) { setObjectName(QLatin1String(kIndexObjectName)); }
    TAddonUrlIndex Index;
};

size_t AddonUrlKey(const QString& url)
{
    // SameURL compares normalised addresses ignoring case code point by code point (simple
    // folding), so the key folds the same way.
    QString s = NormalizeURL(url);
    QString folded;
    folded.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            const char32_t f = QChar::toCaseFolded(QChar::surrogateToUcs4(c, s.at(i + 1)));
            if (QChar::requiresSurrogates(f)) folded.append(QChar(QChar::highSurrogate(f))).append(QChar(QChar::lowSurrogate(f)));
            else folded.append(QChar(char16_t(f)));
            ++i;
        } else {
            folded.append(c.toCaseFolded());
        }
    }
    const size_t key = qHash(folded, QHashSeed::globalSeed());
    WipeString(s);
    WipeString(folded);
    return key;
}

TAddonUrlIndex* TAddonUrlIndex::Of(IDatabaseView* view)
{
    QWidget* widget = view ? view->Widget() : nullptr;
    if (!widget) return nullptr;
    TAddonUrlIndexHolder* holder = nullptr;
    for (QObject* child : widget->children())
        if (child->objectName() == QLatin1String(kIndexObjectName)) {
            holder = static_cast<TAddonUrlIndexHolder*>(child);
            break;
        }
    if (!holder) holder = new TAddonUrlIndexHolder(widget);
    TAddonUrlIndex& index = holder->Index;
    // Another database in the same view: nothing known carries over.
    if (index.FDatabase != view->Database()) {
        index.Clear();
        index.FDatabase = view->Database();
    }
    return &index;
}

TAddonUrlIndex::~TAddonUrlIndex() = default;

void TAddonUrlIndex::Clear()
{
    FOrder.clear();
    FNew.clear();
    FPlaceOf.clear();
    FCursor = 0;
    FDiverged = false;
}

const TAddonUrlIndex::TSlot& TAddonUrlIndex::SlotOf(const TInfo2Item* item)
{
    TSlot* slot;
    if (!FDiverged && FCursor < FOrder.size() && FOrder[FCursor].Item == item) {
        slot = &FOrder[FCursor];
    } else {
        if (!FDiverged) {
            // From here on this walk's order is collected anew; what was known is moved over.
            FDiverged = true;
            FPlaceOf.clear();
            for (size_t i = FCursor; i < FOrder.size(); ++i) FPlaceOf.emplace(FOrder[i].Item, i);
            FNew.clear();
            FNew.reserve(FOrder.size() + 16);
            for (size_t i = 0; i < FCursor && i < FOrder.size(); ++i) FNew.push_back(std::move(FOrder[i]));
        }
        const auto it = FPlaceOf.find(item);
        if (it != FPlaceOf.end() && FOrder[it->second].Item == item) {
            FNew.push_back(std::move(FOrder[it->second]));
            FPlaceOf.erase(it);
        } else {
            FNew.push_back(TSlot{item, nullptr, 0, false});
        }
        slot = &FNew.back();
    }
    ++FCursor;
    if (slot->Stored && item->Stored().Same(TStoredTexts::tsURL, *slot->Stored)) return *slot;
    // New, or its address changed since: decrypt once.
    QString plain = item->GetURL();
    if (!slot->Stored) slot->Stored = std::make_unique<TStoredTexts>();
    slot->Stored->Set(TStoredTexts::tsURL, item->StoredURL());
    slot->HasMain = !plain.isEmpty();
    slot->Key = AddonUrlKey(plain);
    WipeString(plain);
    return *slot;
}

void TAddonUrlIndex::TakeNewOrder()
{
    FOrder = std::move(FNew);
    FNew.clear();
    FPlaceOf.clear();
    FDiverged = false;
}

void TAddonUrlIndex::BeginWalk()
{
    // The last walk stopped early after the order changed: start from what it found.
    if (FDiverged) TakeNewOrder();
    FCursor = 0;
}

void TAddonUrlIndex::EndWalk()
{
    if (FDiverged) {
        TakeNewOrder();
    } else if (FCursor < FOrder.size()) {
        // The last entries went.
        FOrder.resize(FCursor);
    }
}

TAddonUrlMatcher::TAddonUrlMatcher(const QString& url, IDatabaseView* view)
    : FAddress(url), FKey(AddonUrlKey(url)), FIndex(TAddonUrlIndex::Of(view))
{
    if (FIndex) FIndex->BeginWalk();
}

void TAddonUrlMatcher::WalkComplete()
{
    if (FIndex) FIndex->EndWalk();
}

bool TAddonUrlMatcher::IsURLMatches(const TInfo2Item* item)
{
    if (!FIndex) return item->IsURLMatches(FAddress);
    const TAddonUrlIndex::TSlot& slot = FIndex->SlotOf(item);
    if (!slot.HasMain) return false;
    // The same key may still be another address: the entry itself decides.
    if (slot.Key == FKey) return item->IsURLMatches(FAddress);
    for (const QString& mask : item->URLs())
        if (FAddress.MatchesMask(mask)) return true;
    return false;
}

bool TAddonUrlMatcher::SameURL(const TInfo2Item* item)
{
    if (!FIndex) return ::SameURL(item->GetURL(), FAddress.Text());
    return FIndex->SlotOf(item).Key == FKey && ::SameURL(item->GetURL(), FAddress.Text());
}
