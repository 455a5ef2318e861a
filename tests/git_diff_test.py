#!/usr/bin/env python3
"""tabulon --stdout as a git diff driver, in a real repository: two commits of
a workbook that differ in one cell, and `git diff` through the driver shows
exactly that row, once removed and once added. Also: --stdout gives the same
bytes on every run and leaves no output folder behind.

    git_diff_test.py --tabulon BIN --work DIR

Exits 77 (skipped) when git is missing.
"""
import argparse
import os
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "hostile"))
import make_hostile  # noqa: E402


def book(path, city):
    rows = ('<row r="1"><c r="A1" t="inlineStr"><is><t>Name</t></is></c>'
            '<c r="B1" t="inlineStr"><is><t>City</t></is></c></row>'
            '<row r="2"><c r="A2"><v>1</v></c><c r="B2" t="inlineStr"><is><t>Oslo</t></is></c></row>'
            f'<row r="3"><c r="A3"><v>2</v></c><c r="B3" t="inlineStr"><is><t>{city}</t></is></c></row>'
            '<row r="4"><c r="A4"><v>3</v></c><c r="B4" t="inlineStr"><is><t>Rome</t></is></c></row>')
    make_hostile.write_zip(path, make_hostile.workbook_parts(
        [("People", make_hostile.sheet_xml("A1:B4", rows)),
         ("Notes", make_hostile.sheet_xml("A1", '<row r="1"><c r="A1"><v>7</v></c></row>'))]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tabulon", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    if shutil.which("git") is None:
        print("git_diff_test: no git, skipped")
        return 77
    work = Path(args.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    repo, temp, home = work / "repo", work / "temp", work / "home"
    for folder in (repo, temp, home):
        folder.mkdir(parents=True)
    binary = work / "bin" / "tabulon"
    binary.parent.mkdir()
    shutil.copy2(args.tabulon, binary)
    env = dict(os.environ, TEMP=str(temp), TMPDIR=str(temp), HOME=str(home),
               XDG_CONFIG_HOME=str(home), GIT_CONFIG_NOSYSTEM="1", LC_ALL="C", TZ="UTC")

    def git(*words):
        return subprocess.run(["git", *words], cwd=repo, env=env, check=True,
                              capture_output=True).stdout.decode()

    git("init", "-q")
    git("config", "user.name", "Test")
    git("config", "user.email", "test@example.invalid")
    git("config", "diff.tabulon.textconv", f"{binary} --stdout")
    git("config", "diff.tabulon.cachetextconv", "true")
    (repo / ".gitattributes").write_text("*.xlsx diff=tabulon\n")
    book(repo / "Book.xlsx", "Lima")
    git("add", ".")
    git("commit", "-q", "-m", "first")
    book(repo / "Book.xlsx", "Kyiv")
    git("commit", "-q", "-a", "-m", "second")

    diff = git("diff", "HEAD~1", "HEAD")
    changed = [line for line in diff.splitlines()
               if line[:1] in "+-" and not line.startswith(("+++", "---"))]
    expected = ["-|2         |Lima      |", "+|2         |Kyiv      |"]
    failures = []
    if changed != expected:
        failures.append(f"git diff showed {changed!r}, expected {expected!r}:\n{diff}")

    first = subprocess.run([str(binary), "--stdout", "Book.xlsx"], cwd=repo, env=env,
                           capture_output=True)
    second = subprocess.run([str(binary), "--stdout", "Book.xlsx"], cwd=repo, env=env,
                            capture_output=True)
    want = ("==> People <==\n+----------+----------+\n|Name      |City      |\n"
            "+----------+----------+\n|1         |Oslo      |\n|2         |Kyiv      |\n"
            "|3         |Rome      |\n+----------+----------+\n\n==> Notes <==\n"
            "+----------+\n|7         |\n+----------+\n+----------+\n").encode()
    if first.returncode != 0 or first.stdout != want or first.stderr:
        failures.append(f"--stdout gave status {first.returncode}, {first.stdout!r}, {first.stderr!r}")
    if second.stdout != first.stdout:
        failures.append("--stdout gave other bytes on a second run")
    left = sorted(p.name for p in repo.iterdir() if p.name.startswith("zz_"))
    if left or any(temp.iterdir()):
        failures.append(f"left behind: {left} {sorted(p.name for p in temp.iterdir())}")

    for failure in failures:
        print("git_diff_test: FAILED:", failure)
    if not failures:
        print("git_diff_test: ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
