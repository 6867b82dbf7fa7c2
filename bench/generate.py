#!/usr/bin/env python3
"""Writes the generated merge workloads of bench/compare into a folder.

Usage: bench/generate.py FOLDER

Files (uncompressed PDF with a classic cross-reference table):
  one-page.pdf            one page of text
  shared-N.pdf            N pages (1000, 4000, 16000) sharing one resource dictionary of 2000 fonts
  single/page-NNNN.pdf    2000 copies of one-page.pdf
  outline-forms.pdf       100 pages, 50,000 bookmarks (500 at the top, 100 below each), 10,000 text fields
  bookmarks-2000.pdf      one page, 2000 bookmarks at the top level
  fields-50000.pdf        500 pages, 50,000 text fields all named "Amount"
"""
import os
import sys


class Pdf:
    def __init__(self):
        self.objects = []

    def reserve(self):
        self.objects.append(None)
        return len(self.objects)

    def set(self, number, text):
        self.objects[number - 1] = text

    def add(self, text):
        self.objects.append(text)
        return len(self.objects)

    def stream(self, data, extra=""):
        return self.add("<< /Length %d%s >>\nstream\n%s\nendstream" % (len(data), extra, data))

    def write(self, path, root, info=None):
        out = [b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"]
        size = len(out[0])
        offsets = []
        for i, text in enumerate(self.objects):
            offsets.append(size)
            chunk = ("%d 0 obj\n%s\nendobj\n" % (i + 1, text)).encode("latin-1")
            out.append(chunk)
            size += len(chunk)
        xref = ["xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1)]
        xref += ["%010d 00000 n \n" % o for o in offsets]
        trailer = "trailer\n<< /Size %d /Root %d 0 R%s >>\nstartxref\n%d\n%%%%EOF\n" % (
            len(self.objects) + 1, root, " /Info %d 0 R" % info if info else "", size)
        out.append(("".join(xref) + trailer).encode("latin-1"))
        with open(path, "wb") as f:
            f.write(b"".join(out))


def text_page(pdf, parent, text, resources, extra=""):
    content = pdf.stream("BT /F0 18 Tf 72 720 Td (%s) Tj ET" % text)
    return pdf.add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources %s /Contents %d 0 R%s >>"
                   % (parent, resources, content, extra))


def one_page(path):
    pdf = Pdf()
    pages = pdf.reserve()
    font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    page = text_page(pdf, pages, "One page", "<< /Font << /F0 %d 0 R >> >>" % font)
    pdf.set(pages, "<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page)
    pdf.write(path, pdf.add("<< /Type /Catalog /Pages %d 0 R >>" % pages))


def shared(path, count, fonts=2000):
    pdf = Pdf()
    pages = pdf.reserve()
    names = []
    for i in range(fonts):
        number = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Name /F%d >>" % i)
        names.append("/F%d %d 0 R" % (i, number))
    resources = pdf.add("<< /Font << %s >> /ProcSet [/PDF /Text] >>" % " ".join(names))
    kids = [text_page(pdf, pages, "Page %d" % (p + 1), "%d 0 R" % resources) for p in range(count)]
    pdf.set(pages, "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % k for k in kids), count))
    pdf.write(path, pdf.add("<< /Type /Catalog /Pages %d 0 R >>" % pages))


def outline(pdf, root, top, below, page_of):
    """A two-level outline: top items, each with below children; page_of(i) gives item i's page."""
    items = []
    for t in range(top):
        items.append((pdf.reserve(), t, [pdf.reserve() for _ in range(below)]))
    for t, (number, index, children) in enumerate(items):
        links = " /Parent %d 0 R" % root
        if t > 0:
            links += " /Prev %d 0 R" % items[t - 1][0]
        if t + 1 < len(items):
            links += " /Next %d 0 R" % items[t + 1][0]
        if children:
            links += " /First %d 0 R /Last %d 0 R /Count %d" % (children[0], children[-1], -len(children))
        pdf.set(number, "<< /Title (Chapter %d) /Dest [%d 0 R /Fit]%s >>" % (t + 1, page_of(t * (below + 1)), links))
        for c, child in enumerate(children):
            links = " /Parent %d 0 R" % number
            if c > 0:
                links += " /Prev %d 0 R" % children[c - 1]
            if c + 1 < len(children):
                links += " /Next %d 0 R" % children[c + 1]
            pdf.set(child, "<< /Title (Section %d.%d) /Dest [%d 0 R /XYZ 0 792 0]%s >>"
                    % (t + 1, c + 1, page_of(t * (below + 1) + c + 1), links))
    pdf.set(root, "<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count %d >>"
            % (items[0][0], items[-1][0], top))


def with_fields(path, page_count, field_count, name_of, top=0, below=0):
    pdf = Pdf()
    pages = pdf.reserve()
    font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    resources = "<< /Font << /F0 %d 0 R >> >>" % font
    per_page = (field_count + page_count - 1) // page_count if field_count else 0
    page_numbers = [pdf.reserve() for _ in range(page_count)]
    fields = []
    for p, page in enumerate(page_numbers):
        annots = []
        for k in range(per_page):
            i = p * per_page + k
            if i >= field_count:
                break
            y = 750 - (k % 70) * 10
            x = 20 + (k // 70) * 150
            number = pdf.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (%s) /V (%d) /DA (/F0 8 Tf 0 g) "
                             "/Rect [%d %d %d %d] /P %d 0 R /F 4 >>" % (name_of(i), i, x, y, x + 140, y + 9, page))
            annots.append(number)
            fields.append(number)
        content = pdf.stream("BT /F0 18 Tf 72 760 Td (Form page %d) Tj ET" % (p + 1))
        extra = " /Annots [%s]" % " ".join("%d 0 R" % a for a in annots) if annots else ""
        pdf.set(page, "<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources %s /Contents %d 0 R%s >>"
                % (pages, resources, content, extra))
    pdf.set(pages, "<< /Type /Pages /Kids [%s] /Count %d >>"
            % (" ".join("%d 0 R" % k for k in page_numbers), page_count))
    catalog = "<< /Type /Catalog /Pages %d 0 R" % pages
    if fields:
        form = pdf.add("<< /Fields [%s] /DA (/F0 8 Tf 0 g) /DR %s >>"
                       % (" ".join("%d 0 R" % f for f in fields), resources))
        catalog += " /AcroForm %d 0 R" % form
    if top:
        root = pdf.reserve()
        outline(pdf, root, top, below, lambda i: page_numbers[i % page_count])
        catalog += " /Outlines %d 0 R /PageMode /UseOutlines" % root
    pdf.write(path, pdf.add(catalog + " >>"))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(os.path.join(folder, "single"), exist_ok=True)
    one_page(os.path.join(folder, "one-page.pdf"))
    with open(os.path.join(folder, "one-page.pdf"), "rb") as f:
        one = f.read()
    for i in range(2000):
        with open(os.path.join(folder, "single", "page-%04d.pdf" % (i + 1)), "wb") as f:
            f.write(one)
    for count in (1000, 4000, 16000):
        shared(os.path.join(folder, "shared-%d.pdf" % count), count)
    with_fields(os.path.join(folder, "outline-forms.pdf"), 100, 10000, lambda i: "Field%d" % i, 500, 99)
    with_fields(os.path.join(folder, "bookmarks-2000.pdf"), 1, 0, None, 2000, 0)
    with_fields(os.path.join(folder, "fields-50000.pdf"), 500, 50000, lambda i: "Amount")


if __name__ == "__main__":
    main()
