#!/usr/bin/env python3
"""Reads the exports back the way the shops' importers and other programs would.

Usage:
  check_exports.py schema SCHEMA RECORD...  validates each JSON record against the JSON Schema
  check_exports.py csv FILE OUT_JSON         reads FILE with Python's csv module (UTF-8, strict)
                                             and writes its rows to OUT_JSON as a list of objects
                                             keyed by the header row
Exit status 0 when every record is valid or the CSV is well-formed with every row as long as its
header, without a byte-order mark, its rows ended by CR LF; otherwise 1, with the reasons on
standard error.
"""
import csv
import io
import json
import sys


def schema(schema_path, records):
    import jsonschema

    with open(schema_path, encoding="utf-8") as f:
        s = json.load(f)
    jsonschema.Draft202012Validator.check_schema(s)
    validator = jsonschema.Draft202012Validator(s)
    problems = 0
    for path in records:
        with open(path, encoding="utf-8") as f:
            record = json.load(f)
        for error in validator.iter_errors(record):
            print("%s: %s at %s" % (path, error.message, list(error.absolute_path)), file=sys.stderr)
            problems += 1
    return 1 if problems else 0


def read_csv(path, out_path):
    data = open(path, "rb").read()
    problems = []
    if data.startswith(b"\xef\xbb\xbf"):
        problems.append("starts with a byte-order mark")
    if not data.endswith(b"\r\n"):
        problems.append("does not end with CR LF")
    text = data.decode("utf-8")
    try:
        rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    except csv.Error as e:
        print("%s: not well-formed CSV: %s" % (path, e), file=sys.stderr)
        return 1
    header, body = rows[0], rows[1:]
    for i, row in enumerate(body):
        if len(row) != len(header):
            problems.append("row %d has %d fields, the header %d" % (i + 2, len(row), len(header)))
    with open(out_path, "w", encoding="utf-8") as out:
        json.dump([dict(zip(header, row)) for row in body], out, ensure_ascii=False)
    for p in problems:
        print("%s: %s" % (path, p), file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    if sys.argv[1] == "schema":
        sys.exit(schema(sys.argv[2], sys.argv[3:]))
    sys.exit(read_csv(sys.argv[2], sys.argv[3]))
