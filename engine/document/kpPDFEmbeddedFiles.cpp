/*
 * Carries attachments from a read document's /EmbeddedFiles name tree into its catalog record,
 * appends a further input's attachments under unique names, and rebuilds the name tree for saving,
 * keeping entries as name/value pairs in arrival order.
 */
#include "kpPDFEmbeddedFiles.h"

#include "kpCstPDFDoc.h"

#include <unordered_set>

void ReadEmbeddedFiles(TkpCustomPDFDocument& Doc) {
    TkpPDFObjectStore& store = Doc.Store();
    const auto* names = AsType<TkpPDFDictObject>(store.Resolve(Doc.Catalog().Names.get()));
    TkpPDFObject* tree = names ? names->GetValue("/EmbeddedFiles") : nullptr;
    // Without /Names or an /EmbeddedFiles tree, the attachment list stays as it is.
    if (tree)
        Doc.CatalogEntries().EmbeddedFiles = ReadNameTreeEntries(store, tree);
}

void JoinEmbeddedFiles(TkpCustomPDFDocument& Target, TkpCustomPDFDocument& Source) {
    TkpNameTreeEntries& to = Target.CatalogEntries().EmbeddedFiles;
    std::unordered_set<std::string> taken;
    for (const auto& entry : to)
        taken.insert(entry.first);
    std::unordered_set<std::string> seen; // a name twice in Source: the tree's first one counts
    for (const auto& [name, value] : Source.CatalogEntries().EmbeddedFiles) {
        if (!seen.insert(name).second)
            continue;
        std::string key = UniqueKey(
            name, [&taken](const std::string& Name) { return taken.count(Name) > 0; }, true);
        // Each new key is marked taken, so a later Source name cannot clash with it.
        taken.insert(key);
        // CopyThroughMap brings the file dictionary and what it reaches into Target.
        to.emplace_back(std::move(key), Target.CopyThroughMap(Source, value.get()));
    }
}

std::unique_ptr<TkpPDFDictObject> BuildEmbeddedFilesTree(const TkpCustomPDFDocument& Doc,
                                                         const TkpAddTreeNode& AddNode) {
    TkpNameTreeEntries entries;
    for (const auto& [name, value] : Doc.CatalogEntries().EmbeddedFiles)
        entries.emplace_back(name, value->Clone());
    return BuildNameTree(std::move(entries), AddNode);
}
