/*
 * Tests how optional content (layers) from merged inputs ends up in the catalog's /OCProperties.
 * When only one input has layers, its properties are taken over unchanged. When several do, /OCGs
 * lists the layers input by input, and the default configuration /D is joined so that each layer
 * keeps the state its own input gave it. Listed turns a layer array into "input:name" text by
 * matching each reference's DocumentID against the list of inputs.
 */
#include "kpPDFOptionalContent.h"

#include "kpDocumentTestHelpers.h"

#include <gtest/gtest.h>

namespace {

// A one-page document with two layers (objects 4 and 5) and the default configuration Config.
std::string LayeredPdf(const std::string& Config) {
    return OnePagePdf("/OCProperties << /OCGs [4 0 R 5 0 R] /D << " + Config + " >> >>", "",
                      {"<< /Type /OCG /Name (A) >>", "<< /Type /OCG /Name (B) >>"});
}

// The layers an array of the joined properties lists, as "input:name" (input 0 is the base).
std::string Listed(TkpCustomPDFDocument& Doc, const TkpPDFObject* Array,
                   const std::vector<uint32_t>& Inputs) {
    std::string out;
    // An array that is missing or of another type lists nothing.
    const auto* array = AsType<TkpPDFArrayObject>(const_cast<TkpPDFObject*>(Array));
    for (int32_t i = 0; array && i < array->Count(); ++i) {
        const auto* ref = AsType<TkpPDFIndirectReference>(array->GetItem(i));
        const auto* group = AsType<TkpPDFDictObject>(Doc.Store().Resolve(array->GetItem(i)));
        // An item that is no reference, or does not resolve to a dictionary, shows as "?".
        if (!ref || !group) {
            out += "? ";
            continue;
        }
        // A DocumentID that is not among Inputs gives the index Inputs.size().
        const size_t input = std::find(Inputs.begin(), Inputs.end(), ref->DocumentID) - Inputs.begin();
        out +=
            std::to_string(input) + ":" + AsType<TkpPDFStringObject>(group->GetValue("/Name"))->Bytes() + " ";
    }
    return out;
}

} // namespace

TEST(OptionalContent, OneInputsLayersStayAsTheyWere) {
    TkpPDFDocument doc;
    LoadPdfText(doc, OnePagePdf(""));
    // The layered input comes after a base without layers and is followed by another input without
    // layers; its settings must survive both.
    MergeInput(doc, LayeredPdf("/BaseState /OFF /ON [4 0 R]"));
    MergeInput(doc, OnePagePdf(""));
    const auto* props =
        AsType<TkpPDFDictObject>(doc.Store().Resolve(doc.CatalogEntries().Kept.GetValue("/OCProperties")));
    ASSERT_NE(props, nullptr);
    const auto* config = AsType<TkpPDFDictObject>(props->GetValue("/D"));
    EXPECT_EQ(AsType<TkpPDFNameObject>(config->GetValue("/BaseState"))->Value, "/OFF");
    // The second layer resolves in the merged store, so the layer objects were copied along with
    // the properties.
    EXPECT_NE(doc.Store().Find(AsType<TkpPDFArrayObject>(props->GetValue("/OCGs"))->GetItem(1)), nullptr);
}

TEST(OptionalContent, LayersOfSeveralInputsAreJoined) {
    TkpPDFDocument doc;
    // The base turns B off, has an order and has one radio-button group.
    LoadPdfText(doc, LayeredPdf("/Name (base) /OFF [5 0 R] /Order [4 0 R 5 0 R] /RBGroups [[4 0 R 5 0 R]]"));
    std::vector<uint32_t> inputs{doc.DocumentID()};
    // The second input starts from OFF with only B on and A locked; the third has only an /AS
    // usage entry, so its layers appear in neither /ON nor /OFF.
    for (const char* config : {"/Name (second) /BaseState /OFF /ON [5 0 R] /Order [5 0 R] /Locked [4 0 R]",
                               "/AS [<< /Event /Print /Category [/Print] /OCGs [4 0 R] >>]"}) {
        TkpPDFDocument source;
        LoadPdfText(source, LayeredPdf(config));
        inputs.push_back(source.DocumentID());
        // The store count before the append tells JoinCatalogEntries where this input's copied
        // objects begin.
        const int32_t first = doc.Store().Count();
        doc.AppendPages(source, "1-1");
        doc.JoinCatalogEntries(source, first);
    }
    const auto* props = AsType<TkpPDFDictObject>(doc.CatalogEntries().Kept.GetValue("/OCProperties"));
    ASSERT_NE(props, nullptr);
    const auto* config = AsType<TkpPDFDictObject>(props->GetValue("/D"));
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(Listed(doc, props->GetValue("/OCGs"), inputs), "0:A 0:B 1:A 1:B 2:A 2:B ");
    EXPECT_EQ(Listed(doc, config->GetValue("/ON"), inputs), "1:B ");
    // The second input starts from OFF: what it does not turn on stays off in the joined configuration.
    EXPECT_EQ(Listed(doc, config->GetValue("/OFF"), inputs), "0:B 1:A ");
    // Locks keep their input: only the second input locked A.
    EXPECT_EQ(Listed(doc, config->GetValue("/Locked"), inputs), "1:A ");
    // Layer states are carried by the explicit /ON and /OFF lists, and the joined configuration
    // has no /BaseState.
    EXPECT_EQ(config->GetValue("/BaseState"), nullptr);
    // The base's configuration /Name is kept; the second input's name is not.
    EXPECT_EQ(AsType<TkpPDFStringObject>(config->GetValue("/Name"))->Bytes(), "base");
    // One labelled /Order entry per input that has an order; the third has none.
    const auto* order = AsType<TkpPDFArrayObject>(config->GetValue("/Order"));
    ASSERT_NE(order, nullptr);
    ASSERT_EQ(order->Count(), 2);
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_TRUE(AsType<TkpPDFArrayObject>(order->GetItem(i))->GetItem(0)->IsString());
    // Only the base had radio-button groups and only the third input had /AS, so there is one of
    // each.
    EXPECT_EQ(AsType<TkpPDFArrayObject>(config->GetValue("/RBGroups"))->Count(), 1);
    EXPECT_EQ(AsType<TkpPDFArrayObject>(config->GetValue("/AS"))->Count(), 1);
}
