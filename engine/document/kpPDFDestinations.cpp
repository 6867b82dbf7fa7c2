/*
 * Makes named destinations explicit after reading, merges named-destination tables, builds the
 * /Dests name tree and removes destinations that lead to unwritten pages. ResolveNamedDestinations
 * walks the document's own store objects with ResolveIn; JoinNamedDestinations appends renamed
 * entries. On save, DropDestinationsToUnwrittenPages and BuildDestinationTree both use
 * LeadsToUnwrittenPage, where a page is unwritten when the store lacks it or its use count is
 * zero.
 */
#include "kpPDFDestinations.h"

#include "kpCstPDFDoc.h"

#include <unordered_set>
#include <vector>

namespace {

// The /S name is read directly, without resolving a reference.
bool IsGoTo(const TkpPDFDictObject& Dict) {
    const auto* type = AsType<TkpPDFNameObject>(Dict.GetValue("/S"));
    return type && type->Value == "/GoTo";
}

// Walks only direct nested values; references are not followed, so each indirect object is handled
// when the store loop reaches it.
void ResolveIn(TkpCustomPDFDocument& Doc, TkpPDFObject* Root) {
    // A stack of our own: values nest as deep as the parser allows.
    std::vector<TkpPDFObject*> pending{Root};
    while (!pending.empty()) {
        TkpPDFObject* item = pending.back();
        pending.pop_back();
        // A null root, such as a missing open action, or a null item ends here.
        if (!item)
            continue;
        switch (item->ObjectType) {
        case otArray:
            for (const TkpPDFObjectPtr& child : static_cast<TkpPDFArrayObject*>(item)->Items)
                if (child && (child->IsArray() || child->IsDict()))
                    pending.push_back(child.get());
            break;
        case otStream:
            // Only the stream's dictionary is searched, never its data.
            pending.push_back(static_cast<TkpPDFStreamObject*>(item)->Dictionary.get());
            break;
        case otDictionary: {
            auto* dict = static_cast<TkpPDFDictObject*>(item);
            auto resolve = [&](const char* Key) {
                const int32_t index = dict->IndexOf(Key);
                if (index < 0)
                    return;
                // When the value names an entry of the table, that destination replaces it in
                // place; any other value stays.
                if (TkpPDFObjectPtr found = Doc.FindNamedDestination(dict->ValueAt(index)))
                    dict->SetValueAt(index, std::move(found));
            };
            resolve("/Dest");
            // /D is resolved only in go-to actions, so remote go-to actions keep their names.
            if (IsGoTo(*dict))
                resolve("/D");
            for (const TkpPDFDictEntry& entry : dict->Entries())
                if (TkpPDFObject* child = entry.Value.get(); child && (child->IsArray() || child->IsDict()))
                    pending.push_back(child);
            break;
        }
        default:
            break;
        }
    }
}

} // namespace

void ResolveNamedDestinations(TkpCustomPDFDocument& Doc) {
    const TkpNamedDestinations* table = Doc.NamedDestinations();
    // Without a table, or with an empty one, no name can be resolved.
    if (!table || table->Count() == 0)
        return;
    TkpPDFObjectStore& store = Doc.Store();
    // Objects of other documents held in the same store are left alone.
    for (int32_t i = 0; i < store.Count(); ++i)
        if (TkpPDFIndirectObject* obj = store.ObjectAt(i); obj->DocumentID == Doc.DocumentID())
            ResolveIn(Doc, obj->Value.get());
    // The open action and additional actions are held in the catalog record rather than in store
    // objects, so they are walked separately.
    ResolveIn(Doc, Doc.Catalog().OpenAction.get());
    ResolveIn(Doc, Doc.Catalog().AA.get());
}

void JoinNamedDestinations(TkpCustomPDFDocument& Target, const TkpCustomPDFDocument& Source) {
    const TkpNamedDestinations* from = Source.NamedDestinations();
    if (!from)
        return;
    std::unordered_set<std::string> seen; // a name twice in Source: its first entry is the one that counts
    for (int32_t i = 0; i < from->Count(); ++i) {
        if (!seen.insert(from->Name(i)).second)
            continue;
        // Looked up on each pass: the table may only come into being with the first
        // AddNamedDestination, and a null table counts as no clash.
        const TkpNamedDestinations* to = Target.NamedDestinations();
        // With false the suffix goes after the whole name: "intro" already held becomes "intro_2".
        std::string name = UniqueKey(
            from->Name(i), [to](const std::string& Name) { return to && to->Find(Name); }, false);
        Target.AddNamedDestination(std::move(name), from->Destination(i)->Clone());
    }
}

// Only an array whose first item is a page reference can count; a name, a dictionary or a page
// number returns false.
bool LeadsToUnwrittenPage(const TkpCustomPDFDocument& Doc, const TkpPDFObject* Dest) {
    const auto* array = AsType<TkpPDFArrayObject>(const_cast<TkpPDFObject*>(Dest));
    const auto* page = array ? AsType<TkpPDFIndirectReference>(array->GetItem(0)) : nullptr;
    if (!page)
        return false;
    // A page missing from the store counts as unwritten, like one whose use count is zero.
    const TkpPDFIndirectObject* target = Doc.Store().Find(page);
    return !target || target->UseCount == 0;
}

std::unique_ptr<TkpPDFDictObject> BuildDestinationTree(const TkpCustomPDFDocument& Doc,
                                                       const TkpAddTreeNode& AddNode) {
    const TkpNamedDestinations* table = Doc.NamedDestinations();
    if (!table)
        return nullptr;
    TkpNameTreeEntries entries;
    for (int32_t i = 0; i < table->Count(); ++i) {
        const TkpPDFObject* dest = table->Destination(i);
        // Null destinations and those to unwritten pages are left out of the tree.
        if (!dest || dest->IsNull() || LeadsToUnwrittenPage(Doc, dest))
            continue;
        entries.emplace_back(table->Name(i), dest->Clone());
    }
    return BuildNameTree(std::move(entries), AddNode);
}

void DropDestinationsToUnwrittenPages(TkpCustomPDFDocument& Doc) {
    TkpPDFObjectStore& store = Doc.Store();
    // The destination of a link or action dictionary: its /Dest, or the /D of its go-to action.
    auto leadsNowhere = [&](const TkpPDFDictObject& Dict) {
        if (IsGoTo(Dict))
            return LeadsToUnwrittenPage(Doc, store.Resolve(Dict.GetValue("/D")));
        return LeadsToUnwrittenPage(Doc, store.Resolve(Dict.GetValue("/Dest")));
    };
    // Only pages still written are searched; annotations of dropped pages are left as they are.
    for (TkpPDFIndirectObject* page : Doc.Pages()) {
        const auto* dict = page->UseCount != 0 ? AsType<TkpPDFDictObject>(page->Value.get()) : nullptr;
        const auto* annots =
            dict ? AsType<TkpPDFArrayObject>(store.Resolve(dict->GetValue("/Annots"))) : nullptr;
        for (int32_t i = 0; annots && i < annots->Count(); ++i) {
            auto* annot = AsType<TkpPDFDictObject>(store.Resolve(annots->GetItem(i)));
            if (!annot)
                continue;
            // /Dest and /A are checked apart, so one annotation can lose both.
            if (leadsNowhere(*annot))
                annot->Remove("/Dest");
            if (const auto* action = AsType<TkpPDFDictObject>(store.Resolve(annot->GetValue("/A")));
                action && leadsNowhere(*action))
                annot->Remove("/A");
        }
    }
    TkpPDFCatalog& catalog = Doc.Catalog();
    // The open action may be an explicit destination array or an action dictionary; both forms are
    // checked.
    TkpPDFObject* open = store.Resolve(catalog.OpenAction.get());
    const auto* action = AsType<TkpPDFDictObject>(open);
    if (LeadsToUnwrittenPage(Doc, open) || (action && leadsNowhere(*action)))
        catalog.OpenAction.reset();
}
