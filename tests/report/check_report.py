#!/usr/bin/env python3
"""Reads a batch report page as a browser's parser does and prints what it holds as JSON.

Usage: check_report.py REPORT

Every relative href and src is resolved against the page's folder (percent-decoded as UTF-8) and
must name a file or folder that exists; the exit status is 1 when one does not. The JSON lists
the sections (one per line of the list) with their texts, links and pictures, the links of the
summary, the script elements and the pictures not loaded lazily.
"""
import json
import os
import sys
from html.parser import HTMLParser
from urllib.parse import unquote, urlsplit


class ReportReader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.sections = []
        self.summary_links = []
        self.links = []  # every href and src
        self.scripts = 0
        self.eager_images = 0
        self.stack = []  # (tag, class) of open elements
        self.section = None
        self.text_into = None  # (dict, key) that collects the current text

    def classes(self):
        return [c for _, cls in self.stack for c in cls.split()]

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        cls = a.get("class", "") or ""
        if tag in ("img", "meta", "link", "br", "input"):
            self.handle_void(tag, a)
            return
        self.stack.append((tag, cls))
        if tag == "script":
            self.scripts += 1
        if tag == "li" and "line" in cls.split():
            self.section = {"id": a.get("id", ""), "classes": cls.split(), "title": "",
                            "address": "", "address_href": None, "folder_href": None,
                            "description_href": None, "pictures": [], "failures": [],
                            "counts": ""}
            self.sections.append(self.section)
        if tag == "a" and "href" in a:
            self.links.append(a["href"])
            if "failed-lines" in self.classes():
                self.summary_links.append(a["href"])
            elif self.section is not None:
                inside = self.classes()
                if "address" in inside:
                    self.section["address_href"] = a["href"]
                elif "folder" in inside:
                    self.section["folder_href"] = a["href"]
                elif "counts" in inside:
                    self.section["description_href"] = a["href"]
        if self.section is not None:
            if tag == "span" and cls == "title":
                self.text_into = (self.section, "title")
            elif tag == "p" and cls in ("address", "counts"):
                self.text_into = (self.section, cls)
            elif tag == "li" and cls == "" and "failures" in self.classes():
                self.section["failures"].append("")
                self.text_into = (self.section["failures"], len(self.section["failures"]) - 1)

    def handle_void(self, tag, a):
        if tag == "img":
            self.links.append(a.get("src", ""))
            if a.get("loading") != "lazy":
                self.eager_images += 1
            if self.section is not None:
                self.section["pictures"].append(a.get("src", ""))

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)

    def handle_endtag(self, tag):
        while self.stack:
            open_tag, cls = self.stack.pop()
            if open_tag == "li" and "line" in cls.split():
                self.section = None
            if open_tag in ("span", "p", "li"):
                self.text_into = None
            if open_tag == tag:
                break

    def handle_data(self, data):
        if self.text_into is not None:
            target, key = self.text_into
            target[key] += data


def main():
    report = sys.argv[1]
    reader = ReportReader()
    with open(report, encoding="utf-8") as f:
        reader.feed(f.read())
    reader.close()
    base = os.path.dirname(os.path.abspath(report))
    missing = []
    for link in reader.links:
        parts = urlsplit(link)
        if parts.scheme or parts.netloc:
            continue
        if not parts.path:  # a fragment within the page
            if parts.fragment and not any(s["id"] == parts.fragment for s in reader.sections):
                missing.append(link)
            continue
        target = os.path.join(base, unquote(parts.path, encoding="utf-8", errors="strict"))
        if not os.path.exists(target):
            missing.append(link)
    print(json.dumps({"sections": reader.sections, "summary_links": reader.summary_links,
                      "links": reader.links, "missing": missing, "scripts": reader.scripts,
                      "eager_images": reader.eager_images}, ensure_ascii=False))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
