/*
 * Merges the optional content (layers) of a source document into the target's catalog entries.
 * JoinOptionalContent keeps the first input's /OCProperties untouched; on the second it rebuilds a
 * fresh joined dictionary by feeding the held one and the new one through AddInput, and on later
 * calls it appends to a clone of the joined one. Catalog state carries between calls: LayersLabel
 * names the first input, and LayersJoined tells whether the held dictionary is already joined.
 */
#include "kpPDFOptionalContent.h"

#include "kpCstPDFDoc.h"
#include "kpPDFFormAppearances.h"
#include "kpPDFFormFields.h"

#include <unordered_set>

namespace {

// Keys of the default configuration that are appended per input; AddInput never copies these from
// the first input's configuration.
const char* const JoinedArrays[] = {"/ON", "/OFF", "/Order", "/RBGroups", "/Locked", "/AS"};

// The file name without its folder, as the label of an input's layers.
std::string LabelOf(const TkpCustomPDFDocument& Doc) {
    const std::string& name = Doc.WorkFileName();
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Key's value when it is already an array; otherwise an empty array is put in its place, so
// callers can always append to the result.
TkpPDFArrayObject& ArrayEntry(TkpPDFDictObject& Dict, const char* Key) {
    if (!AsType<TkpPDFArrayObject>(Dict.GetValue(Key)))
        Dict.SetValue(Key, std::make_unique<TkpPDFArrayObject>());
    return *static_cast<TkpPDFArrayObject*>(Dict.GetValue(Key));
}

// Appends clones of From's items; a null From appends nothing.
void AppendItems(TkpPDFArrayObject& To, const TkpPDFArrayObject* From) {
    for (int32_t i = 0; From && i < From->Count(); ++i)
        To.Add(From->GetItem(i)->Clone());
}

// Adds one input's optional content (held in Store) to the joined properties Joined.
void AddInput(const TkpPDFObjectStore& Store, TkpPDFDictObject& Joined, TkpPDFObject* Properties,
              const std::string& Label) {
    const auto* props = AsType<TkpPDFDictObject>(Store.Resolve(Properties));
    // Properties that do not resolve to a dictionary add nothing.
    if (!props)
        return;
    // Dict's Key resolved to an array; a null Dict or a non-array value gives null.
    auto array = [&Store](const TkpPDFDictObject* Dict, const char* Key) {
        return Dict ? AsType<TkpPDFArrayObject>(Store.Resolve(Dict->GetValue(Key))) : nullptr;
    };
    const TkpPDFArrayObject* groups = array(props, "/OCGs");
    AppendItems(ArrayEntry(Joined, "/OCGs"), groups);
    AppendItems(ArrayEntry(Joined, "/Configs"), array(props, "/Configs"));

    auto* config = AsType<TkpPDFDictObject>(Joined.GetValue("/D"));
    if (!config) {
        Joined.SetValue("/D", std::make_unique<TkpPDFDictObject>());
        config = static_cast<TkpPDFDictObject*>(Joined.GetValue("/D"));
    }
    const auto* d = AsType<TkpPDFDictObject>(Store.Resolve(props->GetValue("/D")));
    // The first input's name, creator, intent and list mode describe the joined configuration.
    for (int32_t i = 0; d && i < d->Count(); ++i) {
        const std::string& key = d->KeyAt(i);
        bool joined = key == "/BaseState";
        for (const char* name : JoinedArrays)
            joined = joined || key == name;
        // A key is copied only while the joined configuration lacks it, so the first input that
        // has it wins.
        if (!joined && !config->GetValue(key))
            config->AddObject(key, d->ValueAt(i)->Clone());
    }
    const TkpPDFArrayObject* on = array(d, "/ON");
    AppendItems(ArrayEntry(*config, "/ON"), on);
    TkpPDFArrayObject& off = ArrayEntry(*config, "/OFF");
    AppendItems(off, array(d, "/OFF"));
    // The joined configuration starts from ON: an input that starts from OFF lists what it keeps off.
    const auto* base = d ? AsType<TkpPDFNameObject>(Store.Resolve(d->GetValue("/BaseState"))) : nullptr;
    // Only the groups not already listed are added. `on` is this input's ON; `off` is the joined
    // OFF, which holds earlier inputs' entries as well. Groups are compared by document, object
    // and generation. Example: /OCGs [A B C] with /ON [A] puts B and C under /OFF.
    if (base && base->Value == "/OFF") {
        std::unordered_set<TkpObjectID, TkpObjectIDHash> listed;
        for (const TkpPDFArrayObject* array : {on, static_cast<const TkpPDFArrayObject*>(&off)})
            for (int32_t k = 0; array && k < array->Count(); ++k)
                if (const auto* ref = AsType<TkpPDFIndirectReference>(array->GetItem(k)))
                    listed.insert(ObjectKey(ref->DocumentID, ref->ObjectNumber, ref->GenerationNumber));
        for (int32_t i = 0; groups && i < groups->Count(); ++i) {
            const auto* ref = AsType<TkpPDFIndirectReference>(groups->GetItem(i));
            if (ref &&
                listed.insert(ObjectKey(ref->DocumentID, ref->ObjectNumber, ref->GenerationNumber)).second)
                off.Add(ref->Clone());
        }
    }
    // An input with no /Order, or an empty one, adds no labelled entry.
    if (const TkpPDFArrayObject* order = array(d, "/Order"); order && order->Count() > 0) {
        auto entry = std::make_unique<TkpPDFArrayObject>();
        entry->Add(TextStringOf(Label));
        AppendItems(*entry, order);
        ArrayEntry(*config, "/Order").Add(std::move(entry));
    }
    for (const char* key : {"/RBGroups", "/Locked", "/AS"})
        AppendItems(ArrayEntry(*config, key), array(d, key));
}

// Leaves out the arrays that stayed empty.
void DropEmptyArrays(TkpPDFDictObject& Dict) {
    // Walks backwards, so DeleteAt does not shift entries still to be visited.
    for (int32_t i = Dict.Count() - 1; i >= 0; --i)
        if (const auto* array = AsType<TkpPDFArrayObject>(Dict.ValueAt(i)); array && array->Count() == 0)
            Dict.DeleteAt(i);
}

} // namespace

void JoinOptionalContent(TkpCustomPDFDocument& Target, TkpCustomPDFDocument& Source) {
    TkpCatalogEntries& entries = Target.CatalogEntries();
    TkpPDFObject* from = Source.CatalogEntries().Kept.GetValue("/OCProperties");
    // A source without layers leaves the target as it is.
    if (!from)
        return;
    TkpPDFObjectPtr copy = Target.CopyThroughMap(Source, from);
    TkpPDFObject* held = entries.Kept.GetValue("/OCProperties");
    // The first input with layers is kept as it was; its label is remembered for when a second one
    // arrives.
    if (!held) {
        entries.Kept.SetValue("/OCProperties", std::move(copy));
        entries.LayersLabel = LabelOf(Source);
        return;
    }
    TkpPDFObjectStore& store = Target.Store();
    auto joined = std::make_unique<TkpPDFDictObject>();
    if (!entries.LayersJoined) {
        // The held dictionary is still a single input's, so it is joined as the first input.
        AddInput(store, *joined, held, entries.LayersLabel.empty() ? LabelOf(Target) : entries.LayersLabel);
    } else {
        // Working on a clone and replacing the entry at the end keeps the held dictionary whole
        // until the join is finished.
        joined.reset(static_cast<TkpPDFDictObject*>(held->Clone().release()));
        if (auto* config = AsType<TkpPDFDictObject>(joined->GetValue("/D")))
            for (const char* key : JoinedArrays)
                ArrayEntry(*config, key);
    }
    AddInput(store, *joined, copy.get(), LabelOf(Source));
    // Empty arrays are dropped at both levels; a later join recreates them through ArrayEntry.
    DropEmptyArrays(*joined);
    if (auto* config = AsType<TkpPDFDictObject>(joined->GetValue("/D")))
        DropEmptyArrays(*config);
    entries.Kept.SetValue("/OCProperties", std::move(joined));
    // Later calls append to this joined dictionary instead of treating it as one input.
    entries.LayersJoined = true;
}
