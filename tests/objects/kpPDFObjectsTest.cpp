/*
 * Exercises the PDF object model, the byte-string and number helpers, the identity-keyed object
 * list and the big-endian memory stream through their public calls. Containers take ownership of
 * items passed as unique pointers, and replacing operations hand the old or rejected item back to
 * the caller. Results are inspected by downcasting with AsType. Out-of-range or invalid input is
 * checked both ways: some calls ignore it or return null, while others throw EInvalidIndex,
 * EListError or EInvalidID with fixed messages read through Message().
 */
#include "kpPDFObjects.h"
#include "kpClasses.h"

#include <gtest/gtest.h>

namespace {

// Builds the dictionary /A = 1, /B = true that several tests start from. The key order A then B is
// what their later index checks rely on.
std::unique_ptr<TkpPDFDictObject> DictAB() {
    auto dict = std::make_unique<TkpPDFDictObject>();
    dict->AddInteger("/A", 1);
    dict->AddObject("/B", std::make_unique<TkpPDFBooleanObject>(true));
    return dict;
}

} // namespace

// Each case pairs an object with the text TypeName must return. The types table below must stay in
// the same order as the cases, since both are read with the same index i.
TEST(PDFObjects, TypeTestsAndNames) {
    std::vector<std::pair<TkpPDFObjectPtr, std::string>> cases;
    cases.emplace_back(std::make_unique<TkpPDFBooleanObject>(true), "Boolean Object");
    cases.emplace_back(std::make_unique<TkpPDFIntegerObject>(1), "Integer Object");
    cases.emplace_back(std::make_unique<TkpPDFRealObject>(1), "Real Object");
    cases.emplace_back(std::make_unique<TkpPDFStringObject>("()"), "String Object");
    cases.emplace_back(std::make_unique<TkpPDFNameObject>("/N"), "Name Object");
    cases.emplace_back(std::make_unique<TkpPDFArrayObject>(), "Array Object");
    cases.emplace_back(std::make_unique<TkpPDFDictObject>(), "Dictionary Object");
    cases.emplace_back(std::make_unique<TkpPDFStreamObject>(std::make_unique<TkpPDFDictObject>()),
                       "Stream Object");
    cases.emplace_back(std::make_unique<TkpPDFNullObject>(), "Null Object");
    cases.emplace_back(std::make_unique<TkpPDFIndirectReference>(1, 0, 2), "IndirectReference Object");
    cases.emplace_back(std::make_unique<TkpPDFIndirectObject>(1, nullptr, 0, 2), "Indirect Object");
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].first->TypeName(), cases[i].second);
        const TkpPDFObjectType types[] = {
            otBoolean,       otInteger,    otReal,   otString, otName,
            otArray,         otDictionary, otStream, otNull,   otIndirectReference,
            otIndirectObject};
        EXPECT_EQ(cases[i].first->ObjectType, types[i]);
    }
    // Index 6 is the dictionary case, so this checks the kind predicates on a dictionary.
    EXPECT_TRUE(cases[6].first->IsDict());
    EXPECT_FALSE(cases[6].first->IsArray());
}

// Insert and SetItem take ownership of the new item. For indexes outside the array, GetItem
// returns null, SetItem hands the rejected item back, and Delete does nothing.
TEST(PDFObjects, ArrayOperationsIgnoreBadIndexes) {
    TkpPDFArrayObject array;
    array.AddInteger(1);
    array.AddInteger(3);
    array.Insert(1, std::make_unique<TkpPDFIntegerObject>(2));
    // Appending 1 and 3 and then inserting 2 at index 1 gives [1,2,3]; inserting null at 0 gives
    // [null,1,2,3], hence a count of 4 and the value 2 at index 2.
    array.Insert(0, std::make_unique<TkpPDFNullObject>());
    ASSERT_EQ(array.Count(), 4);
    EXPECT_TRUE(array.GetItem(0)->IsNull());
    EXPECT_EQ(AsType<TkpPDFIntegerObject>(array.GetItem(2))->Value, 2);
    // Index 4 equals Count and -1 is negative; both fall outside the array and yield null.
    EXPECT_EQ(array.GetItem(4), nullptr);
    EXPECT_EQ(array.GetItem(-1), nullptr);

    auto old = array.SetItem(0, std::make_unique<TkpPDFIntegerObject>(0));
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(old->IsNull()); // the caller keeps the replaced item
    // Index 9 is past the end, so nothing is stored and the new item comes back to the caller
    // unchanged.
    auto rejected = array.SetItem(9, std::make_unique<TkpPDFIntegerObject>(9));
    EXPECT_EQ(AsType<TkpPDFIntegerObject>(rejected.get())->Value, 9);
    // Delete(9) is ignored and Delete(0) removes one item, taking the count from 4 to 3.
    array.Delete(9);
    array.Delete(0);
    EXPECT_EQ(array.Count(), 3);
}

// Lookups return the first entry whose key matches exactly, with case counted. SetValue replaces
// an existing entry in place or appends a new one, while the Add calls always append.
TEST(PDFObjects, DictionaryKeepsOrderAndFirstMatchWins) {
    auto dict = DictAB();
    dict->AddInteger("/A", 2); // a duplicate only the append operations can make
    // GetValue stops at the first /A, so the older value 1 wins over the appended 2.
    EXPECT_EQ(AsType<TkpPDFIntegerObject>(dict->GetValue("/A"))->Value, 1);
    EXPECT_EQ(dict->IndexOf("/a"), -1);
    dict->SetValue("/B", std::make_unique<TkpPDFIntegerObject>(5));
    // /B stays at index 1 because SetValue replaced it in place.
    EXPECT_EQ(dict->IndexOf("/B"), 1);
    dict->SetInteger("/C", 7);
    // Entries are /A, /B, /A at this point, so the new /C is appended at index 3.
    EXPECT_EQ(dict->IndexOf("/C"), 3);
    // AddName with an empty name adds nothing, so the count stays at 4.
    dict->AddName("/D", "");
    EXPECT_EQ(dict->Count(), 4);
    // Remove takes out only the first /A, which makes the later duplicate with value 2 the one
    // found.
    dict->Remove("/A");
    EXPECT_EQ(AsType<TkpPDFIntegerObject>(dict->GetValue("/A"))->Value, 2);
    dict->Remove("/Missing");
    EXPECT_EQ(dict->Count(), 3);

    // SetValueAt accepts only indexes below Count; passing Count itself throws EInvalidIndex.
    try {
        dict->SetValueAt(dict->Count(), std::make_unique<TkpPDFNullObject>());
        FAIL();
    } catch (const EInvalidIndex& e) {
        EXPECT_EQ(e.Message(), "Index Out Of Bounds!");
    }
    // Entries are now /B = 5, /A = 2 and /C = 7, so the value replaced at index 0 is the integer
    // 5.
    auto old = dict->SetValueAt(0, std::make_unique<TkpPDFNullObject>());
    EXPECT_TRUE(old->IsInteger());
}

TEST(PDFObjects, DictionaryLookupsHoldForSmallAndIndexedSizes) {
    // Sizes on both sides of the point where a dictionary starts to index its keys.
    for (const int size : {0, 1, 12, 13, 14, 100, 5000}) {
        SCOPED_TRACE(size);
        TkpPDFDictObject dict;
        // Keys run /F0, /F1 and so on, and none equals /F, so the later lookup of /F checks that a
        // prefix does not match.
        const auto key = [](int I) { return "/F" + std::to_string(I); };
        for (int i = 0; i < size; ++i)
            dict.AddInteger(key(i), i);
        for (int i = 0; i < size; ++i)
            ASSERT_EQ(dict.IndexOf(key(i)), i);
        EXPECT_EQ(dict.IndexOf("/F"), -1);
        // key(size) is one past the last key added, so it must be absent at every size, including
        // 0.
        EXPECT_EQ(dict.GetValue(key(size)), nullptr);
        // A key appended twice is found at its first entry, also once the index exists.
        dict.AddInteger(key(0), -1);
        dict.AddInteger("/Late", 7);
        EXPECT_EQ(dict.IndexOf(key(0)), 0);
        // The entries so far are the size originals plus the duplicate key(0), which puts /Late at
        // index size + 1.
        EXPECT_EQ(dict.IndexOf("/Late"), size + 1);
        // SetValue replaces in place; a new key is appended and found.
        dict.SetInteger("/Late", 8);
        dict.SetInteger("/New", 9);
        // /Late was replaced in place and only /New was added, giving size + 3 entries.
        EXPECT_EQ(dict.Count(), size + 3);
        EXPECT_EQ(AsType<TkpPDFIntegerObject>(dict.GetValue("/Late"))->Value, 8);
        EXPECT_EQ(dict.IndexOf("/New"), size + 2);
        // Removing an entry moves the later ones up, and lookups follow.
        if (size > 1) {
            // Removing /F1 shifts every later entry down by one. For example, key(size-1) moves
            // from size-1 to size-2 and /New moves from size+2 to size+1.
            dict.Remove(key(1));
            EXPECT_EQ(dict.IndexOf(key(1)), -1);
            EXPECT_EQ(dict.IndexOf(key(size - 1)), size - 2);
            EXPECT_EQ(dict.IndexOf("/New"), size + 1);
        }
        // A copy looks up the same.
        const TkpPDFObjectPtr copy = dict.Clone();
        const auto& copied = static_cast<const TkpPDFDictObject&>(*copy);
        for (int32_t i = 0; i < dict.Count(); ++i)
            EXPECT_EQ(copied.IndexOf(copied.KeyAt(i)), dict.IndexOf(dict.KeyAt(i)));
    }
}

// MergeFrom overwrites keys the target already has at their current position and appends new ones
// in the source's order. A null source is ignored, and the source keeps its own entries.
TEST(PDFObjects, DictionaryMergeFromOverwritesInPlaceAndAppends) {
    auto target = DictAB();
    TkpPDFDictObject other;
    other.AddInteger("/C", 3);
    other.AddInteger("/A", 9);
    target->MergeFrom(&other);
    target->MergeFrom(nullptr);
    ASSERT_EQ(target->Count(), 3);
    // /A keeps index 0 but takes the merged value 9, and /C, new to the target, lands after /B at
    // index 2.
    EXPECT_EQ(target->KeyAt(0), "/A");
    EXPECT_EQ(AsType<TkpPDFIntegerObject>(target->ValueAt(0))->Value, 9);
    EXPECT_EQ(target->KeyAt(2), "/C");
    EXPECT_EQ(other.Count(), 2);
}

// Clone copies the whole tree, including the indirect object's numbers, its use count and null
// array items, so changing the copy leaves the original untouched.
TEST(PDFObjects, CloneIsDeepAndIndependent) {
    auto dict = DictAB();
    auto array = std::make_unique<TkpPDFArrayObject>();
    array->Add(std::make_unique<TkpPDFStringObject>("<41>", true));
    array->Add(nullptr);
    dict->AddObject("/Arr", std::move(array));
    // The arguments become DocumentID 101, the value, GenerationNumber 2 and ObjectNumber 7, as
    // the checks on the copy show.
    TkpPDFIndirectObject indirect(101, std::move(dict), 2, 7);
    indirect.NewObjectNumber = 5;
    // One MarkUsed call gives the use count of 1 that the copy must carry over.
    indirect.MarkUsed();

    auto copy = indirect.Clone();
    auto* copied = AsType<TkpPDFIndirectObject>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->DocumentID, 101u);
    EXPECT_EQ(copied->ObjectNumber, 7u);
    EXPECT_EQ(copied->GenerationNumber, 2u);
    EXPECT_EQ(copied->NewObjectNumber, 5u);
    EXPECT_EQ(copied->UseCount, 1u);
    auto* copiedDict = AsType<TkpPDFDictObject>(copied->Value.get());
    ASSERT_NE(copiedDict, nullptr);
    // A different address shows the dictionary was copied rather than shared.
    ASSERT_NE(copiedDict, indirect.Value.get());
    auto* copiedArray = AsType<TkpPDFArrayObject>(copiedDict->GetValue("/Arr"));
    ASSERT_EQ(copiedArray->Count(), 2);
    EXPECT_EQ(copiedArray->GetItem(1), nullptr);
    auto* copiedString = AsType<TkpPDFStringObject>(copiedArray->GetItem(0));
    EXPECT_TRUE(copiedString->IsHex);
    // Writing to the copied string must leave the original's <41> as it was.
    copiedString->Value = "<42>";
    auto* original =
        AsType<TkpPDFArrayObject>(AsType<TkpPDFDictObject>(indirect.Value.get())->GetValue("/Arr"));
    EXPECT_EQ(AsType<TkpPDFStringObject>(original->GetItem(0))->Value, "<41>");
}

// Cloning copies the source stream from its start whatever its position, and both streams end
// positioned after the last byte.
TEST(PDFObjects, StreamCloneCopiesAllDataFromAnyPosition) {
    TkpPDFStreamObject stream(std::make_unique<TkpPDFDictObject>(),
                              std::make_unique<TkpMemoryStream>("0123456789"));
    stream.Data->SetPosition(4);
    auto copy = stream.Clone();
    auto* copied = AsType<TkpPDFStreamObject>(copy.get());
    EXPECT_EQ(copied->Data->Bytes(), "0123456789");
    EXPECT_EQ(stream.Data->Position(), 10);
    EXPECT_EQ(copied->Data->Position(), 10);
}

// Content drops the delimiters around a literal string, and an empty value gives an empty result.
// NameWithoutSlash drops the leading slash.
TEST(PDFObjects, StringAndNameAccessors) {
    EXPECT_EQ(TkpPDFStringObject("(abc)").Content(), "abc");
    EXPECT_EQ(TkpPDFStringObject("").Content(), "");
    EXPECT_EQ(TkpPDFNameObject("/Type").NameWithoutSlash(), "Type");
}

// Escaping puts a backslash before the parentheses, the backslash itself and the four named
// control bytes, and passes other bytes through, including NUL and high bytes. Unescaping the
// escape of all 256 byte values must restore them exactly.
TEST(ByteStrings, EscapeLiteral) {
    EXPECT_EQ(EscapeLiteral("a(b)c\\"), "a\\(b\\)c\\\\");
    EXPECT_EQ(EscapeLiteral("\n\r\b\f"), "\\n\\r\\b\\f");
    // The explicit length keeps the embedded NUL inside the string.
    EXPECT_EQ(EscapeLiteral(std::string("\x00\x7f\xff", 3)), std::string("\x00\x7f\xff", 3));
    const std::string all = [] {
        std::string s;
        for (int b = 0; b < 256; ++b)
            s += static_cast<char>(b);
        return s;
    }();
    EXPECT_EQ(UnescapeLiteral(EscapeLiteral(all)), all);
}

TEST(ByteStrings, UnescapeLiteral) {
    // An octal escape takes at most three digits, so \0053 is byte 5 followed by "3", and \777
    // yields 0xFF. An unknown escape, the digit 8 and a trailing backslash are kept as written.
    const std::pair<std::string, std::string> cases[] = {
        {"\\101\\(x\\)", "A(x)"}, {"\\q", "\\q"},
        {"\\7", "\x07"},          {"\\0053", std::string("\x05") + "3"},
        {"\\n\\t\\\\", "\n\t\\"}, {"end\\", "end\\"},
        {"\\777", "\xff"},        {"\\8", "\\8"},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(UnescapeLiteral(text), bytes) << text;
}

// HexToText reads UTF-16BE when the bytes start with FE FF in either letter case; otherwise it
// reads single bytes.
TEST(ByteStrings, Hex) {
    EXPECT_EQ(HexEncode("\x01\xab"), "01AB");
    // HexDecode skips characters that are not hex digits, leaving 41 4a, which are A and J.
    EXPECT_EQ(HexDecode("4 1-4a"), "AJ");
    // A lone final digit is padded with 0, so 4 becomes 40, the byte for @.
    EXPECT_EQ(HexDecode("414"), "A@");
    EXPECT_EQ(HexToText("FEFF00410042"), u"AB");
    EXPECT_EQ(HexToText("feff00e9"), u"\u00e9");
    EXPECT_EQ(HexToText("414243"), u"ABC");
    EXPECT_EQ(HexToText("80"), u"\u20ac"); // read in the ANSI code page
}

// TextToUnicodeBytes puts the FE FF mark before the UTF-16BE units. DecodeTextString accepts
// literal or hex values, unescapes literals, and reads UTF-16 when the bytes begin with FE FF.
TEST(ByteStrings, TextStrings) {
    EXPECT_EQ(TextToUnicodeBytes(u"A"), std::string("\xFE\xFF\x00\x41", 4));
    // Empty input and empty delimiters give empty text. A literal whose body is hex text starting
    // FEFF is decoded as hex as well, as the last case shows.
    const std::pair<std::string, std::u16string> cases[] = {
        {"", u""},
        {"()", u""},
        {"<>", u""},
        {"(Hello)", u"Hello"},
        {"(\xe9t\xe9)", u"\u00e9t\u00e9"},
        {"(\xfe\xff\\000A\\000B)", u"AB"},
        {"<FEFF0041>", u"A"},
        {"<414243>", u"ABC"},
        {"(FEFF0043)", u"C"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(DecodeTextString(value), text) << value;
    const std::u16string unicode = u"Fusionn\u00e9e \u4e2d (x)";
    // For the round trip, the marked UTF-16 bytes are escaped, wrapped in parentheses and decoded
    // back, including the parentheses and the non-Latin characters in the text.
    EXPECT_EQ(DecodeTextString("(" + EscapeLiteral(TextToUnicodeBytes(unicode)) + ")"), unicode);
}

TEST(ByteStrings, Numbers) {
    // In every case here the output has ten decimals with the last one rounded and no exponent,
    // and a negative value that rounds to zero loses its minus sign.
    const std::pair<double, std::string> reals[] = {
        {1.5, "1.5000000000"},
        {612, "612.0000000000"},
        {-0.25, "-0.2500000000"},
        {123456.789, "123456.7890000000"},
        {0.000123456789, "0.0001234568"},
        {-1e-12, "0.0000000000"},
        {1e10, "10000000000.0000000000"},
    };
    for (const auto& [value, text] : reals)
        EXPECT_EQ(RealToText(value), text) << value;
    EXPECT_EQ(IntegerToText(-7), "-7");
    EXPECT_EQ(IntegerToText(INT64_MAX), "9223372036854775807");
}

// Add returns the new index, and IndexOfID returns -1 for an identity it does not hold. Objects
// with an index outside the list throws EListError, and a negative identity throws EInvalidID.
TEST(ObjectList, KeepsOrderFindsByKeyAndGrows) {
    TkpObjectList list;
    TkpPDFNullObject a, b, c;
    EXPECT_EQ(list.Add(10, &a), 0);
    EXPECT_EQ(list.Capacity(), 4);
    list.Add(20, &b);
    // Inserting identity 5 at the front moves 10 and 20 to indexes 1 and 2.
    list.Insert(0, 5, &c);
    EXPECT_EQ(list.IndexOfID(5), 0);
    EXPECT_EQ(list.IndexOfID(10), 1);
    EXPECT_EQ(list.IndexOfID(20), 2);
    EXPECT_EQ(list.IndexOfID(99), -1);
    EXPECT_EQ(list.Objects(2), &b);
    // Six more adds bring the count to 9, past a capacity of 8, so the list grows once more.
    for (int i = 0; i < 6; ++i)
        list.Add(100 + i, &a);
    EXPECT_EQ(list.Capacity(), 12); // 4, then 8, then +4 while not above 8
    try {
        // Index 9 equals the count, so it is out of range.
        list.Objects(9);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (9)");
    }
    try {
        list.Add(-3, &a);
        FAIL();
    } catch (const EInvalidID& e) {
        EXPECT_EQ(e.Message(), "Invalid unique ID (-3)");
    }
}

TEST(ObjectList, IdentitiesThatDifferOnlyInTheirDocumentAreAllFound) {
    // The same object numbers in many documents (the document number sits high in the identity), as in a
    // merge of many small files.
    TkpObjectList list;
    TkpPDFNullObject obj;
    // Shifting the document number up by 48 bits keeps it apart from object numbers of 32 bits.
    const auto id = [](uint32_t Document, uint32_t Number) {
        return (static_cast<TkpObjectID>(Document) << 48) | static_cast<TkpObjectID>(Number);
    };
    constexpr uint32_t documents = 3000, numbers = 8;
    for (uint32_t d = 1; d <= documents; ++d)
        for (uint32_t n = 1; n <= numbers; ++n)
            list.Add(id(d, n), &obj);
    // Identities were added in document-then-number order, so the k-th one added must be found at
    // index k.
    int32_t expected = 0;
    for (uint32_t d = 1; d <= documents; ++d)
        for (uint32_t n = 1; n <= numbers; ++n)
            ASSERT_EQ(list.IndexOfID(id(d, n)), expected++);
    EXPECT_EQ(list.IndexOfID(id(documents + 1, 1)), -1);
    EXPECT_EQ(list.IndexOfID(id(1, numbers + 1)), -1);
    // An identity added again is found at its first place; one inserted in front moves the rest.
    list.Add(id(5, 5), &obj);
    // id(5,5) first went in at (5-1)*8 + (5-1) = 36, which is 4*8+4. The second add must not
    // change where it is found.
    EXPECT_EQ(list.IndexOfID(id(5, 5)), 4 * static_cast<int32_t>(numbers) + 4);
    list.Insert(0, id(0, 1), &obj);
    EXPECT_EQ(list.IndexOfID(id(0, 1)), 0);
    // The insert at index 0 moves that first place from 36 to 37.
    EXPECT_EQ(list.IndexOfID(id(5, 5)), 4 * static_cast<int32_t>(numbers) + 5);
    // Grown by half its size each time it is full.
    EXPECT_LE(list.Capacity(), list.Count() + list.Count() / 2 + 1);
}

// MergeFrom appends entries whose identity is new and deletes the object of a duplicate, leaving
// the object already held in its place. The test relies on this to free the object created with
// new.
TEST(ObjectList, MergeFromTakesNewKeysAndDestroysDuplicates) {
    TkpObjectList mine, other;
    auto kept = std::make_unique<TkpPDFNullObject>();
    mine.Add(1, kept.get());
    auto moved = std::make_unique<TkpPDFIntegerObject>(2);
    other.Add(2, moved.get());
    other.Add(1, new TkpPDFIntegerObject(1)); // destroyed by the merge as a duplicate
    mine.MergeFrom(other);
    EXPECT_EQ(mine.Count(), 2);
    // The kept entry stays first, and only the new identity 2 was appended.
    EXPECT_EQ(mine.Objects(0), kept.get());
    EXPECT_EQ(mine.Objects(1), moved.get());
}

// Multi-byte values are written big-endian. Reads past the end return 0, and Skip stops at either
// end of the stream and returns how far it moved.
TEST(ExtMemStream, BigEndianReadsWritesAndPadding) {
    TkpExtMemStream stream;
    stream.WriteWord(0x1234);
    stream.WriteLong(0xDEADBEEF);
    stream.WriteByte(0xFF);
    // 2 + 4 + 1 = 7 bytes, so one zero pad byte brings the size to 8, and PadCount records it.
    stream.PadTo4();
    EXPECT_EQ(stream.PadCount, 1);
    EXPECT_EQ(stream.Size(), 8);
    // The stream is already a multiple of 4, so nothing is added and PadCount goes back to 0.
    stream.PadTo4();
    EXPECT_EQ(stream.PadCount, 0);
    stream.SetPosition(0);
    EXPECT_EQ(stream.ReadWord(), 0x1234);
    EXPECT_EQ(stream.ReadLong(), 0xDEADBEEFu);
    // The bytes FF and 00 read as a signed value give -256.
    EXPECT_EQ(stream.ReadShort(), -256);
    // This read takes the single pad byte, which is 0.
    EXPECT_EQ(stream.ReadByte(), 0);
    EXPECT_EQ(stream.ReadByte(), 0); // nothing left
    stream.SetPosition(2);
    // From position 2 only 6 bytes remain, so the skip stops at the end. The backward skip then
    // stops at 0 after moving 8 bytes.
    EXPECT_EQ(stream.Skip(100), 6);
    EXPECT_EQ(stream.Skip(-100), -8);
    std::string text;
    // ReadText returns the number of bytes it read; from position 0 these are 12, 34 and DE.
    EXPECT_EQ(stream.ReadText(3, text), 3);
    EXPECT_EQ(text, "\x12\x34\xDE");
}
