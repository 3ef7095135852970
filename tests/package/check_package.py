#!/usr/bin/env python3
"""Reads a CSV data package the way a spreadsheet reader would and checks its shape.

Usage: check_package.py FILE RECORDS [RECORDS_JSON]
Exit status 0 when the file is GBK without a byte-order mark, its first three lines are the
header ("version 1.00", 58 English and 58 Chinese names) each ended by CR LF, and exactly RECORDS
records of 58 fields follow; otherwise 1, with the reasons on standard error. With RECORDS_JSON,
the records as read (lists of field texts, UTF-8) are written there as a JSON list.
"""
import csv
import io
import json
import sys


def main():
    path, expected_records = sys.argv[1], int(sys.argv[2])
    data = open(path, "rb").read()
    problems = []
    if data.startswith(b"\xef\xbb\xbf") or data.startswith(b"\xff\xfe") or data.startswith(b"\xfe\xff"):
        problems.append("starts with a byte-order mark")
    head = data.split(b"\r\n", 3)
    if len(head) < 4 or head[0] != b"version 1.00":
        problems.append("the first line is not 'version 1.00' ended by CR LF")
    try:
        text = data.decode("gbk")
    except UnicodeDecodeError as e:
        problems.append("not GBK: %s" % e)
        text = data.decode("gbk", errors="replace")
    try:
        rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    except csv.Error as e:
        problems.append("not well-formed CSV: %s" % e)
        rows = []
    if len(rows) < 3:
        problems.append("fewer than three header lines")
    else:
        if rows[0] != ["version 1.00"]:
            problems.append("first header line: %r" % rows[0])
        if len(rows[1]) != 58 or rows[1][0] != "title" or rows[1][-1] != "subtitle":
            problems.append("English names: %d fields" % len(rows[1]))
        if len(rows[2]) != 58 or rows[2][0] != "宝贝名称" or rows[2][-1] != "宝贝卖点":
            problems.append("Chinese names: %d fields" % len(rows[2]))
    records = rows[3:]
    if len(records) != expected_records:
        problems.append("%d records, expected %d" % (len(records), expected_records))
    for i, record in enumerate(records):
        if len(record) != 58:
            problems.append("record %d has %d fields" % (i + 1, len(record)))
    if len(sys.argv) > 3:
        with open(sys.argv[3], "w", encoding="utf-8") as out:
            json.dump(records, out, ensure_ascii=False)
    for p in problems:
        print("%s: %s" % (path, p), file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
