#!/usr/bin/env python3
"""Converts the shipped examples and a workbook of non-ASCII texts with the
real tabulon binary, once with widths in bytes and once in display columns,
and checks the texts as their readers see them:

- every output decodes as strict UTF-8 (all the inputs' cells are valid);
- in bytes, every whole line (not split by a line feed inside a cell) is as
  long in bytes as the sheet's rules;
- in columns, every whole line is as wide on screen as the sheet's rules,
  measured with Python's own Unicode tables, not the product's.

    text_check.py --tabulon BIN --work DIR [--show]

--show also prints the "Städte" sheet in both units.
"""
import argparse
import os
import shutil
import subprocess
import sys
import unicodedata
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "hostile"))
import make_hostile  # noqa: E402

SHEETS = {
    "Städte": [["München", "Grüße aus Köln", "x"],
               ["東京", "日本語のテキストです", "y"]],
    "Zeichen": [["e\u0301" * 12, "ａｂｃｄｅｆ", "a東京大阪名古屋"],
                ["😀" * 6, "zero\u200bwidth\u200bspace", "Ελληνικά кириллица"],
                ["한국어 텍스트", "ｶﾀｶﾅ half", "\u0915\u094d\u0937\u093f\u0924\u093f x"]],
}


def display_columns(text):
    """What a terminal gives text: East Asian wide and fullwidth characters 2,
    combining marks, format characters and Hangul medial and final jamo 0,
    everything else 1."""
    total = 0
    for ch in text:
        if unicodedata.category(ch) in ("Mn", "Me", "Cf") or "\u1160" <= ch <= "\u11ff":
            continue
        total += 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1
    return total


def write_workbook(path):
    # Every text once in the shared strings, as most workbooks keep them.
    shared = []
    sheets = []
    for name, rows in SHEETS.items():
        xml = ""
        for r, row in enumerate(rows, 1):
            cells = ""
            for c, text in enumerate(row):
                shared.append(text)
                cells += f'<c r="{"ABC"[c]}{r}" t="s"><v>{len(shared) - 1}</v></c>'
            xml += f'<row r="{r}">{cells}</row>'
        sheets.append((name, make_hostile.sheet_xml("", xml)))
    make_hostile.write_zip(path, make_hostile.workbook_parts(sheets, shared=shared))


def whole_lines(text):
    # A line feed inside a cell splits its row line; the pieces are no
    # whole lines and have no width to keep.
    return [line for line in text.split("\n")[:-1]
            if line[:1] in ("|", "+") and line[-1:] in ("|", "+")]


def check_output(path, unit, failures):
    data = path.read_bytes()
    try:
        text = data.decode("utf-8", errors="strict")
    except UnicodeDecodeError as e:
        failures.append(f"{unit}: {path}: not UTF-8: {e}")
        return
    lines = whole_lines(text)
    measure = display_columns if unit == "columns" else (lambda s: len(s.encode("utf-8")))
    want = measure(lines[0])
    for line in lines:
        if measure(line) != want:
            failures.append(f"{unit}: {path}: {line!r} is {measure(line)} wide, the rule {want}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tabulon", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--show", action="store_true")
    args = parser.parse_args()
    work = Path(args.work).resolve()
    if work.exists():
        shutil.rmtree(work)
    failures = []
    env = dict(os.environ, TZ="UTC", HOME=str(work / "home"), XDG_CONFIG_HOME=str(work / "home"))
    for unit in ("bytes", "columns"):
        (work / unit / "bin").mkdir(parents=True)
        (work / "home").mkdir(exist_ok=True)
        binary = work / unit / "bin" / "tabulon"
        shutil.copy2(args.tabulon, binary)
        (work / unit / "bin" / "xlsx-to-txt-config.txt").write_text(
            f"cell_width_characters=10\ncell_width_unit={unit}\n")
        inputs = work / unit / "in"
        shutil.copytree(ROOT / "examples", inputs, ignore=shutil.ignore_patterns("*.py"))
        write_workbook(inputs / "Texts.xlsx")
        proc = subprocess.run([str(binary), str(inputs)], env=env, capture_output=True)
        if proc.returncode != 0 or proc.stderr:
            failures.append(f"{unit}: status {proc.returncode}, stderr {proc.stderr!r}")
            continue
        outputs = sorted((work / unit / "zz_in").rglob("*.txt"))
        if len(outputs) < 6:
            failures.append(f"{unit}: only {[str(p) for p in outputs]} written")
        for path in outputs:
            check_output(path, unit, failures)
        if args.show:
            print(f"cell_width_unit={unit}:")
            print((work / unit / "zz_in" / "Texts" / "Städte.txt").read_text(encoding="utf-8"))
    for failure in failures:
        print(failure)
    if not failures:
        shutil.rmtree(work)
        print("text_check: ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
