#!/usr/bin/python3
"""Writes a PaddleOCR inference.yml whose character_dict holds the lines of a dictionary file.

Entries that a YAML reader would take for something else (punctuation, digits, letters such
as y/n, quotes, white space) are quoted, so that both a YAML reader and the assistant's
line reader get every character back exactly: an entry holding a single quote is written in
double quotes, every other quoted entry in single quotes.
"""
import sys


def needs_quotes(entry: str) -> bool:
    return entry == "" or any(ord(ch) < 128 or ch.isspace() for ch in entry)


def yaml_entry(entry: str) -> str:
    if not needs_quotes(entry):
        return entry
    if "'" not in entry:
        return "'" + entry + "'"
    if '"' not in entry and "\\" not in entry:
        return '"' + entry + '"'
    raise SystemExit(f"cannot quote dictionary entry {entry!r}")


def main() -> None:
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8", newline="") as handle:
        text = handle.read()
    entries = text.splitlines() if "\r" in text else text.split("\n")
    if entries and entries[-1] == "":
        entries.pop()
    lines = [
        "Global:",
        "  model_name: PP-OCRv4_mobile_rec",
        "PreProcess:",
        "  transform_ops:",
        "  - DecodeImage:",
        "      channel_first: false",
        "      img_mode: BGR",
        "  - RecResizeImg:",
        "      image_shape:",
        "      - 3",
        "      - 48",
        "      - 320",
        "PostProcess:",
        "  name: CTCLabelDecode",
        "  character_dict:",
    ]
    lines += ["  - " + yaml_entry(entry) for entry in entries]
    with open(target + ".tmp", "w", encoding="utf-8", newline="\n") as handle:
        handle.write("\n".join(lines) + "\n")
    import os
    os.replace(target + ".tmp", target)


if __name__ == "__main__":
    main()
