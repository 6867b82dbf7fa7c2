/*
 * Helpers that carry the look of imported form fields into a merged form. ForEachInFieldTree walks
 * a field's tree of dictionaries through the store; LacksNormalAppearance and
 * RenameFontsInFieldTree build on it. SameValue compares PDF values by structure. JoinResources
 * merges one resource dictionary into another and reports the entries that had to take new names.
 * Those renames must be computed before RenameFontsInDA and RenameFontsInFieldTree, which rewrite
 * /DA strings and a field's own /DR fonts to match.
 */
#include "kpPDFFormAppearances.h"

#include "kpPDFParsers.h"

#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Field trees deeper than this are damaged or hostile; real ones have a few levels.
constexpr int MaxFieldTreeDepth = 64;
// Values nested deeper than this are not compared; they count as different.
constexpr int MaxCompareDepth = 100;

// The characters that end a name token in a /DA string: PDF white space and delimiters. Because
// '/' is one of them, "/F1/F2" reads as two names.
bool IsDelimiterOrBlank(char C) {
    switch (C) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case '\f':
    case '\0':
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
        return true;
    default:
        return false;
    }
}

// Calls Visit for the dictionary of Field and of every field and widget below it, each once.
void ForEachInFieldTree(const TkpPDFObjectStore& Store, TkpPDFObject* Field,
                        const std::function<void(TkpPDFDictObject&)>& Visit) {
    // An explicit stack keeps deep trees off the call stack. The seen set holds resolved
    // dictionaries, so a kid listed twice, or a /Kids loop, is visited only once.
    std::unordered_set<const TkpPDFObject*> seen;
    std::vector<std::pair<TkpPDFObject*, int>> pending{{Field, 0}};
    while (!pending.empty()) {
        auto [item, depth] = pending.back();
        pending.pop_back();
        auto* dict = AsType<TkpPDFDictObject>(Store.Resolve(item));
        // A dictionary past the depth limit is skipped together with its kids, so the walk stops
        // there instead of failing.
        if (!dict || depth > MaxFieldTreeDepth || !seen.insert(dict).second)
            continue;
        Visit(*dict);
        // Kids are pushed in reverse so they pop in array order: a parent is visited before its
        // kids, and the kids left to right.
        if (const auto* kids = AsType<TkpPDFArrayObject>(Store.Resolve(dict->GetValue("/Kids"))))
            for (auto it = kids->Items.rbegin(); it != kids->Items.rend(); ++it)
                pending.emplace_back(it->get(), depth + 1);
    }
}

// Depth counts the nesting reached so far; past MaxCompareDepth the answer is false.
bool SameValueAt(const TkpPDFObject* A, const TkpPDFObject* B, int Depth) {
    // Two nulls are equal; a null against a value is not.
    if (!A || !B)
        return A == B;
    if (A->ObjectType != B->ObjectType || Depth > MaxCompareDepth)
        return false;
    switch (A->ObjectType) {
    case otBoolean:
        return static_cast<const TkpPDFBooleanObject*>(A)->Value ==
               static_cast<const TkpPDFBooleanObject*>(B)->Value;
    case otInteger:
        return static_cast<const TkpPDFIntegerObject*>(A)->Value ==
               static_cast<const TkpPDFIntegerObject*>(B)->Value;
    case otInt64:
        return static_cast<const TkpPDFInt64Object*>(A)->Value ==
               static_cast<const TkpPDFInt64Object*>(B)->Value;
    // Reals are compared exactly, so 0.1 and 0.10000001 differ.
    case otReal:
        return static_cast<const TkpPDFRealObject*>(A)->Value ==
               static_cast<const TkpPDFRealObject*>(B)->Value;
    case otString:
        return static_cast<const TkpPDFStringObject*>(A)->Bytes() ==
               static_cast<const TkpPDFStringObject*>(B)->Bytes();
    case otName:
        return static_cast<const TkpPDFNameObject*>(A)->Value ==
               static_cast<const TkpPDFNameObject*>(B)->Value;
    case otNull:
        return true;
    case otArray: {
        const auto& a = static_cast<const TkpPDFArrayObject*>(A)->Items;
        const auto& b = static_cast<const TkpPDFArrayObject*>(B)->Items;
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!SameValueAt(a[i].get(), b[i].get(), Depth + 1))
                return false;
        return true;
    }
    case otDictionary: {
        const auto* a = static_cast<const TkpPDFDictObject*>(A);
        const auto* b = static_cast<const TkpPDFDictObject*>(B);
        // Matching counts plus a lookup of each of A's keys in B make key order irrelevant. {/A 1
        // /B 2} equals {/B 2 /A 1}. A key missing from B looks up as null and fails, unless A's
        // own value there is also null.
        if (a->Count() != b->Count())
            return false;
        for (int32_t i = 0; i < a->Count(); ++i)
            if (!SameValueAt(a->ValueAt(i), b->GetValue(a->KeyAt(i)), Depth + 1))
                return false;
        return true;
    }
    // References match when they name the same object. The objects they lead to are not compared.
    case otIndirectReference: {
        const auto* a = static_cast<const TkpPDFIndirectReference*>(A);
        const auto* b = static_cast<const TkpPDFIndirectReference*>(B);
        return a->DocumentID == b->DocumentID && a->ObjectNumber == b->ObjectNumber &&
               a->GenerationNumber == b->GenerationNumber;
    }
    default: // streams and indirect objects are never direct values of a resource entry
        return A == B;
    }
}

} // namespace

bool SameValue(const TkpPDFObject* A, const TkpPDFObject* B) {
    return SameValueAt(A, B, 0);
}

bool LacksNormalAppearance(const TkpPDFObjectStore& Store, const TkpPDFObject* Field) {
    // The walk has no early exit: every dictionary in the tree is visited even after a widget
    // without an appearance is found.
    bool lacks = false;
    ForEachInFieldTree(Store, const_cast<TkpPDFObject*>(Field), [&](TkpPDFDictObject& Dict) {
        const auto* subtype = AsType<TkpPDFNameObject>(Store.Resolve(Dict.GetValue("/Subtype")));
        // A field with kids is no widget itself, unless it says so.
        const bool widget = subtype ? subtype->Value == "/Widget" : !Dict.GetValue("/Kids");
        if (!widget)
            return;
        const auto* ap = AsType<TkpPDFDictObject>(Store.Resolve(Dict.GetValue("/AP")));
        TkpPDFObject* normal = ap ? Store.Resolve(ap->GetValue("/N")) : nullptr;
        // A stream, or for buttons a dictionary of one stream per state.
        if (!normal || !(normal->IsStream() || normal->IsDict()))
            lacks = true;
    });
    return lacks;
}

// Categories are handled one at a time. Renames are keyed by category and then by the name in
// Source.
TkpResourceRenames JoinResources(const TkpPDFObjectStore& Store, const TkpPDFDictObject& Source,
                                 TkpPDFDictObject& Dest) {
    TkpResourceRenames renames;
    for (int32_t i = 0; i < Source.Count(); ++i) {
        const std::string& category = Source.KeyAt(i);
        TkpPDFObject* from = Source.ValueAt(i);
        // Such entries are neither added nor merged.
        if (!from || from->IsNull())
            continue; // a null entry (a key read without a value) is no entry
        TkpPDFObject* to = Dest.GetValue(category);
        // Dest has no such category: Source's entry is cloned as it is. No name can clash, so
        // nothing is renamed.
        if (!to) {
            Dest.AddObject(category, from->Clone());
            continue;
        }
        TkpPDFObject* fromValue = Store.Resolve(from);
        TkpPDFObject* toValue = Store.Resolve(to);
        // For an array category, each of Source's items is added only when no item of Dest equals
        // it by SameValue. If Dest holds something other than an array there, nothing is added.
        if (auto* fromArray = AsType<TkpPDFArrayObject>(fromValue)) {
            // /ProcSet: the union of the names.
            auto* toArray = AsType<TkpPDFArrayObject>(toValue);
            for (int32_t k = 0; toArray && k < fromArray->Count(); ++k) {
                bool present = false;
                for (const TkpPDFObjectPtr& item : toArray->Items)
                    present = present || SameValue(item.get(), fromArray->GetItem(k));
                if (!present)
                    toArray->Add(fromArray->GetItem(k)->Clone());
            }
            continue;
        }
        const auto* fromDict = AsType<TkpPDFDictObject>(fromValue);
        auto* toDict = AsType<TkpPDFDictObject>(toValue);
        // A category that is a dictionary on only one side, or on neither, is left as Dest has it.
        if (!fromDict || !toDict)
            continue;
        // The names under which the target holds each object, so that one is found without a scan.
        std::unordered_map<TkpObjectID, std::string, TkpObjectIDHash> names;
        auto keyOf = [](const TkpPDFObject* Value) -> std::optional<TkpObjectID> {
            const auto* ref = AsType<TkpPDFIndirectReference>(const_cast<TkpPDFObject*>(Value));
            if (!ref)
                return std::nullopt;
            return ObjectKey(ref->DocumentID, ref->ObjectNumber, ref->GenerationNumber);
        };
        std::unordered_set<std::string> taken;
        // try_emplace keeps the first name Dest uses for an object that appears under several
        // names.
        for (int32_t j = 0; j < toDict->Count(); ++j) {
            taken.insert(toDict->KeyAt(j));
            if (const auto key = keyOf(toDict->ValueAt(j)))
                names.try_emplace(*key, toDict->KeyAt(j));
        }
        for (int32_t k = 0; k < fromDict->Count(); ++k) {
            const std::string& name = fromDict->KeyAt(k);
            TkpPDFObject* value = fromDict->ValueAt(k);
            if (!value || value->IsNull())
                continue;
            TkpPDFObject* held = toDict->GetValue(name);
            // The same name already holding an equal value needs nothing.
            if (held && SameValue(held, value))
                continue;
            // The same object under another name: that name serves.
            const auto key = keyOf(value);
            const auto found = key ? names.find(*key) : names.end();
            const std::string existing = found != names.end() ? found->second : std::string();
            // The object is already in Dest under another name: the entry is mapped to that name
            // and nothing is added.
            if (!existing.empty()) {
                if (existing != name)
                    renames[category][name] = existing;
                continue;
            }
            // The suffix climbs until the name is free. If "/F1" and "/F1_2" are taken, the entry
            // comes in as "/F1_3". The new name is marked taken so that later entries skip it too.
            std::string fresh = name;
            for (int32_t n = 2; taken.count(fresh); ++n)
                fresh = name + "_" + IntegerToText(n);
            taken.insert(fresh);
            toDict->AddObject(fresh, value->Clone());
            if (key)
                names.try_emplace(*key, fresh);
            if (fresh != name)
                renames[category][name] = fresh;
        }
    }
    return renames;
}

// Characters outside names are copied unchanged. Each name token, from '/' up to the next
// delimiter, is looked up in the "/Font" map. "/Helv 12 Tf 0 g" with /Helv -> /Helv_2 becomes
// "/Helv_2 12 Tf 0 g".
std::string RenameFontsInDA(const std::string& DA, const TkpResourceRenames& Renames) {
    const auto fonts = Renames.find("/Font");
    if (fonts == Renames.end() || fonts->second.empty())
        return DA;
    std::string out;
    // Room for a few suffixes, so most renames need no reallocation.
    out.reserve(DA.size() + 8);
    size_t i = 0;
    while (i < DA.size()) {
        if (DA[i] != '/') {
            out += DA[i++];
            continue;
        }
        size_t end = i + 1;
        while (end < DA.size() && !IsDelimiterOrBlank(DA[end]))
            ++end;
        const std::string name = DA.substr(i, end - i);
        const auto renamed = fonts->second.find(name);
        out += renamed == fonts->second.end() ? name : renamed->second;
        i = end;
    }
    return out;
}

void RenameFontsInFieldTree(const TkpPDFObjectStore& Store, TkpPDFObject* Field,
                            const TkpResourceRenames& Renames) {
    // Besides skipping the walk, this guarantees that Renames.at("/Font") below finds its entry.
    if (Renames.find("/Font") == Renames.end())
        return;
    ForEachInFieldTree(Store, Field, [&](TkpPDFDictObject& Dict) {
        TkpPDFObject* value = Dict.GetValue("/DA");
        const auto* da = AsType<TkpPDFStringObject>(Store.Resolve(value));
        if (!da)
            return;
        const std::string renamed = RenameFontsInDA(da->Bytes(), Renames);
        // The /DA is replaced only when a name changed. It becomes a direct string even if it was
        // a reference before.
        if (renamed != da->Bytes())
            Dict.SetValue("/DA", std::make_unique<TkpPDFStringObject>("(" + renamed + ")"));
        // Resources of the field's own, which viewers search first, know the font by its new name too.
        const auto* dr = AsType<TkpPDFDictObject>(Store.Resolve(Dict.GetValue("/DR")));
        auto* fonts = dr ? AsType<TkpPDFDictObject>(Store.Resolve(dr->GetValue("/Font"))) : nullptr;
        // Each new name is added beside the old one, which stays. A new name the field's fonts
        // already hold is not overwritten.
        for (const auto& [old, fresh] : fonts ? Renames.at("/Font") : std::map<std::string, std::string>())
            if (TkpPDFObject* font = fonts->GetValue(old); font && !fonts->GetValue(fresh))
                fonts->AddObject(fresh, font->Clone());
    });
}
