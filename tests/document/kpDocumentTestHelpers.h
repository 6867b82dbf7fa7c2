// Helpers of the document tests: small documents built in memory, a scratch folder, and the independent
// PDF tools (qpdf, poppler) run on what the writer produced.
#pragma once

#include "kpCstPDFDoc.h"
#include "kpPDFDoc.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

// A fresh folder, removed with its content at the end of the test.
class TScratchFolder {
public:
    TScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-doc-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a scratch folder");
        FPath = pattern;
    }
    ~TScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;
    const std::string& Path() const { return FPath; }
    std::string File(const std::string& Name) const { return FPath + "/" + Name; }

private:
    std::string FPath;
};

// The message of the exception of class E that Action raises; "(nothing raised)" when it raises none.
template <class E> std::string MessageOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const E& e) {
        return e.Message();
    }
    return "(nothing raised)";
}

inline std::string ShellQuote(const std::string& Text) {
    std::string quoted = "'";
    for (char c : Text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct TToolResult {
    int Status = -1;
    std::string Output; // standard output and error together
};

// Runs a command line built from fixed parts and quoted names, within a time limit.
inline TToolResult RunTool(const std::string& CommandLine) {
    TToolResult result;
    FILE* pipe = popen(("timeout 120 " + CommandLine + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.Output.append(buffer, n);
    const int raw = pclose(pipe);
    result.Status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

// qpdf --check succeeds without warnings (status 0).
inline TToolResult QpdfCheck(const std::string& File, const std::string& Password = std::string()) {
    const std::string password =
        Password.empty() ? std::string() : "--password=" + ShellQuote(Password) + " ";
    return RunTool("qpdf " + password + "--check " + ShellQuote(File));
}

inline std::string PdfToText(const std::string& File, const std::string& Password = std::string()) {
    const std::string password = Password.empty() ? std::string() : "-upw " + ShellQuote(Password) + " ";
    return RunTool("pdftotext " + password + ShellQuote(File) + " -").Output;
}

// The value pdfinfo gives for Field ("Pages", "Title" ...), or "" when it fails.
inline std::string PdfInfoField(const std::string& File, const std::string& Field,
                                const std::string& Password = std::string()) {
    const std::string password = Password.empty() ? std::string() : "-upw " + ShellQuote(Password) + " ";
    const TToolResult info = RunTool("pdfinfo -enc UTF-8 " + password + ShellQuote(File));
    std::istringstream lines(info.Output);
    std::string line;
    while (info.Status == 0 && std::getline(lines, line))
        if (line.rfind(Field + ":", 0) == 0)
            return line.substr(line.find_first_not_of(' ', Field.size() + 1));
    return std::string();
}

// Builds small documents in memory: objects numbered from 1 under the document's ID, each marked used.
class TDocumentBuilder {
public:
    explicit TDocumentBuilder(TkpCustomPDFDocument& ADoc) : Doc(ADoc) {}

    // A reference to object Number of this document.
    std::unique_ptr<TkpPDFIndirectReference> Ref(uint32_t Number) const {
        return std::make_unique<TkpPDFIndirectReference>(Doc.DocumentID(), 0, Number);
    }
    TkpPDFIndirectObject* Add(TkpPDFObjectPtr Value, uint32_t UseCount = 1) {
        auto obj = std::make_unique<TkpPDFIndirectObject>(Doc.DocumentID(), std::move(Value), 0, ++FLast);
        obj->UseCount = UseCount;
        TkpPDFIndirectObject* raw = obj.get();
        Doc.Store().Add(std::move(obj));
        return raw;
    }
    uint32_t NextNumber() const { return FLast + 1; }
    TkpPDFIndirectObject* AddStream(const std::string& Data,
                                    std::unique_ptr<TkpPDFDictObject> Dict = nullptr) {
        if (!Dict)
            Dict = std::make_unique<TkpPDFDictObject>();
        Dict->AddInteger("/Length", static_cast<int32_t>(Data.size()));
        return Add(
            std::make_unique<TkpPDFStreamObject>(std::move(Dict), std::make_unique<TkpMemoryStream>(Data)));
    }
    TkpPDFIndirectObject* AddFont() {
        auto font = std::make_unique<TkpPDFDictObject>();
        font->AddName("/Type", "/Font");
        font->AddName("/Subtype", "/Type1");
        font->AddName("/BaseFont", "/Helvetica");
        return Add(std::move(font));
    }
    // A page showing Text in FontNumber, with its content stream added just before it; the page goes into
    // the page list. Extra entries can be added to the returned page's dictionary.
    TkpPDFIndirectObject* AddTextPage(const std::string& Text, uint32_t FontNumber) {
        const TkpPDFIndirectObject* content = AddStream("BT /F1 24 Tf 72 700 Td (" + Text + ") Tj ET");
        auto page = std::make_unique<TkpPDFDictObject>();
        page->AddName("/Type", "/Page");
        auto box = std::make_unique<TkpPDFArrayObject>();
        for (int v : {0, 0, 612, 792})
            box->AddInteger(v);
        page->AddObject("/MediaBox", std::move(box));
        auto fonts = std::make_unique<TkpPDFDictObject>();
        fonts->AddObject("/F1", Ref(FontNumber));
        auto resources = std::make_unique<TkpPDFDictObject>();
        resources->AddObject("/Font", std::move(fonts));
        page->AddObject("/Resources", std::move(resources));
        page->AddObject("/Contents", Ref(content->ObjectNumber));
        TkpPDFIndirectObject* obj = Add(std::move(page));
        Doc.AppendPage(obj);
        return obj;
    }

    TkpCustomPDFDocument& Doc;

private:
    uint32_t FLast = 0;
};

// The text of a PDF file with a classic cross-reference table, made of Objects numbered from 1 and the
// trailer entries Trailer (such as "/Root 1 0 R").
inline std::string PdfText(const std::vector<std::string>& Objects, const std::string& Trailer) {
    std::string text = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < Objects.size(); ++i) {
        offsets.push_back(text.size());
        text += std::to_string(i + 1) + " 0 obj\n" + Objects[i] + "\nendobj\n";
    }
    const size_t xref = text.size();
    text += "xref\n0 " + std::to_string(Objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        text += line;
    }
    return text + "trailer\n<< /Size " + std::to_string(Objects.size() + 1) + " " + Trailer +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// Loads the PDF file Text into Doc from memory, as LoadFromFile does from a file.
inline void LoadPdfText(TkpCustomPDFDocument& Doc, const std::string& Text) {
    TkpMemoryStream stream(Text);
    Doc.ReadDocument(stream);
    Doc.FinishLoad();
    Doc.SetReader(nullptr);
}

// The object the PDF text Text stands for; its references lead into document DocumentID.
inline TkpPDFObjectPtr ParseObject(const std::string& Text, uint32_t DocumentID = 7) {
    TkpMemoryStream stream(Text);
    TkpPDFStreamReader reader(DocumentID, &stream);
    return reader.ReadObject();
}

inline TkpPDFDictObject* DictOf(TkpPDFIndirectObject* Obj) {
    return AsType<TkpPDFDictObject>(Obj->Value.get());
}

// A one-page PDF text: the catalog (object 1) with CatalogExtra, the page tree (2), the page (3) with
// PageExtra, and Extra numbered from 4 on.
inline std::string OnePagePdf(const std::string& CatalogExtra, const std::string& PageExtra = std::string(),
                              const std::vector<std::string>& Extra = {}) {
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R " + CatalogExtra + " >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /MediaBox [0 0 612 792] " + PageExtra + " >>"};
    objects.insert(objects.end(), Extra.begin(), Extra.end());
    return PdfText(objects, "/Root 1 0 R");
}

// Appends every page of the PDF text Pdf to Target and joins its catalog entries, as a merge does with a
// further input.
inline void MergeInput(TkpCustomPDFDocument& Target, const std::string& Pdf) {
    TkpPDFDocument source;
    LoadPdfText(source, Pdf);
    const int32_t first = Target.Store().Count();
    Target.AppendPages(source, "1-" + std::to_string(source.PageCount()));
    Target.JoinCatalogEntries(source, first);
}
