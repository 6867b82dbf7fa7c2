/*
 * Tests reading and building PDF name trees and number trees, and making keys unique. The readers
 * walk /Kids from a root and collect the /Names or /Nums pairs, resolving each node through a
 * store. The builders turn a list of entries back into a root dictionary and hand every further
 * node to a callback, which stores it and returns a reference. The round-trip test reads the
 * builder's output back through that same store, so reader and builder are checked against each
 * other.
 */
#include "kpPDFNameTrees.h"

#include "kpDocumentTestHelpers.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace {

TkpPDFObjectPtr Parse(const std::string& Text) {
    return ParseObject(Text);
}

void AddObject(TkpPDFObjectStore& Store, uint32_t Number, const std::string& Text) {
    // Each object is stored with document ID 7, generation 0, under the given number.
    Store.Add(std::make_unique<TkpPDFIndirectObject>(7, Parse(Text), 0, Number, true));
}

std::vector<std::string> Keys(const TkpNameTreeEntries& Entries) {
    std::vector<std::string> keys;
    for (const auto& entry : Entries)
        keys.push_back(entry.first);
    return keys;
}

// Collects the nodes a build hands out, as a store would hold them.
struct TNodes {
    TkpPDFObjectStore Store;
    // Node numbers count up from 100 in the order the build hands the nodes over.
    uint32_t Next = 100;
    // Stores the node under the next number and returns a reference with the same document ID and
    // number, so the readers can resolve it from Store.
    TkpAddTreeNode Add = [this](std::unique_ptr<TkpPDFDictObject> Node) {
        const uint32_t number = Next++;
        Store.Add(std::make_unique<TkpPDFIndirectObject>(7, std::move(Node), 0, number, true));
        return std::make_unique<TkpPDFIndirectReference>(7, 0, number);
    };
};

} // namespace

TEST(NameTrees, ReadsKidsInOrderAndSurvivesLoops) {
    TkpPDFObjectStore store;
    // Object 1 lists itself among its kids, and the walk must skip it rather than loop.
    AddObject(store, 1, "<< /Kids [2 0 R 3 0 R 1 0 R] >>");
    // The second key is a hexadecimal string; the expected keys show that it is read as bytes.
    AddObject(store, 2, "<< /Limits [(a) (b)] /Names [(a) 10 0 R <62> [1 0 R /Fit]] >>");
    AddObject(store, 3, "<< /Kids [4 0 R 2 0 R] >>"); // 2 again: read once
    // /d is no string, so that pair is skipped, and (e) has no value after it, so only (c) comes
    // from this node.
    AddObject(store, 4, "<< /Names [(c) 1 /d (skipped: not a string) (e)] >>");
    const TkpNameTreeEntries entries = ReadNameTreeEntries(store, Parse("1 0 R").get());
    // Keys come in walk order: node 2 through the first kid, then node 4 through node 3.
    EXPECT_EQ(Keys(entries), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(entries[0].second->IsIndirectReference()); // values as they stand
    EXPECT_TRUE(entries[1].second->IsArray());

    // /bad is no integer, so only the keys 0 and 4 are read.
    AddObject(store, 5, "<< /Nums [0 (x) 4 (y) /bad (z)] >>");
    const TkpNumberTreeEntries numbers = ReadNumberTreeEntries(store, Parse("<< /Kids [5 0 R] >>").get());
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_EQ(numbers[1].first, 4);
    EXPECT_EQ(ReadNameTreeEntries(store, nullptr).size(), 0u);
}

TEST(NameTrees, BuiltTreesAreSortedAndReadBackTheSame) {
    // 128 and 129 lie on either side of the leaf size: up to 128 entries fit in the root, and more
    // need /Kids.
    for (size_t count : {size_t(0), size_t(1), size_t(5), size_t(128), size_t(129), size_t(1000)}) {
        SCOPED_TRACE(count);
        TkpNameTreeEntries entries;
        TkpNumberTreeEntries numbers;
        // Entries are added in descending order, so the builder has to sort them; as strings "k10"
        // sorts before "k2", and the check only asks for strictly increasing keys.
        for (size_t i = count; i > 0; --i) {
            entries.emplace_back(std::string("k").append(std::to_string(i)),
                                 std::make_unique<TkpPDFIntegerObject>(int32_t(i)));
            numbers.emplace_back(int64_t(i) * 3, std::make_unique<TkpPDFIntegerObject>(int32_t(i)));
        }
        if (count > 0) // a key twice: the first one stays
            entries.emplace_back("k1", std::make_unique<TkpPDFIntegerObject>(-1));
        TNodes nodes;
        std::unique_ptr<TkpPDFDictObject> root = BuildNameTree(std::move(entries), nodes.Add);
        std::unique_ptr<TkpPDFDictObject> numberRoot = BuildNumberTree(std::move(numbers), nodes.Add);
        if (count == 0) {
            EXPECT_EQ(root, nullptr);
            EXPECT_EQ(numberRoot, nullptr);
            continue;
        }
        EXPECT_EQ(root->GetValue("/Kids") != nullptr, count > 128);
        const TkpNameTreeEntries back = ReadNameTreeEntries(nodes.Store, root.get());
        ASSERT_EQ(back.size(), count);
        for (size_t i = 1; i < back.size(); ++i)
            EXPECT_LT(back[i - 1].first, back[i].first);
        EXPECT_EQ(AsType<TkpPDFIntegerObject>(back[0].second.get())->Value, 1); // "k1", its first value
        const TkpNumberTreeEntries numbersBack = ReadNumberTreeEntries(nodes.Store, numberRoot.get());
        ASSERT_EQ(numbersBack.size(), count);
        EXPECT_EQ(numbersBack.front().first, 3);
        EXPECT_EQ(numbersBack.back().first, int64_t(count) * 3);
        if (count > 128) { // each leaf says what it holds
            const auto* first = AsType<TkpPDFDictObject>(
                nodes.Store.Resolve(AsType<TkpPDFArrayObject>(numberRoot->GetValue("/Kids"))->GetItem(0)));
            const auto* limits = AsType<TkpPDFArrayObject>(first->GetValue("/Limits"));
            // The numbers are i*3 for i from 1 to count, so the first leaf of 128 entries holds 3
            // through 384.
            EXPECT_EQ(AsType<TkpPDFIntegerObject>(limits->GetItem(0))->Value, 3);
            EXPECT_EQ(AsType<TkpPDFIntegerObject>(limits->GetItem(1))->Value, 128 * 3);
        }
    }
}

TEST(NameTrees, UniqueKeysCountUpBeforeTheExtension) {
    const std::set<std::string> taken{"notes.txt", "notes_2.txt", "Intro", "Intro_2",
                                      "Intro_3",   ".profile",    "a.b.c"};
    auto isTaken = [&taken](const std::string& Key) { return taken.count(Key) > 0; };
    // Each case gives the key, whether the suffix goes before the extension, and the expected
    // result: notes_2.txt is taken, so the next is notes_3.txt; Intro_2 and Intro_3 are taken, so
    // Intro_4; a leading dot starts no extension; only the last dot counts in a.b.c; a free key
    // comes back unchanged.
    const std::tuple<const char*, bool, const char*> cases[] = {
        {"notes.txt", true, "notes_3.txt"}, {"notes.txt", false, "notes.txt_2"}, {"Intro", true, "Intro_4"},
        {".profile", true, ".profile_2"},   {"a.b.c", true, "a.b_2.c"},          {"free", true, "free"},
    };
    for (const auto& [key, beforeExtension, expected] : cases)
        EXPECT_EQ(UniqueKey(key, isTaken, beforeExtension), expected) << key;
}
