"""The service's own reader of the INI text against the platform's profile
lookups: every file of the fuzz corpora that holds INI text (the awkward ones
among them: sections given twice, keys in odd case, quotes, blanks, long
lines, a byte-order mark, no final line end, nulls, bytes past ASCII) read
both ways by qv_ini_diff.exe, which prints every answer on which they
differ. The stop and "-s" answer every slot's lookups from that reader."""

import shutil

from conftest import REPO

CORPORA = ("ini_text", "check_configuration", "environment_rules")


def test_the_reader_answers_every_lookup_of_the_corpus_as_the_platform(prefix):
    folder = prefix.qv / "ini"
    folder.mkdir()
    names = []
    for corpus in CORPORA:
        for path in sorted((REPO / "tests" / "fuzz" / "corpus" / corpus).iterdir()):
            name = f"{corpus}-{path.name}"
            shutil.copy(path, folder / name)
            names.append(f"ini\\{name}")
    result = prefix.run("qv_ini_diff.exe", *names, timeout=120)
    report = result.stdout.decode(errors="replace")
    assert result.returncode == 0, report
    summary = report.splitlines()[-1]
    assert summary.startswith(f"files {len(names)}, ") and summary.endswith(" differences 0"), report
    # Only a text the platform passes through the ANSI code page is left to it.
    declined = [line for line in report.splitlines() if line.endswith("declined (read by the platform)")]
    assert declined == ["ini\\ini_text-utf8-bom-accents: declined (read by the platform)"], report
