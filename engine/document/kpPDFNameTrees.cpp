/*
 * Reads PDF name trees and number trees into flat lists of key and value pairs, and builds such
 * trees back from those lists. WalkTree goes from the root down through /Kids to the /Names or
 * /Nums arrays of the leaves, skipping nodes it has already seen and nodes more than MaxTreeDepth
 * levels deep. BuildTree sorts the pairs and drops duplicate keys. It returns a single leaf for up
 * to LeafSize pairs; for more, it returns a root whose /Kids hold whatever AddNode returns for
 * each leaf. UniqueKey finds a key that is not yet taken by adding a numbered suffix.
 */
#include "kpPDFNameTrees.h"

#include "kpPDFParsers.h"

#include <algorithm>
#include <unordered_set>

namespace {

// Trees deeper than this are damaged or hostile; real ones have a few levels.
constexpr int MaxTreeDepth = 64;
// Pairs per node of a built tree: a flat tree up to this size, two levels above it.
constexpr size_t LeafSize = 128;

// Walks the tree below Root and hands each pair of its /Names or /Nums arrays to Take.
void WalkTree(const TkpPDFObjectStore& Store, TkpPDFObject* Root, const char* PairsKey,
              const std::function<void(TkpPDFObject* Key, TkpPDFObject* Value)>& Take) {
    // A node reached a second time is skipped, so a /Kids array that loops back to an ancestor
    // cannot make the walk run forever.
    std::unordered_set<const TkpPDFObject*> seen;
    std::vector<std::pair<TkpPDFObject*, int>> pending{{Root, 0}};
    while (!pending.empty()) {
        auto [item, depth] = pending.back();
        pending.pop_back();
        const auto* node = AsType<TkpPDFDictObject>(Store.Resolve(item));
        if (!node || depth > MaxTreeDepth || !seen.insert(node).second)
            continue;
        if (const auto* kids = AsType<TkpPDFArrayObject>(Store.Resolve(node->GetValue("/Kids")))) {
            // The kids are pushed in reverse because pending is popped from the back; this way the
            // leaves are visited in array order and Take sees the pairs in tree order.
            for (auto it = kids->Items.rbegin(); it != kids->Items.rend(); ++it)
                pending.emplace_back(it->get(), depth + 1);
            continue;
        }
        const auto* pairs = AsType<TkpPDFArrayObject>(Store.Resolve(node->GetValue(PairsKey)));
        // An unpaired last item is ignored. Keys are resolved, but values go to Take as stored, so
        // an indirect reference stays a reference.
        for (int32_t i = 0; pairs && i + 1 < pairs->Count(); i += 2)
            Take(Store.Resolve(pairs->GetItem(i)), pairs->GetItem(i + 1));
    }
}

template <class Entries, class MakeKey>
std::unique_ptr<TkpPDFDictObject> BuildTree(Entries Pairs, const char* PairsKey,
                                            const TkpAddTreeNode& AddNode, MakeKey Key) {
    // Sorting is stable and unique keeps the first of equal keys, so when a key appears twice, the
    // pair that came earlier in Entries wins.
    std::stable_sort(Pairs.begin(), Pairs.end(),
                     [](const auto& A, const auto& B) { return A.first < B.first; });
    Pairs.erase(std::unique(Pairs.begin(), Pairs.end(),
                            [](const auto& A, const auto& B) { return A.first == B.first; }),
                Pairs.end());
    if (Pairs.empty())
        return nullptr;
    auto node = [&](size_t From, size_t To) {
        auto dict = std::make_unique<TkpPDFDictObject>();
        auto array = std::make_unique<TkpPDFArrayObject>();
        for (size_t i = From; i < To; ++i) {
            array->Add(Key(Pairs[i].first));
            array->Add(std::move(Pairs[i].second));
        }
        dict->AddObject(PairsKey, std::move(array));
        return dict;
    };
    // For example, 300 pairs give three leaves covering 0–128, 128–256 and 256–300, each with
    // /Limits set to its first and last key. The root itself gets no /Limits.
    if (Pairs.size() <= LeafSize)
        return node(0, Pairs.size());
    auto root = std::make_unique<TkpPDFDictObject>();
    auto kids = std::make_unique<TkpPDFArrayObject>();
    for (size_t from = 0; from < Pairs.size(); from += LeafSize) {
        const size_t to = std::min(Pairs.size(), from + LeafSize);
        auto limits = std::make_unique<TkpPDFArrayObject>();
        limits->Add(Key(Pairs[from].first));
        limits->Add(Key(Pairs[to - 1].first));
        std::unique_ptr<TkpPDFDictObject> leaf = node(from, to);
        leaf->AddObject("/Limits", std::move(limits));
        kids->Add(AddNode(std::move(leaf)));
    }
    root->AddObject("/Kids", std::move(kids));
    return root;
}

} // namespace

TkpNameTreeEntries ReadNameTreeEntries(const TkpPDFObjectStore& Store, TkpPDFObject* Root) {
    TkpNameTreeEntries entries;
    WalkTree(Store, Root, "/Names", [&](TkpPDFObject* Key, TkpPDFObject* Value) {
        // A pair is dropped if its key is not a string or its value is null. Values are cloned, so
        // the entries own their values apart from the store.
        if (const auto* key = AsType<TkpPDFStringObject>(Key); key && Value)
            entries.emplace_back(key->Bytes(), Value->Clone());
    });
    return entries;
}

TkpNumberTreeEntries ReadNumberTreeEntries(const TkpPDFObjectStore& Store, TkpPDFObject* Root) {
    TkpNumberTreeEntries entries;
    WalkTree(Store, Root, "/Nums", [&](TkpPDFObject* Key, TkpPDFObject* Value) {
        if (const auto* key = AsType<TkpPDFIntegerObject>(Key); key && Value)
            entries.emplace_back(key->Value, Value->Clone());
    });
    return entries;
}

std::unique_ptr<TkpPDFStringObject> LiteralString(const std::string& Bytes) {
    return std::make_unique<TkpPDFStringObject>("(" + Bytes + ")");
}

std::unique_ptr<TkpPDFDictObject> BuildNameTree(TkpNameTreeEntries Entries, const TkpAddTreeNode& AddNode) {
    return BuildTree(std::move(Entries), "/Names", AddNode,
                     [](const std::string& Key) -> TkpPDFObjectPtr { return LiteralString(Key); });
}

std::unique_ptr<TkpPDFDictObject> BuildNumberTree(TkpNumberTreeEntries Entries,
                                                  const TkpAddTreeNode& AddNode) {
    return BuildTree(std::move(Entries), "/Nums", AddNode, [](int64_t Key) -> TkpPDFObjectPtr {
        // A key within int32 range is written as a plain integer object; any larger key uses the
        // 64-bit object.
        if (Key >= INT32_MIN && Key <= INT32_MAX)
            return std::make_unique<TkpPDFIntegerObject>(static_cast<int32_t>(Key));
        return std::make_unique<TkpPDFInt64Object>(Key);
    });
}

std::string UniqueKey(const std::string& Key, const std::function<bool(const std::string&)>& Taken,
                      bool BeforeExtension) {
    if (!Taken(Key))
        return Key;
    // For example, if "report.pdf" is taken, the loop tries "report_2.pdf", then "report_3.pdf",
    // and so on. Without BeforeExtension it tries "report.pdf_2". The loop only ends when Taken
    // returns false.
    size_t dot = BeforeExtension ? Key.rfind('.') : std::string::npos;
    if (dot == 0)
        dot = std::string::npos; // ".profile" has no extension to keep
    const std::string stem = dot == std::string::npos ? Key : Key.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : Key.substr(dot);
    for (int64_t n = 2;; ++n) {
        std::string candidate = stem + "_" + IntegerToText(n) + extension;
        if (!Taken(candidate))
            return candidate;
    }
}
