/*
 * Joins the structure trees of merged inputs under one root, and writes the joined root's parent
 * tree and ID tree when saving. JoinedRoot adopts or makes the root once and caches its parent
 * tree, ID tree and next key in the target's TkpStructureJoin. Each JoinStructureTrees call
 * appends the source's top-level elements, maps, IDs and arrays to that cached state, along with
 * its parent tree entries under moved keys. BuildStructureTree turns the collected entries into
 * trees, and only after at least one join.
 */
#include "kpPDFStructureTree.h"

#include "kpCstPDFDoc.h"
#include "kpPDFFormAppearances.h"

#include <algorithm>
#include <unordered_set>

namespace {

std::unique_ptr<TkpPDFIndirectReference> ReferenceTo(const TkpPDFIndirectObject& Obj) {
    return std::make_unique<TkpPDFIndirectReference>(Obj.DocumentID, Obj.GenerationNumber, Obj.ObjectNumber);
}

// The key after the last one a parent tree uses, or its own /ParentTreeNextKey when that is higher.
int64_t NextKeyOf(const TkpPDFObjectStore& Store, const TkpPDFDictObject& Root,
                  const TkpNumberTreeEntries& Entries) {
    // With no entries and no /ParentTreeNextKey the result is 0; entries at keys 0 and 4 give 5.
    int64_t next = 0;
    for (const auto& entry : Entries)
        next = std::max(next, entry.first + 1);
    if (const auto* key = AsType<TkpPDFIntegerObject>(Store.Resolve(Root.GetValue("/ParentTreeNextKey"))))
        next = std::max<int64_t>(next, key->Value);
    return next;
}

// Root's entry Key as a direct array of its own, made when missing; a single item becomes an array of it.
TkpPDFArrayObject& OwnArray(const TkpPDFObjectStore& Store, TkpPDFDictObject& Root, const char* Key) {
    // Both forms are kept: value tells whether Root holds the array directly, and resolved gives
    // the array behind a reference.
    TkpPDFObject* value = Root.GetValue(Key);
    TkpPDFObject* resolved = Store.Resolve(value);
    // A referenced array is cloned into Root, so additions leave the referenced object unchanged;
    // a non-array, non-null value becomes the only item; a missing or null entry gives an empty
    // array.
    if (!value || !value->IsArray()) {
        auto array = std::make_unique<TkpPDFArrayObject>();
        if (resolved && resolved->IsArray())
            array.reset(static_cast<TkpPDFArrayObject*>(resolved->Clone().release()));
        else if (value && !value->IsNull())
            array->Add(value->Clone());
        Root.SetValue(Key, std::move(array));
    }
    return *static_cast<TkpPDFArrayObject*>(Root.GetValue(Key));
}

// Adds the entries of Source's map (a dictionary) that Root's map Key lacks.
void JoinMap(TkpCustomPDFDocument& Target, TkpCustomPDFDocument& Source, TkpPDFDictObject& Root,
             const TkpPDFDictObject& SourceRoot, const char* Key) {
    const auto* from = AsType<TkpPDFDictObject>(Source.Store().Resolve(SourceRoot.GetValue(Key)));
    if (!from)
        return;
    auto* to = AsType<TkpPDFDictObject>(Target.Store().Resolve(Root.GetValue(Key)));
    // With no map of its own, Root takes a copy of the whole source map.
    if (!to) {
        Root.SetValue(Key, Target.CopyThroughMap(Source, from));
        return;
    }
    // A key Root already has keeps its own value.
    for (int32_t i = 0; i < from->Count(); ++i)
        if (!to->GetValue(from->KeyAt(i)))
            to->AddObject(from->KeyAt(i), Target.CopyThroughMap(Source, from->ValueAt(i)));
}

// Moves the /StructParents and /StructParent keys of the store's objects from First on by Offset.
void ShiftStructParents(TkpPDFObjectStore& Store, int32_t First, int64_t Offset) {
    // Only objects from First on are walked: those the source brought, whose keys must move past
    // the target's parent tree entries.
    for (int32_t i = First; i < Store.Count(); ++i) {
        TkpPDFObject* value = Store.ObjectAt(i)->Value.get();
        auto* dict = AsType<TkpPDFDictObject>(value);
        // A stream's keys sit in its dictionary, not in Value itself.
        if (auto* stream = AsType<TkpPDFStreamObject>(value))
            dict = stream->Dictionary.get();
        if (!dict)
            continue;
        for (const char* key : {"/StructParents", "/StructParent"})
            if (const auto* number = AsType<TkpPDFIntegerObject>(dict->GetValue(key))) {
                const int64_t shifted = number->Value + Offset;
                // Key 3 with offset 10 becomes 13; a result above INT32_MAX is stored as a 64-bit
                // integer.
                if (shifted <= INT32_MAX)
                    dict->SetInteger(key, static_cast<int32_t>(shifted));
                else
                    dict->SetValue(key, std::make_unique<TkpPDFInt64Object>(shifted));
            }
    }
}

// The merged tree's root, made on the first join: the base's own root when it has one, else a new one.
TkpPDFDictObject& JoinedRoot(TkpCustomPDFDocument& Target) {
    TkpCatalogEntries& entries = Target.CatalogEntries();
    TkpStructureJoin& join = entries.Structure;
    TkpPDFObjectStore& store = Target.Store();
    // Runs only on the first join into this target; later joins reuse the cached root and entries.
    if (!join.Root) {
        TkpPDFObject* held = entries.Kept.GetValue("/StructTreeRoot");
        TkpPDFIndirectObject* root = store.Find(held);
        // A kept reference to an object that holds a dictionary is adopted as it is; otherwise a
        // new indirect object is made, copying a direct root dictionary when there is one, and the
        // catalog entry is pointed at it.
        if (!root || !AsType<TkpPDFDictObject>(root->Value.get())) {
            auto dict = std::make_unique<TkpPDFDictObject>();
            if (const auto* direct = AsType<TkpPDFDictObject>(store.Resolve(held)))
                dict.reset(static_cast<TkpPDFDictObject*>(direct->Clone().release()));
            dict->SetName("/Type", "/StructTreeRoot");
            auto made =
                std::make_unique<TkpPDFIndirectObject>(Target.DocumentID(), std::move(dict), 0,
                                                       static_cast<uint32_t>(store.NextObjectNumber()), true);
            root = made.get();
            store.Add(std::move(made));
            entries.Kept.SetValue("/StructTreeRoot", ReferenceTo(*root));
        }
        auto& dict = *static_cast<TkpPDFDictObject*>(root->Value.get());
        join.Root = root;
        // The base's own entries are read once here, so that later joins append to them and
        // BuildStructureTree writes all of them together.
        join.ParentTree = ReadNumberTreeEntries(store, dict.GetValue("/ParentTree"));
        join.IDTree = ReadNameTreeEntries(store, dict.GetValue("/IDTree"));
        join.NextKey = NextKeyOf(store, dict, join.ParentTree);
    }
    return *static_cast<TkpPDFDictObject*>(join.Root->Value.get());
}

} // namespace

void JoinStructureTrees(TkpCustomPDFDocument& Target, TkpCustomPDFDocument& Source, int32_t FirstNewObject,
                        const std::string& ElementLang) {
    TkpPDFObjectStore& sourceStore = Source.Store();
    TkpPDFObject* sourceRootValue = Source.CatalogEntries().Kept.GetValue("/StructTreeRoot");
    const auto* sourceRoot = AsType<TkpPDFDictObject>(sourceStore.Resolve(sourceRootValue));
    if (!sourceRoot)
        return;
    TkpPDFObjectStore& store = Target.Store();
    TkpStructureJoin& join = Target.CatalogEntries().Structure;
    TkpPDFDictObject& root = JoinedRoot(Target);
    // Source keys move by the target's next key: with target keys 0 to 4 (next 5), source key 2
    // becomes 7.
    const int64_t offset = join.NextKey;

    // Top-level elements, now children of the merged root.
    TkpPDFArrayObject& kids = OwnArray(store, root, "/K");
    TkpPDFObject* sourceKids = sourceStore.Resolve(sourceRoot->GetValue("/K"));
    // A /K that is not an array is one item, taken in its unresolved form so that its copy stays a
    // reference.
    std::vector<TkpPDFObject*> items;
    if (const auto* array = AsType<TkpPDFArrayObject>(sourceKids))
        for (const TkpPDFObjectPtr& item : array->Items)
            items.push_back(item.get());
    else if (sourceKids)
        items.push_back(sourceRoot->GetValue("/K"));
    for (TkpPDFObject* item : items) {
        TkpPDFObjectPtr copy = Target.CopyThroughMap(Source, item);
        // Only kids that resolve to dictionaries get the merged root as /P and the optional /Lang;
        // other kids are added as copied.
        if (auto* element = AsType<TkpPDFDictObject>(store.Resolve(copy.get()))) {
            element->SetValue("/P", ReferenceTo(*join.Root));
            if (!ElementLang.empty() && !element->GetValue("/Lang"))
                element->AddObject("/Lang", LiteralString(ElementLang));
        }
        kids.Add(std::move(copy));
    }
    // The input's own root came along through its elements' /P; the merged root stands in for it.
    if (TkpPDFIndirectObject* copied = store.Find(sourceRootValue); copied && copied != join.Root)
        copied->UseCount = 0;

    TkpNumberTreeEntries parents = ReadNumberTreeEntries(sourceStore, sourceRoot->GetValue("/ParentTree"));
    // The source's own next key is honoured, so the next input starts past every key it reserved,
    // even unused ones.
    const int64_t sourceNext = NextKeyOf(sourceStore, *sourceRoot, parents);
    for (auto& [key, value] : parents)
        join.ParentTree.emplace_back(key + offset, Target.CopyThroughMap(Source, value.get()));
    join.NextKey = offset + sourceNext;
    // With offset 0 the copied keys already match the target's.
    if (offset != 0)
        ShiftStructParents(store, FirstNewObject, offset);

    JoinMap(Target, Source, root, *sourceRoot, "/RoleMap");
    JoinMap(Target, Source, root, *sourceRoot, "/ClassMap");
    // Names already in the target's ID tree win, and the set also keeps only the first of
    // duplicate names within the source.
    std::unordered_set<std::string> ids;
    for (const auto& entry : join.IDTree)
        ids.insert(entry.first);
    for (auto& [key, value] : ReadNameTreeEntries(sourceStore, sourceRoot->GetValue("/IDTree")))
        if (ids.insert(key).second)
            join.IDTree.emplace_back(key, Target.CopyThroughMap(Source, value.get()));
    // These arrays are appended item by item with no check for duplicates.
    for (const char* key : {"/Namespaces", "/PronunciationLexicon", "/AF"})
        if (const auto* from = AsType<TkpPDFArrayObject>(sourceStore.Resolve(sourceRoot->GetValue(key))))
            for (const TkpPDFObjectPtr& item : from->Items)
                OwnArray(store, root, key).Add(Target.CopyThroughMap(Source, item.get()));
    // Marks the root for BuildStructureTree, which leaves a document that was never joined with
    // its trees as read.
    join.Joined = true;
}

void BuildStructureTree(TkpCustomPDFDocument& Doc, const TkpAddTreeNode& AddNode) {
    TkpStructureJoin& join = Doc.CatalogEntries().Structure;
    if (!join.Joined || !join.Root)
        return;
    auto& root = *static_cast<TkpPDFDictObject*>(join.Root->Value.get());
    TkpNumberTreeEntries parents;
    // Cloned so that the cached entries stay whole for a later save or join.
    for (const auto& [key, value] : join.ParentTree)
        parents.emplace_back(key, value->Clone());
    // When no tree is built from the entries, an old /ParentTree is removed rather than left
    // pointing at stale keys.
    if (std::unique_ptr<TkpPDFDictObject> tree = BuildNumberTree(std::move(parents), AddNode))
        root.SetValue("/ParentTree", AddNode(std::move(tree)));
    else
        root.Remove("/ParentTree");
    // A key above INT32_MAX is not written, and the root keeps whatever value it had.
    if (join.NextKey <= INT32_MAX)
        root.SetInteger("/ParentTreeNextKey", static_cast<int32_t>(join.NextKey));
    TkpNameTreeEntries ids;
    for (const auto& [key, value] : join.IDTree)
        ids.emplace_back(key, value->Clone());
    // Unlike /ParentTree, an ID tree that comes out empty leaves the root's existing /IDTree in
    // place.
    if (std::unique_ptr<TkpPDFDictObject> tree = BuildNameTree(std::move(ids), AddNode))
        root.SetValue("/IDTree", AddNode(std::move(tree)));
}
