#!/usr/bin/env python3
"""Turns the operator's guide (Markdown) into one HTML page: guide-html.py IN OUT."""
import sys

import markdown

TEMPLATE = """<!DOCTYPE html>
<html lang="pt-BR">
<head>
<meta charset="utf-8">
<title>{title}</title>
<style>
body {{ font-family: sans-serif; max-width: 56em; margin: 2em auto; padding: 0 1em; line-height: 1.5; }}
img {{ max-width: 100%; border: 1px solid #999; }}
code, pre {{ background: #f2f2f2; }}
pre {{ padding: 0.5em; overflow-x: auto; }}
table {{ border-collapse: collapse; }}
td, th {{ border: 1px solid #bbb; padding: 0.2em 0.5em; }}
</style>
</head>
<body>
{body}
</body>
</html>
"""


def main():
    src, out = sys.argv[1], sys.argv[2]
    with open(src, encoding="utf-8") as f:
        text = f.read()
    title = next((l.lstrip("# ").strip() for l in text.splitlines() if l.startswith("# ")), "Veltrix")
    body = markdown.markdown(text, extensions=["tables", "fenced_code", "toc"], output_format="html")
    with open(out, "w", encoding="utf-8") as f:
        f.write(TEMPLATE.format(title=title, body=body))


if __name__ == "__main__":
    main()
