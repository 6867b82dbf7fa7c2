/*
 * Checks the object store, which holds indirect objects keyed by document ID, object number and
 * generation. The tests cover keys for distinct triples, lookup by identity, key and index with
 * insertion order kept, and reference resolution that gives null for missing targets and
 * self-references. They also cover typed accessors that wrap a non-array into a caller-owned
 * array, and merging that moves only unknown objects and empties the source.
 */
#include "kpClasses.h"
#include "kpPDFParsers.h"

#include <gtest/gtest.h>

namespace {

// Takes document, number and generation in that order and reorders them for the constructor, which
// takes the value first and the generation before the number.
std::unique_ptr<TkpPDFIndirectObject> Indirect(uint32_t Doc, uint32_t Number, uint16_t Generation,
                                               TkpPDFObjectPtr Value) {
    return std::make_unique<TkpPDFIndirectObject>(Doc, std::move(Value), Generation, Number);
}

} // namespace

TEST(ObjectStore, KeysTellEveryTripleApart) {
    EXPECT_NE(ObjectKey(101, 1, 0), ObjectKey(102, 1, 0));
    EXPECT_NE(ObjectKey(101, 1, 0), ObjectKey(101, 1, 1));
    // The two largest keys differ only in the document ID, so no part of the triple may be lost
    // when the key is built.
    EXPECT_NE(ObjectKey(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF), ObjectKey(0xFFFFFFFE, 0xFFFFFFFF, 0xFFFF));
    // Even with every part at its maximum, the key must not come out negative.
    EXPECT_GE(ObjectKey(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF), 0);
}

TEST(ObjectStore, FindsByIdentityAndKeepsInsertionOrder) {
    TkpPDFObjectStore store;
    store.Add(Indirect(101, 5, 0, std::make_unique<TkpPDFIntegerObject>(50)));
    store.Add(Indirect(101, 5, 1, std::make_unique<TkpPDFIntegerObject>(51)));
    store.Add(Indirect(102, 5, 0, std::make_unique<TkpPDFIntegerObject>(52)));
    EXPECT_EQ(store.Count(), 3);
    EXPECT_EQ(store.IndexOf(101, 5, 1), 1);
    // Number 5 generation 0 exists, but only under documents 101 and 102, so document 103 gives
    // -1.
    EXPECT_EQ(store.IndexOf(103, 5, 0), -1);
    // The reference constructor takes document, generation and number, so this names object 5
    // generation 0 of document 102, the third one added.
    TkpPDFIndirectReference ref(102, 0, 5);
    ASSERT_NE(store.Find(&ref), nullptr);
    EXPECT_EQ(store.Find(&ref), store.ObjectAt(2));
    EXPECT_EQ(store.IndexOfKey(ObjectKey(101, 5, 0)), 0);
    try {
        store.Add(nullptr);
        FAIL();
    } catch (const ENullObjectError& e) {
        EXPECT_EQ(e.Message(), "Expected PDF null object");
    }
}

TEST(ObjectStore, ResolveAndTypedAccessFollowReferences) {
    TkpPDFObjectStore store;
    store.Add(Indirect(1, 1, 0, std::make_unique<TkpPDFDictObject>()));
    store.Add(Indirect(1, 2, 0, std::make_unique<TkpPDFIndirectReference>(1, 0, 1)));
    store.Add(Indirect(1, 3, 0, std::make_unique<TkpPDFNameObject>("/FlateDecode")));
    store.Add(Indirect(1, 4, 0, std::make_unique<TkpPDFIndirectReference>(1, 0, 4))); // refers to itself

    TkpPDFIndirectReference toDict(1, 0, 2), toName(1, 0, 3), missing(1, 0, 9), loop(1, 0, 4);
    EXPECT_TRUE(store.Resolve(&toDict)->IsDict());
    EXPECT_EQ(store.Resolve(&missing), nullptr);
    // Following the self-reference must stop and give nullptr rather than loop.
    EXPECT_EQ(store.Resolve(&loop), nullptr);
    EXPECT_EQ(store.Resolve(nullptr), nullptr);
    EXPECT_NE(store.GetDict(&toDict), nullptr);
    EXPECT_EQ(store.GetDict(&missing), nullptr);
    EXPECT_EQ(store.GetDict(&loop), nullptr);

    std::unique_ptr<TkpPDFArrayObject> owned;
    // A name is not an array, so GetArray wraps it in a new one-item array, hands that array to
    // owned and returns a pointer to it.
    TkpPDFArrayObject* wrapped = store.GetArray(&toName, &owned);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped, owned.get());
    EXPECT_EQ(AsType<TkpPDFNameObject>(wrapped->GetItem(0))->Value, "/FlateDecode");
    TkpPDFNullObject null;
    // With no owner passed, a non-array gives nullptr instead of a wrapper.
    EXPECT_EQ(store.GetArray(&null), nullptr);

    try {
        store.GetInteger(&toName);
        FAIL();
    } catch (const kpPDFParsers::EUnexpectedObjectError& e) {
        EXPECT_EQ(e.Message(), "Unexpected PDF object encountered");
    }
}

TEST(ObjectStore, MergeFromMovesNewObjectsAndDropsKnownOnes) {
    TkpPDFObjectStore result, source;
    result.Add(Indirect(1, 1, 0, std::make_unique<TkpPDFIntegerObject>(1)));
    source.Add(Indirect(2, 1, 0, std::make_unique<TkpPDFIntegerObject>(2)));
    // This has the same identity as the object already in result, so it is dropped (value 99)
    // rather than merged.
    source.Add(Indirect(1, 1, 0, std::make_unique<TkpPDFIntegerObject>(99)));
    result.MergeFrom(source);
    EXPECT_EQ(source.Count(), 0);
    ASSERT_EQ(result.Count(), 2);
    EXPECT_EQ(AsType<TkpPDFIntegerObject>(result.ObjectAt(0)->Value.get())->Value, 1);
    EXPECT_EQ(result.ObjectAt(1)->DocumentID, 2u);
    // The store hands out numbers in sequence, here 1 and then 2.
    EXPECT_EQ(result.NextObjectNumber(), 1);
    EXPECT_EQ(result.NextObjectNumber(), 2);
}
